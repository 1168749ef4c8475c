// The settings file: read once at start-up, applied to the window, captured and written at
// close.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>

#include "common/atomic_file_writer.h"
#include "common/decimal_text.h"
#include "common/file_access.h"
#include "common/hex_format.h"
#include "console/codecs/settings_reader.h"
#include "console/codecs/settings_writer.h"
#include "console/model/console_messages.h"
#include "console/model/console_model.h"

namespace pgm::console {
namespace {

constexpr std::int32_t kServiceValue = 613;  // enables programmer-ID editing for one run
constexpr int kDefaultProgrammerIdShown = 168;
constexpr int kDefaultPvdCode = 3;
// Far above any real settings file; a larger one is not read, as if it were missing.
constexpr std::size_t kSettingsFileMaxBytes = 1 << 20;

std::uint8_t Bit(bool on) {
  return on ? 1 : 0;
}

}  // namespace

std::filesystem::path ConsoleModel::SettingsPath() const {
  return options_.workFolder / "user" / "user.ini";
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

std::int32_t ConsoleModel::GetSettingInt(std::string_view key) const {
  return console::GetSettingInt(controls_.listBox2, key);
}

std::string ConsoleModel::GetSettingText(std::string_view key) const {
  return console::GetSettingText(controls_.listBox2, key);
}

void ConsoleModel::ApplySettingsKeys() {
  // A 0/1 key: 1 only when the file says exactly 1.
  auto flag = [this](std::string_view key) { return Bit(GetSettingInt(key) == 1); };

  const int model = ModelIndexOfName(GetSettingText("MCU:"));
  SetComboBoxItemIndex(ComboBoxId::ComboBoxMCU, model);
  state_.mcuType = static_cast<std::uint8_t>(model);

  const bool service = GetSettingInt("PMGERIDEN:") == kServiceValue;
  state_.vadIdEditable = Bit(service);
  SetEnabled(ButtonId::BtnSetVadID, service);

  const std::int32_t shownId = GetSettingInt("PMGERID:");
  SetEditText(EditId::EditPMGID, Decimal(shownId >= 0 ? shownId : kDefaultProgrammerIdShown));

  state_.optProgramApp = flag("ProgramAPP:");
  SetChecked(CheckBoxId::ChkBoxPAPP, state_.optProgramApp == 1);
  state_.optProgramConfig = flag("ProgramPara:");
  SetChecked(CheckBoxId::ChkBoxPPara, state_.optProgramConfig == 1);
  state_.optProgramSerial = flag("VadSeriesIndex:");
  state_.optAutoMakeId = flag("AutoSeriesIndex:");
  state_.optScanAutoProgram = flag("Scan&AutoVad:");
  SetChecked(CheckBoxId::ChkBoxInputVezad, state_.optScanAutoProgram == 1);

  state_.cfgDisableXtal = flag("DISEXTERNAL:");
  SetChecked(CheckBoxId::CheckBox1, state_.cfgDisableXtal == 1);
  state_.cfgDisableRstout = flag("DISRSTOUT:");
  SetChecked(CheckBoxId::CheckBox2, state_.cfgDisableRstout == 1);
  state_.cfgDisableClkout = flag("DISCLKOUT:");
  SetChecked(CheckBoxId::CheckBox3, state_.cfgDisableClkout == 1);
  state_.cfgDisableSwd = flag("DISSWD:");
  SetChecked(CheckBoxId::ChkBoxDISSWD, state_.cfgDisableSwd == 1);

  state_.cfgPvdEnable = flag("PVDRESET:");
  if (state_.cfgPvdEnable == 1) {
    SetChecked(CheckBoxId::CheckBoxENPVD, true);
    const std::int32_t code = GetSettingInt("PVDVOLTAGE:");
    state_.cfgPvdLevel = static_cast<std::uint8_t>(code >= 0 && code <= 7 ? code : kDefaultPvdCode);
    SetComboBoxItemIndex(ComboBoxId::ComboBox1, state_.cfgPvdLevel);
  } else {
    SetChecked(CheckBoxId::CheckBoxENPVD, false);
    SetEnabled(ComboBoxId::ComboBox1, false);
    state_.cfgPvdLevel = kDefaultPvdCode;
  }

  state_.cfgOtp = flag("USEROTP:");
  if (state_.cfgOtp == 1) {
    SetChecked(CheckBoxId::ChkBoxOTP, true);
    SetChecked(CheckBoxId::ChkBoxDISSWD, true);
    SetEnabled(CheckBoxId::ChkBoxDISSWD, false);
    state_.cfgDisableSwd = 1;
  } else {
    SetChecked(CheckBoxId::ChkBoxOTP, false);
  }

  // Page addresses are clamped rather than defaulted.
  auto page = [this](std::string_view key) {
    return static_cast<std::uint8_t>(std::clamp<std::int32_t>(GetSettingInt(key), 0, 255));
  };
  state_.pageStartAddr = page("PAGESADDR:");
  state_.pageEndAddr = page("PAGEEADDR:");

  state_.portIndex = flag("VAD_IF:");
  SetRadioGroup1Index(state_.portIndex);
  // The rule runs even when the selection did not change, so the controls always match it.
  ApplyPortSelection(state_.portIndex);

  SetChecked(CheckBoxId::ChkBoxHIDMonitor, GetSettingInt("HIDMonitor:") == 1);
}

void ConsoleModel::ApplyOptionsToWindow() {
  if (state_.mcuType > 2) {
    state_.mcuType = 0;
  }
  SetComboBoxItemIndex(ComboBoxId::ComboBoxMCU, state_.mcuType);

  SetChecked(CheckBoxId::ChkBoxPAPP, state_.optProgramApp == 1);
  SetChecked(CheckBoxId::ChkBoxPPara, state_.optProgramConfig == 1);

  for (std::uint8_t* mirror :
       {&state_.optProgramSerial, &state_.optAutoMakeId, &state_.optScanAutoProgram}) {
    if (*mirror > 1) {
      *mirror = 0;
    }
  }
  SetChecked(CheckBoxId::ChkBoxVadSeries, state_.optProgramSerial != 0);
  SetChecked(CheckBoxId::ChkBoxAutoMakeID, state_.optAutoMakeId != 0);
  SetChecked(CheckBoxId::ChkBoxInputVezad, state_.optScanAutoProgram != 0);

  LoadDialogFromMirrors();

  if (state_.portIndex > 1) {
    state_.portIndex = 0;
  }
  SetRadioGroup1Index(state_.portIndex);
  ApplyPortSelection(state_.portIndex, PowerBoxRule::Keep);
}

void ConsoleModel::CaptureOptions() {
  state_.mcuType = static_cast<std::uint8_t>(controls_[ComboBoxId::ComboBoxMCU].itemIndex);
  state_.vadIdEditable = 0;
  // The edit takes digits only, but a text that is no number (empty, or too long for 32 bits)
  // keeps the ID the console had; the settings are written all the same.
  if (const auto id = ParseDecimal(controls_[EditId::EditPMGID].text)) {
    state_.programmerId = *id;
  }
  state_.portIndex = static_cast<std::uint8_t>(controls_.radioGroup1.itemIndex);
  state_.optProgramApp = Bit(Checked(CheckBoxId::ChkBoxPAPP));
  state_.optProgramConfig = Bit(Checked(CheckBoxId::ChkBoxPPara));
  state_.optProgramSerial = Bit(Checked(CheckBoxId::ChkBoxVadSeries));
  state_.optAutoMakeId = Bit(Checked(CheckBoxId::ChkBoxAutoMakeID));
  state_.optScanAutoProgram = Bit(Checked(CheckBoxId::ChkBoxInputVezad));
  state_.cfgDisableXtal = Bit(Checked(CheckBoxId::CheckBox1));
  state_.cfgDisableRstout = Bit(Checked(CheckBoxId::CheckBox2));
  state_.cfgDisableClkout = Bit(Checked(CheckBoxId::CheckBox3));
  state_.cfgDisableSwd = Bit(Checked(CheckBoxId::ChkBoxDISSWD));
  state_.cfgPvdEnable = Bit(Checked(CheckBoxId::CheckBoxENPVD));
  state_.cfgPvdLevel = static_cast<std::uint8_t>(controls_[ComboBoxId::ComboBox1].itemIndex);
  state_.cfgOtp = Bit(Checked(CheckBoxId::ChkBoxOTP));
}

void ConsoleModel::WriteSettingsFile() {
  SettingsRecord record;
  static_cast<ConfigRecord&>(record) = state_;
  record.programmerId = state_.programmerId;
  record.pageNotRead = state_.pageNotRead;
  record.pageStartAddr = state_.pageStartAddr;
  record.pageEndAddr = state_.pageEndAddr;
  record.optScanAutoProgram = state_.optScanAutoProgram;
  record.optProgramApp = state_.optProgramApp;
  record.optProgramConfig = state_.optProgramConfig;
  record.hidMonitor = Checked(CheckBoxId::ChkBoxHIDMonitor);
  const std::string text = FormatSettingsFile(record);

  // The new file replaces the old one only once it is complete; the folder is not created.
  lastFileFailure_.reset();
  if (settingsKept_) {
    return;  // the line at start said so
  }
  AtomicFileWriter writer(SettingsPath());
  if (const FileWriteResult created = writer.Create(); !created.ok()) {
    ReportFileFailure("open Creat file error!\n", FileFailure{SettingsPath(), created.reason()});
    return;
  }
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
  FileWriteResult written = writer.Write(bytes);
  if (written.ok()) {
    written = writer.Commit();
  }
  if (!written.ok()) {
    ReportFileFailure(writer.replacesFile() ? kWriteFailedMessage : kWriteFailedNoOldFileMessage,
                      FileFailure{SettingsPath(), written.reason()});
  }
}

void ConsoleModel::Button1Click() {
  ReadSettingsFile();
  ApplySettingsKeys();
}

}  // namespace pgm::console
