#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "link/device_monitor.h"

namespace pgm::qtview {

// Hands every event of a device monitor, which arrives on the monitor's own thread, to the
// user-interface thread, where `onChange` runs (a model's OnDeviceChange). Made on that thread.
class DeviceChangeBridge {
 public:
  DeviceChangeBridge(std::unique_ptr<DeviceMonitor> monitor, std::function<void()> onChange);
  // Stops the monitor; no call of `onChange` follows, not even one already posted.
  ~DeviceChangeBridge();
  DeviceChangeBridge(const DeviceChangeBridge&) = delete;
  DeviceChangeBridge& operator=(const DeviceChangeBridge&) = delete;

  // False when the system's change notification cannot be set up.
  [[nodiscard]] bool Start();

 private:
  std::unique_ptr<DeviceMonitor> monitor_;
  std::function<void()> onChange_;
  QObject receiver_;  // destroyed first, with the calls still posted to it
};

}  // namespace pgm::qtview
