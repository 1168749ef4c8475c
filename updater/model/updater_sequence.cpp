// "Update Flash": the held file goes to the box through the firmware update operation, on the
// worker.
#include <memory>

#include "form/memo_lines.h"
#include "updater/model/updater_model.h"

namespace pgm::updater {

ops::FirmwareUpdate UpdaterModel::UpdateInputs() const {
  const auto words = state_.imageWords.begin();
  return {.words = std::vector<std::uint32_t>(words, words + state_.imageWordCount),
          .fileBytes = imageBytes_,
          .fileCrc = static_cast<std::uint32_t>(state_.fileCrc),
          .bootSize = state_.bootSize,
          .configWords = {state_.configWordA, state_.configWordB},
          .fileName = heldName_};
}

std::optional<UpdateResult> UpdaterModel::BtnVADClick() {
  if (OperationRunning()) {
    return UpdateResult::Busy;  // a second sequence never starts inside a running one
  }
  auto update = std::make_shared<const ops::FirmwareUpdate>(UpdateInputs());
  auto result = std::make_shared<UpdateResult>(UpdateResult::TooLittleData);
  auto ended = std::make_shared<std::optional<UpdateResult>>();
  BeginOperation();
  StartOperation(
      [update, result](ops::Context& context) {
        *result = ops::RunFirmwareUpdate(context, *update);
      },
      [this, result, ended] {
        // The sequence's closing line, taken before the device changes held during it add
        // theirs: the box's reset unplugs it from inside the sequence. Too little data is told
        // in a message box alone.
        std::optional<form::MemoLine> closing;
        if (*result != UpdateResult::TooLittleData) {
          keepLog_ = true;
          closing = form::ClosingLine(controls_.memo2, controls_.memo2Resets);
        }
        EndOperation();
        if (closing && closing->resets == controls_.memo2Resets) {
          controls_.memo2Verdict = form::RunVerdict{closing->line, *result == UpdateResult::Reset};
          Notify(WindowPart::Memo2);
        }
        Publish(
            MakeOutcome(form::Operation::FirmwareUpdate, *result, *result == UpdateResult::Reset));
        *ended = *result;
      });
  return *ended;
}

}  // namespace pgm::updater
