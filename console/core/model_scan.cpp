// Scan mode: a scanner types a code into EditRFID; 100 ms after the last key the code becomes
// the serial number and one target is programmed.
#include <chrono>

#include "console/core/console_model.h"
#include "console/core/scan_text.h"

namespace pgm::console {
namespace {

constexpr int kAttempts = 3;
constexpr auto kBetweenAttempts = std::chrono::milliseconds(100);

}  // namespace

void ConsoleModel::EditRFIDKeyUp() {
  // Disabling and enabling again restarts the interval: the tick comes 100 ms after the last key.
  SetTimer(WindowPart::Timer2, {false, controls_.timer2.intervalMs});
  if (Checked(CheckBoxId::ChkBoxInputVezad)) {
    SetTimer(WindowPart::Timer2, {true, controls_.timer2.intervalMs});
  }
}

void ConsoleModel::Timer2Timer() {
  SetTimer(WindowPart::Timer2, {false, controls_.timer2.intervalMs});
  if (OperationRunning()) {
    return;  // a scan never starts a run inside a running one
  }
  LinkOperation operation(*this);
  SetEnabled(EditId::EditRFID, false);
  state_.serialNumber = ReadScannedSerial(controls_[EditId::EditRFID].text);
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    if (RunMultiWireProgramming() == 0) {
      break;
    }
    if (attempt < kAttempts) {
      services_.window.Pause(kBetweenAttempts);
    }
  }
  SetEditText(EditId::EditRFID, "");
  SetEnabled(EditId::EditRFID, true);
  services_.window.FocusEdit(EditId::EditRFID);
}

}  // namespace pgm::console
