#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "link/programmer_report.h"
#include "link/reply_waiter.h"

namespace pgm {

// The mode of the box a link serves: normal (programming) or update (its boot loader); the two
// differ in a few rules of the exchange.
enum class LinkMode { Normal, Update };

// How a wait for a reply ended. Every end but Replied leaves the request unanswered
// (replyCommand stays 0).
enum class WaitEnd {
  Replied,
  Aborted,     // the exit button, the window closing or a stop signal
  DeviceLost,  // the receive thread found the box gone; no reply can come
  TimedOut,    // the reply limit passed
};

// The link fields of a main window, shared by the requesting thread and the receive thread.
// `waitingReply` is the hand-over: the receive thread stores the reply fields and then clears it
// with release ordering; the requester reads the fields only after seeing it cleared.
class LinkState {
 public:
  explicit LinkState(ReplyWaiter& waiter) : waiter_(waiter) {}

  std::atomic<int> deviceOpen{0};
  std::atomic<int> abortWait{0};
  // Set by the receive thread when its device is gone; cleared when a new one starts.
  std::atomic<int> deviceLost{0};

  // Reply fields: written by the receive thread while it owns a delivery, read by the requester
  // once waitingReply() is 0.
  std::uint32_t replyCommand = 0;
  ParamWords replyWords{};

  int waitingReply() const { return waitingReply_.load(std::memory_order_acquire) == 0 ? 0 : 1; }

  // Requester: replyCommand := 0 and arm the flag (before the write, so an early reply counts).
  void Arm();
  // Requester: give up a wait that got no reply. If a delivery is under way it is let finish,
  // so the reply fields are stable when this returns. True when a reply was delivered.
  bool Disarm();
  // Requester: waits until the reply is delivered, abortWait or deviceLost is set, or `limit`
  // (unless ReplyWaiter::kNoLimit) has passed.
  WaitEnd Wait(std::chrono::milliseconds limit);

  // Receive thread: stores the first `wordsKept` reply words and the command word, counts the
  // delivery in `delivered`, then clears the flag and wakes the waiter, when a request is
  // waiting. False (report dropped) otherwise. The count comes first, so a requester that has
  // its reply also sees it counted.
  bool Deliver(const ProgrammerReport& reply, std::size_t wordsKept,
               std::atomic<std::uint64_t>& delivered);

  // abortWait := 1 and end the current wait; every later wait ends at once (one-way).
  void AbortWaits();

  // Receive thread: its device is gone. The current wait and every later one end at once, until
  // a new receive thread starts.
  void MarkDeviceLost();

  // Number of receive threads running on this state; more than one would mean two deliverers.
  std::atomic<int> activeReceivers{0};

 private:
  static constexpr int kIdle = 0;
  static constexpr int kArmed = 1;
  static constexpr int kDelivering = 2;

  std::atomic<int> waitingReply_{kIdle};
  ReplyWaiter& waiter_;
};

}  // namespace pgm
