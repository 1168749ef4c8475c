#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include "form/worker.h"

namespace pgm::qtview {

// A window's worker: each operation on a thread of its own; what it posts runs in the window's
// event loop, queued behind the events before it, so the window stays live while the box works.
class QtWorker final : public form::Worker {
 public:
  QtWorker() = default;
  ~QtWorker() override { Shutdown(); }
  QtWorker(const QtWorker&) = delete;
  QtWorker& operator=(const QtWorker&) = delete;

  void Start(std::function<void(std::stop_token)> work, std::function<void()> done) override;
  void Post(std::function<void()> task) override;
  bool Call(std::function<void()> task) override;
  void RequestStop() override { stop_.request_stop(); }
  void Shutdown() override;

 private:
  QObject receiver_;  // on the UI thread: posted tasks run in its event loop
  // Shared with the tasks in the queue, which may outlive a closed window's worker.
  std::shared_ptr<std::atomic<bool>> closed_ = std::make_shared<std::atomic<bool>>(false);
  // The running operation's stop, made before its thread starts and only then replaced.
  std::stop_source stop_;
  std::jthread thread_;
};

}  // namespace pgm::qtview
