#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "link/reply_waiter.h"

namespace pgm::test {

// Stands in for a window's message loop: tasks posted from any thread run on the thread that
// waits for a reply or pumps messages, as window messages run inside a wait.
class TestUiLoop final : public ReplyWaiter {
 public:
  void Post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    changed_.notify_all();
  }

  bool Wait(const std::function<bool()>& ready, std::chrono::milliseconds limit) override {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mutex_);
    for (;;) {
      RunTasks(lock);
      if (ready()) {
        return true;
      }
      if (limit == kNoLimit) {
        changed_.wait(lock);
      } else if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && tasks_.empty()) {
        return ready();
      }
    }
  }

  void Wake() override {
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
  }

  // Runs the tasks posted so far.
  void ProcessMessages() {
    std::unique_lock lock(mutex_);
    RunTasks(lock);
  }

 private:
  void RunTasks(std::unique_lock<std::mutex>& lock) {
    while (!tasks_.empty()) {
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace pgm::test
