// The connection monitor: the first tick applies the settings, every tick looks for the box and
// connects it; plug and unplug events re-arm the tick when the monitor option is on.
#include "console/model/console_model.h"
#include "ops/connect.h"

namespace pgm::console {
namespace {

constexpr int kRearmIntervalMs = 3000;

}  // namespace

void ConsoleModel::Timer1Timer() {
  SetTimer(WindowPart::Timer1, {false, controls_.timer1.intervalMs});
  if (!operations_.Admit(form::HeldEvent::Tick)) {
    return;
  }
  BeginOperation();
  // Cleared before the settings are read, so the line naming a settings file that could not be
  // read stays above the connection's lines.
  StartConnectionLines();
  if (state_.startupPending == 1) {
    ReadSettingsFile();
    ApplySettingsKeys();
    ApplyOptionsToWindow();
    // A model that cannot hold an image loaded before this tick is refused with its message;
    // the model applied before stays, and the words are built for it.
    static_cast<void>(ApplyModel());
    BuildConfigWords();
    state_.startupPending = 0;
  }
  auto connection = std::make_shared<ops::Connection>();
  StartOperation(
      [this, connection](ops::Context& context, ops::SerialSource& serials) {
        *connection = ops::Connect(context, options_.keys, serials, ops::WaitNotice::Tell);
      },
      [this, connection] {
        if (connection->programmerId) {
          ShowBoxIdentity(*connection->programmerId);
        }
        EndOperation();
        lastConnection_ = connection->result;
        lastFirmwareVersion_ = connection->firmwareVersion;
        Publish(MakeOutcome(form::Operation::Connection, connection->result,
                            connection->result == ConnectionResult::Connected));
      });
}

void ConsoleModel::OnDeviceChange() {
  if (state_.runInProgress == 1) {
    return;  // ignored entirely, and not taken up after the run either
  }
  if (!operations_.Admit(form::HeldEvent::DeviceChange)) {
    return;
  }
  if (!Checked(CheckBoxId::ChkBoxHIDMonitor)) {
    return;
  }
  SetTimer(WindowPart::Timer1, {false, controls_.timer1.intervalMs});
  SetTimer(WindowPart::Timer1, {false, kRearmIntervalMs});
  SetTimer(WindowPart::Timer1, {true, kRearmIntervalMs});
}

void ConsoleModel::ChkBoxHIDMonitorClick() {
  // The settings tick the box at the start, and connect by themselves.
  if (Checked(CheckBoxId::ChkBoxHIDMonitor) && state_.startupPending == 0) {
    OnDeviceChange();
  }
}

void ConsoleModel::HandleHeldEvent(form::HeldEvent event) {
  if (event == form::HeldEvent::DeviceChange) {
    OnDeviceChange();
  } else {
    Timer1Timer();
  }
}

}  // namespace pgm::console
