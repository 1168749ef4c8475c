#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "form/controls.h"
#include "target/config_option_table.h"

namespace pgm::console {

// The check boxes of the main window, then those of the configuration dialog TForm2.
enum class CheckBoxId : std::size_t {
  ChkBoxHIDMonitor,
  ChkBoxPower,
  CheckBoxReload,
  ChkBoxPPara,
  ChkBoxVadSeries,
  ChkBoxAutoMakeID,
  ChkBoxInputVezad,
  ChkBoxPAPP,
  CheckBox1,
  CheckBox2,
  CheckBox3,
  ChkBoxDISSWD,
  CheckBoxENPVD,
  ChkBoxOTP,
};
constexpr std::size_t kCheckBoxCount = 14;

// The dialog's boxes, from CheckBox1 on, stand in the order of the configuration option table.
constexpr std::size_t kFirstDialogBox = static_cast<std::size_t>(CheckBoxId::CheckBox1);
static_assert(kCheckBoxCount - kFirstDialogBox == kConfigOptionCount);
constexpr CheckBoxId DialogBoxOf(std::size_t option) {
  return static_cast<CheckBoxId>(kFirstDialogBox + option);
}

// The buttons of the main window, then BtnOK of the dialog.
enum class ButtonId : std::size_t {
  BtnINPUT,
  BtnPRG,
  BtnSWD,
  BtnDOWN,
  BtnCFG,
  BtnSavePRJ,
  BtnClose,
  BtnSetVadID,
  Button1,
  Button3,
  BtnOK,
};
constexpr std::size_t kButtonCount = 11;

enum class EditId : std::size_t {
  EditPRJCRC,
  EditTextCRC,
  EditFLEN,
  EditPNUM,
  EditPMGID,
  EditRFID,
};
constexpr std::size_t kEditCount = 6;

// ComboBoxMCU on the main window, ComboBox1 (the thresholds) in the dialog.
enum class ComboBoxId : std::size_t { ComboBoxMCU, ComboBox1 };
constexpr std::size_t kComboBoxCount = 2;

// The remaining controls, one of each.
enum class WindowPart {
  Form2,  // shown or hidden
  RadioGroup1,
  Memo1,
  Memo2,
  ListBox2,
  StatusBar1,
  Timer1,
  Timer2,
  OpenDialog1,
  SaveDialog1,
  Busy,     // a link operation started or ended (see ConsoleControls::operationRunning)
  JobLock,  // a signed job's lock came or went (see ConsoleControls::jobLocked)
};

// Names one control in a change notification.
using ControlId = std::variant<CheckBoxId, ButtonId, EditId, ComboBoxId, WindowPart>;

using form::ButtonState;
using form::CheckBoxState;
using form::ComboBoxState;
using form::EditState;
using form::FileDialogState;
using form::RadioGroupState;
using form::TimerState;

// Every control of the main window and of the configuration dialog, as plain data.
struct ConsoleControls {
  std::string form1Caption;
  std::string groupBox1Caption;  // the code area around Memo1
  std::string groupBox3Caption;  // the information area around Memo2
  std::string form2Caption;
  std::string form2GroupCaption;
  std::string form2Note;  // the warning shown in the dialog at all times
  bool form2Visible = false;

  std::array<CheckBoxState, kCheckBoxCount> checkBoxes;
  std::array<ButtonState, kButtonCount> buttons;
  std::array<EditState, kEditCount> edits;
  std::array<ComboBoxState, kComboBoxCount> comboBoxes;
  RadioGroupState radioGroup1;
  std::string memo1;
  std::string memo2;
  // Count the times each area was cleared or replaced: while a count stands, the text only grew,
  // so a view appends what is new instead of drawing the whole text again.
  std::uint64_t memo1Resets = 0;
  std::uint64_t memo2Resets = 0;
  // The closing line of the last run in Memo2; gone when Memo2 is cleared.
  std::optional<form::RunVerdict> memo2Verdict;
  std::vector<std::string> listBox2;  // invisible: the lines read from the settings file
  std::string statusBar1;             // panel 0: the file the image was loaded from
  std::string statusBar1Note;         // panel 1: a warning about that file, or empty
  std::string statusBar1Counts;       // panel 2: the station's passed and failed attempts
  std::string statusBar1Job;  // the signed job held: its name, signer and units left; or empty
  // The engineer's unlocking, which lasts until the console closes; or empty.
  std::string statusBar1Engineer;
  TimerState timer1;
  TimerState timer2;
  // A link operation runs: the view disables the controls that start one or that change the
  // image, the model or the configuration; the exit button stays live.
  bool operationRunning = false;
  // A signed job is held and no engineer has unlocked it: the view disables the controls that
  // LockedUnderJob names (console/model/job_lock.h).
  bool jobLocked = false;
  FileDialogState openDialog1;
  FileDialogState saveDialog1;

  CheckBoxState& operator[](CheckBoxId id) { return checkBoxes[static_cast<std::size_t>(id)]; }
  const CheckBoxState& operator[](CheckBoxId id) const {
    return checkBoxes[static_cast<std::size_t>(id)];
  }
  ButtonState& operator[](ButtonId id) { return buttons[static_cast<std::size_t>(id)]; }
  const ButtonState& operator[](ButtonId id) const { return buttons[static_cast<std::size_t>(id)]; }
  EditState& operator[](EditId id) { return edits[static_cast<std::size_t>(id)]; }
  const EditState& operator[](EditId id) const { return edits[static_cast<std::size_t>(id)]; }
  ComboBoxState& operator[](ComboBoxId id) { return comboBoxes[static_cast<std::size_t>(id)]; }
  const ComboBoxState& operator[](ComboBoxId id) const {
    return comboBoxes[static_cast<std::size_t>(id)];
  }
};

// The controls as the two forms are designed, before the window's construction runs.
ConsoleControls DesignedControls();

}  // namespace pgm::console
