#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_reason.h"
#include "common/link_keys.h"
#include "console/model/console_services.h"
#include "console/model/control_observer.h"
#include "console/model/controls.h"
#include "console/model/generator_serials.h"
#include "console/model/results.h"
#include "console/model/state_record.h"
#include "form/memo_lines.h"
#include "form/message_sink.h"
#include "form/observer_list.h"
#include "form/operation_guard.h"
#include "form/outcome.h"
#include "form/posting_events.h"
#include "image/file_report.h"
#include "image/image_files.h"
#include "link/box_protocol.h"
#include "link/programmer_link.h"
#include "ops/context.h"
#include "ops/events.h"
#include "ops/link_lines.h"
#include "ops/run_inputs.h"
#include "station/job.h"
#include "station/record_store.h"
#include "station/run.h"
#include "station/serial_source.h"
#include "station/signing_keys.h"
#include "station/slot_map.h"

namespace pgm::console {

// How the port rule treats the power-on box.
enum class PowerBoxRule { FollowPort, Keep };

// The programmer console without its toolkit: the main window's state record, the state of every
// control of the main window and of the configuration dialog, and the handlers under their own
// names. A change that the program makes to a check box or to the port selection runs that
// control's handler, as an operator's click does; selecting a ComboBoxMCU item by program does
// not run ComboBoxMCUSelect. The box operations run on the worker, with their inputs gathered
// from the controls; their lines and the link's reach Memo1 and Memo2 through it. Every
// operation ends with an outcome, and runs report their progress, to the operation observers.
// The thread and re-entrancy rules are those of form/front_end.h.
class ConsoleModel final : public MessageSink {
  friend class GeneratorSerials;

 public:
  struct Options {
    // The folder below which "user/user.ini" is kept (the process's current folder).
    std::filesystem::path workFolder = ".";
    // The keys and challenge offsets of the handshake and the guard of the ID write.
    LinkKeys keys = DefaultLinkKeys();
    // Before a rediscovery starts its new receive thread.
    std::chrono::milliseconds rediscoveryPause{600};
    // How long a reply is awaited (the programs take it from --reply-timeout); kNoLimit waits
    // until it comes or the wait is aborted.
    std::chrono::milliseconds replyLimit = ReplyWaiter::kNoLimit;
    // The production records: an SQLite file (below the work folder unless absolute), a
    // postgresql:// URI, or "none" for a station that keeps none.
    std::string records = "records/station.db";
    std::string station{};               // the station's name in the records; empty: the host's
    pgm::station::SlotMap slotLabels{};  // the bench's slot labels, for the records
    // Where the numbers of 自动产生序列号 come from, through the store; none: the clock.
    std::optional<pgm::station::SerialSourceSpec> serialSource{};
    // Whether a scan ends with the scanner's Enter only (--scan-end enter) or with the pause after
    // its last key; none: as the settings file says (the pause by default).
    std::optional<bool> scanEndsWithEnter{};
    // The keys a signed job must be signed by; none: every job is refused, and `whyNoKeys` says
    // why ("no key to check its signer against ...").
    std::optional<pgm::station::TrustedKeys> trustedKeys{};
    std::string whyNoKeys = "no key to check its signer against";
    // The engineer's password hash (pgm engineer-password), read when a password is given.
    std::filesystem::path engineerHashFile = "/etc/pgm-tools/engineer.hash";
  };

  // How a password given to unlock a signed job went.
  enum class EngineerResult {
    Unlocked,
    WrongPassword,  // counted, and said with the count; nothing unlocked
    NoHashFile,     // the hash file cannot be read: the console stays locked
    NothingLocked,  // no signed job is held, or it is unlocked already
  };

  ConsoleModel(ConsoleServices services, Options options);
  ConsoleModel(const ConsoleModel&) = delete;
  ConsoleModel& operator=(const ConsoleModel&) = delete;

