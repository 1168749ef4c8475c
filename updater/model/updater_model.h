#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/file_reason.h"
#include "common/message_boxes.h"
#include "form/control_observer.h"
#include "form/front_end.h"
#include "form/observer_list.h"
#include "form/operation_guard.h"
#include "form/outcome.h"
#include "form/posting_events.h"
#include "form/worker.h"
#include "link/hid.h"
#include "link/programmer_link.h"
#include "link/reply_waiter.h"
#include "ops/firmware_update.h"
#include "ops/update_connect.h"
#include "updater/model/controls.h"
#include "updater/model/results.h"
#include "updater/model/state_record.h"
#include "updater/model/update_events.h"

namespace pgm::updater {

using ControlObserver = form::ControlObserver<ControlId>;

// Everything the updater model reaches outside itself. Timer1 is control state: the front end
// runs it as the model's notifications set it and calls Timer1Timer. `waiter` is how the
// operation's thread waits for a reply; `worker` runs the box operations and brings their events,
// and the link's, to the user-interface thread.
struct UpdaterServices {
  MessageBoxes& messageBoxes;
  form::FileChooser& files;
  form::WindowHost& window;
  HidEnumerator& devices;
  ReplyWaiter& waiter;
  form::Worker& worker;
};

// The firmware updater's presenter: the window's state record, its controls and its handlers
// under their own names. A handler gathers the inputs of a box operation (ops/), starts it on the
// worker and shows its events on the user-interface thread: every line of the updater, the
// link's included, goes to Memo2, and a read gone wrong is told in a message box. The operation
// guard is held from the press to the operation's end. Operations end with an outcome and the
// update reports its progress to the operation observers. The thread rules are those of
// form/front_end.h.
class UpdaterModel final {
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

  // The first tick, 200 ms after construction: discovery and the connect request, on the worker.
  void Timer1Timer();
  // Every plug or unplug event of the system. Held back while an operation runs.
  void OnDeviceChange();
  // "Input Files".
  FirmwareLoadResult BtnInputClick();
  // "Update Flash": the update sequence, on the worker. Returns how it ended when it has ended by
  // the time the press returns (Busy when an operation runs), else nothing; the outcome published
  // at its end says how it ended.
  std::optional<UpdateResult> BtnVADClick();
  // "Close": every wait ends, the operation under way stops, and the window closes.
  void BtnCloseClick();
  // The window closes (by the close button or its frame): the operation under way stops and its
  // end is shown and published before this returns; nothing held back runs any more.
  void FormClose();

 private:
  friend class UpdateLinkEvents;
  using Operation = form::OperationGuard::Scope;

  // A box operation: the guard is held from its press to its end, so ticks and device changes
  // wait for it; `work` runs on the worker, `done` on the user-interface thread.
  void BeginOperation();
  void EndOperation();
  void StartOperation(std::function<void(ops::Context&)> work, std::function<void()> done);

  void Notify(ControlId control);
  void Publish(const form::OperationOutcome& outcome);
  void SetEditText(EditId edit, std::string text);
  void SetButtonEnabled(ButtonId button, bool enabled);
  void SetMemo2(std::string text);
  void AppendMemo2(std::string_view text);
  // After a refused file: which file Update Flash would send, so that no press sends another
  // than the operator thinks.
  void SayHeldFile();
  void SetProgress(int position);
  // An operation's or the link's event, on the user-interface thread.
  void ApplyEvent(const ops::Event& event);
  void ClearIdentity();
  void HandleHeldEvent(form::HeldEvent event);
  // Discovery and the connect request; the identity edits and the update button show the end.
  void StartConnect(const ops::UpdateConnect& connect);
  void ShowConnection(const ops::UpdateConnect& connect, const ops::UpdateConnection& connection);
  // The update sequence's inputs: the held file and the box's boot size and configuration.
  ops::FirmwareUpdate UpdateInputs() const;

  UpdaterServices services_;
  SystemClock clock_;
  StateRecord state_;
  UpdaterControls controls_;
  form::ObserverList<ControlObserver> controlObservers_;
  form::ObserverList<form::OperationObserver> operationObservers_;
  // Before the link, which reports to them until the link has stopped its receive thread.
  form::PostingEvents posting_{services_.worker,
                               [this](const ops::Event& event) { ApplyEvent(event); }};
  ops::Events events_{[this](const ops::Event& event) { posting_(event); }};
  UpdateLinkEvents linkEvents_{*this, services_.worker, events_};
  ProgrammerLink link_;
  form::OperationGuard operations_;
  std::unique_ptr<Operation> operationScope_;  // from a press to its operation's end
  std::optional<FileFailure> lastFileFailure_;
  std::int64_t imageBytes_ = 0;    // the held file's length
  std::string heldName_;           // the held file's own name; empty before the first load
  bool bootSizeReported_ = false;  // a box has answered the connect request
  // The lines of an update that ran stay in Memo2 through the device changes that follow (the
  // box leaves update mode at its reset); the operator's next load or update starts afresh.
  bool keepLog_ = false;
};

}  // namespace pgm::updater
