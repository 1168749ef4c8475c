#pragma once

#include <umockdev.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "link/programmer_report.h"

namespace pgm::test {

// What a box answers to one request: its reply, or nothing.
using BoxAnswer = std::function<std::optional<ProgrammerReport>(const ProgrammerReport& request)>;

// The box's end of one emulated hidraw node, served on the testbed's own thread. It answers the
// ioctls that hidapi's open asks; each 65-byte report written to the node (report ID first) goes
// to `answer`, and its reply is what a read returns next: the 64 data bytes, as hidraw delivers a
// report of a device without numbered reports.
//
// umockdev hands read() and write() on the node to this handler but not poll(): hidapi polls the
// node before each read, and the node is a plain file here, so every poll says "readable" at
// once. A read that finds no reply is therefore held here for a short while and then ends with
// no bytes, which hidapi reports as a time-out; a reader thus sees a time-out earlier than it
// asked for, never a reply later than the box gave it.
class HidrawEndpoint {
 public:
  // How long a read that finds no reply waits for one.
  static constexpr std::chrono::milliseconds kEmptyReadWait{5};

  // A box with product ID `productId` (as HIDIOCGRAWINFO tells it).
  HidrawEndpoint(std::uint16_t productId, BoxAnswer answer);
  ~HidrawEndpoint();
  HidrawEndpoint(const HidrawEndpoint&) = delete;
  HidrawEndpoint& operator=(const HidrawEndpoint&) = delete;

  UMockdevIoctlBase* handler() const { return handler_; }
  // The node's device is gone: every read and write from now on fails with ENODEV, as hidraw's
  // do once the box is unplugged, and so do the reads waiting now.
  void Remove();
  // How many reports were written to the node, and the ioctl requests it was asked, in order.
  int reportsWritten() const;
  std::vector<unsigned long> ioctls() const;

 private:
  struct PendingRead {
    UMockdevIoctlClient* client;
    std::chrono::steady_clock::time_point deadline;
  };

  static gboolean OnIoctl(UMockdevIoctlBase* base, UMockdevIoctlClient* client, gpointer self);
  static gboolean OnRead(UMockdevIoctlBase* base, UMockdevIoctlClient* client, gpointer self);
  static gboolean OnWrite(UMockdevIoctlBase* base, UMockdevIoctlClient* client, gpointer self);
  // Ends the reads whose wait ran out, or every read once the node is gone.
  void CompleteExpiredReads(std::stop_token stop);
  // Hands `reply` to `client`'s read and lets the client go; with the lock held.
  static void CompleteRead(UMockdevIoctlClient* client, const ReportBytes& reply);

  std::uint16_t productId_;
  BoxAnswer answer_;
  UMockdevIoctlBase* handler_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<ReportBytes> replies_;
  std::deque<PendingRead> pending_;
  bool removed_ = false;
  int reportsWritten_ = 0;
  std::vector<unsigned long> ioctls_;
  std::jthread completer_;
};

// A box as the kernel shows it on USB: the usb_device (sysname like "1-4.2": bus 1, ports 4.2),
// its HID interface, the hid device and its hidraw node.
struct UsbBoxEntry {
  std::string usbSysname = "1-4.2";
  std::uint16_t productId = 0xA319;
  int hidrawMinor = 0;  // the node is /dev/hidrawN
  int hidSequence = 1;  // the hid device's instance number, as in 0003:0416:A319.0001
};

// A umockdev testbed in this process, standing in for /sys, /dev and udev's events while it
// lives. It must run under umockdev's preload (umockdev-wrapper); processes started from here
// inherit the preload and the testbed's folder, so they see the same devices.
class UsbTestbed {
 public:
  UsbTestbed();
  ~UsbTestbed();
  UsbTestbed(const UsbTestbed&) = delete;
  UsbTestbed& operator=(const UsbTestbed&) = delete;

  // False when this process runs without umockdev's preload: then the system's real devices
  // would be seen, and a test must skip.
  bool mocked() const { return mocked_; }

  // Adds the box's devices, answering on its node with `answer`; umockdev announces each with an
  // "add" event. The node's path; empty when the testbed refused the devices.
  std::string Plug(const UsbBoxEntry& entry, BoxAnswer answer);
  // Unplugs the box whose node is `node`: its node fails from now on, a "remove" event is sent
  // for the hidraw node, and the box's devices leave the testbed.
  void Unplug(const std::string& node);
  // Sends a uevent with `action` for the hidraw node `node` or for its box's usb_device, as the
  // kernel announces other changes.
  enum class Level { UsbDevice, Hidraw };
  void Announce(const std::string& node, Level level, const std::string& action);
  // The endpoint serving `node`; null when no box is plugged there.
  HidrawEndpoint* Endpoint(const std::string& node);

 private:
  struct PluggedBox {
    std::string node;
    // The sysfs paths of the hidraw device, the hid device, the interface and the usb_device.
    std::vector<std::string> devicePaths;
    std::unique_ptr<HidrawEndpoint> endpoint;
  };

  UMockdevTestbed* testbed_;
  bool mocked_ = false;
  std::vector<PluggedBox> boxes_;
  std::set<std::string> hubs_;  // the root hubs' and hubs' sysfs paths added so far
};

}  // namespace pgm::test
