#include <vector>

#include "link/box_protocol.h"
#include "link/programmer_link.h"

namespace pgm {

// The updater's discovery: indexes 0 .. updaterAttempts-1, each from a fresh enumeration, and an
// interface counts only when its flags are exactly "active".
int ProgrammerLink::FindUpdateDevice() {
  sink_.Clear(MemoArea::Memo2);
  for (int index = 0; index < options_.updaterAttempts; ++index) {
    std::vector<HidInterface> interfaces;
    if (!enumerator_.Enumerate(interfaces)) {
      return -1;
    }
    if (static_cast<std::size_t>(index) < interfaces.size()) {
      const HidInterface& interface = interfaces[static_cast<std::size_t>(index)];
      if (interface.flags == kInterfaceActive && ProbeInterface(interface)) {
        return index + 1;
      }
    }
  }
  return 0;
}

bool ProgrammerLink::ProbeInterface(const HidInterface& interface) {
  if (interface.path.empty()) {
    return false;
  }
  HidAttributes attributes;
  if (!enumerator_.ReadAttributes(interface.path, attributes) ||
      attributes.vendorId != protocol::kVendorId ||
      attributes.productId != protocol::kUpdateProductId) {
    return false;
  }
  std::shared_ptr<HidDevice> handle = enumerator_.Open(interface.path, HidAccess::ReadWrite);
  if (!handle) {
    return false;
  }
  sink_.Append(MemoArea::Memo2, "Opening  succeed.\r\n");
  StartReceiver(handle, handle, 1);
  return true;
}

}  // namespace pgm
