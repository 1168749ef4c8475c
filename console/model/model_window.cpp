// The main window's life: construction, closing and the exit button.
#include "console/model/console_model.h"
#include "target/image_packing.h"

namespace pgm::console {

ConsoleModel::ConsoleModel(ConsoleServices services, Options options)
    : services_(services),
      options_(std::move(options)),
      controls_(DesignedControls()),
      link_({.variant = LinkMode::Normal,
             .rediscoveryPause = options_.rediscoveryPause,
             .replyLimit = options_.replyLimit},
            services_.devices, linkLines_, services_.waiter),
      operations_(
          [this](bool running) {
            controls_.operationRunning = running;
            Notify(WindowPart::Busy);
          },
          [this](form::HeldEvent event) { HandleHeldEvent(event); }) {
  state_.startupPending = 1;
  Clear(MemoArea::Memo1);
  Clear(MemoArea::Memo2);
  SetTimer(WindowPart::Timer1, {true, controls_.timer1.intervalMs});
  state_.runInProgress = 0;
  FillErased(state_.imageWords, kStagedPage2, kImageBufferWords);
  SetEnabled(ButtonId::BtnPRG, false);
  state_.programmerId = 0;
  SetEnabled(ButtonId::BtnSetVadID, false);
  // The first model is applied now rather than on the first tick, so no load can meet a
  // configuration area at word 0 and a project length of 0. No image is held yet: it applies.
  static_cast<void>(ApplyModel());
  OpenRecords();
}

void ConsoleModel::ApplyDefaultSettings() {
  SetListBox2({});
  ApplySettingsKeys();
  ApplyOptionsToWindow();
  // A model that cannot hold an image loaded before is refused with its message; the model
  // applied before stays, and the words are built for it.
  static_cast<void>(ApplyModel());
  BuildConfigWords();
  state_.startupPending = 0;
}

void ConsoleModel::FormClose() {
  // Every wait ends from now on, not only the current one, and the operation under way ends
  // before the window does. Nothing held back by that operation may open the link again.
  link_.AbortWaits();
  operations_.Close();
  services_.worker.Shutdown();
  EndOperation();
  SetTimer(WindowPart::Timer1, {false, controls_.timer1.intervalMs});
  // The options are captured from the controls as the file is written.
  WriteSettingsFile();
  // The receive thread ends so it no longer touches the window.
  link_.Shutdown();
}

void ConsoleModel::BtnCloseClick() {
  link_.AbortWaits();
  services_.worker.RequestStop();
  operations_.Close();
  services_.window.CloseMainWindow();
}

}  // namespace pgm::console
