#include "qtview/stop_signal_close.h"

#include <QCoreApplication>

namespace pgm::qtview {

CloseOnStopSignal::CloseOnStopSignal()
    : watcher_([this] {
        QMetaObject::invokeMethod(
            &context_, [this] { Stop(); }, Qt::QueuedConnection);
      }) {}

void CloseOnStopSignal::Stop() {
  if (window_ != nullptr && !closing_) {
    closing_ = true;
    window_->close();
    return;
  }
  // Every running event loop ends, nested ones (a message box's) included.
  QCoreApplication::exit(kForcedExitStatus);
}

}  // namespace pgm::qtview
