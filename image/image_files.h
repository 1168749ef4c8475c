#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "image/file_report.h"
#include "image/image_held.h"
#include "image/image_results.h"
#include "image/project_file.h"
#include "target/config_option_table.h"
#include "target/programming_port.h"

namespace pgm {

// Where a toolchain file's data is placed from: `address`, or the model's flash base when none is
// given. `option` is how the user names another base (pgm's "--base"), which the refusal of data
// linked for another base then suggests; empty where the user cannot (the console window).
struct DataBase {
  std::optional<std::uint32_t> address;
  std::string_view option;
};

// Which names may hold a raw image: a ".bin" name, or any (the console's reload before a run
// takes whatever file it loaded last as a raw image).
enum class RawNames { Bin, Any };

// Loads an image into `image` as long as the firmware area of the model applied allows, and
// refreshes it; the image's other words are erased. The file is a toolchain's (Intel HEX,
// S-record or ELF, told by its content), whose data is placed from `base`, or else a raw image
// under a name `raw` allows ("Can't support this file format!" otherwise). On a refusal nothing
// changes.
[[nodiscard]] LoadResult LoadBinaryImage(ImageHeld& image, const std::string& path,
                                         const DataBase& base, FileReport& report,
                                         RawNames raw = RawNames::Bin);

// A project file read and checked, not yet taken: `model` is the table index its image is
// measured against (a stored model beyond the table is taken as the first).
struct ProjectRead {
  LoadResult result = LoadResult::Unreadable;
  ProjectFileContent content;
  int model = 0;
};

// Reads and checks a project file. A project whose stored checksum does not match is reported
// and read all the same (ChecksumMismatch).
[[nodiscard]] ProjectRead ReadProjectFile(const std::string& path, FileReport& report);
// The same for a project's bytes held already (a signed job's).
[[nodiscard]] ProjectRead ReadProjectBytes(std::span<const std::uint8_t> file, FileReport& report);

// Takes a project's image, lengths, checksums and staged page 2 into `image`. The model, the
// configuration words and the checksums follow once its choices are applied.
void TakeProjectImage(ImageHeld& image, const ProjectFileContent& content);

// The choices a project keeps beside its image and configuration.
struct ProjectChoices {
  ProgrammingPort port = ProgrammingPort::MultiWire;
  bool programSerial = false;
  bool autoMakeId = false;
  std::uint32_t serialNumber = 0;
};

// What a project file of the image held and `choices` holds.
ProjectFileContent ProjectContentOf(const ImageHeld& image, const ProjectChoices& choices);

// Whether the image held is worth a project; shown when it is not (TooLittle).
[[nodiscard]] SaveResult CheckWorthSaving(const ImageHeld& image, FileReport& report);

// Saves the image held as the project file `name` (".qxprj" appended when its own name lacks it),
// replacing a file of that name only once the new one is whole. A name still holding the save
// dialog's pattern is a cancelled dialog. `savedAs`, when given, learns the name written.
[[nodiscard]] SaveResult SaveProjectFile(const ImageHeld& image, const ProjectChoices& choices,
                                         std::string name, FileReport& report,
                                         std::string* savedAs = nullptr);

}  // namespace pgm
