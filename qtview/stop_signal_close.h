#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "app/stop_signal_watcher.h"

namespace pgm::qtview {

// A stop signal (Ctrl-C, SIGTERM) closes the watched window as its frame would, on the
// user-interface thread: the waits end, the window's close handler runs and the program leaves
// normally. A message box that the close raises (the settings could not be saved, say) still
// waits for the operator, so a second signal ends every event loop, the box's too, and the
// program leaves at once; so does the first one handled before there is a window to close.
// Made right after the application, with the signals already blocked
// (StopSignalWatcher::BlockStopSignals), so that a box shown at start-up is covered too.
class CloseOnStopSignal {
 public:
  CloseOnStopSignal();
  CloseOnStopSignal(const CloseOnStopSignal&) = delete;
  CloseOnStopSignal& operator=(const CloseOnStopSignal&) = delete;

  // From now on the first stop signal closes `window`.
  void Watch(QWidget& window) { window_ = &window; }

  // The exit status a main returns after a stop that could not wait for the window to close.
  static constexpr int kForcedExitStatus = 1;

 private:
  // On the user-interface thread, once per signal.
  void Stop();

  QPointer<QWidget> window_;
  bool closing_ = false;
  // The queued calls' target: calls still queued when it goes are dropped with it.
  QObject context_;
  // Last, so its thread has ended before anything it posts to goes.
  app::StopSignalWatcher watcher_;
};

}  // namespace pgm::qtview
