#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_reason.h"

namespace pgm {

// An image longer than the firmware area of the model it would be programmed for: the
// configuration pages would be placed over its end. Nothing changes when it is shown.
inline std::string ImageTooLongMessage(std::uintmax_t imageBytes, std::string_view model,
                                       std::uintmax_t limitBytes) {
  return "Image too long for " + std::string(model) + ": " + std::to_string(imageBytes) +
         " bytes; its firmware area holds " + std::to_string(limitBytes) + " bytes.";
}

// A run programs at least this many words: a shorter image would fail every attempt.
inline constexpr std::size_t kShortestImageWords = 65;
inline std::string ImageTooShortMessage(std::uintmax_t imageBytes) {
  return "Image too short to program: " + std::to_string(imageBytes) +
         " bytes; a run needs more than " + std::to_string((kShortestImageWords - 1) * 4) +
         " bytes (" + std::to_string(kShortestImageWords) + " words).";
}

// Refusals of files that do not fit the image buffer. Nothing changes when one is shown.
inline constexpr std::string_view kProjectTooLongMessage =
    "Project file is too long! The image area holds 132608 bytes.";
inline constexpr std::string_view kProjectTooShortMessage =
    "Project file is too short for its header!";
inline constexpr std::string_view kProjectBadLengthsMessage =
    "Project file lengths are beyond the image area!";
inline constexpr std::string_view kProjectTruncatedMessage =
    "Project file is shorter than its image!";
inline constexpr std::string_view kProjectLengthsDisagreeMessage =
    "Project file lengths do not agree with its size!";

// Refusals of a toolchain file whose data cannot be placed. Nothing changes when one is shown.
inline std::string Address8(std::uint64_t address) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x00000000";
  for (int i = 9; i >= 2; --i, address >>= 4) {
    text[static_cast<std::size_t>(i)] = kDigits[address & 0xF];
  }
  return text;
}
inline std::string ImageMalformedMessage(std::string_view format, std::string_view why) {
  return "Not a valid " + std::string(format) + " file: " + std::string(why);
}
inline std::string ImageNoDataMessage(std::string_view format) {
  return "The " + std::string(format) + " file holds no data to program.";
}
inline std::string ImageBelowBaseMessage(std::uint32_t address, std::uint32_t base) {
  return "Data at " + Address8(address) + " lies below the flash base " + Address8(base) + ".";
}
inline std::string ImageBeyondAreaMessage(std::uint32_t address, std::uint32_t base,
                                          std::uint64_t areaBytes) {
  return "Data at " + Address8(address) + " lies beyond the image area (" + Address8(base) +
         " to " + Address8(base + areaBytes - 1) + ").";
}
// Follows the refusal of data that lies wholly beyond the image area but fits it from `lowest`,
// where the user can name the base with `option`.
inline std::string ImageBaseHint(std::string_view option, std::uint32_t lowest) {
  return " To place the file's data from its lowest address, use " + std::string(option) + " " +
         Address8(lowest) + ".";
}
inline std::string ImageOverlapMessage(std::uint32_t address) {
  return "Records give " + Address8(address) + " different bytes.";
}

// A write that fails after the temporary file was created: the previous file is kept, or, when
// there was none, no file is left.
inline constexpr std::string_view kWriteFailedMessage = "Write file error! The old file is kept.";
inline constexpr std::string_view kWriteFailedNoOldFileMessage = "Write file error!";

// The line that follows a file's message box in Memo2: the file and the system's reason.
inline std::string FileFailureLine(const FileFailure& failure) {
  return failure.path.string() + ": " + FileReasonText(failure.reason);
}

}  // namespace pgm
