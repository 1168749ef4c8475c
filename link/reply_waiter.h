#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace pgm {

// How the requesting thread waits for a reply. The receive thread (or whoever ends a wait) calls
// Wake after changing what `ready` reads; the waiter never sleeps and polls.
class ReplyWaiter {
 public:
  // A limit of zero waits for as long as it takes.
  static constexpr std::chrono::milliseconds kNoLimit{0};

  virtual ~ReplyWaiter() = default;

  // Returns true once `ready()` holds, false when `limit` (if not kNoLimit) passed first. Runs
  // on the requesting thread.
  virtual bool Wait(const std::function<bool()>& ready, std::chrono::milliseconds limit) = 0;

  // Safe from any thread.
  virtual void Wake() = 0;
};

// Headless waiter: blocks on a futex word. While replies have lately come within the watch time
// (a box that answers at once), it first watches the flag for that long, which saves the wake-up
// from sleep; against a box with latency, watching would only burn the time, so it sleeps at once.
class BlockingReplyWaiter final : public ReplyWaiter {
 public:
  static constexpr std::chrono::microseconds kDefaultSpin{200};

  explicit BlockingReplyWaiter(std::chrono::microseconds spin = kDefaultSpin) : spin_(spin) {}

  bool Wait(const std::function<bool()>& ready, std::chrono::milliseconds limit) override;
  void Wake() override;

 private:
  const std::chrono::microseconds spin_;
  // Whether the last wait ended within the watch time.
  bool lastWasQuick_ = true;
  // Counts wake-ups; the futex word the waiter sleeps on.
  std::atomic<std::uint32_t> wakeups_{0};
};

}  // namespace pgm
