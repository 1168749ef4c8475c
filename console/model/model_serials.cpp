// Serial numbers: the time-stamp generator and the serial and scan option boxes.
#include "common/hex_format.h"
#include "console/codecs/serial_number.h"
#include "console/model/console_model.h"

namespace pgm::console {

std::uint32_t ConsoleModel::GenerateSerialNumber() {
  const std::uint32_t value = NextSerialNumber(services_.clock.Now(), state_.lastGeneratedSerial);
  state_.lastGeneratedSerial = value;
  ShowSerialNumber(value);
  return value;
}

void ConsoleModel::ShowSerialNumber(std::uint32_t value) {
  // In scan mode the box belongs to the scanner: a drawn number left there would become the
  // first digits of the next scanned code.
  if (!Checked(CheckBoxId::ChkBoxInputVezad)) {
    SetEditText(EditId::EditRFID, Hex8(value));
  }
}

void ConsoleModel::ChkBoxVadSeriesClick() {
  if (!Checked(CheckBoxId::ChkBoxVadSeries)) {
    return;
  }
  // A generated serial number and scan mode exclude each other.
  SetChecked(CheckBoxId::ChkBoxInputVezad, false);
  state_.serialNumber = GenerateSerialNumber();
}

void ConsoleModel::ChkBoxInputVezadClick() {
  if (!Checked(CheckBoxId::ChkBoxInputVezad)) {
    return;
  }
  SetChecked(CheckBoxId::ChkBoxVadSeries, false);
  SetChecked(CheckBoxId::ChkBoxAutoMakeID, false);
  SetEditText(EditId::EditRFID, "");
  // The first scan must land in the box.
  services_.window.FocusEdit(EditId::EditRFID);
}

void ConsoleModel::UseFixedSerialNumber(std::uint32_t serialNumber) {
  SetChecked(CheckBoxId::ChkBoxVadSeries, false);
  SetChecked(CheckBoxId::ChkBoxAutoMakeID, false);
  state_.serialNumber = serialNumber;
}

}  // namespace pgm::console
