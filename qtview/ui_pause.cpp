/*
 * Runs a local event loop that a single-shot timer ends after the duration.
 */
#include "qtview/ui_pause.h"

#include <QEventLoop>
#include <QTimer>

namespace pgm::qtview {

void PauseWithEvents(std::chrono::milliseconds duration) {
  // A zero or negative pause runs no loop, so it handles no events.
  if (duration <= std::chrono::milliseconds::zero()) {
    return;
  }
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  timer.start(duration);
  loop.exec();
}

}  // namespace pgm::qtview
