#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <vector>

#include "link/reply_waiter.h"

namespace pgm::qtview {

// Waits for a reply in a nested event loop, so the window stays live: timers, clicks and device
// changes run during the wait. Made on the user-interface thread, where every wait runs; Wake may
// come from any thread.
class QtReplyWaiter final : public ReplyWaiter {
 public:
  QtReplyWaiter() = default;
  QtReplyWaiter(const QtReplyWaiter&) = delete;
  QtReplyWaiter& operator=(const QtReplyWaiter&) = delete;

  // Also returns, with ready()'s answer, when the application quits: its loops end for good.
  bool Wait(const std::function<bool()>& ready, std::chrono::milliseconds limit) override;
  void Wake() override;

 private:
  struct Frame;

  // Ends every running wait's loop: each tests its own condition again, and the ones not yet
  // ready go back to waiting. The innermost wait alone cannot tell whose condition changed.
  void EndLoops();

  // Lives on the user-interface thread: Wake's queued calls run there, and die with it.
  QObject receiver_;
  std::vector<Frame*> frames_;  // the waits running, outermost first
};

}  // namespace pgm::qtview
