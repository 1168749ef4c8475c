#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_reason.h"

namespace pgm::console {

// An image longer than the firmware area of the model it would be programmed for: the
// configuration pages would be placed over its end. Nothing changes when it is shown.
inline std::string ImageTooLongMessage(std::uintmax_t imageBytes, std::string_view model,
                                       std::uintmax_t limitBytes) {
  return "Image too long for " + std::string(model) + ": " + std::to_string(imageBytes) +
         " bytes; its firmware area holds " + std::to_string(limitBytes) + " bytes.";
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

// A write that fails after the temporary file was created: the previous file is kept, or, when
// there was none, no file is left.
inline constexpr std::string_view kWriteFailedMessage = "Write file error! The old file is kept.";
inline constexpr std::string_view kWriteFailedNoOldFileMessage = "Write file error!";

// The line that follows a file's message box in Memo2: the file and the system's reason.
inline std::string FileFailureLine(const FileFailure& failure) {
  return failure.path.string() + ": " + FileReasonText(failure.reason);
}

}  // namespace pgm::console
