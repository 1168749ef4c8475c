#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "image/file_messages.h"

namespace pgm::console {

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

// The columns of the information area at the window's designed size: the console's own long
// lines are broken to them.
inline constexpr std::size_t kInfoAreaColumns = 60;

// The key that opens the engineer's password dialog under a signed job, as Qt's portable text
// reads it.
inline constexpr std::string_view kEngineerKey = "Ctrl+Shift+E";

// The status bar while an engineer's password has unlocked the signed jobs' settings.
inline constexpr std::string_view kEngineerUnlockedNote = "Unlocked by the engineer";

// The last line of a run that found no box while the connection monitor is off: the console
// connects no box by itself then.
inline constexpr std::string_view kReconnectLine =
    "No box is connected: tick 烧录器连接监控 to connect one.";

// A multi-wire run, or a scan, with no image loaded: refused before anything is sent, so no
// failed attempts are recorded for a unit that was never touched.
inline constexpr std::string_view kNoImageLine =
    "No image is loaded: choose one with 导入文件 first. Nothing was sent.";

}  // namespace pgm::console
