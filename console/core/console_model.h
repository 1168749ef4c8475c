#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/link_keys.h"
#include "console/core/console_services.h"
#include "console/core/control_observer.h"
#include "console/core/controls.h"
#include "console/core/state_record.h"
#include "link/message_sink.h"
#include "link/programmer_link.h"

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
    // The keys and challenge offsets of the handshake and the guard of the ID write.
    LinkKeys keys = DefaultLinkKeys();
    // Before a rediscovery starts its new receive thread.
    std::chrono::milliseconds rediscoveryPause{600};
  };

  ConsoleModel(ConsoleServices services, Options options);
  ConsoleModel(const ConsoleModel&) = delete;
  ConsoleModel& operator=(const ConsoleModel&) = delete;

  StateRecord& state() { return state_; }
  const StateRecord& state() const { return state_; }
  const ConsoleControls& controls() const { return controls_; }
  // The programmer link: its fields deviceOpen, waitingReply, replyCommand, replyWords and
  // abortWait belong to the window's state.
  ProgrammerLink& link() { return link_; }
  const ProgrammerLink& link() const { return link_; }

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

  // Connection monitor (model_monitor.cpp). OnDeviceChange is called for every plug or unplug
  // event of the system.
  void Timer1Timer();
  void OnDeviceChange();

  // Handshake, set-up and programmer ID (model_handshake.cpp).
  int ConnectHandshake(int challenge);
  int SetupProgrammer(int port, int model);
  void BtnSetVadIDClick();
  void Button3Click();

  // Multi-wire programming run (model_multiwire.cpp). BtnPRGClick returns the result of the
  // last attempt (0: programmed), or -1 when a run was already in progress.
  int BtnPRGClick();
  int RunMultiWireProgramming();

  // Scan-triggered programming (model_scan.cpp).
  void EditRFIDKeyUp();
  void Timer2Timer();

  // Whether a link operation runs (a tick's connection, a run, an ID write).
  bool OperationRunning() const { return controls_.operationRunning; }
  // Whether the last programming attempt reached its successful end.
  bool lastRunPassed() const { return lastRunPassed_; }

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
  // Marks a link operation for its lifetime. Ticks and device changes that arrive meanwhile
  // are held back and handled when the outermost operation ends.
  class LinkOperation {
   public:
    explicit LinkOperation(ConsoleModel& model);
    ~LinkOperation();
    LinkOperation(const LinkOperation&) = delete;
    LinkOperation& operator=(const LinkOperation&) = delete;

   private:
    ConsoleModel& model_;
  };

  void Notify(ControlId control);
  void SetMemo2(std::string_view text);
  void AppendTimeLine();
  void AdvanceProgress(std::int64_t& progressBytes);
  // The main-flash packets of one attempt: 0, or the attempt's result.
  int SendMainFlash(ParamWords& packet);
  // The fuse and user-info blocks and the end request: 0, or the attempt's result.
  int SendInformationBlocks(ParamWords& packet);
  void RunCheckBoxHandler(CheckBoxId box);
  // A check box, button, edit or combo box enabled or disabled; the view hears of real changes.
  template <typename Id>
  void SetEnabled(Id control, bool enabled) {
    if (controls_[control].enabled != enabled) {
      controls_[control].enabled = enabled;
      Notify(control);
    }
  }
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
  ProgrammerLink link_;
  int operationDepth_ = 0;
  bool deferredTick_ = false;
  bool deferredDeviceChange_ = false;
  bool lastRunPassed_ = false;
};

}  // namespace pgm::console
