#include "qtview/qt_reply_waiter.h"

#include <QEventLoop>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>

namespace pgm::qtview {

struct QtReplyWaiter::Frame {
  QEventLoop loop;
  bool endedHere = false;  // by a wake or the limit, not by the application quitting
};

bool QtReplyWaiter::Wait(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const bool limited = limit != kNoLimit;
  const Clock::time_point deadline = Clock::now() + limit;

  Frame frame;
  frames_.push_back(&frame);
  const auto unregister = qScopeGuard([this, &frame] { std::erase(frames_, &frame); });

  QTimer limitTimer;
  limitTimer.setSingleShot(true);
  limitTimer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&limitTimer, &QTimer::timeout, &frame.loop, [&frame] {
    frame.endedHere = true;
    frame.loop.exit();
  });

  for (;;) {
    // Tested before every exec: a wake that came before the loop ran has already changed what
    // ready() reads; one that comes later is a queued call that runs inside the loop.
    if (ready()) {
      return true;
    }
    if (limited) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= std::chrono::milliseconds::zero()) {
        return false;
      }
      limitTimer.start(left);
    }
    frame.endedHere = false;
    frame.loop.exec();
    if (!frame.endedHere) {
      return ready();  // the application quits: a new exec would return at once, for ever
    }
  }
}

void QtReplyWaiter::Wake() {
  QMetaObject::invokeMethod(
      &receiver_, [this] { EndLoops(); }, Qt::QueuedConnection);
}

void QtReplyWaiter::EndLoops() {
  for (Frame* frame : frames_) {
    frame->endedHere = true;
    frame->loop.exit();
  }
}

}  // namespace pgm::qtview
