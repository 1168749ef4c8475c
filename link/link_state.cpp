#include "link/link_state.h"

#include <thread>

namespace pgm {

void LinkState::Arm() {
  replyCommand = 0;
  waitingReply_.store(kArmed, std::memory_order_release);
}

void LinkState::Disarm() {
  int expected = kArmed;
  if (waitingReply_.compare_exchange_strong(expected, kIdle, std::memory_order_acq_rel)) {
    return;
  }
  // A delivery claimed the flag first: it is a few stores from done.
  while (waitingReply_.load(std::memory_order_acquire) != kIdle) {
    std::this_thread::yield();
  }
}

void LinkState::Wait() {
  waiter_.Wait([this] {
    return waitingReply_.load(std::memory_order_acquire) == kIdle ||
           abortWait.load(std::memory_order_acquire) == 1;
  });
  Disarm();
}

bool LinkState::Deliver(const ProgrammerReport& reply, std::size_t wordsKept,
                        std::atomic<std::uint64_t>& delivered) {
  int expected = kArmed;
  if (!waitingReply_.compare_exchange_strong(expected, kDelivering, std::memory_order_acq_rel)) {
    return false;
  }
  replyCommand = reply.commandWord;
  for (std::size_t k = 0; k < wordsKept && k < kParamWordCount; ++k) {
    replyWords[k] = reply.paramWords[k];
  }
  delivered.fetch_add(1, std::memory_order_relaxed);
  waitingReply_.store(kIdle, std::memory_order_release);
  waiter_.Wake();
  return true;
}

void LinkState::AbortWaits() {
  abortWait.store(1, std::memory_order_release);
  waiter_.Wake();
}

}  // namespace pgm
