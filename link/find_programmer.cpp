#include <thread>
#include <vector>

#include "link/box_protocol.h"
#include "link/programmer_link.h"

namespace pgm {

// The console's discovery: one enumeration, every interface until the list ends; the result
// counts the interfaces examined.
DiscoveryResult ProgrammerLink::FindProgrammer() {
  ReleaseLink();
  lastDiscovery_ = SearchProgrammer();
  return lastDiscovery_;
}

DiscoveryResult ProgrammerLink::SearchProgrammer() {
  DiscoveryResult result;
  std::vector<HidInterface> interfaces;
  if (!enumerator_.Enumerate(interfaces)) {
    return result;
  }
  int examined = 0;
  for (const HidInterface& interface : interfaces) {
    ++examined;
    if (interface.path.empty()) {
      continue;  // the interface's details could not be read
    }
    HidAttributes attributes;
    if (!enumerator_.ReadAttributes(interface.path, attributes) ||
        attributes.vendorId != protocol::kVendorId ||
        attributes.productId != protocol::kNormalProductId) {
      continue;
    }
    OpenResult read = enumerator_.Open(interface.path, HidAccess::Read);
    if (!read.opened()) {
      // A box another program holds is passed over without a word: only a failure is logged.
      if (read.status == OpenStatus::Failed) {
        events_.Report({.kind = LinkEventKind::ReadHandleFailed});
      }
      result.passedOver.push_back({interface.path, read.status, read.holderPid, read.error});
      continue;
    }
    // Without a write handle the programmer still counts as found; every write then fails.
    OpenResult write = enumerator_.Open(interface.path, HidAccess::Write);
    if (!write.opened()) {
      events_.Report({.kind = LinkEventKind::WriteHandleFailed});
    }
    if (recvThreadStarted_ == 1) {
      recvThreadStarted_ = 0;
      std::this_thread::sleep_for(options_.rediscoveryPause);
    }
    recvThreadStarted_ = 1;
    StartReceiver(std::move(read.device), std::move(write.device), recvThreadStarted_);
    result.outcome = DiscoveryOutcome::Found;
    result.position = examined;
    result.path = interface.path;
    result.slot = interface.slot;
    return result;
  }
  return result;
}

}  // namespace pgm
