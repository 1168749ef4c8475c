#include "qtview/device_change_bridge.h"

namespace pgm::qtview {

DeviceChangeBridge::DeviceChangeBridge(std::unique_ptr<DeviceMonitor> monitor,
                                       std::function<void()> onChange)
    : monitor_(std::move(monitor)), onChange_(std::move(onChange)) {}

DeviceChangeBridge::~DeviceChangeBridge() {
  // The monitor thread ends here, so nothing posts to the receiver while it dies.
  monitor_->Stop();
}

bool DeviceChangeBridge::Start() {
  return monitor_->Start([this] {
    QMetaObject::invokeMethod(
        &receiver_, [this] { onChange_(); }, Qt::QueuedConnection);
  });
}

}  // namespace pgm::qtview
