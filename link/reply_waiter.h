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
  virtual ~ReplyWaiter() = default;

  // Returns once `ready()` holds. Runs on the requesting thread.
  virtual void Wait(const std::function<bool()>& ready) = 0;

  // Safe from any thread.
  virtual void Wake() = 0;
};

// Headless waiter: watches the flag briefly, then blocks on a futex-backed counter.
class BlockingReplyWaiter final : public ReplyWaiter {
 public:
  static constexpr std::chrono::microseconds kDefaultSpin{200};

  explicit BlockingReplyWaiter(std::chrono::microseconds spin = kDefaultSpin) : spin_(spin) {}

  void Wait(const std::function<bool()>& ready) override;
  void Wake() override;

 private:
  const std::chrono::microseconds spin_;
  std::atomic<std::uint32_t> wakeups_{0};
};

}  // namespace pgm
