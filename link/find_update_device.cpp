/*
 * Searches for a box in update mode, one list position per attempt. SearchUpdateDevice takes a new
 * enumeration each time and passes the interface at that index to ProbeInterface, which checks the
 * IDs, opens the box and starts the receiver on it. Refused boxes collect in the result across
 * attempts, and the final result is kept in lastDiscovery_.
 */
#include <algorithm>
#include <vector>

#include "link/box_protocol.h"
#include "link/programmer_link.h"

namespace pgm {

// The updater's discovery: indexes 0 .. updaterAttempts-1, each from a fresh enumeration, and an
// interface counts only when its flags are exactly "active".
DiscoveryResult ProgrammerLink::FindUpdateDevice() {
  ReleaseLink();
  lastDiscovery_ = SearchUpdateDevice();
  return lastDiscovery_;
}

DiscoveryResult ProgrammerLink::SearchUpdateDevice() {
  DiscoveryResult result;
  for (int index = 0; index < options_.updaterAttempts; ++index) {
    std::vector<HidInterface> interfaces;
    if (!enumerator_.Enumerate(interfaces)) {
      result.outcome = DiscoveryOutcome::NoDeviceList;
      return result;
    }
    // An index past the end only skips this attempt, since the next enumeration may be longer.
    if (static_cast<std::size_t>(index) < interfaces.size()) {
      const HidInterface& interface = interfaces[static_cast<std::size_t>(index)];
      if (interface.flags == kInterfaceActive && ProbeInterface(interface, result)) {
        result.outcome = DiscoveryOutcome::Found;
        result.position = index + 1;
        result.path = interface.path;
        result.slot = interface.slot;
        return result;
      }
    }
  }
  return result;
}

bool ProgrammerLink::ProbeInterface(const HidInterface& interface, DiscoveryResult& result) {
  if (interface.path.empty()) {
    return false;
  }
  HidAttributes attributes;
  if (!enumerator_.ReadAttributes(interface.path, attributes) ||
      attributes.vendorId != protocol::kVendorId ||
      attributes.productId != protocol::kUpdateProductId) {
    return false;
  }
  OpenResult opened = enumerator_.Open(interface.path, HidAccess::ReadWrite);
  if (!opened.opened()) {
    // The list can shift between enumerations, so one box may turn up at index 0 and again at
    // index 1; it is recorded once, with its first refusal.
    const bool seen =
        std::any_of(result.passedOver.begin(), result.passedOver.end(),
                    [&](const PassedOverBox& box) { return box.path == interface.path; });
    if (!seen) {
      result.passedOver.push_back({interface.path, opened.status, opened.holderPid, opened.error});
    }
    return false;
  }
  events_.Report({.kind = LinkEventKind::UpdateDeviceOpened});
  // One read-write handle serves both directions.
  StartReceiver(opened.device, opened.device, 1);
  return true;
}

}  // namespace pgm
