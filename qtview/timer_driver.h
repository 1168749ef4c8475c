#pragma once

#include <QTimer>
#include <functional>

#include "form/controls.h"

namespace pgm::qtview {

// Runs a QTimer as a model's timer state says and calls the model's tick handler. Made on the
// user-interface thread.
class TimerDriver {
 public:
  explicit TimerDriver(std::function<void()> tick);
  TimerDriver(const TimerDriver&) = delete;
  TimerDriver& operator=(const TimerDriver&) = delete;

  // Enabling or a new interval starts the period again; a state that did not change leaves the
  // running period alone. A timer without an interval never ticks.
  void Follow(const form::TimerState& state);

  bool running() const { return timer_.isActive(); }

 private:
  QTimer timer_;
  std::function<void()> tick_;
};

}  // namespace pgm::qtview
