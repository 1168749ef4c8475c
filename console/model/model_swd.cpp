// The SWD run: connect and memory test, mini run, erase, the image in 128-word pages and the
// final check of the box's sum; the set-up once per press of the button, then up to three
// attempts.
#include <algorithm>
#include <chrono>

#include "common/hex_format.h"
#include "console/model/console_messages.h"
#include "console/model/console_model.h"

namespace pgm::console {
namespace {

constexpr auto kWordsPerPage = static_cast<std::int32_t>(protocol::kSwdPageWords);
constexpr std::uint32_t kNotWrittenCode = 0xFFFFFFFF;  // a code read as -1
constexpr auto kBeforeCheck = std::chrono::milliseconds(50);

// The parameter words of the single-shot requests: the pattern from word `first` on, the words
// before it 0 for the caller to fill.
ParamWords FilledFrom(std::size_t first) {
  ParamWords words{};
  for (std::size_t k = first; k < words.size(); ++k) {
    words[k] = protocol::SwdFiller(k);
  }
  return words;
}

}  // namespace

SwdResult ConsoleModel::BtnSWDClick() {
  if (OperationRunning()) {
    return SwdResult::Busy;  // a second run never starts inside a running one
  }
  if (!ConfirmDamagedProject(kDamagedProjectRunQuestion)) {
    Publish(MakeOutcome(form::Operation::SwdRun, SwdResult::Declined, false));
    return SwdResult::Declined;
  }
  const SwdAttempt last = RunSwdButton();
  services_.window.FocusButton(ButtonId::BtnSWD);
  Publish(MakeOutcome(form::Operation::SwdRun, last.result, last.passed));
  return last.result;
}

ConsoleModel::SwdAttempt ConsoleModel::RunSwdButton() {
  LinkOperation operation(operations_);
  SetEnabled(ButtonId::BtnSWD, false);
  Clear(MemoArea::Memo2);
  SwdAttempt last{};
  if (const std::optional<SwdResult> stopped = PrepareSwdRun()) {
    last.result = *stopped;
  } else {
    state_.runInProgress = 1;
    RunAttempts(AbortRule::StopOnExit, [&] {
      last = RunSwdProgramming();
      return last.result != SwdResult::Finished;
    });
    state_.runInProgress = 0;
  }
  SetEnabled(ButtonId::BtnSWD, true);
  EndRunLog();
  return last;
}

std::optional<SwdResult> ConsoleModel::PrepareSwdRun() {
  switch (ReloadBeforeRun()) {
    case ReloadResult::Ready:
      break;
    case ReloadResult::NameEmpty:
      return SwdResult::ReloadNameEmpty;
    case ReloadResult::NameInvalid:
      return SwdResult::ReloadNameInvalid;
    case ReloadResult::LoadFailed:
      return SwdResult::ReloadFailed;
  }
  if (!SetUpSelectedPort()) {
    return SwdResult::SetupFailed;
  }
  return std::nullopt;
}

ConsoleModel::SwdAttempt ConsoleModel::RunSwdProgramming() {
  SetMemo2("Start to download.......\r\n");
  SetEditText(EditId::EditPNUM, "0");
  AppendTimeLine();
  runStarted_ = std::chrono::steady_clock::now();

  const std::uint32_t id = SwdConnect().value_or(kNotWrittenCode);
  AppendLine(MemoArea::Memo2, "IDCode = 0x" + Hex8(id));
  if (id != protocol::kSwdIdCode) {
    AppendLine(MemoArea::Memo2, "SWD Read IDOde error!");
    return {SwdResult::IdCodeWrong};
  }
  if (link_.state().replyWords[2] != protocol::kSwdMemoryTestPassed) {
    AppendLine(MemoArea::Memo2, "MCU Memory test error!");
    return {SwdResult::MemoryTestFailed};
  }
  AppendLine(MemoArea::Memo2, "MCU Memory test pass!");

  const std::uint32_t code = SwdMiniRun().value_or(kNotWrittenCode);
  AppendLine(MemoArea::Memo2, "PuCode = 0x" + Hex8(code));
  if (code != protocol::kSwdRunCode) {
    AppendLine(MemoArea::Memo2, "SWD download error!");
    return {SwdResult::MiniRunFailed};
  }
  AppendLine(MemoArea::Memo2, "Mini run pass!");

  if (SwdEraseFlash() != SwdEraseResult::Erased) {
    return {SwdResult::EraseFailed};
  }
  AppendLine(MemoArea::Memo2, "Earse Flash OK");

  bool passed = false;
  if (state_.imageLengthWords <= kWordsPerPage) {
    // The target stays erased.
    AppendLine(MemoArea::Memo2, "There aren't any to download ...");
  } else {
    if (const std::optional<SwdResult> failed = WriteSwdPages()) {
      return {*failed};
    }
    SetEditText(EditId::EditPNUM, Decimal(static_cast<std::int64_t>(state_.imageLengthWords) * 4));
    services_.window.Pause(kBeforeCheck);
    passed = SwdCheckImage() == SwdCheckResult::SumsEqual;
    // A target that failed its check is erased, so no bad image stays in it.
    if (!passed && SwdEraseFlash() != SwdEraseResult::Erased) {
      return {SwdResult::CheckFailedUnerased};
    }
  }
  AppendTimeLine();
  return {SwdResult::Finished, passed};
}

std::optional<SwdResult> ConsoleModel::WriteSwdPages() {
  const std::int32_t words = state_.imageLengthWords;
  const std::int32_t fullPages = words / kWordsPerPage;
  const std::int64_t total = static_cast<std::int64_t>(words) * 4;
  std::array<std::uint32_t, protocol::kSwdPageWords> page{};
  // A page that failed is followed by an erase of the whole target, so no half-written
  // image stays in it.
  auto failed = [&](std::int32_t number, SwdResult erased, SwdResult unerased) {
    AppendLine(MemoArea::Memo2,
               "Swd Flash Page:" + Decimal(static_cast<std::int64_t>(number) * 512) + " error...");
    return SwdEraseFlash() == SwdEraseResult::Erased ? erased : unerased;
  };

  PublishProgress(form::Operation::SwdRun, 0, total);
  for (std::int32_t p = 0; p < fullPages; ++p) {
    const auto from = state_.imageWords.begin() + static_cast<std::ptrdiff_t>(p) * kWordsPerPage;
    std::copy(from, from + kWordsPerPage, page.begin());
    if (SwdWritePage(p, page) != PageResult::Written) {
      return failed(p, SwdResult::PageFailed, SwdResult::PageFailedUnerased);
    }
    SetEditText(EditId::EditPNUM, Decimal(static_cast<std::int64_t>(p) * 512 + 128));
    PublishProgress(form::Operation::SwdRun,
                    std::min(static_cast<std::int64_t>(p + 1) * 512, total), total);
    services_.window.ProcessMessages();
    if (link_.state().abortWait.load() == 1) {
      return SwdResult::Aborted;
    }
  }

  const std::int32_t rest = words % kWordsPerPage;
  if (rest > 0) {
    const auto from =
        state_.imageWords.begin() + static_cast<std::ptrdiff_t>(fullPages) * kWordsPerPage;
    std::fill(std::copy(from, from + rest, page.begin()), page.end(), kErasedWord);
    if (SwdWritePage(fullPages, page) != PageResult::Written) {
      return failed(fullPages, SwdResult::LastPageFailed, SwdResult::LastPageFailedUnerased);
    }
    PublishProgress(form::Operation::SwdRun, total, total);
    services_.window.ProcessMessages();
  }
  return std::nullopt;
}

std::optional<std::uint32_t> ConsoleModel::SwdConnect() {
  ParamWords words = FilledFrom(1);
  words[0] = protocol::kSwdSelectWord;
  if (!link_.RunRequestCycle(protocol::CommandWord(protocol::op::kSwdConnect), words).written()) {
    return std::nullopt;
  }
  return link_.state().replyWords[1];
}

std::optional<std::uint32_t> ConsoleModel::SwdMiniRun() {
  ParamWords words = FilledFrom(1);
  words[0] = protocol::kSwdSelectWord;
  if (!link_.RunRequestCycle(protocol::CommandWord(protocol::op::kSwdMiniRun), words).written()) {
    return std::nullopt;
  }
  return link_.state().replyWords[0];
}

SwdEraseResult ConsoleModel::SwdEraseFlash() {
  if (!link_.RunRequestCycle(protocol::CommandWord(protocol::op::kSwdEraseFlash), FilledFrom(1))
           .written()) {
    return SwdEraseResult::NotWritten;
  }
  const LinkState& link = link_.state();
  // An unanswered request leaves replyCommand at 0 and the words of an earlier reply, which may
  // read as a good erase: only an answer counts.
  if (link.replyCommand != 0 && link.replyWords[0] == protocol::kSwdDoneWord &&
      link.replyWords[1] == 0) {
    return SwdEraseResult::Erased;
  }
  AppendLine(MemoArea::Memo2,
             "Earse Flash NG: " + Hex8(link.replyWords[0]) + " - " + Hex8(link.replyWords[1]));
  return SwdEraseResult::Failed;
}

SwdCheckResult ConsoleModel::SwdCheckImage() {
  ParamWords words = FilledFrom(3);
  const auto checksum = static_cast<std::uint32_t>(state_.fileChecksum);
  words[0] = checksum;
  words[1] = static_cast<std::uint32_t>(state_.imageLengthWords);
  if (!link_.RunRequestCycle(protocol::CommandWord(protocol::op::kSwdCheckImage), words)
           .written()) {
    return SwdCheckResult::NotWritten;
  }
  const LinkState& link = link_.state();
  const std::uint32_t sum = link.replyWords[protocol::kSwdCheckSumWord];
  // As for the erase: the last page's reply left a sum word of 0, which an unanswered check must
  // not pass off as the box's sum.
  if (link.replyCommand != 0 && sum == checksum) {
    AppendLine(MemoArea::Memo2, "Program Pass");
    return SwdCheckResult::SumsEqual;
  }
  AppendLine(MemoArea::Memo2, "Program Fail: " + Hex8(checksum) + " - " + Hex8(sum));
  return SwdCheckResult::SumsDiffer;
}

}  // namespace pgm::console
