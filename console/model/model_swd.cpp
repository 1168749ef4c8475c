// The SWD button: the run's inputs from the controls, the run on the worker, and what it leaves
// in the window.
#include <memory>

#include "console/model/console_messages.h"
#include "console/model/console_model.h"
#include "ops/swd_run.h"
#include "station/run.h"

namespace pgm::console {

// Programs over SWD from the button. A running operation or a declined question ends it before
// anything is changed; after BeginOperation each exit goes through finish, which restores the
// window and publishes the result. The returned value is empty while the run is still going on the
// worker, and its result then arrives through Publish alone.
std::optional<SwdResult> ConsoleModel::BtnSWDClick() {
  if (OperationRunning()) {
    return SwdResult::Busy;  // a second run never starts inside a running one
  }
  if (!ConfirmDamagedProject(kDamagedProjectRunQuestion)) {
    Publish(MakeOutcome(form::Operation::SwdRun, SwdResult::Declined, false));
    return SwdResult::Declined;
  }
  // Shared, because finish may run after this method has returned.
  auto ended = std::make_shared<std::optional<SwdResult>>();
  BeginOperation();
  SetEnabled(ButtonId::BtnSWD, false);
  Clear(MemoArea::Memo2);
  const auto finish = [this, ended](RunAttempt<SwdResult> last) {
    state_.runInProgress = 0;
    SetEnabled(ButtonId::BtnSWD, true);
    EndRunLog();
    EndOperation();
    // Focus comes after EndOperation, since the events held until then may move it.
    services_.window.FocusButton(ButtonId::BtnSWD);
    Publish(MakeOutcome(form::Operation::SwdRun, last.result, last.passed));
    *ended = last.result;
  };
  switch (ReloadBeforeRun()) {
    case ReloadResult::Ready:
      break;
    case ReloadResult::NameEmpty:
      finish({SwdResult::ReloadNameEmpty});
      return *ended;
    case ReloadResult::NameInvalid:
      finish({SwdResult::ReloadNameInvalid});
      return *ended;
    case ReloadResult::LoadFailed:
      finish({SwdResult::ReloadFailed});
      return *ended;
  }
  if (!RecordsAllowRun()) {
    finish({SwdResult::NotRecorded});
    return *ended;
  }
  SelectDefaultPortAndModel();
  state_.runInProgress = 1;
  // The image is taken after the reload, and the target after the defaults are selected, so no
  // index is still negative.
  StartRun(ops::SwdRun{ImageForRun(), SelectedTarget(), {}, lastConnection_},
           station::kSerialFromRepeated, [finish](const station::RunOutcome& outcome) {
             finish({std::get<SwdResult>(outcome.result), outcome.passed});
           });
  return *ended;
}

}  // namespace pgm::console
