// The download button: the stand-alone download's inputs from the controls, the download on the
// worker, and what it leaves in the window.
#include <memory>

#include "console/model/console_messages.h"
#include "console/model/console_model.h"
#include "ops/download.h"
#include "station/run.h"

namespace pgm::console {

std::optional<DownloadResult> ConsoleModel::BtnDOWNClick() {
  if (OperationRunning()) {
    return DownloadResult::Busy;  // a second run never starts inside a running one
  }
  if (!ConfirmDamagedProject(kDamagedProjectDownloadQuestion)) {
    Publish(MakeOutcome(form::Operation::Download, DownloadResult::Declined, false));
    return DownloadResult::Declined;
  }
  ops::Download download;
  download.image = ImageForRun();
  // The model goes as it stands, -1 when nothing is selected.
  download.model = controls_[ComboBoxId::ComboBoxMCU].itemIndex;
  download.power = Checked(CheckBoxId::ChkBoxPower);
  // A job that names its serial source has the box write the store's numbers.
  const bool jobSerials = heldJob_ && jobSerialSource_;
  download.boxSerials = Checked(CheckBoxId::ChkBoxVadSeries) || jobSerials;
  download.boxGeneratesSerials = Checked(CheckBoxId::ChkBoxAutoMakeID) || jobSerials;
  download.lastConnection = lastConnection_;
  auto ended = std::make_shared<std::optional<DownloadResult>>();
  if (!RecordsAllowRun()) {
    Publish(MakeOutcome(form::Operation::Download, DownloadResult::NotRecorded, false));
    return DownloadResult::NotRecorded;
  }
  BeginOperation();
  state_.runInProgress = 1;
  StartRun(std::move(download), station::kSerialFromRepeated,
           [this, ended](const station::RunOutcome& outcome) {
             const auto result = std::get<DownloadResult>(outcome.result);
             state_.runInProgress = 0;
             EndRunLog();
             EndOperation();
             services_.window.FocusButton(ButtonId::BtnDOWN);
             Publish(MakeOutcome(form::Operation::Download, result, outcome.passed));
             *ended = result;
           });
  return *ended;
}

}  // namespace pgm::console
