// The multi-wire button: the run's inputs from the controls, the run, and what it leaves in the
// window.
#include "console/model/console_messages.h"
#include "console/model/console_model.h"
#include "console/model/run_events.h"
#include "ops/multi_wire_run.h"

namespace pgm::console {

MultiWireResult ConsoleModel::BtnPRGClick() {
  if (OperationRunning()) {
    return MultiWireResult::Busy;  // a second run never starts inside a running one
  }
  if (!ConfirmDamagedProject(kDamagedProjectRunQuestion)) {
    Publish(MakeOutcome(form::Operation::MultiWireRun, MultiWireResult::Declined, false));
    return MultiWireResult::Declined;
  }
  MultiWireResult result = MultiWireResult::Programmed;
  {
    LinkOperation operation(operations_);
    state_.runInProgress = 1;
    result = RunMultiWireAttempts(AbortRule::StopOnExit);
    state_.runInProgress = 0;
    EndRunLog();
  }
  // The button was disabled during the run, which moved the focus away (to the exit button,
  // where the operator's next Space would close the program).
  services_.window.FocusButton(ButtonId::BtnPRG);
  Publish(
      MakeOutcome(form::Operation::MultiWireRun, result, result == MultiWireResult::Programmed));
  return result;
}

MultiWireResult ConsoleModel::RunMultiWireAttempts(AbortRule rule) {
  switch (ReloadBeforeRun()) {
    case ReloadResult::Ready:
      break;
    case ReloadResult::NameEmpty:
      return MultiWireResult::ReloadNameEmpty;
    case ReloadResult::NameInvalid:
      return MultiWireResult::ReloadNameInvalid;
    case ReloadResult::LoadFailed:
      return MultiWireResult::ReloadFailed;
  }
  SelectDefaultPortAndModel();
  ops::MultiWireRun run;
  run.image = ImageForRun();
  run.target = SelectedTarget();
  run.writeFuse = Checked(CheckBoxId::ChkBoxPPara);
  RunEvents events(*this, form::Operation::MultiWireRun);
  if (Checked(CheckBoxId::ChkBoxVadSeries) && Checked(CheckBoxId::ChkBoxAutoMakeID)) {
    run.serial = {ops::SerialPolicy::Kind::Next, state_.serialNumber, &events};
  } else {
    run.serial = {ops::SerialPolicy::Kind::Fixed, state_.serialNumber};
  }
  run.programmerId = state_.programmerId;
  run.attempts.endsOnStop = rule == AbortRule::StopOnExit;
  run.lastConnection = lastConnection_;
  ops::Context context(link_, events, services_.clock);
  const ops::MultiWireEnd end = ops::RunMultiWire(context, run);
  state_.serialNumber = end.serialNumber;
  return end.result;
}

}  // namespace pgm::console
