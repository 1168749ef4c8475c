// What the box tells of itself at its handshake, the set-up request, and the programmer ID.
#include "common/decimal_text.h"
#include "common/hex_format.h"
#include "console/model/console_model.h"
#include "console/model/run_events.h"
#include "ops/connect.h"
#include "ops/programmer_id_write.h"

namespace pgm::console {
SetupResult ConsoleModel::SetupProgrammer(int port, int model) {
  RunEvents events(*this, form::Operation::Connection);
  ops::Context context(link_, events, services_.clock);
  return ops::SetUp(context, {port, model, Checked(CheckBoxId::ChkBoxPower)});
}

void ConsoleModel::ShowBoxIdentity(std::int32_t programmerId) {
  state_.programmerId = programmerId;
  SetEditText(EditId::EditPMGID, Decimal(state_.programmerId));
  if (state_.programmerId == 0 || state_.vadIdEditable == 1) {
    SetEnabled(ButtonId::BtnSetVadID, true);
  }
}

IdWriteResult ConsoleModel::BtnSetVadIDClick() {
  const IdWriteResult result = WriteProgrammerId();
  Publish(MakeOutcome(form::Operation::IdWrite, result, result == IdWriteResult::Written));
  return result;
}

IdWriteResult ConsoleModel::WriteProgrammerId() {
  if (OperationRunning()) {
    return IdWriteResult::Busy;
  }
  const std::string& text = controls_[EditId::EditPMGID].text;
  const auto id = ParseDecimal(text);
  if (!id) {
    // The conversion error of the edit's text: nothing is sent.
    services_.messageBoxes.ShowMessage("'" + text + "' is not a valid integer value");
    return IdWriteResult::NotANumber;
  }
  LinkOperation operation(operations_);
  state_.programmerId = *id;
  RunEvents events(*this, form::Operation::IdWrite);
  ops::Context context(link_, events, services_.clock);
  return ops::WriteProgrammerId(context, options_.keys, {*id});
}

void ConsoleModel::AllowProgrammerIdChange() {
  state_.vadIdEditable = 1;
  if (link_.state().deviceOpen.load() == 1) {
    SetEnabled(ButtonId::BtnSetVadID, true);
  }
}

void ConsoleModel::Button3Click() {
  services_.messageBoxes.ShowMessage("userSet.PVDVOLTAGE = " + Decimal(state_.cfgPvdLevel));
}

}  // namespace pgm::console
