#include <thread>
#include <vector>

#include "link/box_protocol.h"
#include "link/programmer_link.h"

namespace pgm {

// The console's discovery: one enumeration, every interface until the list ends; the result
// counts the interfaces examined.
int ProgrammerLink::FindProgrammer() {
  hidReadHandle_.reset();
  hidWriteHandle_.reset();
  std::vector<HidInterface> interfaces;
  if (!enumerator_.Enumerate(interfaces)) {
    return 0;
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
    std::shared_ptr<HidDevice> readHandle = enumerator_.Open(interface.path, HidAccess::Read);
    if (!readHandle) {
      sink_.Append(MemoArea::Memo1, "Fail to open read handle\r\n");
      continue;
    }
    // Without a write handle the programmer still counts as found; every write then fails.
    std::shared_ptr<HidDevice> writeHandle = enumerator_.Open(interface.path, HidAccess::Write);
    if (!writeHandle) {
      sink_.Append(MemoArea::Memo1, "Fail to open write handle\r\n");
    }
    if (recvThreadStarted_ == 1) {
      recvThreadStarted_ = 0;
      if (recvThread_) {
        recvThread_->Stop();
      }
      std::this_thread::sleep_for(options_.rediscoveryPause);
    }
    recvThreadStarted_ = 1;
    StartReceiver(std::move(readHandle), std::move(writeHandle), recvThreadStarted_);
    return examined;
  }
  return 0;
}

}  // namespace pgm
