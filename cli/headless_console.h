#pragma once

#include <map>
#include <optional>
#include <string>

#include "cli/progress_bar.h"
#include "common/clock.h"
#include "common/link_keys.h"
#include "console/model/console_model.h"
#include "form/worker.h"
#include "link/hid.h"
#include "link/reply_waiter.h"

namespace pgm::cli {

// The console model without a window: message boxes go to standard error, every line appended
// to the information area (Memo2) goes to standard output as it is appended, the file dialogs
// answer with the names the command line gave, and a run's progress is drawn on standard error
// when it is a terminal. It starts as a console without a settings file would after its first
// tick, and never reads or writes the operator's user.ini.
class HeadlessConsole final : private MessageBoxes,
                              private console::FileChooser,
                              private console::WindowHost,
                              private console::ControlObserver,
                              private form::OperationObserver {
 public:
  // `devices` lists the boxes this console may connect; null for the commands that only work on
  // files. A reply not come within `replyLimit` counts as not answered.
  explicit HeadlessConsole(HidEnumerator* devices = nullptr, LinkKeys keys = DefaultLinkKeys(),
                           std::chrono::milliseconds replyLimit = ReplyWaiter::kNoLimit);
  ~HeadlessConsole() override;
  HeadlessConsole(const HeadlessConsole&) = delete;
  HeadlessConsole& operator=(const HeadlessConsole&) = delete;

  console::ConsoleModel& model() { return model_; }
  // Loads an image or project as the load button does. A refusal is explained on standard
  // error, with the system's reason when the file could not be read.
  [[nodiscard]] console::LoadResult Open(const std::string& path);
  // Opens the file for a command that would use it as a whole (`use`: "programs it", ...): a
  // project whose stored checksum does not match is refused unless `acceptChecksumError`, with a
  // hint on standard error. True when the command may go on.
  [[nodiscard]] bool OpenForUse(const std::string& path, bool acceptChecksumError,
                                std::string_view use);
  // Saves the project as the save button does; a file that could not be written is named on
  // standard error with the system's reason.
  [[nodiscard]] console::SaveResult SaveAs(const std::string& path);
  // Looks for the box and connects it as the monitor's tick does; true when connected. When no
  // box is found, a line on standard error names `boxPlace`, where it was looked for.
  bool Connect(std::string_view boxPlace);
  // The exit button's effect on the link, callable from any thread: every wait ends now.
  void Abort() { model_.link().AbortWaits(); }
  // The outcome of the last operation of that kind, if one ended.
  std::optional<form::OperationOutcome> LastOutcome(form::Operation operation) const;
  bool Passed(form::Operation operation) const {
    const auto outcome = LastOutcome(operation);
    return outcome && outcome->passed;
  }

 private:
  // A device list without devices, for the file commands.
  class NoDevices final : public HidEnumerator {
   public:
    bool Enumerate(std::vector<HidInterface>& out) override {
      out.clear();
      return true;
    }
    bool ReadAttributes(const std::string&, HidAttributes&) override { return false; }
    OpenResult Open(const std::string&, HidAccess) override { return {}; }
  };

  // "pgm: PATH: REASON" for the file the last operation could not read or write.
  void ShowFileFailure();
  void ShowMessage(std::string_view text, std::string_view caption) override;
  // The command line answers a question about a damaged project: Yes once the command accepted
  // its checksum error, else No.
  Answer AskYesNo(std::string_view question, std::string_view caption) override;
  std::optional<std::string> ChooseFile(console::FileDialogKind kind,
                                        const console::FileDialogState& dialog) override;
  void CloseMainWindow() override {}
  void FocusEdit(console::EditId) override {}
  void FocusButton(console::ButtonId) override {}
  void ControlChanged(console::ControlId control) override;
  void OperationEnded(const form::OperationOutcome& outcome) override;
  void ProgressMade(const form::ProgressEvent& progress) override;

  SystemClock clock_;
  NoDevices noDevices_;
  RequesterReadWaiter waiter_;
  form::InlineWorker worker_;
  std::optional<std::string> nextFileName_;
  bool checksumErrorAccepted_ = false;
  std::map<form::Operation, form::OperationOutcome> outcomes_;
  std::string memo2Printed_;
  ProgressBar progress_;
  console::ConsoleModel model_;
};

}  // namespace pgm::cli
