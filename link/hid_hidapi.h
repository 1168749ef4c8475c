/*
 * Declares the enumerator for real boxes: Enumerate fills lastListed_, ReadAttributes answers from
 * it, so a path has to be listed first, and Open remembers read claims weakly so that a write
 * handle can join them.
 */
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "link/device_lock.h"
#include "link/hid.h"

namespace pgm {

// Real boxes through hidapi's hidraw backend.
class HidapiEnumerator final : public HidEnumerator {
 public:
  HidapiEnumerator();

  bool Enumerate(std::vector<HidInterface>& out) override;
  bool ReadAttributes(const std::string& path, HidAttributes& out) override;
  OpenResult Open(const std::string& path, HidAccess access) override;

 private:
  bool initialised_ = false;
  std::mutex mutex_;
  std::map<std::string, HidAttributes> lastListed_;
  std::map<std::string, std::weak_ptr<DeviceLock>> lastReadClaim_;
};

}  // namespace pgm
