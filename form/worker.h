#pragma once

#include <functional>
#include <stop_token>

namespace pgm::form {

// Runs a window's box operations off its user-interface thread, one at a time, and brings what
// they report back to that thread in the order they reported it. The UI thread never waits for
// the box: it starts an operation and goes on; the operation's events and its end come to it as
// tasks.
class Worker {
 public:
  virtual ~Worker() = default;

  // UI thread: starts `work` with the token that stops it. Once `work` has returned and every
  // task it posted has run, `done` runs on the UI thread, unless the worker was shut down first.
  virtual void Start(std::function<void(std::stop_token)> work, std::function<void()> done) = 0;

  // Worker thread, or a thread that reads for its operation (the link's receive thread): runs
  // `task` on the UI thread, after the tasks posted before it.
  virtual void Post(std::function<void()> task) = 0;

  // Worker thread: runs `task` on the UI thread and waits until it has run (a message box the
  // operator closes, a number drawn from the window's generator). False when the operation was
  // stopped first: `task` then never runs, unless the UI thread had taken it up already.
  virtual bool Call(std::function<void()> task) = 0;

  // UI thread: asks the running operation to stop (its wait under way ends at once).
  virtual void RequestStop() = 0;

  // UI thread, as the window closes: stops the running operation, waits for it to end (at most
  // the box's current request, whose wait ends at once) and runs what it posted, its end
  // included, so the window shows how it ended. Nothing runs on the worker any more.
  virtual void Shutdown() = 0;
};

// A worker without a thread, for a model that has no window: `work` runs on the calling thread
// inside Start, its tasks at once, on the thread that posts them (so nothing but the operation
// may post to it).
class InlineWorker final : public Worker {
 public:
  void Start(std::function<void(std::stop_token)> work, std::function<void()> done) override;
  void Post(std::function<void()> task) override;
  bool Call(std::function<void()> task) override;
  void RequestStop() override { stop_.request_stop(); }
  void Shutdown() override { stop_.request_stop(); }

 private:
  std::stop_source stop_;
};

}  // namespace pgm::form
