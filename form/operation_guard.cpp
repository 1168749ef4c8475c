/*
 * Counts nested operations and parks the events that arrive during one: Scope calls Begin and End,
 * Admit sets one flag per kind, and the outermost End hands the flagged kinds to takeUp_.
 */
#include "form/operation_guard.h"

#include <utility>

namespace pgm::form {

OperationGuard::OperationGuard(std::function<void(bool)> runningChanged,
                               std::function<void(HeldEvent)> takeUp)
    : runningChanged_(std::move(runningChanged)), takeUp_(std::move(takeUp)) {}

OperationGuard::Scope::Scope(OperationGuard& guard) : guard_(guard) {
  guard_.Begin();
}

OperationGuard::Scope::~Scope() {
  guard_.End();
}

bool OperationGuard::Admit(HeldEvent event) {
  if (closing_) {
    return false;
  }
  if (!running()) {
    return true;
  }
  (event == HeldEvent::DeviceChange ? heldDeviceChange_ : heldTick_) = true;
  return false;
}

void OperationGuard::Close() {
  closing_ = true;
  heldDeviceChange_ = false;
  heldTick_ = false;
}

void OperationGuard::Begin() {
  if (depth_++ == 0) {
    runningChanged_(true);
  }
}

void OperationGuard::End() {
  if (--depth_ != 0) {
    return;
  }
  // depth_ is already 0 here, so an event that arrives inside these callbacks is admitted unless
  // they start an operation.
  runningChanged_(false);
  // Taken up one at a time: each may start an operation of its own, which ends before the next.
  if (std::exchange(heldDeviceChange_, false) && !closing_) {
    takeUp_(HeldEvent::DeviceChange);
  }
  // closing_ is read again because the device change just taken up may have closed the window.
  if (std::exchange(heldTick_, false) && !closing_) {
    takeUp_(HeldEvent::Tick);
  }
}

}  // namespace pgm::form
