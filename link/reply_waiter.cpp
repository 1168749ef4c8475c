#include "link/reply_waiter.h"

namespace pgm {

void BlockingReplyWaiter::Wait(const std::function<bool()>& ready) {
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
