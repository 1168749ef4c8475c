#include "console/model/job_lock.h"

#include <variant>

namespace pgm::console {
namespace {

bool Locks(ButtonId id) {
  switch (id) {
    case ButtonId::BtnINPUT:
    case ButtonId::BtnCFG:
    case ButtonId::BtnSavePRJ:
    case ButtonId::BtnOK:
      return true;
    default:
      return false;
  }
}

bool Locks(CheckBoxId id) {
  switch (id) {
    case CheckBoxId::ChkBoxHIDMonitor:  // how the box is found, not what it programs
    case CheckBoxId::CheckBoxReload:    // a reload re-verifies the job
    case CheckBoxId::ChkBoxPAPP:
      return false;
    default:
      return true;  // power, fuse, the serial options, scan mode and the dialog's switches
  }
}

bool Locks(EditId id) {
  return id == EditId::EditRFID;  // a typed or scanned serial number
}

bool Locks(ComboBoxId /*id*/) {
  return true;  // the model and the threshold
}

bool Locks(WindowPart part) {
  return part == WindowPart::RadioGroup1;  // the job names its port
}

}  // namespace

bool LockedUnderJob(ControlId control) {
  return std::visit([](auto id) { return Locks(id); }, control);
}

}  // namespace pgm::console
