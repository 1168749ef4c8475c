// The update sequence of "Update Flash": erase, the image in 15-word blocks, the image record,
// the box's check, the configuration words and the reset. The first failure stops it with one
// line.
#include <algorithm>
#include <array>
#include <optional>

#include "common/hex_format.h"
#include "form/memo_lines.h"
#include "link/box_protocol.h"
#include "updater/model/updater_model.h"

namespace pgm::updater {
namespace {

constexpr std::size_t kBlockWords = protocol::kUpdateBlockWords;
constexpr std::int32_t kShortestImageWords = 8;
constexpr std::uint32_t kFillWord = 0xFFFFFFFF;

using Block = std::array<std::uint32_t, kBlockWords>;

}  // namespace

RequestCode UpdaterModel::EraseApplication(std::uint32_t first, std::uint32_t second) {
  const std::array<std::uint32_t, 2> words{first, second};
  return SendStatusRequest(protocol::op::kEraseApplication, 0, words);
}

RequestCode UpdaterModel::WriteBlock(std::uint32_t address, std::span<const std::uint32_t> words) {
  return SendStatusRequest(protocol::op::kWriteBlock, address & 0x00FFFFFFU,
                           words.first(std::min(words.size(), kBlockWords)));
}

CheckResult UpdaterModel::CheckImageCrc() {
  Clear(MemoArea::Memo2);
  const std::array<std::uint32_t, 1> words{static_cast<std::uint32_t>(state_.bootSize)};
  const RequestCode code = SendStatusRequest(protocol::op::kCheckImageCrc, 0, words);
  if (code == RequestCode::NotWritten) {
    AppendLine("Get CRC w err");
    return CheckResult::Failed;
  }
  const ParamWords& reply = link_.state().replyWords;
  AppendLine("0x" + Hex8(reply[0]));
  AppendLine("0x" + Hex8(reply[1]));
  AppendLine("0x" + Hex8(reply[2]) + " ");
  return code == RequestCode::Done && reply[0] == reply[2] ? CheckResult::Passed
                                                           : CheckResult::Failed;
}

RequestCode UpdaterModel::WriteConfigWords() {
  const std::array<std::uint32_t, 2> words{state_.configWordA, state_.configWordB};
  return SendStatusRequest(protocol::op::kWriteConfigWords, 0, words);
}

RequestCode UpdaterModel::ResetDevice() {
  const std::array<std::uint32_t, 1> words{protocol::kResetWord};
  const RequestCode code = SendStatusRequest(protocol::op::kResetDevice, 0, words);
  if (code == RequestCode::NotWritten) {
    return code;
  }
  Clear(MemoArea::Memo2);
  if (code == RequestCode::Done) {
    SetMemo2("MCU reset ok!");
  }
  return code;
}

void UpdaterModel::SetProgress(int position, std::int64_t bytesDone) {
  if (form::Change(controls_.progressBar1, position)) {
    Notify(WindowPart::ProgressBar1);
  }
  const form::ProgressEvent event{form::Operation::Update, bytesDone,
                                  4 * static_cast<std::int64_t>(state_.imageWordCount),
                                  std::chrono::steady_clock::now() - updateStarted_};
  operationObservers_.Notify(
      [&event](form::OperationObserver& observer) { observer.ProgressMade(event); });
}

UpdateResult UpdaterModel::BtnVADClick() {
  if (OperationRunning()) {
    return UpdateResult::Busy;  // a second sequence never starts inside a running one
  }
  UpdateResult result = UpdateResult::TooLittleData;
  // The sequence's closing line, taken before the device changes held during it add theirs.
  std::optional<form::MemoLine> closing;
  if (state_.imageWordCount < kShortestImageWords) {
    services_.messageBoxes.ShowMessage("There aren't any datas to update!");
  } else {
    // Checked again against the boot size the erase would use: the box may have reported
    // another one since the file was loaded, or none before it.
    if (const FitCheck fit = CheckFit(imageBytes_, state_.bootSize); fit.fit != Fit::Fits) {
      SetMemo2(fit.why + "\r\n");
      result = fit.fit == Fit::NotWholeWords ? UpdateResult::NotWholeWords
                                             : UpdateResult::LargerThanBoot;
      keepLog_ = true;
      closing = form::ClosingLine(controls_.memo2, controls_.memo2Resets);
    } else {
      Operation operation(operations_);
      result = RunUpdateSequence();
      // Before the operation ends and the device changes held during it run: the box's reset
      // unplugs it from inside the sequence.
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

UpdateResult UpdaterModel::RunUpdateSequence() {
  updateStarted_ = std::chrono::steady_clock::now();
  SetMemo2(".");
  SetProgress(0, 0);

  const auto bootSize = static_cast<std::uint32_t>(state_.bootSize);
  switch (EraseApplication(0, bootSize + protocol::kEraseBeyondBoot)) {
    case RequestCode::Done:
      AppendLine("Erase flash OK...");
      break;
    case RequestCode::Refused:
      AppendLine("Erase flash NG!!!");
      return UpdateResult::EraseRefused;
    case RequestCode::NotWritten:
      AppendLine("USB responsed 1 error!");
      return UpdateResult::EraseNotWritten;
  }

  if (const std::optional<UpdateResult> failed = WriteImageBlocks()) {
    return *failed;
  }

  Block record;
  record.fill(kFillWord);
  record[0] = static_cast<std::uint32_t>(state_.fileCrc);
  record[1] = 4 * static_cast<std::uint32_t>(state_.imageWordCount);
  switch (WriteBlock(bootSize, record)) {
    case RequestCode::Done:
      break;
    case RequestCode::Refused:
      AppendLine("UPDATE_CRC NG, Addr : 0x" + Hex8(bootSize));
      return UpdateResult::RecordRefused;
    case RequestCode::NotWritten:
      AppendLine("USB responsed 3 error!");
      return UpdateResult::RecordNotWritten;
  }

  if (CheckImageCrc() != CheckResult::Passed) {
    AppendLine("Check CRC is NG...");
    return UpdateResult::CheckFailed;
  }
  AppendLine("Check CRC is OK...");

  switch (WriteConfigWords()) {
    case RequestCode::Done:
      AppendLine("UPDATE_CONFIG OK...");
      break;
    case RequestCode::Refused:
      AppendLine("UPDATE_CONFIG NG!!!");
      return UpdateResult::ConfigRefused;
    case RequestCode::NotWritten:
      AppendLine("USB responsed 4 error!");
      return UpdateResult::ConfigNotWritten;
  }

  // The sequence goes on to its last line whatever the reset answered; the outcome says.
  const RequestCode reset = ResetDevice();
  AppendLine("Reset ......");
  return reset == RequestCode::Done ? UpdateResult::Reset : UpdateResult::ResetFailed;
}

std::optional<UpdateResult> UpdaterModel::WriteImageBlocks() {
  const std::int32_t count = state_.imageWordCount;
  const std::int32_t full = count / static_cast<std::int32_t>(kBlockWords);
  const std::int32_t rest = count % static_cast<std::int32_t>(kBlockWords);
  const auto write = [this](std::int32_t b,
                            std::span<const std::uint32_t> words) -> std::optional<UpdateResult> {
    const auto address = static_cast<std::uint32_t>(b) * protocol::kUpdateBlockBytes;
    switch (WriteBlock(address, words)) {
      case RequestCode::Done:
        return std::nullopt;
      case RequestCode::Refused:
        AppendLine("UPDATE_FLASH NG, Addr : 0x" + Hex8(address));
        return UpdateResult::BlockRefused;
      case RequestCode::NotWritten:
        break;
    }
    AppendLine("USB responsed 2 error!");
    return UpdateResult::BlockNotWritten;
  };

  const std::int64_t totalBytes = 4 * static_cast<std::int64_t>(count);
  for (std::int32_t b = 0; b < full; ++b) {
    const std::span<const std::uint32_t> words(
        state_.imageWords.data() + static_cast<std::size_t>(b) * kBlockWords, kBlockWords);
    if (const std::optional<UpdateResult> failed = write(b, words)) {
      return failed;
    }
    const std::int64_t done = (static_cast<std::int64_t>(b) + 1) * 15;
    SetProgress(static_cast<int>(100 * done / count), std::min<std::int64_t>(4 * done, totalBytes));
  }
  if (rest > 0) {
    Block last;
    last.fill(kFillWord);
    std::copy_n(state_.imageWords.begin() + static_cast<std::ptrdiff_t>(full) * kBlockWords, rest,
                last.begin());
    if (const std::optional<UpdateResult> failed = write(full, last)) {
      return failed;
    }
  }
  SetProgress(100, totalBytes);
  return std::nullopt;
}

}  // namespace pgm::updater
