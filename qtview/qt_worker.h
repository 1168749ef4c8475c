#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include "form/worker.h"

namespace pgm::qtview {

// A window's worker: each operation on a thread of its own; what it posts runs in the window's
// event loop, in the order posted, so the window stays live while the box works.
//
// Posted tasks are applied in batches, at most one batch a display frame: a run reports a counter
// and a progress for every packet, and waking the UI thread for each of them costs the run time
// on a two-core bench PC, where that thread, the operation and the box share the cores. A call
// that the operation waits for, and the operation's end, are applied at once.
class QtWorker final : public form::Worker {
 public:
  QtWorker();
  ~QtWorker() override { Shutdown(); }
  QtWorker(const QtWorker&) = delete;
  QtWorker& operator=(const QtWorker&) = delete;

  void Start(std::function<void(std::stop_token)> work, std::function<void()> done) override;
  void Post(std::function<void()> task) override;
  bool Call(std::function<void()> task) override;
  void RequestStop() override { stop_.request_stop(); }
  void Shutdown() override;

  // The longest a posted task waits before it is applied.
  static constexpr std::chrono::milliseconds kFrame{16};

 private:
  enum class Urgency { Batched, AtOnce };
  void Enqueue(std::function<void()> task, Urgency urgency);  // any thread
  void ScheduleDrain();                                       // UI thread
  void Drain();                                               // UI thread

  QObject receiver_;  // on the UI thread: the wake-ups run in its event loop
  QTimer frame_;      // the next batch, when the last one was less than a frame ago
  std::chrono::steady_clock::time_point lastDrain_;  // UI thread only
  bool closed_ = false;                              // UI thread only

  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;  // guarded by mutex_
  bool wakePosted_ = false;                  // guarded: a drain is on its way for queue_
  bool urgentPosted_ = false;                // guarded: and it comes at once

  // The running operation's stop, made before its thread starts and only then replaced.
  std::stop_source stop_;
  std::jthread thread_;  // last: joined before the queue it posts to goes
};

}  // namespace pgm::qtview