  const StateRecord& state() const { return state_; }
  const ConsoleControls& controls() const { return controls_; }
  // The file that the last file operation (a load, a save, the settings file) could not read or
  // write, and the system's reason; empty when that operation met no such failure. Its message
  // box is followed by a Memo2 line that names both.
  const std::optional<FileFailure>& lastFileFailure() const { return lastFileFailure_; }
  // Whether the settings file exists but could not be read at start: it is then never written
  // over at close.
  bool settingsKept() const { return settingsKept_; }
  // The programmer link: its fields deviceOpen, waitingReply, replyCommand, replyWords and
  // abortWait belong to the window's state.
  ProgrammerLink& link() { return link_; }
  const ProgrammerLink& link() const { return link_; }

  void AddObserver(ControlObserver& observer) { controlObservers_.Add(observer); }
  void RemoveObserver(ControlObserver& observer) { controlObservers_.Remove(observer); }
  void AddOperationObserver(form::OperationObserver& observer) {
    operationObservers_.Add(observer);
  }
  void RemoveOperationObserver(form::OperationObserver& observer) {
    operationObservers_.Remove(observer);
  }

  // Operator input, and the program's own changes of the same controls.
  void SetChecked(CheckBoxId box, bool checked);
  void SetRadioGroup1Index(int index);
  // Selecting an item as the operator does: ComboBoxMCU then runs ComboBoxMCUSelect, which
  // refuses a model whose firmware area is shorter than the image held.
  SelectResult SelectComboBoxItem(ComboBoxId box, int index);
  void SetComboBoxItemIndex(ComboBoxId box, int index);
  void SetEditText(EditId edit, std::string text);

  // Memo1 and Memo2: the text is appended as it stands (lines carry their CR LF).
  void Append(MemoArea area, std::string_view text) override;
  void Clear(MemoArea area) override;
  void AppendLine(MemoArea area, std::string_view line);
  // A line of the console's own, broken to the information area's width, to Memo2.
  void AppendWrapped(std::string_view line);

  // Window (model_window.cpp).
  void FormClose();
  void BtnCloseClick();
  // The first tick's settings steps without a settings file, for a console without a window:
  // every key takes its default and no later tick reads the file.
  void ApplyDefaultSettings();

  // Connection monitor (model_monitor.cpp). OnDeviceChange is called for every plug or unplug
  // event of the system.
  void Timer1Timer();
  void OnDeviceChange();

  // Programmer ID (model_handshake.cpp).
  std::optional<IdWriteResult> BtnSetVadIDClick();
  void Button3Click();
  // The service switch of the settings file: the ID button is offered although the box has an
  // ID, for this run.
  void AllowProgrammerIdChange();

  // The box operations run on the worker: each of their buttons returns how the operation ended
  // when it has ended by the time it returns (Busy when another was running, Declined when the
  // operator kept a damaged project back), else nothing; the outcome published at its end says
  // how it ended.
  //
  // Multi-wire programming run (model_multiwire.cpp): up to three attempts.
  std::optional<MultiWireResult> BtnPRGClick();

  // SWD programming run (model_swd.cpp) and stand-alone download (model_download.cpp).
  // Finished also covers ends that are no pass: the published outcome passes only after
  // "Program Pass" or "Download is OK!".
  std::optional<SwdResult> BtnSWDClick();
  std::optional<DownloadResult> BtnDOWNClick();

  // Serial numbers and scan-triggered programming (model_serials.cpp, model_scan.cpp).
  void EditRFIDKeyUp();
  void Timer2Timer();
  // Enter typed in the scan box, or typed in scan mode where no control takes text: it ends the
  // scan when scans end with Enter.
  void EditRFIDEnter();
  // A printable key typed in scan mode where no control takes text (the focus on a button, or
  // the scan box disabled by a scan's run): it goes to the scan box as if typed there.
  void ScanKeyTyped(std::string_view text);
  // One fixed serial number for every target, taken as a scanned code: the generated-serial
  // options go off.
  void UseFixedSerialNumber(std::uint32_t serialNumber);

  // Whether a link operation runs (a tick's connection, a run, an ID write).
  bool OperationRunning() const { return controls_.operationRunning; }

  // Image and checksums (model_image.cpp).
  LoadResult BtnINPUTClick();
  [[nodiscard]] LoadResult LoadBinaryImage(const std::string& path, RawNames raw = RawNames::Bin);
  // Refreshes the image held (console/image) and shows its length and checksums.
  void RefreshImage();
  void ShowImageDump();

