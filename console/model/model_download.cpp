// The download button: the stand-alone download's inputs from the controls, the download on the
// worker, and what it leaves in the window.
#include <memory>

#include "console/model/console_messages.h"
#include "console/model/console_model.h"
#include "console/model/run_events.h"
#include "ops/download.h"

namespace pgm::console {

std::optional<DownloadResult> ConsoleModel::BtnDOWNClick() {
  if (OperationRunning()) {
    return DownloadResult::Busy;  // a second run never starts inside a running one
  }
  if (!ConfirmDamagedProject(kDamagedProjectDownloadQuestion)) {
    Publish(MakeOutcome(form::Operation::Download, DownloadResult::Declined, false));
    return DownloadResult::Declined;
  }
  auto download = std::make_shared<ops::Download>();
  download->image = ImageForRun();
  // The model goes as it stands, -1 when nothing is selected.
  download->model = controls_[ComboBoxId::ComboBoxMCU].itemIndex;
  download->power = Checked(CheckBoxId::ChkBoxPower);
  download->boxSerials = Checked(CheckBoxId::ChkBoxVadSeries);
  download->boxGeneratesSerials = Checked(CheckBoxId::ChkBoxAutoMakeID);
  download->lastConnection = lastConnection_;
  auto last = std::make_shared<RunAttempt<DownloadResult>>();
  auto ended = std::make_shared<std::optional<DownloadResult>>();
  if (!RecordsAllowRun()) {
    Publish(MakeOutcome(form::Operation::Download, DownloadResult::NotRecorded, false));
    return DownloadResult::NotRecorded;
  }
  BeginOperation();
  state_.runInProgress = 1;
  StartRun(
      ops::Operation::Download, download->boxSerials, station::kSerialFromRepeated,
      [download, last](ops::Context& context, ops::SerialSource& serials) {
        // A fresh serial number for the box only; the console's own stays as it is.
        download->serials = &serials;
        *last = ops::RunDownload(context, *download);
      },
      [this, last, ended](station::AttemptRecorder::Readiness readiness) {
        using Readiness = station::AttemptRecorder::Readiness;
        if (readiness != Readiness::Ready) {
          *last = {readiness == Readiness::NoRecord ? DownloadResult::NotRecorded
                                                    : DownloadResult::NoSerialNumber};
        }
        state_.runInProgress = 0;
        EndRunLog();
        EndOperation();
        services_.window.FocusButton(ButtonId::BtnDOWN);
        Publish(MakeOutcome(form::Operation::Download, last->result, last->passed));
        *ended = last->result;
      });
  return *ended;
}

}  // namespace pgm::console
