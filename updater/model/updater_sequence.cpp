// "Update Flash": the held file goes to the box through the firmware update operation.
#include "form/memo_lines.h"
#include "updater/model/updater_model.h"

namespace pgm::updater {

ops::FirmwareUpdate UpdaterModel::UpdateInputs() const {
  const auto words = state_.imageWords.begin();
  return {.words = std::vector<std::uint32_t>(words, words + state_.imageWordCount),
          .fileBytes = imageBytes_,
          .fileCrc = static_cast<std::uint32_t>(state_.fileCrc),
          .bootSize = state_.bootSize,
          .configWords = {state_.configWordA, state_.configWordB}};
}

UpdateResult UpdaterModel::BtnVADClick() {
  if (OperationRunning()) {
    return UpdateResult::Busy;  // a second sequence never starts inside a running one
  }
  UpdateResult result = UpdateResult::TooLittleData;
  // The sequence's closing line, taken before the device changes held during it add theirs.
  std::optional<form::MemoLine> closing;
  {
    Operation operation(operations_);
    ops::Context context(link_, events_, clock_, stop_.get_token());
    result = ops::RunFirmwareUpdate(context, UpdateInputs());
    // Before the operation ends and the device changes held during it run: the box's reset
    // unplugs it from inside the sequence. Too little data is told in a message box alone.
    if (result != UpdateResult::TooLittleData) {
      keepLog_ = true;
      closing = form::ClosingLine(controls_.memo2, controls_.memo2Resets);
    }
  }
  if (closing && closing->resets == controls_.memo2Resets) {
    controls_.memo2Verdict = form::RunVerdict{closing->line, result == UpdateResult::Reset};
    Notify(WindowPart::Memo2);
  }
  Publish(MakeOutcome(form::Operation::Update, result, result == UpdateResult::Reset));
  return result;
}

}  // namespace pgm::updater
