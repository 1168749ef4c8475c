// What the box tells of itself at its handshake, and the programmer ID.
#include "common/decimal_text.h"
#include "common/hex_format.h"
#include "console/model/console_model.h"
#include "ops/programmer_id_write.h"

namespace pgm::console {
// Timer1Timer's completion calls this when the connection brought an ID. It only ever enables the
// button: with a nonzero ID and no permission to change it, the button keeps its present state.
void ConsoleModel::ShowBoxIdentity(std::int32_t programmerId) {
  state_.programmerId = programmerId;
  SetEditText(EditId::EditPMGID, Decimal(state_.programmerId));
  if (state_.programmerId == 0 || state_.vadIdEditable == 1) {
    SetEnabled(ButtonId::BtnSetVadID, true);
  }
}

// The result is empty if the write is still on the worker when this returns; the outcome then
// arrives through Publish alone.
std::optional<IdWriteResult> ConsoleModel::BtnSetVadIDClick() {
  if (OperationRunning()) {
    Publish(MakeOutcome(form::Operation::IdWrite, IdWriteResult::Busy, false));
    return IdWriteResult::Busy;
  }
  const std::string& text = controls_[EditId::EditPMGID].text;
  const auto id = ParseDecimal(text);
  if (!id) {
    // The conversion error of the edit's text: nothing is sent.
    services_.messageBoxes.ShowMessage("'" + text + "' is not a valid integer value");
    Publish(MakeOutcome(form::Operation::IdWrite, IdWriteResult::NotANumber, false));
    return IdWriteResult::NotANumber;
  }
  BeginOperation();
  state_.programmerId = *id;
  // Shared, since both callbacks may outlive this call: the work fills it, the completion reads
  // it.
  auto result = std::make_shared<IdWriteResult>(IdWriteResult::NotWritten);
  auto ended = std::make_shared<std::optional<IdWriteResult>>();
  StartOperation(
      [this, id = *id, result](ops::Context& context, ops::SerialSource&) {
        *result = ops::WriteProgrammerId(context, options_.keys, {id});
      },
      [this, result, ended] {
        // Releases the guard first, which may let a held tick begin its own operation before this
        // outcome is published.
        EndOperation();
        Publish(MakeOutcome(form::Operation::IdWrite, *result, *result == IdWriteResult::Written));
        *ended = *result;
      });
  return *ended;
}

// With no device open only the flag is kept, and ShowBoxIdentity enables the button at the next
// handshake.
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
