#pragma once

#include <string>

namespace pgm {

// The slot of a hidraw node (/dev/hidraw3): "usb-" and the USB port path of the device it
// belongs to, its bus and ports joined by dots (sysfs "1-4.2" is "usb-1.4.2"), which stays the same
// when a box is replugged into the same port. A node not on USB, or not known to udev, is named by
// itself ("hidraw3").
std::string UsbSlotOfNode(const std::string& devnode);

// "usb-" and the port path, from a USB device's sysfs name ("1-4.2"); empty for a name that is
// not a bus number, a dash and a port path.
std::string UsbSlotName(const std::string& usbSysname);

}  // namespace pgm
