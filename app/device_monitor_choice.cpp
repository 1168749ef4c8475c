#include "app/device_monitor_choice.h"

#include <filesystem>

namespace pgm::app {

std::unique_ptr<DeviceMonitor> MakeDeviceMonitor(const DeviceOptions& options,
                                                 DeviceSource& source) {
  if (const sim::SimBox* box = source.embeddedBox()) {
    // The private folder is the one its socket file lies in, in either mode.
    return MakeSimFolderMonitor(std::filesystem::path(box->SocketPath()).parent_path().string());
  }
  if (!options.simDir.empty()) {
    return MakeSimFolderMonitor(options.simDir);
  }
  return MakeUdevDeviceMonitor();
}

}  // namespace pgm::app
