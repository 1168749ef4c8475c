/*
 * Names a hidraw node after the USB port it hangs on, by asking udev for the node's USB device
 * ancestor and rewriting that ancestor's sysfs name. Where a lookup or the rewriting yields
 * nothing, the node's own file name is used instead.
 */
#include "link/usb_slot.h"

#include <libudev.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace pgm {
namespace {

struct UdevUnref {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};

bool AllDigitsOrDots(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

}  // namespace

std::string UsbSlotName(const std::string& usbSysname) {
  const auto dash = usbSysname.find('-');
  // A dash at position 0 would leave `bus` empty, and all_of accepts an empty range.
  if (dash == std::string::npos || dash == 0) {
    return {};
  }
  const std::string bus = usbSysname.substr(0, dash);
  const std::string ports = usbSysname.substr(dash + 1);
  // An interface name such as "1-4.2:1.0" is turned down here because of its colon.
  if (!AllDigitsOrDots(ports) ||
      !std::all_of(bus.begin(), bus.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return {};
  }
  return "usb-" + bus + "." + ports;
}

std::string UsbSlotOfNode(const std::string& devnode) {
  const std::string node = std::filesystem::path(devnode).filename().string();
  const std::unique_ptr<udev, UdevUnref> context(udev_new());
  if (!context) {
    return node;
  }
  const std::unique_ptr<udev_device, UdevUnref> device(
      udev_device_new_from_subsystem_sysname(context.get(), "hidraw", node.c_str()));
  if (!device) {
    return node;
  }
  // The parent is owned by its child.
  udev_device* usb =
      udev_device_get_parent_with_subsystem_devtype(device.get(), "usb", "usb_device");
  const char* sysname = usb != nullptr ? udev_device_get_sysname(usb) : nullptr;
  // The sysname belongs to the udev device, so it is copied into a string while `device` still
  // holds it.
  const std::string slot = sysname != nullptr ? UsbSlotName(sysname) : std::string();
  return slot.empty() ? node : slot;
}

}  // namespace pgm
