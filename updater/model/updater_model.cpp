// The updater window: construction, the first tick, device changes, the connect request and
// the close button.
#include "updater/model/updater_model.h"

#include "common/hex_format.h"
#include "link/box_protocol.h"

namespace pgm::updater {
namespace {

ProgrammerLink::Options LinkOptions(const UpdaterModel::Options& options) {
  ProgrammerLink::Options link;
  link.variant = LinkVariant::Updater;
  link.replyLimit = options.replyLimit;
  return link;
}

}  // namespace

UpdaterModel::UpdaterModel(UpdaterServices services, Options options)
    : services_(services),
      controls_(DesignedControls()),
      link_(LinkOptions(options), services.devices, *this, services.waiter, &services.messageBoxes),
      operations_(
          [this](bool running) {
            controls_.operationRunning = running;
            Notify(WindowPart::Busy);
          },
          [this](form::HeldEvent event) { HandleHeldEvent(event); }) {
  Clear(MemoArea::Memo2);
  ClearIdentity();
  SetEditText(EditId::EditCRC, "0");
  SetEditText(EditId::EditFLEN, "0");
  SetButtonEnabled(ButtonId::BtnVAD, false);
  controls_.timer1.enabled = true;
  Notify(WindowPart::Timer1);
  state_.configWordA = protocol::kConfigWordA;
  state_.configWordB = protocol::kConfigWordB;
  state_.imageWordCount = 0;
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

void UpdaterModel::Append(MemoArea, std::string_view text) {
  if (text.empty()) {
    return;
  }
  controls_.memo2.append(text);
  Notify(WindowPart::Memo2);
}

void UpdaterModel::Clear(MemoArea) {
  SetMemo2({});
}

void UpdaterModel::SetMemo2(std::string text) {
  controls_.memo2 = std::move(text);
  ++controls_.memo2Resets;
  controls_.memo2Verdict.reset();
  Notify(WindowPart::Memo2);
}

void UpdaterModel::AppendLine(std::string_view line) {
  std::string text(line);
  text += "\r\n";
  Append(MemoArea::Memo2, text);
}

void UpdaterModel::ClearIdentity() {
  SetEditText(EditId::EditIC, {});
  SetEditText(EditId::EditFW, {});
  SetEditText(EditId::EditVendor, {});
}

void UpdaterModel::Timer1Timer() {
  if (form::Change(controls_.timer1.enabled, false)) {
    Notify(WindowPart::Timer1);
  }
  if (!operations_.Admit(form::HeldEvent::Tick)) {
    return;
  }
  ConnectionResult result = ConnectionResult::NotFound;
  {
    Operation operation(operations_);
    if (const DiscoveryResult found = link_.FindUpdateDevice(); found.found()) {
      Clear(MemoArea::Memo2);
      AppendLine("Find a update device!");
      link_.state().deviceOpen = 1;
      const RequestCode connect = ConnectUpdateDevice();
      if (connect == RequestCode::Done) {
        SetButtonEnabled(ButtonId::BtnVAD, true);
        result = ConnectionResult::Connected;
      } else {
        result = connect == RequestCode::Refused ? ConnectionResult::ConnectRefused
                                                 : ConnectionResult::ConnectNotWritten;
      }
    } else {
      link_.state().deviceOpen = 0;
      AppendPassedOver(found);
    }
  }
  Publish(MakeOutcome(form::Operation::Connection, result, result == ConnectionResult::Connected));
}

void UpdaterModel::OnDeviceChange() {
  if (!operations_.Admit(form::HeldEvent::DeviceChange)) {
    return;
  }
  ConnectionResult result = ConnectionResult::NotFound;
  {
    Operation operation(operations_);
    result = Rediscover();
  }
  Publish(MakeOutcome(form::Operation::Connection, result, result == ConnectionResult::Connected));
}

ConnectionResult UpdaterModel::Rediscover() {
  const DiscoveryResult found =
      link_.FindUpdateDevice(keepLog_ ? DiscoveryLog::Keep : DiscoveryLog::Fresh);
  if (!found.found()) {
    link_.state().deviceOpen = 0;
    ClearIdentity();
    SetButtonEnabled(ButtonId::BtnVAD, false);
    AppendLine("Remove a update device!");
    AppendPassedOver(found);
    return ConnectionResult::NotFound;
  }
  link_.state().deviceOpen = 1;
  switch (ConnectUpdateDevice()) {
    case RequestCode::Done:
      break;
    case RequestCode::Refused:
      return ConnectionResult::ConnectRefused;  // its own lines are in Memo2
    case RequestCode::NotWritten:
      return ConnectionResult::ConnectNotWritten;
  }
  SetButtonEnabled(ButtonId::BtnVAD, true);
  AppendLine("Find a update device!");
  return ConnectionResult::Connected;
}

void UpdaterModel::AppendPassedOver(const DiscoveryResult& found) {
  for (const std::string& line : PassedOverLines(found)) {
    AppendLine(line);
  }
}

void UpdaterModel::HandleHeldEvent(form::HeldEvent event) {
  if (event == form::HeldEvent::DeviceChange) {
    OnDeviceChange();
  } else {
    Timer1Timer();
  }
}

RequestCode UpdaterModel::ConnectUpdateDevice() {
  const RequestCode code = SendStatusRequest(protocol::op::kUpdateConnect, 0, {});
  if (code == RequestCode::NotWritten) {
    ClearIdentity();
    return code;
  }
  if (code == RequestCode::Refused) {
    ClearIdentity();
    AppendLine("Connect is NG!");
    return code;
  }
  const ParamWords& reply = link_.state().replyWords;
  SetEditText(EditId::EditIC, "0x" + Hex8(reply[protocol::kUpdateDeviceIdWord]));
  SetEditText(EditId::EditFW, "0x" + Hex8(reply[protocol::kUpdateFirmwareWord]));
  SetEditText(EditId::EditVendor, "QX");
  AppendLine("Connect is OK!");
  state_.bootSize =
      static_cast<std::int32_t>(reply[protocol::kUpdateSizeCodeWord] == protocol::kSmallBootSizeCode
                                    ? protocol::kSmallBootSize
                                    : protocol::kLargeBootSize);
  AppendLine("BootSize = " + Decimal(state_.bootSize) + " bytes");
  bootSizeReported_ = true;
  return RequestCode::Done;
}

RequestCode UpdaterModel::SendStatusRequest(std::uint8_t opcode, std::uint32_t operand,
                                            std::span<const std::uint32_t> words) {
  ParamWords params{};
  for (std::size_t i = 0; i < words.size() && i < params.size(); ++i) {
    params[i] = words[i];
  }
  // The cycle sets replyCommand to 0 before the write, so an unanswered request is refused.
  if (!link_.RunRequestCycle(protocol::CommandWord(opcode, operand), params).written()) {
    return RequestCode::NotWritten;
  }
  return link_.state().replyCommand == protocol::StatusWord(opcode) ? RequestCode::Done
                                                                    : RequestCode::Refused;
}

void UpdaterModel::BtnCloseClick() {
  link_.AbortWaits();  // a request that waits stops waiting
  services_.window.CloseMainWindow();
}

void UpdaterModel::FormClose() {
  operations_.Close();
  link_.AbortWaits();
}

}  // namespace pgm::updater
