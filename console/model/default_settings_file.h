#pragma once

#include <filesystem>
#include <string>

namespace pgm::console {

// The settings file of a console working in `workFolder`: user/user.ini below it.
std::filesystem::path SettingsFilePath(const std::filesystem::path& workFolder);

// Gives `workFolder` a settings file of the defaults, the text a console without one writes at
// close, so that the first start reads it without complaint: the folder and its user/ are made
// when missing, and a settings file that is there already, of any content, is left as it is.
// False, with `error` naming the path and the system's reason, when a folder or the file cannot be
// made.
bool ProvideDefaultSettingsFile(const std::filesystem::path& workFolder, std::string& error);

}  // namespace pgm::console
