/*
 * Builds the sysfs records of an emulated USB box and plays its hidraw node through umockdev. Plug
 * writes the devices from the root hub down to the node, attaches a HidrawEndpoint to the node and
 * adds the records; Unplug and Announce then work on the paths it kept. In the endpoint a write is
 * turned into a reply by the box's answer function, and a read takes that reply or is held until
 * one comes, the wait runs out or the box is removed. The umockdev callbacks and the endpoint's
 * own completer thread share the queues and the removed flag under one mutex.
 */
#include "tests/usb/usb_testbed.h"

#include <linux/hidraw.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "link/box_protocol.h"

namespace pgm::test {
namespace {

// A vendor-defined collection with one 64-byte input and one 64-byte output report and no report
// IDs, as the box describes itself.
constexpr std::uint8_t kReportDescriptor[] = {
    0x06, 0x00, 0xFF,  // usage page (vendor defined 0xFF00)
    0x09, 0x01,        // usage 1
    0xA1, 0x01,        // collection (application)
    0x15, 0x00,        //   logical minimum 0
    0x26, 0xFF, 0x00,  //   logical maximum 255
    0x75, 0x08,        //   report size 8
    0x95, 0x40,        //   report count 64
    0x09, 0x01,        //   usage 1
    0x81, 0x02,        //   input (data, variable, absolute)
    0x95, 0x40,        //   report count 64
    0x09, 0x01,        //   usage 1
    0x91, 0x02,        //   output (data, variable, absolute)
    0xC0,              // end collection
};

// Both names appear twice for a box: as the usb_device's manufacturer and product attributes, and
// joined by a space in HID_NAME.
constexpr const char* kManufacturer = "Box Maker";
constexpr const char* kProduct = "HID Programmer";
constexpr int kHidrawMajor = 243;

// Pads to four digits, so 0x416 gives "0416". The USB attributes take the lower-case form
// ("a319"), the HID names the upper-case one ("A319").
std::string Hex4(unsigned value, bool upper) {
  char text[8];
  std::snprintf(text, sizeof text, upper ? "%04X" : "%04x", value);
  return text;
}

// Two digits for each byte with nothing between them: 06 00 FF becomes "0600FF", the form in which
// the record carries a binary attribute.
std::string HexBytes(const std::uint8_t* bytes, std::size_t size) {
  std::string text;
  char pair[3];
  for (std::size_t k = 0; k < size; ++k) {
    std::snprintf(pair, sizeof pair, "%02X", bytes[k]);
    text += pair;
  }
  return text;
}

// "1-4.2" → the hubs' sysnames on the way, "1-4" for that one; the bus number 1.
struct UsbTopology {
  int bus = 0;
  std::vector<std::string> hubs;
};

UsbTopology TopologyOf(const std::string& sysname) {
  UsbTopology topology;
  // atoi stops at the "-", so only the digits before it count as the bus.
  topology.bus = std::atoi(sysname.c_str());
  for (std::size_t dot = sysname.find('.'); dot != std::string::npos;
       dot = sysname.find('.', dot + 1)) {
    // Each dot ends the name of one hub: "1-4.2.3" gives "1-4" and then "1-4.2", outermost first.
    // A name without a dot sits directly on the root hub and gives none.
    topology.hubs.push_back(sysname.substr(0, dot));
  }
  return topology;
}

}  // namespace

HidrawEndpoint::HidrawEndpoint(std::uint16_t productId, BoxAnswer answer)
    : productId_(productId), answer_(std::move(answer)), handler_(umockdev_ioctl_base_new()) {
  g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&HidrawEndpoint::OnIoctl), this);
  g_signal_connect(handler_, "handle-read", G_CALLBACK(&HidrawEndpoint::OnRead), this);
  g_signal_connect(handler_, "handle-write", G_CALLBACK(&HidrawEndpoint::OnWrite), this);
  // Started last, because the thread uses the mutex, the queues and the flag at once.
  completer_ = std::jthread([this](std::stop_token stop) { CompleteExpiredReads(stop); });
}

// The order matters: Remove lets the completer end the held reads with ENODEV, and the thread
// leaves its loop only when stop is requested and no read is held. After the join the callbacks
// are disconnected, since they carry this object's address and must not run once it is gone.
HidrawEndpoint::~HidrawEndpoint() {
  Remove();
  completer_.request_stop();
  completer_.join();
  g_signal_handlers_disconnect_by_data(handler_, this);
  g_object_unref(handler_);
}

