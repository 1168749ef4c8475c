#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/file_report.h"
#include "image/image_held.h"
#include "image/image_record.h"
#include "target/config_option_table.h"

namespace pgm {

// The firmware area of model `index` in bytes: its configuration area begins behind it.
std::size_t FirmwareAreaBytes(int index);

// Whether an image of `imageBytes` fits the firmware area of model `index`; when it does not, the
// refusal is shown and nothing changes.
[[nodiscard]] bool ImageFitsModel(std::uintmax_t imageBytes, int index, FileReport& report);
// Shows why an image of `imageBytes` does not fit model `index`.
void RefuseTooLongImage(std::uintmax_t imageBytes, int index, FileReport& report);

// Applies model `index` (-1: none selected, taken as the first for its addresses): its
// configuration area and the project length that ends behind it.
void ApplyModelToImage(ImageHeld& image, int index);

// Builds the configuration words of `choices` into the staged pages; `firstModel` writes the
// words that only the first model has.
void BuildConfigWords(ImageHeld& image, const ConfigChoices& choices, std::uint8_t pvdCode,
                      bool firstModel);

// Copies the staged pages into the configuration area of the model applied.
void PlaceConfigPages(ImageHeld& image);

// Erases the area behind the image, places the pages and takes both checksums.
void RefreshImage(ImageHeld& image);

// The configuration words built into the staged pages, as a project and the box take them.
std::vector<std::uint32_t> BuiltConfigWords(const ImageHeld& image);

// What a run ships.
ImageRecord ImageForRun(const ImageHeld& image);

}  // namespace pgm
