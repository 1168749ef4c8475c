#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/firmware_fit.h"
#include "ops/context.h"
#include "ops/results.h"

namespace pgm::ops {

// The firmware update of a box in update mode: the erase, the image in 15-word blocks, the image
// record at the boot size, the box's check of the image against it, the configuration words and
// the reset. The first failure stops it with one line. A stop ends the wait under way, so the
// request it waited for fails with its line.
struct FirmwareUpdate {
  std::vector<std::uint32_t> words;  // the file, four bytes to a word, little-endian
  std::int64_t fileBytes = 0;        // the file's length
  std::uint32_t fileCrc = 0;         // CRC-16/ARC of every byte of the file
  std::int32_t bootSize = 0;         // as the box reported it
  std::array<std::uint32_t, 2> configWords{};
  // The file's own name, which the first line names; none: no such line.
  std::string fileName{};
};

// Progress is told in bytes of the image written, from 0 at the start to the whole image.
[[nodiscard]] FirmwareUpdateResult RunFirmwareUpdate(Context& context,
                                                     const FirmwareUpdate& update);

}  // namespace pgm::ops