  // MCU models and configuration words (model_configuration.cpp). A model whose firmware area
  // the image held does not fit is refused with a message: the model applied before stays.
  [[nodiscard]] ModelResult ApplyModel();
  void BuildConfigWords();
  [[nodiscard]] ModelResult ComboBoxMCUSelect();
  void BtnCFGClick();
  void BtnOKClick();
  // The dialog closed other than by its OK button (its frame, Esc).
  void Form2Close();
  void CheckBoxENPVDClick();
  void ChkBoxOTPClick();
  // Ticked by the operator: a box plugged in while the monitor was off is connected now.
  void ChkBoxHIDMonitorClick();

  // Serial numbers (model_serials.cpp).
  std::uint32_t GenerateSerialNumber();
  // The serial box shows the number the next multi-wire run writes (unless scan mode owns it):
  // the store's next one when the runs draw from a counter or a list, else the current one
  // (which a run that draws from the clock replaces).
  void ShowNextSerialNumber();
  // The number the store would hand out next, when the runs draw from a counter or a list of it
  // and no run is under way.
  std::optional<std::uint32_t> StoreNextSerialNumber();
  // Whether a multi-wire run draws a new number for its target (from the clock or the store),
  // rather than writing serialNumber as it stands.
  bool RunsDrawSerialNumbers() const;
  void ChkBoxVadSeriesClick();
  void ChkBoxInputVezadClick();
  bool ScanEndsWithEnter() const;

  // Port selection (model_ports.cpp).
  void ApplyPortSelection(int index, PowerBoxRule power = PowerBoxRule::FollowPort);
  void RadioGroup1Click();

  // Settings file (model_settings.cpp).
  void ReadSettingsFile();
  // Parses the lines read into the state's settingsRead and sets the controls from it.
  void ApplySettingsKeys();
  // Sets the controls from `settings`; without, from the settings read at start.
  void ApplyOptionsToWindow();
  void ApplyOptionsToWindow(const ConsoleSettings& settings);
  // The settings as the controls show them; the programmer ID is taken from its edit too.
  [[nodiscard]] ConsoleSettings CaptureOptions();
  // The settings as the controls show them, changing nothing: the programmer ID as the console
  // has it.
  [[nodiscard]] ConsoleSettings OptionsShown() const;
  // Writes the captured settings. Never writes over a settings file that exists but could not be
  // read at start.
  void WriteSettingsFile();
  void Button1Click();
  std::filesystem::path SettingsPath() const;

  // Project file (model_project.cpp).
  SaveResult BtnSavePRJClick();
  [[nodiscard]] LoadResult LoadProjectFile(const std::string& path);

  // Signed jobs (model_job.cpp). A file that starts as a job file is taken whole, signed by a
  // trusted key, or refused with the reason and nothing changed. While one is held the controls
  // that would change it are locked (job_lock.h) and refused here too, and only another signed
  // job is taken; the runs record its ID, name and signer.
  const std::optional<pgm::station::ReleasedJob>& heldJob() const { return heldJob_; }
  // The engineer's key: whether a password is to be asked for (when not, Memo2 says why).
  [[nodiscard]] bool EngineerKeyPressed();
  // The password the dialog collected, checked against the hash file: the right one unlocks the
  // locked controls until the console closes; a wrong one is counted in Memo2.
  [[nodiscard]] EngineerResult EnterEngineerPassword(std::string_view password);

 private:
  friend class StateRecordPeer;  // tests set up a state the window reaches only by long paths

  using LinkOperation = form::OperationGuard::Scope;

