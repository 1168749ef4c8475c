/*
 * Holds the box's handles and receive thread from start to release. StartReceiver releases the old
 * link, stores the new handles, resets the loss state and picks who reads replies: the waiter or
 * the receive thread. Shutdown aborts waits before it releases.
 */
#include "link/programmer_link.h"

#include <thread>

namespace pgm {

ProgrammerLink::ProgrammerLink(Options options, HidEnumerator& enumerator, LinkEvents& events,
                               ReplyWaiter& waiter)
    : options_(options),
      enumerator_(enumerator),
      events_(events),
      waiter_(waiter),
      state_(waiter) {}

ProgrammerLink::~ProgrammerLink() {
  Shutdown();
}

void ProgrammerLink::Shutdown() {
  state_.AbortWaits();
  ReleaseLink();
}

void ProgrammerLink::ReleaseLink() {
  // The thread ends before its handles close.
  if (recvThread_) {
    // The waiter holds a bare pointer, so it is cleared before the receiver is destroyed.
    waiter_.UseReceiver(nullptr);
    recvThread_->Stop();
    recvThread_.reset();
  }
  hidReadHandle_.reset();
  hidWriteHandle_.reset();
}

void ProgrammerLink::StartReceiver(std::shared_ptr<HidDevice> readHandle,
                                   std::shared_ptr<HidDevice> writeHandle, std::uint8_t runFlag) {
  // Never two threads delivering: the old one ends before the new starts.
  ReleaseLink();
  hidReadHandle_ = std::move(readHandle);
  hidWriteHandle_ = std::move(writeHandle);
  // Cleared only once the old thread has ended, as that thread could still mark the device lost.
  state_.deviceLost.store(0, std::memory_order_release);
  lossReported_ = false;
  recvThread_ = std::make_unique<ReceiveThread>(state_, options_.variant, events_);
  recvThread_->Attach(hidReadHandle_, runFlag);
  if (waiter_.ReadsReplies()) {
    waiter_.UseReceiver(recvThread_.get());
  } else {
    recvThread_->Resume();
  }
}

}  // namespace pgm
