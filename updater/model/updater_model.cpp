// The updater window: construction, the first tick, device changes and the close button.
#include "updater/model/updater_model.h"

#include "common/hex_format.h"
#include "link/box_protocol.h"

namespace pgm::updater {
namespace {

ProgrammerLink::Options LinkOptions(const UpdaterModel::Options& options) {
  ProgrammerLink::Options link;
  link.variant = LinkMode::Update;
  link.replyLimit = options.replyLimit;
  return link;
}

}  // namespace

UpdaterModel::UpdaterModel(UpdaterServices services, Options options)
    : services_(services),
      controls_(DesignedControls()),
      link_(LinkOptions(options), services.devices, linkEvents_, services.waiter),
      operations_(
          [this](bool running) {
            // The flag is set before the notice, because the view reads it back while it redraws
            // the buttons.
            controls_.operationRunning = running;
            Notify(WindowPart::Busy);
          },
          [this](form::HeldEvent event) { HandleHeldEvent(event); }) {
  // No observer is attached yet, so none of these notices reaches a view; a view has to draw the
  // whole state once before it starts to observe.
  SetMemo2({});
  ClearIdentity();
  SetEditText(EditId::EditCRC, "0");
  SetEditText(EditId::EditFLEN, "0");
  SetButtonEnabled(ButtonId::BtnVAD, false);
  controls_.timer1.enabled = true;
  Notify(WindowPart::Timer1);
  state_.configWordA = protocol::kConfigWordA;
  state_.configWordB = protocol::kConfigWordB;
  state_.imageWordCount = 0;
  // A placeholder until a box reports its own size: while bootSizeReported_ is false,
  // BtnInputClick passes no size limit to the file reader.
  state_.bootSize = static_cast<std::int32_t>(protocol::kSmallBootSize);
}

void UpdaterModel::Notify(ControlId control) {
  controlObservers_.Notify(
      [control](ControlObserver& observer) { observer.ControlChanged(control); });
}

void UpdaterModel::Publish(const form::OperationOutcome& outcome) {
  operationObservers_.Notify(
      [&outcome](form::OperationObserver& observer) { observer.OperationEnded(outcome); });
}

void UpdaterModel::SetEditText(EditId edit, std::string text) {
  if (form::Change(controls_[edit].text, std::move(text))) {
    Notify(edit);
  }
}

void UpdaterModel::SetButtonEnabled(ButtonId button, bool enabled) {
  if (form::Change(controls_[button].enabled, enabled)) {
    Notify(button);
  }
}

void UpdaterModel::AppendMemo2(std::string_view text) {
  if (text.empty()) {
    return;
  }
  controls_.memo2.append(text);
  Notify(WindowPart::Memo2);
}

// Notifies even when the text is the same, unlike the setters that go through form::Change. The
// raised count tells a view to draw afresh, and tells BtnVADClick that the closing line it noted
// is gone; the verdict belongs to the old text and goes with it.
void UpdaterModel::SetMemo2(std::string text) {
  controls_.memo2 = std::move(text);
  ++controls_.memo2Resets;
  controls_.memo2Verdict.reset();
  Notify(WindowPart::Memo2);
}

void UpdaterModel::SetProgress(int position) {
  if (form::Change(controls_.progressBar1, position)) {
    Notify(WindowPart::ProgressBar1);
  }
}

void UpdaterModel::ClearIdentity() {
  SetEditText(EditId::EditIC, {});
  SetEditText(EditId::EditFW, {});
  SetEditText(EditId::EditVendor, {});
}

void UpdaterModel::Timer1Timer() {
  // Disarmed before anything else, so the timer gives one tick only, even when that tick is held
  // back.
  if (form::Change(controls_.timer1.enabled, false)) {
    Notify(WindowPart::Timer1);
  }
  // A tick that is not admitted comes back through HandleHeldEvent when the running operation
  // ends.
  if (!operations_.Admit(form::HeldEvent::Tick)) {
    return;
  }
  StartConnect({.look = ops::UpdateConnect::Look::First});
}

void UpdaterModel::OnDeviceChange() {
  if (!operations_.Admit(form::HeldEvent::DeviceChange)) {
    return;
  }
  StartConnect({.look = ops::UpdateConnect::Look::AfterDeviceChange, .keepLog = keepLog_});
}

// The worker fills the shared result and the closing step reads it on the user-interface thread;
// both lambdas own it, so it outlives this call.
void UpdaterModel::StartConnect(const ops::UpdateConnect& connect) {
  auto connection = std::make_shared<ops::UpdateConnection>();
  BeginOperation();
  StartOperation(
      [connect, connection](ops::Context& context) {
        *connection = ops::ConnectUpdateDevice(context, connect);
      },
      [this, connect, connection] {
        ShowConnection(connect, *connection);
        // Ending the operation may start a held device change at once. The result is therefore
        // shown first, or it would overwrite what the new operation shows; the outcome is
        // published after, when another operation may already be running.
        EndOperation();
        Publish(MakeOutcome(form::Operation::Connection, connection->result,
                            connection->result == ConnectionResult::Connected));
      });
}

void UpdaterModel::ShowConnection(const ops::UpdateConnect& connect,
                                  const ops::UpdateConnection& connection) {
  switch (connection.result) {
    case ConnectionResult::Connected:
      SetEditText(EditId::EditIC, "0x" + Hex8(connection.device->deviceId));
      SetEditText(EditId::EditFW, "0x" + Hex8(connection.device->firmwareVersion));
      SetEditText(EditId::EditVendor, "QX");
      state_.bootSize = connection.device->bootSize;
      // From here on a chosen file is also checked against the boot size just stored.
      bootSizeReported_ = true;
      SetButtonEnabled(ButtonId::BtnVAD, true);
      break;
    case ConnectionResult::NotFound:
      // The first look leaves the window as it was built.
      if (connect.look == ops::UpdateConnect::Look::AfterDeviceChange) {
        ClearIdentity();
        SetButtonEnabled(ButtonId::BtnVAD, false);
      }
      break;
    case ConnectionResult::ConnectRefused:
    case ConnectionResult::ConnectNotWritten:
      // Only the identity goes; the update button and the stored boot size keep their state.
      ClearIdentity();
      break;
  }
}

void UpdaterModel::HandleHeldEvent(form::HeldEvent event) {
  if (event == form::HeldEvent::DeviceChange) {
    OnDeviceChange();
  } else {
    Timer1Timer();
  }
}

// Does not wait for the operation to stop: closing the window leads to FormClose, which does.
void UpdaterModel::BtnCloseClick() {
  link_.AbortWaits();  // a request that waits stops waiting
  services_.worker.RequestStop();
  services_.window.CloseMainWindow();
}

void UpdaterModel::FormClose() {
  // Every wait ends from now on, not only the current one. Nothing held back by the operation
  // under way may open the link again; its end is shown before the window goes.
  link_.AbortWaits();
  // Closed before the scope ends below, since ending it would otherwise take up a held event and
  // start a new operation.
  operations_.Close();
  services_.worker.Shutdown();
  // Does nothing when the operation's own closing step has already emptied the scope.
  EndOperation();
}

}  // namespace pgm::updater