  void Notify(ControlId control);
  void Publish(const form::OperationOutcome& outcome);
  void PublishProgress(const form::ProgressEvent& event);
  // A run of attempts: up to three, 100 ms apart, while the attempt asks for a repeat (and,
  // for a button, while the exit button was not pressed).
  enum class AbortRule { StopOnExit, IgnoreExit };
  // Reloads the file when asked to, then runs the attempts on the worker; `finish` runs on the UI
  // thread with the last attempt's result.
  void RunMultiWireAttempts(AbortRule rule, std::function<void(MultiWireResult)> finish);
  // A box operation: the guard is held from its press to its end, so ticks and device changes
  // wait for it; `work` runs on the worker with its context and events, `done` on the UI thread.
  void BeginOperation();
  void EndOperation();
  void StartOperation(std::function<void(ops::Context&, ops::SerialSource&)> work,
                      std::function<void()> done);
  // A programming run (model_records.cpp): as StartOperation, the run of `request` through the
  // station's recorded run, every attempt recorded in the store as it ends. A number the store did
  // not hand out is recorded as `fixedSerialFrom`. `done` gets the run's outcome on the UI thread.
  void StartRun(station::RunWork work, std::string_view fixedSerialFrom,
                std::function<void(const station::RunOutcome&)> done);
  // Whether a run may start as far as the records go; when not, Memo2 says why.
  [[nodiscard]] bool RecordsAllowRun();
  // The station's counts of units for the status bar (reads the store), and showing them.
  std::string RecordCountsText();
  void ShowRecordCounts(std::string text);
  void OpenRecords();
  // Reloads the current file before a run when the reload box is checked; every run shares it.
  enum class ReloadResult { Ready, NameEmpty, NameInvalid, LoadFailed };
  [[nodiscard]] ReloadResult ReloadBeforeRun();
  // Selects the first port and model when none is, as the multi-wire and SWD buttons do.
  void SelectDefaultPortAndModel();
  // The port, model and power that the controls select, and the image held, as a run takes them.
  ops::Target SelectedTarget() const;
  ops::ImageRecord ImageForRun() const;
  // The box's programmer ID from its handshake, and the ID button it allows.
  void ShowBoxIdentity(std::int32_t programmerId);
  [[nodiscard]] LoadResult LoadChosenFile();
  // A project's content taken into the window (a project file's, or a signed job's).
  void TakeProject(const ProjectRead& project, bool scanMode);
  // The file as a signed job when it starts as one; none when it does not (or cannot be read).
  [[nodiscard]] std::optional<LoadResult> LoadIfSignedJob(const std::string& path);
  [[nodiscard]] LoadResult LoadSignedJob(const std::string& path,
                                         std::span<const std::uint8_t> bytes);
  // Before a run that reloads: the job's file read and verified again, and still the one held.
  [[nodiscard]] bool JobFileUnchanged();
  // Whether the operator's change of `control` is refused now, and refusing it in Memo2.
  [[nodiscard]] bool Locked(ControlId control) const;
  // Under an unlocked job, a change of `what` leaves the job (LeaveJob).
  [[nodiscard]] bool RefuseLocked(ControlId control, std::string_view what);
  static bool ChangesTheJob(ControlId control);
  // A check box as the job's lines name it: "The option "上电烧录"".
  std::string OptionName(CheckBoxId box) const;
  void LeaveJob(std::string_view what);
  // The job held in the status bar: its name, its signer and, under a unit limit, the units left.
  void ShowJobStatus();
  // "N of LIMIT left" of the job `jobId` signed with `limit`, as the store counts them over the
  // line; empty without a limit or a store.
  std::string JobUnitsText(const std::string& jobId, std::optional<std::int64_t> limit);
  void SetJobLocked(bool locked);
  // The store's serial source of the runs: a held job's own, else the station's.
  const std::optional<pgm::station::SerialSourceSpec>& SerialSourceInUse() const;
  // The image's length and both checksums in their edits.
  void ShowImageFigures();
  [[nodiscard]] SaveResult SaveProject();
  // Before a run or a save of a project that failed its checksum: asks the operator, once per
  // press; true when there is no such project or the operator answers Yes.
  [[nodiscard]] bool ConfirmDamagedProject(std::string_view question);
  void SetMemo2(std::string_view text);
  // A run's time line, as the event brings it (its line end included).
  void AppendTimeLine(std::string_view text);
  // An operation's or the link's event, on the UI thread.
  void ApplyEvent(const ops::Event& event);
  // A run's lines stay once it ends: later connection lines go below them, and its closing line
  // is taken (before held events add any) for the colour of its outcome.
  void EndRunLog();
  // Connection lines replace the information area, except the first ones after a finished run,
  // which go below its lines.
  void StartConnectionLines();
  void HandleHeldEvent(form::HeldEvent event);
  void RunCheckBoxHandler(CheckBoxId box);
  // A check box, button, edit or combo box enabled or disabled; the view hears of real changes.
  template <typename Id>
  void SetEnabled(Id control, bool enabled) {
    if (form::Change(controls_[control].enabled, enabled)) {
      Notify(control);
    }
  }
  void SetComboBoxItems(ComboBoxId box, std::vector<std::string> items);
  void SetTimer(WindowPart timer, TimerState state);
  void SetForm2Visible(bool visible);
  void SetStatusBar(std::string text, std::string note);
  void SetListBox2(std::vector<std::string> lines);
  // Runs the open or save dialog from its last name; a cancelled dialog keeps that name.
  const std::string& RunFileDialog(FileDialogKind kind);
  // The settings' choices set into the option boxes, the dialog and the port, which then runs
  // its rule; the settings keys leave the serial boxes to the option applier.
  enum class SerialBoxes { Set, Leave };
  void ApplyChoices(const ConsoleSettings& settings, SerialBoxes serialBoxes, PowerBoxRule power);
  // The configuration rows of the option applier: the dialog set from `choices` and the
  // threshold code.
  void LoadDialog(const ConfigChoices& choices, std::uint8_t pvdCode);
  // The dialog's switches as its boxes stand.
  ConfigChoices DialogChoices() const;
  bool Checked(CheckBoxId box) const { return controls_[box].checked; }

