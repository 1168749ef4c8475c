#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace pgm::app {

// The exit button without a window: Ctrl-C (SIGINT), SIGTERM, SIGHUP (the terminal went away)
// or SIGQUIT ends every wait, so the operation stops at its current step with that step's
// failure line, and work that must not be cut short (a file being replaced) ends whole. A thread
// of its own receives the signals with sigwait; destroying the watcher ends that thread.
class StopSignalWatcher {
 public:
  // Blocks the stop signals in the calling thread, and so in every thread it starts later.
  // Called before any thread starts, so that only a watcher receives them.
  static void BlockStopSignals();

  // `onStop` runs on the watcher's thread, once for every signal received. The signals must
  // be blocked already (BlockStopSignals), or they would end the process instead.
  explicit StopSignalWatcher(std::function<void()> onStop = [] {});
  ~StopSignalWatcher();
  StopSignalWatcher(const StopSignalWatcher&) = delete;
  StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;

  // The first stop signal received, if one was; callable from any thread.
  std::optional<int> received() const;

 private:
  void Watch();

  std::function<void()> onStop_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> received_{0};
  std::thread thread_;
};

}  // namespace pgm::app
