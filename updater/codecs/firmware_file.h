#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_reason.h"

namespace pgm::updater {

// Words the image buffer holds: 512 KiB.
constexpr std::size_t kImageBufferWords = 131072;
constexpr std::size_t kImageBufferBytes = 4 * kImageBufferWords;

// Loading a firmware file. Busy and NoFile are the input button's own: the file is never read.
enum class FirmwareLoadResult {
  Busy,         // not started: an update runs
  NoFile,       // no file was ever chosen
  NoExtension,  // the file's own name has no "."
  Unreadable,
  TooLarge,  // more than the image buffer holds
  HexRefused,
  TooLittleData,   // fewer words than a firmware has: Update Flash would send nothing of it
  NotWholeWords,   // a length that is no multiple of 4: the box would check other bytes
  LargerThanBoot,  // longer than the boot size the box reported: its record would overwrite it
  Loaded,
  Last = Loaded,  // every one has its row in the family's table
};

std::string_view ResultName(FirmwareLoadResult result);

// A firmware file as read, and what is to be told about it. The texts are the system's own; a
// front end shows `message` in a message box and `line` (without its line end) in its
// information area.
struct FirmwareFile {
  FirmwareLoadResult result = FirmwareLoadResult::NoExtension;
  std::int64_t length = 0;             // once read
  std::vector<std::uint8_t> bytes;     // when Loaded: every byte of the file
  std::vector<std::uint32_t> words;    // when Loaded: bytes 4i .. 4i+3, little-endian
  std::uint32_t crc = 0;               // when Loaded: CRC-16/ARC of every byte
  std::string message;                 // Unreadable, TooLarge, HexRefused, TooLittleData
  std::string line;                    // NotWholeWords, LargerThanBoot
  std::optional<FileFailure> failure;  // Unreadable, TooLarge: the system's reason
};

// Reads the ".bin" file `path` and checks it against the box whose boot size is `bootSize` (none:
// no box has reported one yet). Only the extension of the file's own name counts, in any case; a
// ".hex" file is refused once its length is known.
[[nodiscard]] FirmwareFile ReadFirmwareFile(const std::string& path,
                                            std::optional<std::int32_t> bootSize);

}  // namespace pgm::updater
