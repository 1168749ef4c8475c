#include "qtview/qt_worker.h"

#include <QMetaObject>
#include <condition_variable>
#include <memory>
#include <utility>

namespace pgm::qtview {

QtWorker::QtWorker() {
  frame_.setSingleShot(true);
  QObject::connect(&frame_, &QTimer::timeout, &receiver_, [this] { Drain(); });
}

void QtWorker::Start(std::function<void(std::stop_token)> work, std::function<void()> done) {
  // The operation before has posted its end, so its thread is leaving or gone.
  if (thread_.joinable()) {
    thread_.join();
  }
  stop_ = std::stop_source();
  thread_ = std::jthread(
      [this, token = stop_.get_token(), work = std::move(work), done = std::move(done)]() mutable {
        work(token);
        Enqueue(std::move(done), Urgency::AtOnce);
      });
}

void QtWorker::Post(std::function<void()> task) {
  Enqueue(std::move(task), Urgency::Batched);
}

void QtWorker::Enqueue(std::function<void()> task, Urgency urgency) {
  bool wake = false;
  bool wakeNow = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    wake = !wakePosted_;
    wakePosted_ = true;
    if (urgency == Urgency::AtOnce && !urgentPosted_) {
      urgentPosted_ = true;
      wakeNow = true;
    }
  }
  if (wakeNow) {
    QMetaObject::invokeMethod(
        &receiver_, [this] { Drain(); }, Qt::QueuedConnection);
  } else if (wake) {
    QMetaObject::invokeMethod(
        &receiver_, [this] { ScheduleDrain(); }, Qt::QueuedConnection);
  }
}

void QtWorker::ScheduleDrain() {
  if (frame_.isActive()) {
    return;
  }
  const auto since = std::chrono::steady_clock::now() - lastDrain_;
  if (since >= kFrame) {
    Drain();
    return;
  }
  frame_.start(std::chrono::ceil<std::chrono::milliseconds>(kFrame - since));
}

void QtWorker::Drain() {
  frame_.stop();
  lastDrain_ = std::chrono::steady_clock::now();
  std::size_t count = 0;
  {
    std::lock_guard lock(mutex_);
    wakePosted_ = false;
    urgentPosted_ = false;
    count = queue_.size();
  }
  // One task at a time from the front: a task that runs an event loop of its own (a message box)
  // may drain again inside it, and the tasks still run in the order posted.
  for (; count > 0; --count) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        return;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    if (!closed_) {
      task();
    }
  }
}

bool QtWorker::Call(std::function<void()> task) {
  // Queued until the UI thread takes the task up; a call that gives up first leaves it unrun, so
  // nothing of the caller's is touched once it has returned.
  enum class Phase { Queued, Running, Ran, Abandoned };
  struct State {
    std::mutex mutex;
    std::condition_variable_any changed;
    Phase phase = Phase::Queued;
  };
  auto state = std::make_shared<State>();
  Enqueue(
      [state, task = std::move(task)] {
        {
          std::lock_guard lock(state->mutex);
          if (state->phase == Phase::Abandoned) {
            return;
          }
          state->phase = Phase::Running;
        }
        task();
        {
          std::lock_guard lock(state->mutex);
          state->phase = Phase::Ran;
        }
        state->changed.notify_all();
      },
      Urgency::AtOnce);
  std::unique_lock lock(state->mutex);
  if (state->changed.wait(lock, stop_.get_token(), [&] { return state->phase == Phase::Ran; })) {
    return true;
  }
  if (state->phase == Phase::Queued) {
    state->phase = Phase::Abandoned;
  }
  return false;
}

void QtWorker::Shutdown() {
  stop_.request_stop();
  if (thread_.joinable()) {
    thread_.join();
    // What the operation posted, its end last: applied now, not left for a loop that may not
    // run again.
    Drain();
  }
  closed_ = true;
}

}  // namespace pgm::qtview
