// Scan mode: a scanner types a code into EditRFID; 100 ms after the last key the code becomes
// the serial number and one target is programmed.
#include "console/codecs/scan_text.h"
#include "console/model/console_messages.h"
#include "console/model/console_model.h"

namespace pgm::console {

void ConsoleModel::EditRFIDKeyUp() {
  // Disabling and enabling again restarts the interval: the tick comes 100 ms after the last key.
  SetTimer(WindowPart::Timer2, {false, controls_.timer2.intervalMs});
  if (Checked(CheckBoxId::ChkBoxInputVezad)) {
    SetTimer(WindowPart::Timer2, {true, controls_.timer2.intervalMs});
  }
}

void ConsoleModel::Timer2Timer() {
  SetTimer(WindowPart::Timer2, {false, controls_.timer2.intervalMs});
  const std::string code = controls_[EditId::EditRFID].text;
  if (OperationRunning()) {
    // A scan never starts a run inside a running one. Its code must not stay behind either, or
    // the next target would be programmed with it.
    SetEditText(EditId::EditRFID, "");
    AppendLine(MemoArea::Memo2, "Scan dropped, an operation is running: " + code);
    return;
  }
  const std::optional<std::uint32_t> serial = ReadScannedSerial(code);
  if (!serial) {
    // A stray key (Tab into the box, a late Enter, a modifier) is no scan: programming serial 0
    // would pass a unit with no number at all.
    AppendLine(MemoArea::Memo2, "Scan ignored, no serial number in it: '" + code + "'");
    SetEditText(EditId::EditRFID, "");
    services_.window.FocusEdit(EditId::EditRFID);
    return;
  }
  if (!ConfirmDamagedProject(kDamagedProjectRunQuestion)) {
    SetEditText(EditId::EditRFID, "");
    services_.window.FocusEdit(EditId::EditRFID);
    Publish(MakeOutcome(form::Operation::MultiWireRun, MultiWireResult::Declined, false));
    return;
  }
  BeginOperation();
  SetEnabled(EditId::EditRFID, false);
  state_.serialNumber = *serial;
  RunMultiWireAttempts(AbortRule::IgnoreExit, [this](MultiWireResult result) {
    EndRunLog();
    SetEditText(EditId::EditRFID, "");
    SetEnabled(EditId::EditRFID, true);
    EndOperation();
    // After the held events, which may have moved the focus while the buttons were disabled.
    services_.window.FocusEdit(EditId::EditRFID);
    Publish(
        MakeOutcome(form::Operation::MultiWireRun, result, result == MultiWireResult::Programmed));
  });
}

}  // namespace pgm::console
