#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "console/core/console_services.h"
#include "console/core/control_observer.h"
#include "console/core/controls.h"
#include "console/core/state_record.h"
#include "link/message_sink.h"

namespace pgm::console {

// How the port rule treats the power-on box.
enum class PowerBoxRule { FollowPort, Keep };

// The programmer console without its toolkit: the main window's state record, the state of every
// control of the main window and of the configuration dialog, and the handlers under their own
// names. A change that the program makes to a check box or to the port selection runs that
// control's handler, as an operator's click does; selecting a ComboBoxMCU item by program does
// not run ComboBoxMCUSelect. Memo1 and Memo2 serve the link as its message sink.
class ConsoleModel final : public MessageSink {
 public:
  struct Options {
    // The folder below which "user/user.ini" is kept (the process's current folder).
    std::filesystem::path workFolder = ".";
  };

  ConsoleModel(ConsoleServices services, Options options);
  ConsoleModel(const ConsoleModel&) = delete;
  ConsoleModel& operator=(const ConsoleModel&) = delete;

  StateRecord& state() { return state_; }
  const StateRecord& state() const { return state_; }
  const ConsoleControls& controls() const { return controls_; }

  void AddObserver(ControlObserver& observer);
  void RemoveObserver(ControlObserver& observer);

  // Operator input, and the program's own changes of the same controls.
  void SetChecked(CheckBoxId box, bool checked);
  void SetRadioGroup1Index(int index);
  // Selecting an item as the operator does: ComboBoxMCU then runs ComboBoxMCUSelect.
  void SelectComboBoxItem(ComboBoxId box, int index);
  void SetComboBoxItemIndex(ComboBoxId box, int index);
  void SetEditText(EditId edit, std::string text);

  // Memo1 and Memo2: the text is appended as it stands (lines carry their CR LF).
  void Append(MemoArea area, std::string_view text) override;
  void Clear(MemoArea area) override;
  void AppendLine(MemoArea area, std::string_view line);

  // Window (model_window.cpp).
  void FormClose();
  void BtnCloseClick();

  // Image and checksums (model_image.cpp). BtnINPUTClick returns 0 when a file was loaded.
  int BtnINPUTClick();
  int LoadBinaryImage(const std::string& path);
  void RefreshImage();
  void PlaceConfigPages();
  void ShowImageDump();

  // MCU models and configuration words (model_configuration.cpp).
  void ApplyModel();
  void BuildConfigWords();
  void ComboBoxMCUSelect();
  void BtnCFGClick();
  void BtnOKClick();
  void CheckBoxENPVDClick();
  void ChkBoxOTPClick();

  // Serial numbers (model_serials.cpp).
  std::uint32_t GenerateSerialNumber();
  void ChkBoxVadSeriesClick();
  void ChkBoxInputVezadClick();

  // Port selection (model_ports.cpp).
  void ApplyPortSelection(int index, PowerBoxRule power = PowerBoxRule::FollowPort);
  void RadioGroup1Click();

  // Settings file (model_settings.cpp).
  void ReadSettingsFile();
  std::int32_t GetSettingInt(std::string_view key) const;
  std::string GetSettingText(std::string_view key) const;
  void ApplySettingsKeys();
  void ApplyOptionsToWindow();
  void CaptureOptions();
  void WriteSettingsFile();
  void Button1Click();
  std::filesystem::path SettingsPath() const;

  // Project file (model_project.cpp). BtnSavePRJClick returns 0 when the file was written.
  int BtnSavePRJClick();
  int LoadProjectFile(const std::string& path);

 private:
  void Notify(ControlId control);
  void RunCheckBoxHandler(CheckBoxId box);
  void SetEnabled(CheckBoxId box, bool enabled);
  void SetEnabled(ButtonId button, bool enabled);
  void SetEnabled(EditId edit, bool enabled);
  void SetEnabled(ComboBoxId box, bool enabled);
  void SetComboBoxItems(ComboBoxId box, std::vector<std::string> items);
  void SetTimer(WindowPart timer, TimerState state);
  void SetForm2Visible(bool visible);
  void SetStatusBar(std::string text);
  void SetListBox2(std::vector<std::string> lines);
  // Runs the open or save dialog from its last name; a cancelled dialog keeps that name.
  const std::string& RunFileDialog(FileDialogKind kind);
  // The configuration rows of the option applier: the dialog set from the mirrors.
  void LoadDialogFromMirrors();
  bool Checked(CheckBoxId box) const { return controls_[box].checked; }

  ConsoleServices services_;
  Options options_;
  StateRecord state_;
  ConsoleControls controls_;
  std::vector<ControlObserver*> observers_;
};

}  // namespace pgm::console
