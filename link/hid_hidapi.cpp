#include "link/hid_hidapi.h"

#include <hidapi/hidapi.h>

#include <cerrno>

#include "link/device_lock.h"
#include "link/programmer_report.h"
#include "link/usb_slot.h"

namespace pgm {
namespace {

class HidapiDevice final : public HidDevice {
 public:
  HidapiDevice(hid_device* device, std::shared_ptr<DeviceLock> lock)
      : device_(device), lock_(std::move(lock)) {}
  ~HidapiDevice() override { hid_close(device_); }
  HidapiDevice(const HidapiDevice&) = delete;
  HidapiDevice& operator=(const HidapiDevice&) = delete;

  // hidraw takes the report ID as the first byte and bounds an output report's transfer itself
  // (the kernel's 5 s control time-out), so a stuck write comes back as an error.
  WriteResult Write(std::span<const std::uint8_t> report, int /*timeoutMs*/) override {
    const int written = hid_write(device_, report.data(), report.size());
    if (written < 0) {
      return {WriteStatus::Failed, EIO};
    }
    return {};
  }

  // The box uses no numbered reports, so hidapi delivers the 64 data bytes without the report
  // ID; put the 0 back in front so a reply looks the same as from any other backend.
  ReadResult Read(std::span<std::uint8_t> buffer, int timeoutMs) override {
    if (buffer.empty()) {
      return {ReadStatus::Failed, 0, EINVAL};
    }
    const int got = hid_read_timeout(device_, buffer.data() + 1, buffer.size() - 1, timeoutMs);
    if (got < 0) {
      return {ReadStatus::NotConnected, 0, ENODEV};  // hidraw fails reads once unplugged
    }
    if (got == 0) {
      return {ReadStatus::Timeout, 0, 0};
    }
    buffer[0] = 0;
    return {ReadStatus::Data, static_cast<std::size_t>(got) + 1, 0};
  }

 private:
  hid_device* device_;
  std::shared_ptr<DeviceLock> lock_;  // released after the device is closed
};

}  // namespace

HidapiEnumerator::HidapiEnumerator() : initialised_(hid_init() == 0) {}

bool HidapiEnumerator::Enumerate(std::vector<HidInterface>& out) {
  out.clear();
  if (!initialised_) {
    return false;
  }
  std::lock_guard lock(mutex_);
  lastListed_.clear();
  hid_device_info* list = hid_enumerate(0, 0);
  for (hid_device_info* info = list; info != nullptr; info = info->next) {
    const std::string path = info->path != nullptr ? info->path : "";
    out.push_back({path, kInterfaceActive, path.empty() ? std::string() : UsbSlotOfNode(path)});
    if (!path.empty()) {
      lastListed_.emplace(path, HidAttributes{info->vendor_id, info->product_id});
    }
  }
  hid_free_enumeration(list);
  return true;
}

bool HidapiEnumerator::ReadAttributes(const std::string& path, HidAttributes& out) {
  std::lock_guard lock(mutex_);
  const auto found = lastListed_.find(path);
  if (found == lastListed_.end()) {
    return false;
  }
  out = found->second;
  return true;
}

OpenResult HidapiEnumerator::Open(const std::string& path, HidAccess access) {
  if (!initialised_) {
    return {OpenStatus::Failed, nullptr, 0, ENODEV};
  }
  std::lock_guard lock(mutex_);
  // The console's write handle shares the claim of its read handle; anything else claims the
  // node, which also tells why a node this user may not open is refused.
  std::shared_ptr<DeviceLock> claimed;
  if (access == HidAccess::Write) {
    claimed = lastReadClaim_[path].lock();
  }
  if (!claimed) {
    DeviceClaim claim = ClaimDeviceNode(path);
    switch (claim.status) {
      case ClaimStatus::Claimed:
        claimed = std::move(claim.lock);
        break;
      case ClaimStatus::InUse:
        return {OpenStatus::InUse, nullptr, claim.holderPid};
      case ClaimStatus::Failed:
        return {OpenStatus::Failed, nullptr, 0, claim.error};
    }
  }
  errno = 0;
  hid_device* device = hid_open_path(path.c_str());
  if (device == nullptr) {
    return {OpenStatus::Failed, nullptr, 0, errno != 0 ? errno : EIO};
  }
  if (access == HidAccess::Read) {
    lastReadClaim_[path] = claimed;
  }
  return {OpenStatus::Opened, std::make_shared<HidapiDevice>(device, std::move(claimed))};
}

}  // namespace pgm
