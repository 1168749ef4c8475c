#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "cli/progress_bar.h"
#include "link/hid.h"
#include "link/reply_waiter.h"
#include "updater/model/updater_model.h"

namespace pgm::cli {

// The updater model without a window: message boxes go to standard error, the lines of the
// message area go to standard output as they appear (the file's hex listing excepted: it is the
// window's view of the file, not a line of the operation), the file dialog answers with the name
// the command line gave, and the update's progress is drawn on standard error when it is a
// terminal.
class HeadlessUpdater final : private MessageBoxes,
                              private form::FileChooser,
                              private form::WindowHost,
                              private form::UiTasks,
                              private updater::ControlObserver,
                              private form::OperationObserver {
 public:
  HeadlessUpdater(HidEnumerator& devices, std::chrono::milliseconds replyLimit);
  ~HeadlessUpdater() override;
  HeadlessUpdater(const HeadlessUpdater&) = delete;
  HeadlessUpdater& operator=(const HeadlessUpdater&) = delete;

  updater::UpdaterModel& model() { return model_; }
  // Looks for the box in update mode and connects it, as the window's first tick does.
  bool Connect();
  // Whether the last search found no box in update mode.
  bool boxMissing() const {
    return lastConnection_ &&
           lastConnection_->code == static_cast<int>(updater::ConnectionResult::NotFound);
  }
  // Loads the file as the input button does; a refusal is explained on standard error.
  [[nodiscard]] updater::LoadResult Open(const std::string& path);
  // The close button's effect on the link, callable from any thread: every wait ends now.
  void Abort() { model_.link().AbortWaits(); }
  bool Passed(form::Operation operation) const;

 private:
  void ShowMessage(std::string_view text, std::string_view caption) override;
  std::optional<std::string> ChooseFile(form::FileDialogKind kind,
                                        const form::FileDialogState& dialog) override;
  void Pause(std::chrono::milliseconds duration) override;
  void CloseMainWindow() override {}
  void ProcessMessages() override {}
  // The requester reads its own replies here, so every event comes on this thread and nothing
  // is ever posted from another: a task runs at once.
  void Post(std::function<void()> task) override { task(); }
  void ControlChanged(updater::ControlId control) override;
  void OperationEnded(const form::OperationOutcome& outcome) override;
  void ProgressMade(const form::ProgressEvent& progress) override;

  RequesterReadWaiter waiter_;
  std::optional<std::string> nextFileName_;
  std::optional<form::OperationOutcome> lastConnection_;
  std::optional<form::OperationOutcome> lastUpdate_;
  bool loading_ = false;
  // What of Memo2 was printed: its reset count and length.
  std::uint64_t printedResets_ = 0;
  std::size_t printedLength_ = 0;
  ProgressBar progress_;
  updater::UpdaterModel model_;
};

}  // namespace pgm::cli
