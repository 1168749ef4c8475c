#include "link/reply_waiter.h"

#include <chrono>
#include <thread>

namespace pgm {
namespace {

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

void BlockingReplyWaiter::Wait(const std::function<bool()>& ready) {
  // A reply from a box that answers at once arrives within tens of microseconds; watching the
  // flag for that long saves the waiter a wake-up from sleep, which costs as much again.
  const auto spinUntil = std::chrono::steady_clock::now() + spin_;
  for (int round = 0;; ++round) {
    if (ready()) {
      return;
    }
    if ((round & 63) == 63 && std::chrono::steady_clock::now() >= spinUntil) {
      break;
    }
    CpuRelax();
  }
  for (;;) {
    // Read the counter before testing, so a Wake between the test and the wait is not lost.
    const std::uint32_t seen = wakeups_.load(std::memory_order_acquire);
    if (ready()) {
      return;
    }
    wakeups_.wait(seen, std::memory_order_acquire);
  }
}

void BlockingReplyWaiter::Wake() {
  wakeups_.fetch_add(1, std::memory_order_release);
  wakeups_.notify_all();
}

}  // namespace pgm
