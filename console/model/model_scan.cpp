// Scan mode: a scanner types a code into EditRFID; 100 ms after the last key (or at its Enter,
// where scans end so) the code becomes the serial number and one target is programmed.
#include "console/codecs/scan_text.h"
#include "console/model/console_messages.h"
#include "console/model/console_model.h"

namespace pgm::console {

bool ConsoleModel::ScanEndsWithEnter() const {
  return options_.scanEndsWithEnter.value_or(state_.settingsRead.scanEndsWithEnter);
}

void ConsoleModel::EditRFIDKeyUp() {
  // Disabling and enabling again restarts the interval: the tick comes 100 ms after the last key.
  SetTimer(WindowPart::Timer2, {false, controls_.timer2.intervalMs});
  if (Checked(CheckBoxId::ChkBoxInputVezad) && !ScanEndsWithEnter()) {
    SetTimer(WindowPart::Timer2, {true, controls_.timer2.intervalMs});
  }
}

void ConsoleModel::EditRFIDEnter() {
  if (Checked(CheckBoxId::ChkBoxInputVezad) && ScanEndsWithEnter()) {
    Timer2Timer();
  }
}

void ConsoleModel::ScanKeyTyped(std::string_view text) {
  // The box is also disabled while SWD is selected: no scan is taken then.
  if (!Checked(CheckBoxId::ChkBoxInputVezad) ||
      (!controls_[EditId::EditRFID].enabled && !OperationRunning())) {
    return;
  }
  // The box still shows the code of the scan under way: the first key of another replaces it.
  const bool firstInRun = OperationRunning() && !scanTypedInRun_;
  scanTypedInRun_ = OperationRunning();
  SetEditText(EditId::EditRFID,
              (firstInRun ? std::string() : controls_[EditId::EditRFID].text) + std::string(text));
  EditRFIDKeyUp();
}

void ConsoleModel::Timer2Timer() {
  SetTimer(WindowPart::Timer2, {false, controls_.timer2.intervalMs});
  const std::string code = controls_[EditId::EditRFID].text;
  if (OperationRunning()) {
    // A scan never starts a run inside a running one. Its code must not stay behind either, or
    // the next target would be programmed with it.
    SetEditText(EditId::EditRFID, "");
    scanTypedInRun_ = false;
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
  if (*serial == 0) {
    // A label of zeros, or a code whose hex digits are all 0: no unit is numbered 0.
    AppendLine(MemoArea::Memo2, "Scan ignored, its number is 0: '" + code + "'");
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
  scanTypedInRun_ = false;
  BeginOperation();
  SetEnabled(EditId::EditRFID, false);
  state_.serialNumber = *serial;
  RunMultiWireAttempts(AbortRule::IgnoreExit, [this](MultiWireResult result) {
    EndRunLog();
    // A scan typed while the run went on and not yet ended is taken when it ends.
    if (!scanTypedInRun_) {
      SetEditText(EditId::EditRFID, "");
    }
    scanTypedInRun_ = false;
    SetEnabled(EditId::EditRFID, true);
    EndOperation();
    // After the held events, which may have moved the focus while the buttons were disabled.
    services_.window.FocusEdit(EditId::EditRFID);
    Publish(
        MakeOutcome(form::Operation::MultiWireRun, result, result == MultiWireResult::Programmed));
  });
}

}  // namespace pgm::console
