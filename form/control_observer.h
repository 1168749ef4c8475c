#pragma once

namespace pgm::form {

// Told of every change of a control's state (checked, enabled, text, items, selection, a timer,
// a dialog shown or hidden), after the change; the view redraws that control from the model.
template <typename ControlId>
class ControlObserver {
 public:
  virtual ~ControlObserver() = default;
  virtual void ControlChanged(ControlId control) = 0;
};

}  // namespace pgm::form