void HidrawEndpoint::Remove() {
  {
    std::lock_guard lock(mutex_);
    // The flag is never cleared; a box plugged in again gets a new endpoint. Setting it under the
    // lock keeps the completer from missing the change between its check and its wait.
    removed_ = true;
  }
  changed_.notify_all();
}

int HidrawEndpoint::reportsWritten() const {
  std::lock_guard lock(mutex_);
  // Counts a report of the wrong size too, which OnWrite refuses after counting it, but no write
  // made after Remove.
  return reportsWritten_;
}

std::vector<unsigned long> HidrawEndpoint::ioctls() const {
  std::lock_guard lock(mutex_);
  // A copy, so the caller can go through it while further requests are being recorded.
  return ioctls_;
}

// Answers from the constants above and the product ID. Returning TRUE tells umockdev that the
// request was taken here, so every path has to complete the client first, be it with a result or
// with -1 and an errno.
gboolean HidrawEndpoint::OnIoctl(UMockdevIoctlBase* /*base*/, UMockdevIoctlClient* client,
                                 gpointer self) {
  auto& endpoint = *static_cast<HidrawEndpoint*>(self);
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* argument = umockdev_ioctl_client_get_arg(client);
  std::lock_guard lock(endpoint.mutex_);
  // Recorded before any check, so the list also holds requests that failed.
  endpoint.ioctls_.push_back(request);
  if (endpoint.removed_) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return TRUE;
  }
  UMockdevIoctlData* data = nullptr;
  if (request == HIDIOCGRDESCSIZE) {
    data = umockdev_ioctl_data_resolve(argument, 0, sizeof(int), nullptr);
    const int size = sizeof kReportDescriptor;
    std::memcpy(data->data, &size, sizeof size);
  } else if (request == HIDIOCGRDESC) {
    data = umockdev_ioctl_data_resolve(argument, 0, sizeof(hidraw_report_descriptor), nullptr);
    // Zeroed first: the whole structure is copied to the client, and the descriptor fills only the
    // start of its value array.
    hidraw_report_descriptor descriptor{};
    descriptor.size = sizeof kReportDescriptor;
    std::memcpy(descriptor.value, kReportDescriptor, sizeof kReportDescriptor);
    std::memcpy(data->data, &descriptor, sizeof descriptor);
  } else if (request == HIDIOCGRAWINFO) {
    data = umockdev_ioctl_data_resolve(argument, 0, sizeof(hidraw_devinfo), nullptr);
    // The kernel's structure has signed 16-bit IDs: 0xA319 is stored as -23783, and a reader gets
    // 0xA319 back by casting to unsigned.
    const hidraw_devinfo info{3 /* BUS_USB */, static_cast<__s16>(protocol::kVendorId),
                              static_cast<__s16>(endpoint.productId_)};
    std::memcpy(data->data, &info, sizeof info);
  } else {
    // ENOTTY is the usual errno for an ioctl that a device does not know.
    umockdev_ioctl_client_complete(client, -1, ENOTTY);
    return TRUE;
  }
  // The resolved block belongs to the argument; it is written back to the client on completion.
  umockdev_ioctl_client_complete(client, data != nullptr ? 0 : -1, data != nullptr ? 0 : EFAULT);
  return TRUE;
}

gboolean HidrawEndpoint::OnWrite(UMockdevIoctlBase* /*base*/, UMockdevIoctlClient* client,
                                 gpointer self) {
  auto& endpoint = *static_cast<HidrawEndpoint*>(self);
  UMockdevIoctlData* written = umockdev_ioctl_client_get_arg(client);
  const auto size = static_cast<std::size_t>(written->data_len);
  std::optional<ProgrammerReport> reply;
  {
    std::lock_guard lock(endpoint.mutex_);
    if (endpoint.removed_) {
      umockdev_ioctl_client_complete(client, -1, ENODEV);
      return TRUE;
    }
    ++endpoint.reportsWritten_;
  }
  // hidraw takes an output report as the report ID and the report's bytes: 65 for this box.
  if (size != kReportSize) {
    umockdev_ioctl_client_complete(client, -1, EINVAL);
    return TRUE;
  }
  // Called without the lock, so that a slow answer does not hold up the completer, and an answer
  // that asks this endpoint for its counts does not deadlock.
  reply = endpoint.answer_(ProgrammerReport::Unpack(written->data));
  {
    std::lock_guard lock(endpoint.mutex_);
    if (reply) {
      endpoint.replies_.push_back(reply->Pack());
      // Replies and held reads never both remain queued: a read is held only when there is no
      // reply, and a new reply goes straight to the oldest held read. The front reply is therefore
      // the one just added.
      if (!endpoint.pending_.empty()) {
        UMockdevIoctlClient* reader = endpoint.pending_.front().client;
        endpoint.pending_.pop_front();
        CompleteRead(reader, endpoint.replies_.front());
        endpoint.replies_.pop_front();
      }
    }
  }
  // The write succeeds with all its bytes even when the box gives no reply; the silence shows only
  // in the next read.
  umockdev_ioctl_client_complete(client, static_cast<glong>(size), 0);
  return TRUE;
}

