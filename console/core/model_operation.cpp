// Link operations: while one runs, the window stays live, so ticks and device changes that
// arrive are held back until it ends and a new link is never opened under it.
#include "console/core/console_model.h"

namespace pgm::console {

ConsoleModel::LinkOperation::LinkOperation(ConsoleModel& model) : model_(model) {
  if (model_.operationDepth_++ == 0) {
    model_.controls_.operationRunning = true;
    model_.Notify(WindowPart::Busy);
  }
}

ConsoleModel::LinkOperation::~LinkOperation() {
  if (--model_.operationDepth_ != 0) {
    return;
  }
  model_.controls_.operationRunning = false;
  model_.Notify(WindowPart::Busy);
  if (model_.deferredDeviceChange_) {
    model_.deferredDeviceChange_ = false;
    model_.OnDeviceChange();
  }
  if (model_.deferredTick_) {
    model_.deferredTick_ = false;
    model_.Timer1Timer();
  }
}

}  // namespace pgm::console
