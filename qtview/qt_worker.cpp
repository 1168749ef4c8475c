#include "qtview/qt_worker.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace pgm::qtview {

void QtWorker::Start(std::function<void(std::stop_token)> work, std::function<void()> done) {
  // The operation before has posted its end, so its thread is leaving or gone.
  if (thread_.joinable()) {
    thread_.join();
  }
  stop_ = std::stop_source();
  thread_ = std::jthread(
      [this, token = stop_.get_token(), work = std::move(work), done = std::move(done)]() mutable {
        work(token);
        Post(std::move(done));
      });
}

void QtWorker::Post(std::function<void()> task) {
  QMetaObject::invokeMethod(
      &receiver_,
      [closed = closed_, task = std::move(task)] {
        if (!closed->load()) {
          task();
        }
      },
      Qt::QueuedConnection);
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
  Post([state, task = std::move(task)] {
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
  });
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
    // What the operation posted, its end last: delivered now, not left for a loop that may not
    // run again.
    QCoreApplication::sendPostedEvents(&receiver_);
  }
  closed_->store(true);
}

}  // namespace pgm::qtview
