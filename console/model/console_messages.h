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
// Added to that line when the settings file exists but could not be read.
inline constexpr std::string_view kSettingsKeptNote =
    " (the file is kept as it is: the settings of this run are not saved)";

// A project loaded although its stored checksum did not match: the status bar's note while it
// is held, and the questions before it reaches a target or a file (No is the default answer).
inline constexpr std::string_view kDamagedProjectNote =
    "CheckSum error! The project may be damaged.";
inline constexpr std::string_view kDamagedProjectRunQuestion =
    "This project failed its checksum (CheckSum error!) and may be damaged.\n"
    "Program the target with it all the same?";
inline constexpr std::string_view kDamagedProjectDownloadQuestion =
    "This project failed its checksum (CheckSum error!) and may be damaged.\n"
    "Store it in the programmer all the same?";
inline constexpr std::string_view kDamagedProjectSaveQuestion =
    "This project failed its checksum (CheckSum error!) and may be damaged.\n"
    "Save it with a new checksum all the same?";

}  // namespace pgm::console
