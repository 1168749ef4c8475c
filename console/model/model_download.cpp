// The download button: the stand-alone download's inputs from the controls, the download, and
// what it leaves in the window.
#include "console/model/console_messages.h"
#include "console/model/console_model.h"
#include "console/model/run_events.h"
#include "ops/download.h"

namespace pgm::console {

DownloadResult ConsoleModel::BtnDOWNClick() {
  if (OperationRunning()) {
    return DownloadResult::Busy;  // a second run never starts inside a running one
  }
  if (!ConfirmDamagedProject(kDamagedProjectDownloadQuestion)) {
    Publish(MakeOutcome(form::Operation::Download, DownloadResult::Declined, false));
    return DownloadResult::Declined;
  }
  RunAttempt<DownloadResult> last{};
  {
    LinkOperation operation(operations_);
    RunEvents events(*this, form::Operation::Download);
    ops::Download download;
    download.image = ImageForRun();
    // The model goes as it stands, -1 when nothing is selected.
    download.model = controls_[ComboBoxId::ComboBoxMCU].itemIndex;
    download.power = Checked(CheckBoxId::ChkBoxPower);
    download.boxSerials = Checked(CheckBoxId::ChkBoxVadSeries);
    download.boxGeneratesSerials = Checked(CheckBoxId::ChkBoxAutoMakeID);
    // A fresh serial number for the box only; the console's own stays as it is.
    download.serials = &events;
    download.lastConnection = lastConnection_;
    ops::Context context(link_, events, services_.clock);
    state_.runInProgress = 1;
    last = ops::RunDownload(context, download);
    state_.runInProgress = 0;
    EndRunLog();
  }
  services_.window.FocusButton(ButtonId::BtnDOWN);
  Publish(MakeOutcome(form::Operation::Download, last.result, last.passed));
  return last.result;
}

}  // namespace pgm::console
