#pragma once

#include <functional>
#include <memory>
#include <string>

namespace pgm {

// Reports that a device was plugged in or removed. The callback runs on the monitor's own
// thread; a front end hands it over to its user-interface thread.
class DeviceMonitor {
 public:
  using Callback = std::function<void()>;
  virtual ~DeviceMonitor() = default;
  // False when the system's change notification cannot be set up.
  virtual bool Start(Callback onChange) = 0;
  virtual void Stop() = 0;
};

// hidraw devices added or removed, through libudev.
std::unique_ptr<DeviceMonitor> MakeUdevDeviceMonitor();

// *.sock files created in or removed from the simulator folder, through inotify.
std::unique_ptr<DeviceMonitor> MakeSimFolderMonitor(std::string folder);

}  // namespace pgm
