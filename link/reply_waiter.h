#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace pgm {

class ReceiveThread;

// How the requesting thread waits for a reply. The receive thread (or whoever ends a wait) calls
// Wake after changing what `ready` reads; the waiter never sleeps and polls for the reply.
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

  // True for a waiter that reads the replies itself, on the requesting thread, through the
  // receiver the link hands it with UseReceiver (null before that receiver ends); the link then
  // never starts the receive thread.
  virtual bool ReadsReplies() const { return false; }
  virtual void UseReceiver(ReceiveThread* /*receiver*/) {}
};

// Headless waiter for the receive thread's hand-over: blocks on a futex word. While replies have
// lately come within the watch time (a box that answers at once), it first watches the flag for
// that long, which saves the wake-up from sleep; against a box with latency, watching would only
// burn the time, so it sleeps at once.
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

// Headless waiter that reads the reply itself while it waits, so a reply reaches the request as
// soon as the device hands it over, with no second thread to wake (against a box that answers
// after a millisecond or two, that hand-over costs a few per cent of every run). As the futex
// waiter watches its flag, it first polls the device without blocking for the watch time while
// replies have lately come that fast. It then reads in slices of kSlice and tests `ready` after
// each, so an abort from another thread, whose Wake does nothing here, ends a wait within one
// slice.
class RequesterReadWaiter final : public ReplyWaiter {
 public:
  static constexpr std::chrono::milliseconds kSlice{20};

  explicit RequesterReadWaiter(std::chrono::microseconds watch = BlockingReplyWaiter::kDefaultSpin)
      : watch_(watch) {}

  bool Wait(const std::function<bool()>& ready, std::chrono::milliseconds limit) override;
  void Wake() override {}
  bool ReadsReplies() const override { return true; }
  void UseReceiver(ReceiveThread* receiver) override { receiver_ = receiver; }

 private:
  const std::chrono::microseconds watch_;
  bool lastWasQuick_ = true;
  ReceiveThread* receiver_ = nullptr;
};

}  // namespace pgm
