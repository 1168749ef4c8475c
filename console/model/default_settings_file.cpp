#include "console/model/default_settings_file.h"

#include <system_error>

#include "common/atomic_file_writer.h"
#include "common/file_reason.h"
#include "console/codecs/console_settings.h"
#include "console/codecs/settings_file.h"

namespace pgm::console {

std::filesystem::path SettingsFilePath(const std::filesystem::path& workFolder) {
  return workFolder / "user" / "user.ini";
}

bool ProvideDefaultSettingsFile(const std::filesystem::path& workFolder, std::string& error) {
  const std::filesystem::path path = SettingsFilePath(workFolder);
  std::error_code status;
  std::filesystem::create_directories(path.parent_path(), status);
  if (status) {
    error = path.parent_path().string() + ": " + status.message();
    return false;
  }
  // Whatever stands there (even a link to nowhere or something that is no file) is the
  // operator's: the console's own read reports what is wrong with it.
  if (std::filesystem::symlink_status(path, status).type() !=
      std::filesystem::file_type::not_found) {
    return true;
  }
  const std::string text = FormatSettingsFile(ConsoleSettings{});
  if (const FileWriteResult written = ReplaceFile(path, text); !written.ok()) {
    error = path.string() + ": " + FileReasonText(written.reason());
    return false;
  }
  return true;
}

}  // namespace pgm::console
