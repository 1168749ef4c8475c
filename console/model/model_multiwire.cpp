// The multi-wire button and the scan: the run's inputs from the controls, the run on the worker,
// and what it leaves in the window.
#include <memory>
#include <utility>

#include "console/model/console_messages.h"
#include "console/model/console_model.h"
#include "image/file_messages.h"
#include "ops/multi_wire_run.h"
#include "station/run.h"

namespace pgm::console {

std::optional<MultiWireResult> ConsoleModel::BtnPRGClick() {
  if (OperationRunning()) {
    return MultiWireResult::Busy;  // a second run never starts inside a running one
  }
  if (!ConfirmDamagedProject(kDamagedProjectRunQuestion)) {
    Publish(MakeOutcome(form::Operation::MultiWireRun, MultiWireResult::Declined, false));
    return MultiWireResult::Declined;
  }
  auto ended = std::make_shared<std::optional<MultiWireResult>>();
  BeginOperation();
  state_.runInProgress = 1;
  RunMultiWireAttempts(AbortRule::StopOnExit, [this, ended](MultiWireResult result) {
    state_.runInProgress = 0;
    EndRunLog();
    EndOperation();
    ShowNextSerialNumber();
    // The button was disabled during the run, which moved the focus away (to the exit button,
    // where the operator's next Space would close the program).
    services_.window.FocusButton(ButtonId::BtnPRG);
    Publish(
        MakeOutcome(form::Operation::MultiWireRun, result, result == MultiWireResult::Programmed));
    *ended = result;
  });
  return *ended;
}

void ConsoleModel::RunMultiWireAttempts(AbortRule rule,
                                        std::function<void(MultiWireResult)> finish) {
  if (!RecordsAllowRun()) {
    return finish(MultiWireResult::NotRecorded);
  }
  switch (ReloadBeforeRun()) {
    case ReloadResult::Ready:
      break;
    case ReloadResult::NameEmpty:
      return finish(MultiWireResult::ReloadNameEmpty);
    case ReloadResult::NameInvalid:
      return finish(MultiWireResult::ReloadNameInvalid);
    case ReloadResult::LoadFailed:
      return finish(MultiWireResult::ReloadFailed);
  }
  if (std::cmp_less(state_.imageLengthWords, kShortestImageWords)) {
    // Only an image that was never loaded is this short: a load refuses shorter ones.
    AppendLine(MemoArea::Memo2, kNoImageLine);
    return finish(MultiWireResult::ImageTooShort);
  }
  SelectDefaultPortAndModel();
  ops::MultiWireRun run;
  run.image = ImageForRun();
  run.target = SelectedTarget();
  run.writeFuse = Checked(CheckBoxId::ChkBoxPPara);
  run.serial.kind =
      RunsDrawSerialNumbers() ? ops::SerialPolicy::Kind::Next : ops::SerialPolicy::Kind::Fixed;
  run.serial.fixed = state_.serialNumber;
  run.programmerId = state_.programmerId;
  run.attempts.endsOnStop = rule == AbortRule::StopOnExit;
  run.lastConnection = lastConnection_;
  StartRun(std::move(run),
           rule == AbortRule::IgnoreExit ? station::kSerialFromScan : station::kSerialFromRepeated,
           [this, finish = std::move(finish)](const station::RunOutcome& outcome) {
             if (outcome.readiness == station::AttemptRecorder::Readiness::Ready) {
               state_.serialNumber = outcome.serial.value_or(state_.serialNumber);
             }
             finish(std::get<MultiWireResult>(outcome.result));
           });
}

}  // namespace pgm::console
