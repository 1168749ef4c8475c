#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/file_reason.h"
#include "common/message_boxes.h"
#include "form/control_observer.h"
#include "form/front_end.h"
#include "form/observer_list.h"
#include "form/operation_guard.h"
#include "form/outcome.h"
#include "link/hid.h"
#include "link/message_sink.h"
#include "link/programmer_link.h"
#include "link/reply_waiter.h"
#include "updater/model/controls.h"
#include "updater/model/results.h"
#include "updater/model/state_record.h"

namespace pgm::updater {

using ControlObserver = form::ControlObserver<ControlId>;

// Everything the updater model reaches outside itself. Timer1 is control state: the front end
// runs it as the model's notifications set it and calls Timer1Timer.
struct UpdaterServices {
  MessageBoxes& messageBoxes;
  form::FileChooser& files;
  form::WindowHost& window;
  HidEnumerator& devices;
  ReplyWaiter& waiter;
};

// The firmware updater without its toolkit: the window's state record, its controls and its
// handlers under their own names. Every message of the updater, the link's included, goes to
// Memo2. Operations end with an outcome and the update reports its progress to the operation
// observers. The thread and re-entrancy rules are those of form/front_end.h.
class UpdaterModel final : public MessageSink {
 public:
  struct Options {
    // How long a reply is awaited (the programs take it from --reply-timeout); kNoLimit waits
    // until it comes or the wait is aborted.
    std::chrono::milliseconds replyLimit = ReplyWaiter::kNoLimit;
  };

  // Construction of the window: clears the areas, arms Timer1 and sets the state record.
  UpdaterModel(UpdaterServices services, Options options);
  UpdaterModel(const UpdaterModel&) = delete;
  UpdaterModel& operator=(const UpdaterModel&) = delete;

  const StateRecord& state() const { return state_; }
  const UpdaterControls& controls() const { return controls_; }
  ProgrammerLink& link() { return link_; }
  const ProgrammerLink& link() const { return link_; }
  // The file the last load could not read, and the system's reason.
  const std::optional<FileFailure>& lastFileFailure() const { return lastFileFailure_; }
  bool OperationRunning() const { return controls_.operationRunning; }

  void AddObserver(ControlObserver& observer) { controlObservers_.Add(observer); }
  void RemoveObserver(ControlObserver& observer) { controlObservers_.Remove(observer); }
  void AddOperationObserver(form::OperationObserver& observer) {
    operationObservers_.Add(observer);
  }
  void RemoveOperationObserver(form::OperationObserver& observer) {
    operationObservers_.Remove(observer);
  }

  void Append(MemoArea area, std::string_view text) override;
  void Clear(MemoArea area) override;
  void AppendLine(std::string_view line);

  // The first tick, 200 ms after construction: discovery and the connect request.
  void Timer1Timer();
  // Every plug or unplug event of the system. Held back while an operation runs.
  void OnDeviceChange();
  // "Input Files".
  LoadResult BtnInputClick();
  // "Update Flash": the update sequence.
  UpdateResult BtnVADClick();
  // "Close": every wait ends, and the window closes.
  void BtnCloseClick();
  // The window closes (by the close button or its frame): nothing held back runs any more.
  void FormClose();

  [[nodiscard]] RequestCode ConnectUpdateDevice();
  [[nodiscard]] RequestCode EraseApplication(std::uint32_t first, std::uint32_t second);
  [[nodiscard]] RequestCode WriteBlock(std::uint32_t address, std::span<const std::uint32_t> words);
  [[nodiscard]] CheckResult CheckImageCrc();
  [[nodiscard]] RequestCode WriteConfigWords();
  [[nodiscard]] RequestCode ResetDevice();

 private:
  using Operation = form::OperationGuard::Scope;

  void Notify(ControlId control);
  void Publish(const form::OperationOutcome& outcome);
  void SetEditText(EditId edit, std::string text);
  void SetButtonEnabled(ButtonId button, bool enabled);
  void SetMemo2(std::string text);
  void SetProgress(int position, std::int64_t bytesDone);
  void ClearIdentity();
  void HandleHeldEvent(form::HeldEvent event);
  [[nodiscard]] ConnectionResult Rediscover();
  // Why discovery took no box, when it passed one over: a line each.
  void AppendPassedOver(const DiscoveryResult& found);
  // Sends one request and judges it by its status word.
  [[nodiscard]] RequestCode SendStatusRequest(std::uint8_t opcode, std::uint32_t operand,
                                              std::span<const std::uint32_t> words);
  // The sequence after its first check; BtnVADClick wraps it in one operation.
  [[nodiscard]] UpdateResult RunUpdateSequence();
  // The image blocks: nothing when every block was written, else the failure that stopped them.
  [[nodiscard]] std::optional<UpdateResult> WriteImageBlocks();
  // Whether a file of `bytes` bytes can be updated into a box of boot size `bootSize` (none: not
  // known yet): the box's check covers whole words only, and the image record is written at
  // the boot size. When not, `why` is the line that says so.
  enum class Fit { Fits, NotWholeWords, LargerThanBoot };
  struct FitCheck {
    Fit fit = Fit::Fits;
    std::string why;
  };
  static FitCheck CheckFit(std::int64_t bytes, std::optional<std::int32_t> bootSize);

  UpdaterServices services_;
  StateRecord state_;
  UpdaterControls controls_;
  form::ObserverList<ControlObserver> controlObservers_;
  form::ObserverList<form::OperationObserver> operationObservers_;
  ProgrammerLink link_;
  form::OperationGuard operations_;
  std::chrono::steady_clock::time_point updateStarted_;
  std::optional<FileFailure> lastFileFailure_;
  std::int64_t imageBytes_ = 0;    // the held file's length
  bool bootSizeReported_ = false;  // a box has answered the connect request
  // The lines of an update that ran stay in Memo2 through the device changes that follow (the
  // box leaves update mode at its reset); the operator's next load or update starts afresh.
  bool keepLog_ = false;
};

}  // namespace pgm::updater
