// The settings file: read once at start-up, applied to the window, captured and written at
// close.
#include <cerrno>

#include "common/atomic_file_writer.h"
#include "common/decimal_text.h"
#include "common/file_access.h"
#include "common/hex_format.h"
#include "console/codecs/settings_file.h"
#include "console/model/console_messages.h"
#include "console/model/console_model.h"
#include "console/model/default_settings_file.h"

namespace pgm::console {
namespace {

// Far above any real settings file; a larger one is not read, as if it were missing.
constexpr std::size_t kSettingsFileMaxBytes = 1 << 20;

// The choices that a project (or a signed job) sets into the window, as ApplyChoices sets them,
// taken from `from` into `to`.
void TakeProjectChoices(ConsoleSettings& to, const ConsoleSettings& from) {
  to.model = from.model;
  to.port = from.port;
  to.config = from.config;
  to.pvdCode = from.pvdCode;
  to.programSerial = from.programSerial;
  to.autoMakeId = from.autoMakeId;
  to.scanAutoProgram = from.scanAutoProgram;
  to.programApp = from.programApp;
  to.programConfig = from.programConfig;
}

}  // namespace

std::filesystem::path ConsoleModel::SettingsPath() const {
  return SettingsFilePath(options_.workFolder);
}

void ConsoleModel::ReadSettingsFile() {
  SetListBox2({});
  lastFileFailure_.reset();
  settingsKept_ = false;
  std::vector<std::uint8_t> bytes;
  if (const FileReadResult read = ReadWholeFile(SettingsPath(), kSettingsFileMaxBytes, bytes);
      read.status != FileReadStatus::Ok) {
    // A missing file is written at close; one that is there but could not be read holds the
    // operator's settings, and the defaults of this run must not replace them.
    settingsKept_ = read.reason != FileReason::System(ENOENT);
    FileFailure failure{SettingsPath(), read.reason};
    services_.messageBoxes.ShowMessage("Open fail!");
    AppendLine(MemoArea::Memo2,
               FileFailureLine(failure) + (settingsKept_ ? std::string(kSettingsKeptNote) : ""));
    lastFileFailure_ = std::move(failure);
    return;
  }
  SetListBox2(SplitSettingsLines(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

void ConsoleModel::ApplySettingsKeys() {
  // A key missing or not taken has its default already: nothing is reported.
  state_.settingsRead = ParseSettingsLines(controls_.listBox2).settings;
  const ConsoleSettings& settings = state_.settingsRead;
  state_.vadIdEditable = settings.programmerIdService ? 1 : 0;
  SetEnabled(ButtonId::BtnSetVadID, settings.programmerIdService);
  SetEditText(EditId::EditPMGID, Decimal(settings.programmerId));
  // The serial boxes are left to the option applier; the port rule runs in full even when the
  // selection did not change, so the controls always match it.
  ApplyChoices(settings, SerialBoxes::Leave, PowerBoxRule::FollowPort);
  SetChecked(CheckBoxId::ChkBoxHIDMonitor, settings.hidMonitor);
}

void ConsoleModel::ApplyOptionsToWindow() {
  ApplyOptionsToWindow(state_.settingsRead);
}

void ConsoleModel::ApplyOptionsToWindow(const ConsoleSettings& settings) {
  ApplyChoices(settings, SerialBoxes::Set, PowerBoxRule::Keep);
}

void ConsoleModel::ApplyChoices(const ConsoleSettings& settings, SerialBoxes serialBoxes,
                                PowerBoxRule power) {
  SetComboBoxItemIndex(ComboBoxId::ComboBoxMCU, settings.model);
  SetChecked(CheckBoxId::ChkBoxPAPP, settings.programApp);
  SetChecked(CheckBoxId::ChkBoxPPara, settings.programConfig);
  if (serialBoxes == SerialBoxes::Set) {
    SetChecked(CheckBoxId::ChkBoxVadSeries, settings.programSerial);
    SetChecked(CheckBoxId::ChkBoxAutoMakeID, settings.autoMakeId);
  }
  SetChecked(CheckBoxId::ChkBoxInputVezad, settings.scanAutoProgram);
  LoadDialog(settings.config, settings.pvdCode);
  const int port = static_cast<int>(settings.port);
  SetRadioGroup1Index(port);
  ApplyPortSelection(port, power);
  ShowNextSerialNumber();
}

ConsoleSettings ConsoleModel::CaptureOptions() {
  state_.vadIdEditable = 0;
  // The edit takes digits only, but a text that is no number (empty, or too long for 32 bits)
  // keeps the ID the console had; the settings are written all the same.
  if (const auto id = ParseDecimal(controls_[EditId::EditPMGID].text)) {
    state_.programmerId = *id;
  }
  return OptionsShown();
}

ConsoleSettings ConsoleModel::OptionsShown() const {
  // The page addresses are carried from the file as read.
  ConsoleSettings settings = state_.settingsRead;
  settings.model = controls_[ComboBoxId::ComboBoxMCU].itemIndex;
  settings.programmerIdService = false;
  settings.programmerId = state_.programmerId;
  settings.port = PortAt(controls_.radioGroup1.itemIndex);
  settings.config = DialogChoices();
  // The selection as it stands, whether or not the reset is on.
  settings.pvdCode = static_cast<std::uint8_t>(controls_[ComboBoxId::ComboBox1].itemIndex);
  settings.programSerial = Checked(CheckBoxId::ChkBoxVadSeries);
  settings.autoMakeId = Checked(CheckBoxId::ChkBoxAutoMakeID);
  settings.scanAutoProgram = Checked(CheckBoxId::ChkBoxInputVezad);
  settings.programApp = Checked(CheckBoxId::ChkBoxPAPP);
  settings.programConfig = Checked(CheckBoxId::ChkBoxPPara);
  settings.hidMonitor = Checked(CheckBoxId::ChkBoxHIDMonitor);
  return settings;
}

void ConsoleModel::WriteSettingsFile() {
  ConsoleSettings settings = CaptureOptions();
  // What a signed job set is the job's, not the operator's: the operator's own choices from
  // before it are kept.
  if (settingsBeforeJob_) {
    TakeProjectChoices(settings, *settingsBeforeJob_);
  }
  const std::string text = FormatSettingsFile(settings);

  // The new file replaces the old one only once it is complete; the folder is not created.
  lastFileFailure_.reset();
  if (settingsKept_) {
    return;  // the line at start said so
  }
  AtomicFileWriter writer(SettingsPath());
  if (const FileWriteResult created = writer.Create(); !created.ok()) {
    ReportFileFailure(fileReport_, "open Creat file error!\n",
                      FileFailure{SettingsPath(), created.reason()});
    return;
  }
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
  FileWriteResult written = writer.Write(bytes);
  if (written.ok()) {
    written = writer.Commit();
  }
  if (!written.ok()) {
    ReportFileFailure(fileReport_,
                      writer.replacesFile() ? kWriteFailedMessage : kWriteFailedNoOldFileMessage,
                      FileFailure{SettingsPath(), written.reason()});
  }
}

void ConsoleModel::Button1Click() {
  ReadSettingsFile();
  ApplySettingsKeys();
}

}  // namespace pgm::console
