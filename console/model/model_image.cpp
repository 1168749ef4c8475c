// The load button and the image held: its length, checksums and listing in the window.
#include <algorithm>
#include <filesystem>

#include "common/hex_format.h"
#include "console/codecs/image_dump.h"
#include "console/model/console_messages.h"
#include "console/model/console_model.h"
#include "image/image_files.h"
#include "image/image_placing.h"
#include "station/unit_terms.h"
#include "target/mcu_models.h"

namespace pgm::console {

LoadResult ConsoleModel::BtnINPUTClick() {
  if (OperationRunning()) {
    return LoadResult::Busy;  // the image stays as the running operation found it
  }
  if (RefuseLocked(ButtonId::BtnINPUT, "Loading another file")) {
    Publish(MakeOutcome(form::Operation::Load, LoadResult::LockedByJob, false));
    return LoadResult::LockedByJob;
  }
  const LoadResult result = LoadChosenFile();
  Publish(MakeOutcome(form::Operation::Load, result, IsLoaded(result)));
  return result;
}

LoadResult ConsoleModel::LoadChosenFile() {
  lastFileFailure_.reset();
  Clear(MemoArea::Memo2);
  // The dialog's result is not consulted: a cancelled dialog keeps the name chosen last time,
  // and that file is loaded again.
  const std::string name = RunFileDialog(FileDialogKind::Open);
  const LoadResult result = [&] {
    if (name.empty() || name.find('.') == std::string::npos) {
      return LoadResult::NoFileName;
    }
    // A job is told by its content, whatever its name.
    if (const std::optional<LoadResult> job = LoadIfSignedJob(name)) {
      return *job;
    }
    if (heldJob_) {
      AppendWrapped("Refused: " + std::filesystem::path(name).filename().string() +
                    ": not a signed job; under the job \"" + heldJob_->manifest.name +
                    "\" only another signed job is taken.");
      return LoadResult::LockedByJob;
    }
    if (name.ends_with(".qxprj")) {
      return LoadProjectFile(name);
    }
    // A raw image (.bin), or a toolchain's file by its content; anything else is refused there.
    return LoadBinaryImage(name);
  }();
  // The status bar, the code area and the name a run reloads keep describing the image held
  // until another file is loaded in its place.
  if (IsLoaded(result)) {
    state_.projectDamaged = result == LoadResult::ChecksumMismatch ? 1 : 0;
    SetStatusBar(name, state_.projectDamaged == 1 ? std::string(kDamagedProjectNote) : "");
  }
  return result;
}

void ConsoleModel::FileLines::ShowMessage(std::string_view text) {
  model_.services_.messageBoxes.ShowMessage(text);
}

void ConsoleModel::FileLines::AppendLine(std::string_view line) {
  model_.AppendLine(MemoArea::Memo2, line);
}

void ConsoleModel::FileLines::FileFailed(const FileFailure& failure) {
  model_.lastFileFailure_ = failure;
}

LoadResult ConsoleModel::LoadBinaryImage(const std::string& path, RawNames raw) {
  lastFileFailure_.reset();
  if (heldJob_) {
    return LoadResult::LockedByJob;  // a job's image is its own: JobFileUnchanged checks it
  }
  const LoadResult result = pgm::LoadBinaryImage(state_, path, {}, fileReport_, raw);
  if (result == LoadResult::Loaded) {
    ShowImageFigures();
    ShowImageDump();
  }
  return result;
}

void ConsoleModel::RefreshImage() {
  pgm::RefreshImage(state_);
  ShowImageFigures();
}

void ConsoleModel::ShowImageFigures() {
  SetEditText(EditId::EditPRJCRC, "0x" + Hex4(static_cast<std::uint32_t>(state_.projectChecksum)));
  SetEditText(EditId::EditTextCRC, "0x" + Hex4(static_cast<std::uint32_t>(state_.fileChecksum)));
  // The length written: under a job, the image as its patches grow every unit's.
  std::int32_t lengthWords = state_.imageLengthWords;
  if (heldJob_) {
    const int model = std::max(controls_[ComboBoxId::ComboBoxMCU].itemIndex, 0);
    lengthWords = station::PatchedLengthWords(lengthWords, McuModelAt(model).flashBase,
                                              heldJob_->manifest.patches);
  }
  SetEditText(EditId::EditFLEN, Decimal(static_cast<std::int64_t>(lengthWords) * 4));
}

void ConsoleModel::ShowImageDump() {
  const std::span<const std::uint32_t> image(state_.imageWords.data(),
                                             static_cast<std::size_t>(std::clamp<std::int32_t>(
                                                 state_.imageLengthWords, 0, kImageAreaWords)));
  std::string text = FormatImageDump(image);
  if (controls_.memo1 != text) {
    controls_.memo1 = std::move(text);
    ++controls_.memo1Resets;
    Notify(WindowPart::Memo1);
  }
}

}  // namespace pgm::console
