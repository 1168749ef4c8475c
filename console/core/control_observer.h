#pragma once

#include "console/core/controls.h"

namespace pgm::console {

// Told of every change of a control's state (checked, enabled, text, items, selection, a timer,
// the dialog shown or hidden), after the change; the view redraws that control from the model.
class ControlObserver {
 public:
  virtual ~ControlObserver() = default;
  virtual void ControlChanged(ControlId control) = 0;
};

}  // namespace pgm::console
