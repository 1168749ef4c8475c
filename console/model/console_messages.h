#pragma once

#include <string_view>

namespace pgm::console {

// Refusals of files that do not fit the image buffer. Nothing changes when one is shown.
inline constexpr std::string_view kImageTooLongMessage =
    "File is too long! The image area holds 132608 bytes.";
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

}  // namespace pgm::console
