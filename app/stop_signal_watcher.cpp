#include "app/stop_signal_watcher.h"

#include <pthread.h>
#include <signal.h>

namespace pgm::app {
namespace {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  // Ctrl-\ asks to quit as well; a core dump half-way through a save would leave its temporary
  // file behind.
  sigaddset(&signals, SIGQUIT);
  return signals;
}

}  // namespace

void StopSignalWatcher::BlockStopSignals() {
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

StopSignalWatcher::StopSignalWatcher(std::function<void()> onStop)
    : onStop_(std::move(onStop)), thread_([this] { Watch(); }) {}

StopSignalWatcher::~StopSignalWatcher() {
  stopping_.store(true, std::memory_order_release);
  // A signal aimed at the watcher's own thread ends its sigwait; the flag tells it to leave.
  pthread_kill(thread_.native_handle(), SIGTERM);
  thread_.join();
}

std::optional<int> StopSignalWatcher::received() const {
  const int signal = received_.load(std::memory_order_acquire);
  return signal != 0 ? std::optional<int>(signal) : std::nullopt;
}

void StopSignalWatcher::Watch() {
  const sigset_t signals = StopSignals();
  for (;;) {
    int signal = 0;
    if (sigwait(&signals, &signal) != 0 || stopping_.load(std::memory_order_acquire)) {
      return;
    }
    int none = 0;
    received_.compare_exchange_strong(none, signal, std::memory_order_acq_rel);
    onStop_();
  }
}

}  // namespace pgm::app
