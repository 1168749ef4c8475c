#pragma once

#include <QWidget>

#include "app/stop_signal_watcher.h"

namespace pgm::qtview {

// A stop signal (Ctrl-C, SIGTERM) closes `window` as its frame would, on the user-interface
// thread: the waits end, the window's close handler runs and the program leaves normally. The
// signals must be blocked before any thread starts (StopSignalWatcher::BlockStopSignals).
class CloseOnStopSignal {
 public:
  explicit CloseOnStopSignal(QWidget& window)
      : watcher_([&window] {
          QMetaObject::invokeMethod(
              &window, [&window] { window.close(); }, Qt::QueuedConnection);
        }) {}

 private:
  app::StopSignalWatcher watcher_;
};

}  // namespace pgm::qtview
