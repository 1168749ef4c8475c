/*
 * Listens to udev for hidraw devices and passes each add or remove on as a batch of one change.
 * StartReporting builds the udev context, then the monitor, then the thread that waits on the
 * monitor's descriptor; a failure at any step releases what was built so far.
 */
#include <libudev.h>

#include <cstring>

#include "link/device_monitor.h"
#include "link/monitor_thread.h"

namespace pgm {
namespace {

class UdevDeviceMonitor final : public DeviceMonitor {
 public:
  ~UdevDeviceMonitor() override { Stop(); }

  bool StartReporting(ChangesCallback onChanges) override {
    Stop();
    udev_ = udev_new();
    if (udev_ == nullptr) {
      return false;
    }
    // The "udev" source delivers events after udev has handled its rules, so the node is set up by
    // then.
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
      Release();
      return false;
    }
    udev_monitor* monitor = monitor_;
    const bool started =
        thread_.Start(udev_monitor_get_fd(monitor_), [monitor, onChanges = std::move(onChanges)] {
          udev_device* device = udev_monitor_receive_device(monitor);
          if (device == nullptr) {
            return;
          }
          const char* action = udev_device_get_action(device);
          const char* node = udev_device_get_devnode(device);
          const bool added = action != nullptr && std::strcmp(action, "add") == 0;
          const bool removed = action != nullptr && std::strcmp(action, "remove") == 0;
          // The node's text belongs to the udev device, so it is copied before the unref below.
          // Other actions, such as "change", get Removed here too but are dropped by the test that
          // follows.
          const DeviceChange change{added ? DeviceChange::Kind::Added : DeviceChange::Kind::Removed,
                                    node != nullptr ? std::string(node) : std::string()};
          udev_device_unref(device);
          if (added || removed) {
            onChanges({change});
          }
        });
    if (!started) {
      Release();
    }
    return started;
  }

  void Stop() override {
    // The thread's callback uses the monitor, so it has to end before the monitor is released.
    thread_.Stop();
    Release();
  }

 private:
  // Clearing the pointers lets this run again, as when the destructor follows an explicit Stop.
  void Release() {
    if (monitor_ != nullptr) {
      udev_monitor_unref(monitor_);
      monitor_ = nullptr;
    }
    if (udev_ != nullptr) {
      udev_unref(udev_);
      udev_ = nullptr;
    }
  }

  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  MonitorThread thread_;
};

}  // namespace

std::unique_ptr<DeviceMonitor> MakeUdevDeviceMonitor() {
  return std::make_unique<UdevDeviceMonitor>();
}

}  // namespace pgm