gboolean HidrawEndpoint::OnRead(UMockdevIoctlBase* /*base*/, UMockdevIoctlClient* client,
                                gpointer self) {
  auto& endpoint = *static_cast<HidrawEndpoint*>(self);
  std::lock_guard lock(endpoint.mutex_);
  if (endpoint.removed_) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
  } else if (!endpoint.replies_.empty()) {
    // CompleteRead gives up one reference on whichever client it is handed, so one is taken here
    // although this read ends at once.
    g_object_ref(client);
    CompleteRead(client, endpoint.replies_.front());
    endpoint.replies_.pop_front();
  } else {
    // This reference keeps the client alive after the callback returns, until a reply, the
    // time-out or a removal completes it.
    g_object_ref(client);
    // Every read gets the same wait and joins at the back, so the front has the earliest deadline.
    endpoint.pending_.push_back({client, std::chrono::steady_clock::now() + kEmptyReadWait});
    endpoint.changed_.notify_all();
  }
  return TRUE;
}

// A reply serves one read only: a reader asking for 8 bytes gets the first 8 of the 64, and the
// caller drops the rest with the reply.
void HidrawEndpoint::CompleteRead(UMockdevIoctlClient* client, const ReportBytes& reply) {
  UMockdevIoctlData* buffer = umockdev_ioctl_client_get_arg(client);
  // The data bytes without the report ID, as many as the reader asked for.
  const std::size_t size = std::min(static_cast<std::size_t>(buffer->data_len), reply.size() - 1);
  std::memcpy(buffer->data, reply.data() + 1, size);
  umockdev_ioctl_client_complete(client, static_cast<glong>(size), 0);
  g_object_unref(client);
}

// Body of the completer thread. It holds the lock except while waiting: without a deadline when no
// read is held, otherwise until the front read's deadline or a removal.
void HidrawEndpoint::CompleteExpiredReads(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested() || !pending_.empty()) {
    if (pending_.empty()) {
      changed_.wait(lock, stop, [this] { return !pending_.empty(); });
      continue;
    }
    // Once the box is removed there is nothing to wait for, and the held reads are ended at once.
    if (!removed_ && !changed_.wait_until(lock, stop, pending_.front().deadline, [this] {
          return removed_ || pending_.empty() ||
                 std::chrono::steady_clock::now() >= pending_.front().deadline;
        })) {
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    // Stops at the first read that still has time left, as those behind it expire no sooner; after
    // a removal it empties the queue.
    while (!pending_.empty() && (removed_ || pending_.front().deadline <= now)) {
      UMockdevIoctlClient* reader = pending_.front().client;
      pending_.pop_front();
      if (removed_) {
        umockdev_ioctl_client_complete(reader, -1, ENODEV);
      } else {
        umockdev_ioctl_client_complete(reader, 0, 0);  // nothing came: hidapi's time-out
      }
      g_object_unref(reader);
    }
  }
}

UsbTestbed::UsbTestbed() : testbed_(umockdev_testbed_new()) {
  // umockdev tells a mocked process by the testbed's /sys, so ask once the testbed is there.
  mocked_ = umockdev_in_mock_environment();
}

// Reads are released and handlers detached before the testbed goes. The endpoints are destroyed
// after this body, along with boxes_, which also still lists boxes that were unplugged.
UsbTestbed::~UsbTestbed() {
  for (PluggedBox& box : boxes_) {
    box.endpoint->Remove();
    umockdev_testbed_detach_ioctl(testbed_, box.node.c_str(), nullptr);
  }
  g_object_unref(testbed_);
}

