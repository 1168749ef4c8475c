// Serial numbers: the time-stamp generator, the serial and scan option boxes, and the serial box
// that shows the number the next run writes.
#include "common/hex_format.h"
#include "console/model/console_model.h"
#include "target/serial_number.h"

namespace pgm::console {

std::uint32_t ConsoleModel::GenerateSerialNumber() {
  // Not shown: the handshake and the download draw numbers that no target receives.
  const std::uint32_t value = NextSerialNumber(services_.clock.Now(), state_.lastGeneratedSerial);
  state_.lastGeneratedSerial = value;
  return value;
}

bool ConsoleModel::RunsDrawSerialNumbers() const {
  // A job that names its serial source draws every number from it.
  return (Checked(CheckBoxId::ChkBoxVadSeries) && Checked(CheckBoxId::ChkBoxAutoMakeID)) ||
         (heldJob_ && jobSerialSource_);
}

void ConsoleModel::ShowNextSerialNumber() {
  // In scan mode the box belongs to the scanner: a number left there would become the first
  // digits of the next scanned code.
  if (Checked(CheckBoxId::ChkBoxInputVezad)) {
    return;
  }
  SetEditText(EditId::EditRFID, Hex8(StoreNextSerialNumber().value_or(state_.serialNumber)));
}

void ConsoleModel::ChkBoxVadSeriesClick() {
  if (!Checked(CheckBoxId::ChkBoxVadSeries)) {
    ShowNextSerialNumber();
    return;
  }
  // A generated serial number and scan mode exclude each other.
  SetChecked(CheckBoxId::ChkBoxInputVezad, false);
  state_.serialNumber = GenerateSerialNumber();
  ShowNextSerialNumber();
}

void ConsoleModel::ChkBoxInputVezadClick() {
  // The box takes the scanner's typing in scan mode alone; outside it, it only shows.
  if (form::Change(controls_[EditId::EditRFID].readOnly, !Checked(CheckBoxId::ChkBoxInputVezad))) {
    Notify(EditId::EditRFID);
  }
  if (!Checked(CheckBoxId::ChkBoxInputVezad)) {
    // The box shows again what the runs write: the last scanned number, until another mode.
    ShowNextSerialNumber();
    return;
  }
  SetChecked(CheckBoxId::ChkBoxVadSeries, false);
  SetChecked(CheckBoxId::ChkBoxAutoMakeID, false);
  SetEditText(EditId::EditRFID, "");
  // The first scan must land in the box.
  services_.window.FocusEdit(EditId::EditRFID);
}

void ConsoleModel::UseFixedSerialNumber(std::uint32_t serialNumber) {
  if (RefuseLocked(EditId::EditRFID, "The serial number")) {
    return;
  }
  SetChecked(CheckBoxId::ChkBoxVadSeries, false);
  SetChecked(CheckBoxId::ChkBoxAutoMakeID, false);
  state_.serialNumber = serialNumber;
  ShowNextSerialNumber();
}

}  // namespace pgm::console
