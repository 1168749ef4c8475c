// The SWD run: connect and memory test, mini run, erase, the image in 128-word pages and the
// final check of the box's sum; the set-up once, then up to three attempts.
#include "ops/swd_run.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

#include "common/hex_format.h"
#include "ops/attempts.h"
#include "ops/connect.h"
#include "ops/multi_wire_run.h"
#include "ops/page_writers.h"
#include "ops/system_codes.h"
#include "target/image_layout.h"

namespace pgm::ops {
namespace {

constexpr auto kWordsPerSwdPage = static_cast<std::int32_t>(protocol::kSwdPageWords);
constexpr std::uint32_t kNotWrittenCode = 0xFFFFFFFF;  // a code read as -1

// The parameter words of the single-shot requests: the pattern from word `first` on, the words
// before it 0 for the caller to fill.
ParamWords FilledFrom(std::size_t first) {
  ParamWords words{};
  for (std::size_t k = first; k < words.size(); ++k) {
    words[k] = protocol::SwdFiller(k);
  }
  return words;
}

class SwdAttempt {
 public:
  SwdAttempt(Context& context, const SwdRun& run)
      : context_(context), run_(run), events_(context.events) {}

  RunAttempt<SwdResult> Run();

 private:
  std::optional<SwdResult> WritePages();
  std::optional<std::uint32_t> Connect();
  std::optional<std::uint32_t> MiniRun();
  SwdEraseResult EraseFlash();
  SwdCheckResult CheckImage();
  void ShowProgress(std::int64_t done, std::int64_t total) {
    events_.ReportProgress(
        {Operation::SwdRun, done, total, std::chrono::steady_clock::now() - started_});
  }

