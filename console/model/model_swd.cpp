// The SWD button: the run's inputs from the controls, the run, and what it leaves in the window.
#include "console/model/console_messages.h"
#include "console/model/console_model.h"
#include "console/model/run_events.h"
#include "ops/swd_run.h"

namespace pgm::console {

SwdResult ConsoleModel::BtnSWDClick() {
  if (OperationRunning()) {
    return SwdResult::Busy;  // a second run never starts inside a running one
  }
  if (!ConfirmDamagedProject(kDamagedProjectRunQuestion)) {
    Publish(MakeOutcome(form::Operation::SwdRun, SwdResult::Declined, false));
    return SwdResult::Declined;
  }
  const RunAttempt<SwdResult> last = RunSwdButton();
  services_.window.FocusButton(ButtonId::BtnSWD);
  Publish(MakeOutcome(form::Operation::SwdRun, last.result, last.passed));
  return last.result;
}

RunAttempt<SwdResult> ConsoleModel::RunSwdButton() {
  LinkOperation operation(operations_);
  SetEnabled(ButtonId::BtnSWD, false);
  Clear(MemoArea::Memo2);
  RunAttempt<SwdResult> last{};
  switch (ReloadBeforeRun()) {
    case ReloadResult::Ready: {
      SelectDefaultPortAndModel();
      ops::SwdRun run{ImageForRun(), SelectedTarget(), {}, lastConnection_};
      RunEvents events(*this, form::Operation::SwdRun);
      ops::Context context(link_, events, services_.clock);
      state_.runInProgress = 1;
      last = ops::RunSwd(context, run);
      state_.runInProgress = 0;
      break;
    }
    case ReloadResult::NameEmpty:
      last.result = SwdResult::ReloadNameEmpty;
      break;
    case ReloadResult::NameInvalid:
      last.result = SwdResult::ReloadNameInvalid;
      break;
    case ReloadResult::LoadFailed:
      last.result = SwdResult::ReloadFailed;
      break;
  }
  SetEnabled(ButtonId::BtnSWD, true);
  EndRunLog();
  return last;
}

}  // namespace pgm::console