// Collects one text record with a block for each device, parents before children, and hands it to
// umockdev in a single call. Each path extends the one before it: usb1, 1-4, 1-4.2, 1-4.2:1.0, the
// hid device, hidraw/hidraw0.
std::string UsbTestbed::Plug(const UsbBoxEntry& entry, BoxAnswer answer) {
  const UsbTopology topology = TopologyOf(entry.usbSysname);
  const std::string bus = std::to_string(topology.bus);
  const std::string controller = "/devices/pci0000:00/0000:00:14.0";
  std::string parent = controller + "/usb" + bus;
  std::string record;
  // The root hub and the hubs on the way, each a usb_device as well.
  auto addUsbDevice = [&record](const std::string& path, const std::string& vendor,
                                const std::string& product, const std::string& busNumber,
                                int deviceNumber, const std::string& extra) {
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "E: BUSNUM=%03d\nE: DEVNUM=%03d\n",
                  std::atoi(busNumber.c_str()), deviceNumber);
    char node[64];
    std::snprintf(node, sizeof node, "E: DEVNAME=/dev/bus/usb/%03d/%03d\n",
                  std::atoi(busNumber.c_str()), deviceNumber);
    // The empty line at the end closes the device's block, so `extra` must be empty or end with
    // its own line break.
    record += "P: " + path + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n" + numbers + node +
              "A: idVendor=" + vendor + "\nA: idProduct=" + product + "\nA: busnum=" + busNumber +
              "\nA: devnum=" + std::to_string(deviceNumber) + "\n" + extra + "\n";
  };
  // umockdev refuses a device added twice: hubs stay while boxes come and go.
  int deviceNumber = 1;
  if (hubs_.insert(parent).second) {
    addUsbDevice(parent, "1d6b", "0002", bus, deviceNumber, "");
  }
  for (const std::string& hub : topology.hubs) {
    parent += "/" + hub;
    // Counted even when the hub is already there, so the numbers do not depend on what was plugged
    // before.
    ++deviceNumber;
    if (hubs_.insert(parent).second) {
      addUsbDevice(parent, "05e3", "0610", bus, deviceNumber, "");
    }
  }
  const std::string vendor = Hex4(protocol::kVendorId, false);
  const std::string product = Hex4(entry.productId, false);
  const std::string usbPath = parent + "/" + entry.usbSysname;
  char productKey[32];  // idVendor/idProduct/bcdDevice, without leading zeros
  std::snprintf(productKey, sizeof productKey, "%x/%x/100", protocol::kVendorId, entry.productId);
  // For "1-4.2" the root hub is device 1 and the hub 2, so the box is 3 with hidSequence 1 and 4
  // with hidSequence 2: a new number after each plug, as on a real bus.
  addUsbDevice(usbPath, vendor, product, bus, deviceNumber + entry.hidSequence,
               "A: bcdDevice=0100\nA: manufacturer=" + std::string(kManufacturer) +
                   "\nA: product=" + kProduct + "\nE: PRODUCT=" + productKey + "\n");

  const std::string interfacePath = usbPath + "/" + entry.usbSysname + ":1.0";
  record += "P: " + interfacePath +
            "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: INTERFACE=3/0/0\n"
            "A: bInterfaceNumber=00\nA: bInterfaceClass=03\nA: bInterfaceSubClass=00\n"
            "A: bInterfaceProtocol=00\n\n";

  const std::string upperVendor = Hex4(protocol::kVendorId, true);
  const std::string upperProduct = Hex4(entry.productId, true);
  char hidName[64];
  std::snprintf(hidName, sizeof hidName, "0003:%s:%s.%04X", upperVendor.c_str(),
                upperProduct.c_str(), static_cast<unsigned>(entry.hidSequence));
  const std::string hidPath = interfacePath + "/" + hidName;
  // "1-4.2" leaves "4.2". Without a "-", npos + 1 wraps to 0 and the whole name is kept.
  std::string portPath = entry.usbSysname.substr(entry.usbSysname.find('-') + 1);
  // The descriptor is the same table that OnIoctl serves, so a reader of sysfs and a reader of the
  // node see the same reports.
  record += "P: " + hidPath + "\nE: SUBSYSTEM=hid\nE: HID_ID=0003:0000" + upperVendor + ":0000" +
            upperProduct + "\nE: HID_NAME=" + kManufacturer + " " + kProduct +
            "\nE: HID_PHYS=usb-0000:00:14.0-" + portPath +
            "/input0\nE: HID_UNIQ=\nE: MODALIAS=hid:b0003g0001v0000" + upperVendor + "p0000" +
            upperProduct +
            "\nH: report_descriptor=" + HexBytes(kReportDescriptor, sizeof kReportDescriptor) +
            "\n\n";

  const std::string hidraw = "hidraw" + std::to_string(entry.hidrawMinor);
  // The node's folder lies two levels below the hid device, so the link's three steps up reach the
  // interface, from where the hid name leads back down.
  const std::string hidrawPath = hidPath + "/hidraw/" + hidraw;
  const std::string majorMinor =
      std::to_string(kHidrawMajor) + ":" + std::to_string(entry.hidrawMinor);
  // The node is a plain file: umockdev serves its reads, writes and ioctls through the handler.
  record += "P: " + hidrawPath + "\nN: " + hidraw + "=00\nE: SUBSYSTEM=hidraw\nE: DEVNAME=/dev/" +
            hidraw + "\nE: MAJOR=" + std::to_string(kHidrawMajor) +
            "\nE: MINOR=" + std::to_string(entry.hidrawMinor) + "\nA: dev=" + majorMinor +
            "\nL: device=../../../" + hidName + "\n";

  const std::string node = "/dev/" + hidraw;
  // Held by pointer because its callbacks and thread keep its address, while boxes_ may move its
  // entries as it grows.
  auto endpoint = std::make_unique<HidrawEndpoint>(entry.productId, std::move(answer));
  // A node used before (the same minor after an unplug) gets the new box's endpoint.
  const auto old = std::find_if(boxes_.begin(), boxes_.end(),
                                [&node](const PluggedBox& box) { return box.node == node; });
  if (old != boxes_.end()) {
    // Detached before the erase, which destroys the old endpoint.
    umockdev_testbed_detach_ioctl(testbed_, node.c_str(), nullptr);
    boxes_.erase(old);
  }
  // The endpoint first: adding the devices announces each with an "add" event, and whoever
  // opens the node on that event must meet the box.
  GError* error = nullptr;
  if (!umockdev_testbed_attach_ioctl(testbed_, node.c_str(), endpoint->handler(), &error) ||
      !umockdev_testbed_add_from_string(testbed_, record.c_str(), &error)) {
    g_error_free(error);
    return {};
  }
  const std::string sys = "/sys";
  // Child first, usb_device last: Unplug removes in this order, and Announce takes the front as
  // the hidraw device and the back as the usb_device.
  boxes_.push_back({node,
                    {sys + hidrawPath, sys + hidPath, sys + interfacePath, sys + usbPath},
                    std::move(endpoint)});
  return node;
}