  Context& context_;
  const SwdRun& run_;
  Events& events_;
  std::chrono::steady_clock::time_point started_;
};

RunAttempt<SwdResult> SwdAttempt::Run() {
  events_.Clear(Area::Info);
  events_.Append(Area::Info, "Start to download.......\r\n");
  events_.Count(0);
  ShowTime(context_);
  started_ = std::chrono::steady_clock::now();

  const std::uint32_t id = Connect().value_or(kNotWrittenCode);
  events_.AppendLine(Area::Info, "IDCode = 0x" + Hex8(id));
  if (id != protocol::kSwdIdCode) {
    events_.AppendLine(Area::Info, "SWD Read IDOde error!");
    return {SwdResult::IdCodeWrong};
  }
  if (context_.link.state().replyWords[2] != protocol::kSwdMemoryTestPassed) {
    events_.AppendLine(Area::Info, "MCU Memory test error!");
    return {SwdResult::MemoryTestFailed};
  }
  events_.AppendLine(Area::Info, "MCU Memory test pass!");

  const std::uint32_t code = MiniRun().value_or(kNotWrittenCode);
  events_.AppendLine(Area::Info, "PuCode = 0x" + Hex8(code));
  if (code != protocol::kSwdRunCode) {
    events_.AppendLine(Area::Info, "SWD download error!");
    return {SwdResult::MiniRunFailed};
  }
  events_.AppendLine(Area::Info, "Mini run pass!");

  if (EraseFlash() != SwdEraseResult::Erased) {
    return {SwdResult::EraseFailed};
  }
  events_.AppendLine(Area::Info, "Earse Flash OK");

  bool passed = false;
  if (run_.image.lengthWords <= kWordsPerSwdPage) {
    // The target stays erased.
    events_.AppendLine(Area::Info, "There aren't any to download ...");
  } else {
    if (const std::optional<SwdResult> failed = WritePages()) {
      return {*failed};
    }
    events_.Count(static_cast<std::int64_t>(run_.image.lengthWords) * 4);
    PauseUnlessStopped(context_, kSwdPauseBeforeCheck);
    passed = CheckImage() == SwdCheckResult::SumsEqual;
    // A target that failed its check is erased, so no bad image stays in it.
    if (!passed && EraseFlash() != SwdEraseResult::Erased) {
      return {SwdResult::CheckFailedUnerased};
    }
  }
  ShowTime(context_);
  return {SwdResult::Finished, passed};
}

std::optional<SwdResult> SwdAttempt::WritePages() {
  const ImageRecord& image = run_.image;
  const std::int32_t words = image.lengthWords;
  const std::int32_t fullPages = words / kWordsPerSwdPage;
  const std::int64_t total = static_cast<std::int64_t>(words) * 4;
  std::array<std::uint32_t, protocol::kSwdPageWords> page{};
  // A page that failed is followed by an erase of the whole target, so no half-written
  // image stays in it.
  auto failed = [&](std::int32_t number, SwdResult erased, SwdResult unerased) {
    events_.AppendLine(
        Area::Info,
        "Swd Flash Page:" + Decimal(static_cast<std::int64_t>(number) * 512) + " error...");
    return EraseFlash() == SwdEraseResult::Erased ? erased : unerased;
  };

  ShowProgress(0, total);
  for (std::int32_t p = 0; p < fullPages; ++p) {
    const auto from = image.words.begin() + static_cast<std::ptrdiff_t>(p) * kWordsPerSwdPage;
    std::copy(from, from + kWordsPerSwdPage, page.begin());
    if (SwdWritePage(context_, p, page) != PageResult::Written) {
      return failed(p, SwdResult::PageFailed, SwdResult::PageFailedUnerased);
    }
    events_.Count(static_cast<std::int64_t>(p) * 512 + 128);
    ShowProgress(std::min(static_cast<std::int64_t>(p + 1) * 512, total), total);
    if (context_.StopRequested()) {
      return SwdResult::Aborted;
    }
  }

  const std::int32_t rest = words % kWordsPerSwdPage;
  if (rest > 0) {
    const auto from =
        image.words.begin() + static_cast<std::ptrdiff_t>(fullPages) * kWordsPerSwdPage;
    std::fill(std::copy(from, from + rest, page.begin()), page.end(), kErasedWord);
    if (SwdWritePage(context_, fullPages, page) != PageResult::Written) {
      return failed(fullPages, SwdResult::LastPageFailed, SwdResult::LastPageFailedUnerased);
    }
    ShowProgress(total, total);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> SwdAttempt::Connect() {
  ParamWords words = FilledFrom(1);
  words[0] = protocol::kSwdSelectWord;
  if (!context_.link.RunRequestCycle(protocol::CommandWord(protocol::op::kSwdConnect), words)
           .written()) {
    return std::nullopt;
  }
  return context_.link.state().replyWords[1];
}

std::optional<std::uint32_t> SwdAttempt::MiniRun() {
  ParamWords words = FilledFrom(1);
  words[0] = protocol::kSwdSelectWord;
  if (!context_.link.RunRequestCycle(protocol::CommandWord(protocol::op::kSwdMiniRun), words)
           .written()) {
    return std::nullopt;
  }
  return context_.link.state().replyWords[0];
}

SwdEraseResult SwdAttempt::EraseFlash() {
  if (!context_.link
           .RunRequestCycle(protocol::CommandWord(protocol::op::kSwdEraseFlash), FilledFrom(1))
           .written()) {
    return SwdEraseResult::NotWritten;
  }
  const LinkState& link = context_.link.state();
  // An unanswered request leaves replyCommand at 0 and the words of an earlier reply, which may
  // read as a good erase: only an answer counts.
  if (link.replyCommand != 0 && link.replyWords[0] == protocol::kSwdDoneWord &&
      link.replyWords[1] == 0) {
    return SwdEraseResult::Erased;
  }
  events_.AppendLine(
      Area::Info, "Earse Flash NG: " + Hex8(link.replyWords[0]) + " - " + Hex8(link.replyWords[1]));
  return SwdEraseResult::Failed;
}

SwdCheckResult SwdAttempt::CheckImage() {
  ParamWords words = FilledFrom(3);
  const auto checksum = static_cast<std::uint32_t>(run_.image.checksum);
  words[0] = checksum;
  words[1] = static_cast<std::uint32_t>(run_.image.lengthWords);
  if (!context_.link.RunRequestCycle(protocol::CommandWord(protocol::op::kSwdCheckImage), words)
           .written()) {
    return SwdCheckResult::NotWritten;
  }
  const LinkState& link = context_.link.state();
  const std::uint32_t sum = link.replyWords[protocol::kSwdCheckSumWord];
  // As for the erase: the last page's reply left a sum word of 0, which an unanswered check must
  // not pass off as the box's sum.
  if (link.replyCommand != 0 && sum == checksum) {
    events_.AppendLine(Area::Info, "Program Pass");
    return SwdCheckResult::SumsEqual;
  }
  events_.AppendLine(Area::Info, "Program Fail: " + Hex8(checksum) + " - " + Hex8(sum));
  return SwdCheckResult::SumsDiffer;
}

}  // namespace

RunAttempt<SwdResult> RunSwd(Context& context, const SwdRun& run) {
  if (!SetUpRun(context, run.target, run.lastConnection)) {
    return {SwdResult::SetupFailed};
  }
  RunAttempt<SwdResult> last{};
  RunAttempts(context, run.attempts, run.lastConnection, [&](int) {
    last = SwdAttempt(context, run).Run();
    return AttemptEnd{.passed = last.passed,
                      .wantsAnother = last.result != SwdResult::Finished,
                      .result = ResultName(last.result),
                      .systemCode = SystemCode(last.result),
                      .serialNumber = std::nullopt};
  });
  return last;
}

}  // namespace pgm::ops
