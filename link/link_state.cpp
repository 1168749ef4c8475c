/*
 * Hands one reply at a time from the receive thread to the requester. Arm opens a request, Deliver
 * claims it and fills the reply fields, and Wait sleeps until a reply, abort, loss or the limit,
 * then settles the outcome through Disarm. The flag moves from armed through delivering to idle,
 * or straight back to idle when the requester gives up.
 */
#include "link/link_state.h"

#include <thread>

namespace pgm {

void LinkState::Arm() {
  replyCommand = 0;
  waitingReply_.store(kArmed, std::memory_order_release);
}

bool LinkState::Disarm() {
  int expected = kArmed;
  // Armed can be left by one side only: if this exchange wins, a later Deliver finds idle and
  // drops its report.
  if (waitingReply_.compare_exchange_strong(expected, kIdle, std::memory_order_acq_rel)) {
    return false;
  }
  // A delivery claimed the flag first: it is a few stores from done.
  while (waitingReply_.load(std::memory_order_acquire) != kIdle) {
    std::this_thread::yield();
  }
  return true;
}

WaitEnd LinkState::Wait(std::chrono::milliseconds limit) {
  waiter_.Wait(
      [this] {
        return waitingReply_.load(std::memory_order_acquire) == kIdle ||
               abortWait.load(std::memory_order_acquire) == 1 ||
               deviceLost.load(std::memory_order_acquire) == 1;
      },
      limit);
  // A reply delivered in time counts, whatever else happened meanwhile.
  if (Disarm()) {
    return WaitEnd::Replied;
  }
  if (abortWait.load(std::memory_order_acquire) == 1) {
    return WaitEnd::Aborted;
  }
  if (deviceLost.load(std::memory_order_acquire) == 1) {
    return WaitEnd::DeviceLost;
  }
  return WaitEnd::TimedOut;
}

bool LinkState::Deliver(const ProgrammerReport& reply, std::size_t wordsKept,
                        std::atomic<std::uint64_t>& delivered) {
  int expected = kArmed;
  if (!waitingReply_.compare_exchange_strong(expected, kDelivering, std::memory_order_acq_rel)) {
    return false;
  }
  // The delivering state keeps Disarm from returning while these plain fields are being written.
  replyCommand = reply.commandWord;
  for (std::size_t k = 0; k < wordsKept && k < kParamWordCount; ++k) {
    replyWords[k] = reply.paramWords[k];
  }
  delivered.fetch_add(1, std::memory_order_relaxed);
  waitingReply_.store(kIdle, std::memory_order_release);
  waiter_.Wake();
  return true;
}

void LinkState::MarkDeviceLost() {
  // Stored before the wake, so the woken waiter's condition sees it.
  deviceLost.store(1, std::memory_order_release);
  waiter_.Wake();
}

void LinkState::AbortWaits() {
  abortWait.store(1, std::memory_order_release);
  waiter_.Wake();
}

}  // namespace pgm