// The node fails before the event goes out, so whoever reacts to the event already meets ENODEV.
// Hubs stay, and so does the entry in boxes_, until Plug uses the same node again.
void UsbTestbed::Unplug(const std::string& node) {
  HidrawEndpoint* endpoint = Endpoint(node);
  if (endpoint == nullptr) {
    return;
  }
  endpoint->Remove();
  const auto box = std::find_if(boxes_.begin(), boxes_.end(), [&node](const PluggedBox& plugged) {
    return plugged.node == node;
  });
  // Sent while the path it names still exists.
  umockdev_testbed_uevent(testbed_, box->devicePaths.front().c_str(), "remove");
  // umockdev removes a device's own entries only: the children go first.
  for (const std::string& path : box->devicePaths) {
    umockdev_testbed_remove_device(testbed_, path.c_str());
  }
}

// Sends the event only: the entries and the endpoint stay as they are, even for "remove". An
// unknown node is ignored.
void UsbTestbed::Announce(const std::string& node, Level level, const std::string& action) {
  const auto box = std::find_if(boxes_.begin(), boxes_.end(), [&node](const PluggedBox& plugged) {
    return plugged.node == node;
  });
  if (box != boxes_.end()) {
    const std::string& path =
        level == Level::UsbDevice ? box->devicePaths.back() : box->devicePaths.front();
    umockdev_testbed_uevent(testbed_, path.c_str(), action.c_str());
  }
}

// The endpoint belongs to boxes_; the pointer ends when the same node is plugged again or the
// testbed is destroyed.
HidrawEndpoint* UsbTestbed::Endpoint(const std::string& node) {
  const auto box = std::find_if(boxes_.begin(), boxes_.end(), [&node](const PluggedBox& plugged) {
    return plugged.node == node;
  });
  return box != boxes_.end() ? box->endpoint.get() : nullptr;
}

}  // namespace pgm::test
