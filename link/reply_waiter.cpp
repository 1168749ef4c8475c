/*
 * Two ways for the requesting thread to wait until a condition holds or a limit passes. One sleeps
 * on a futex counter that Wake raises from another thread; the other reads the device itself
 * through the receiver, in short slices. Both begin with a busy phase when the last wait was
 * quick, and both test the condition before the limit, so a reply already there at the deadline
 * still counts.
 */
#include "link/reply_waiter.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <thread>

#include "link/receive_thread.h"

namespace pgm {
namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the futex word is the atomic's own storage");

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

std::uint32_t* FutexWord(std::atomic<std::uint32_t>& word) {
  return reinterpret_cast<std::uint32_t*>(&word);
}

// Sleeps while the word still holds `seen`, at most `timeout` when one is given. Spurious
// returns are fine: the caller tests again.
void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t seen,
               std::optional<std::chrono::nanoseconds> timeout) {
  timespec relative{};
  if (timeout) {
    // The futex call takes a relative time in two parts: 1.5 s becomes tv_sec 1 and tv_nsec
    // 500000000.
    relative.tv_sec = static_cast<std::time_t>(timeout->count() / 1'000'000'000);
    relative.tv_nsec = static_cast<long>(timeout->count() % 1'000'000'000);
  }
  ::syscall(SYS_futex, FutexWord(word), FUTEX_WAIT_PRIVATE, seen, timeout ? &relative : nullptr,
            nullptr, 0);
}

}  // namespace

bool BlockingReplyWaiter::Wait(const std::function<bool()>& ready,
                               std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const bool limited = limit != kNoLimit;
  const Clock::time_point deadline = start + limit;
  const auto spinUntil = start + spin_;
  if (lastWasQuick_) {
    for (int round = 0;; ++round) {
      if (ready()) {
        return true;
      }
      // The clock is read only on every 64th round, first at round 63, so most rounds cost just
      // the test and the pause.
      if ((round & 63) == 63 && Clock::now() >= spinUntil) {
        break;
      }
      CpuRelax();
    }
  }
  for (;;) {
    // Read the counter before testing, so a Wake between the test and the sleep is not lost.
    const std::uint32_t seen = wakeups_.load(std::memory_order_acquire);
    if (ready()) {
      // A reply found after the watch time turns the watching off for the next wait; a quick one
      // turns it on again.
      lastWasQuick_ = Clock::now() < spinUntil;
      return true;
    }
    std::optional<std::chrono::nanoseconds> left;
    if (limited) {
      left = deadline - Clock::now();
      if (*left <= std::chrono::nanoseconds::zero()) {
        lastWasQuick_ = false;
        return false;
      }
    }
    // If Wake raised the counter after `seen` was read, the kernel finds a different value and
    // returns at once.
    FutexWait(wakeups_, seen, left);
  }
}

void BlockingReplyWaiter::Wake() {
  wakeups_.fetch_add(1, std::memory_order_release);
  ::syscall(SYS_futex, FutexWord(wakeups_), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

bool RequesterReadWaiter::Wait(const std::function<bool()>& ready,
                               std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const bool limited = limit != kNoLimit;
  const auto start = Clock::now();
  const Clock::time_point deadline = start + limit;
  const auto watchUntil = start + watch_;
  if (lastWasQuick_ && receiver_ != nullptr) {
    while (Clock::now() < watchUntil) {
      if (ready()) {
        return true;
      }
      receiver_->ReceiveFor(0);
    }
  }
  for (;;) {
    if (ready()) {
      lastWasQuick_ = Clock::now() < watchUntil;
      return true;
    }
    std::chrono::milliseconds slice = kSlice;
    if (limited) {
      const auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) {
        lastWasQuick_ = false;
        return false;
      }
      // Rounded up, so 0.3 ms left becomes a 1 ms read; rounded down it would be 0, and the loop
      // would spin on reads that do not block.
      slice = std::min(slice, std::chrono::ceil<std::chrono::milliseconds>(left));
    }
    if (receiver_ == nullptr) {
      std::this_thread::sleep_for(slice);  // no device to read: only an abort or the limit ends it
    } else {
      receiver_->ReceiveFor(static_cast<int>(slice.count()));
    }
  }
}

}  // namespace pgm
