#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pgm {

// A device node that appeared or went: a hidraw node, or a simulated box's socket.
struct DeviceChange {
  enum class Kind { Added, Removed };
  Kind kind = Kind::Added;
  std::string node;  // its path
};

// Reports that a device was plugged in or removed. The callback runs on the monitor's own
// thread; a front end hands it over to its user-interface thread.
class DeviceMonitor {
 public:
  using Callback = std::function<void()>;
  // The changes of one batch, in the order they came: a box unplugged and plugged again into the
  // same node between two looks at the devices still shows as a removal.
  using ChangesCallback = std::function<void(const std::vector<DeviceChange>&)>;
  virtual ~DeviceMonitor() = default;
  // False when the system's change notification cannot be set up.
  virtual bool StartReporting(ChangesCallback onChanges) = 0;
  // Only that something changed.
  bool Start(Callback onChange) {
    return StartReporting(
        [onChange = std::move(onChange)](const std::vector<DeviceChange>&) { onChange(); });
  }
  virtual void Stop() = 0;
};

// hidraw devices added or removed, through libudev.
std::unique_ptr<DeviceMonitor> MakeUdevDeviceMonitor();

// *.sock files created in or removed from the simulator folder, through inotify.
std::unique_ptr<DeviceMonitor> MakeSimFolderMonitor(std::string folder);

}  // namespace pgm