  // The file steps' refusals as message boxes and Memo2 lines; the failed file is kept as the
  // last file failure.
  class FileLines final : public FileReport {
   public:
    explicit FileLines(ConsoleModel& model) : model_(model) {}
    void ShowMessage(std::string_view text) override;
    void AppendLine(std::string_view line) override;
    void FileFailed(const FileFailure& failure) override;

   private:
    ConsoleModel& model_;
  };

  ConsoleServices services_;
  Options options_;
  StateRecord state_;
  ConsoleControls controls_;
  form::ObserverList<ControlObserver> controlObservers_;
  form::ObserverList<form::OperationObserver> operationObservers_;
  // What the operations and the link report, shown on the UI thread; before the link, which
  // reports to them.
  form::PostingEvents posting_{services_.worker,
                               [this](const ops::Event& event) { ApplyEvent(event); }};
  ops::Events events_{[this](const ops::Event& event) { posting_(event); }};
  ops::LinkLines linkLines_{events_};
  ProgrammerLink link_;
  form::OperationGuard operations_;
  std::unique_ptr<LinkOperation> operationScope_;  // from a press to its operation's end
  std::optional<FileFailure> lastFileFailure_;
  FileLines fileReport_{*this};
  // The store, used by one operation at a time (on the worker) or by the UI thread between them;
  // when it could not be opened, why.
  std::unique_ptr<station::RecordStore> records_;
  std::string recordsTrouble_;
  // The last run's records could not all be written: its closing line is no pass.
  bool recordsFailed_ = false;
  // Keys of a scan came while a scan's run went on: the box keeps them when the run ends.
  bool scanTypedInRun_ = false;
  ConnectionResult lastConnection_ = ConnectionResult::NotFound;
  std::optional<std::uint32_t> lastFirmwareVersion_;  // of the box the last tick connected
  std::optional<form::MemoLine> timeLine_;            // the last "Timer:" line of a run
  std::optional<form::MemoLine> closingLine_;         // the closing line of the run that just ended
  // Memo2 holds a finished run's lines (since its clearing counted so), and no connection's
  // lines below them yet.
  std::optional<std::uint64_t> runLinesAt_;
  bool settingsKept_ = false;
  // The signed job held, its file and its own serial source; the engineer's unlocking, and the
  // wrong passwords given in this session.
  std::optional<pgm::station::ReleasedJob> heldJob_;
  std::string heldJobPath_;
  std::optional<pgm::station::SerialSourceSpec> jobSerialSource_;
  std::string jobUnitsLeft_;  // as JobUnitsText said it last
  bool engineerUnlocked_ = false;
  int wrongPasswords_ = 0;
  // The options as the operator had them when the session's first signed job was taken: a job's
  // choices are never saved as the operator's.
  std::optional<ConsoleSettings> settingsBeforeJob_;
};

}  // namespace pgm::console
