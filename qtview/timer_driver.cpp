/*
 * Keeps one QTimer in step with a model's timer state.
 */
#include "qtview/timer_driver.h"

namespace pgm::qtview {

TimerDriver::TimerDriver(std::function<void()> tick) : tick_(std::move(tick)) {
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { tick_(); });
}

void TimerDriver::Follow(const form::TimerState& state) {
  if (!state.enabled || state.intervalMs <= 0) {
    timer_.stop();
    return;
  }
  // QTimer::start restarts a running period, so repeated unchanged states would keep putting the
  // tick off.
  if (!timer_.isActive() || timer_.interval() != state.intervalMs) {
    timer_.start(state.intervalMs);
  }
}

}  // namespace pgm::qtview
