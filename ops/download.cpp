// The stand-alone download: the whole project image in 64-word pages into the box's own store,
// then the description that tells the box what it holds; up to three attempts.
#include "ops/download.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

#include "common/hex_format.h"
#include "ops/attempts.h"
#include "ops/connect.h"
#include "ops/page_writers.h"
#include "ops/system_codes.h"
#include "target/image_layout.h"

namespace pgm::ops {
namespace {

constexpr auto kWordsPerDownloadPage = static_cast<std::int32_t>(protocol::kDownloadPageWords);
// Compared with the image's lengthWords, not its projectLengthWords: an image of 64 words or fewer
// counts as nothing to download.
constexpr std::int32_t kShortestDownloadWords = 65;

using PageBuffer = std::array<std::uint32_t, protocol::kDownloadPageWords>;

// One attempt, from set-up to description. RunDownload builds a new object for each, so the start
// time and the serial number do not carry over from a failed attempt. The context and the download
// are held by reference and must outlive it.
class DownloadAttempt {
 public:
  DownloadAttempt(Context& context, const Download& download)
      : context_(context), download_(download), events_(context.events) {}

  RunAttempt<DownloadResult> Run();
  // The box's first serial number, when the box writes them.
  std::optional<std::uint32_t> serialNumber() const { return serialNumber_; }

 private:
  // The pages into `page`, which the description then reuses: the words it does not write carry
  // the last page's words.
  std::optional<DownloadResult> WritePages(PageBuffer& page);
  // True when the box's reply confirms the description.
  bool SendDescription(PageBuffer& page);

  Context& context_;
  const Download& download_;
  Events& events_;
  // Set after the set-up and just before the first page, so the elapsed time covers the pages
  // alone.
  std::chrono::steady_clock::time_point started_;
  std::optional<std::uint32_t> serialNumber_;
};

// Goes through set-up, pages, serial number and description in that order, and leaves at the first
// step that fails. Finished means that the sequence came to its end, not that the box accepted the
// download: that verdict is the second member, from SendDescription.
RunAttempt<DownloadResult> DownloadAttempt::Run() {
  events_.Clear(Area::Info);
  events_.Append(Area::Info, "Start to download.......\r\n");
  const Target target{static_cast<int>(protocol::kPortStandAlone), download_.model,
                      download_.power};
  if (const SetupResult setup = SetUp(context_, target); setup != SetupResult::Done) {
    events_.ShowMessage("Set VadPara error : " + Decimal(SystemCode(setup)));
    return {DownloadResult::SetupFailed};
  }
  events_.Append(Area::Info, "\r\n");
  events_.Count(0);
  if (download_.image.lengthWords < kShortestDownloadWords) {
    events_.Clear(Area::Info);
    events_.Append(Area::Info, "There aren't any to download ...");
    events_.Append(Area::Info, "\r\n");
    // Finished keeps RunDownload from asking for another attempt, which would meet the same short
    // image.
    return {DownloadResult::Finished};
  }
  started_ = std::chrono::steady_clock::now();

  PageBuffer page{};
  if (const std::optional<DownloadResult> failed = WritePages(page)) {
    return {*failed};
  }
  events_.Count(static_cast<std::int64_t>(download_.image.lengthWords) * 4);
  // The box's first serial number is drawn for the description alone.
  if (download_.boxSerials && download_.serials != nullptr) {
    // Drawn only once all pages are written, so an attempt that fails earlier uses up no number.
    // When the source has none to give, the description is not sent.
    serialNumber_ = download_.serials->NextSerialNumber();
    if (!serialNumber_) {
      return {DownloadResult::NoSerialNumber};
    }
  }
  return {DownloadResult::Finished, SendDescription(page)};
}

// Cuts the project image into pages and returns nothing when all are written, otherwise the reason
// it ended early. 150 words make two full pages and a rest of 22, with progress reported at 0,
// 256, 512 and 600 bytes.
std::optional<DownloadResult> DownloadAttempt::WritePages(PageBuffer& page) {
  const ImageRecord& image = download_.image;
  const std::int32_t words = image.projectLengthWords;
  const std::int32_t fullPages = words / kWordsPerDownloadPage;
  const std::int64_t total = static_cast<std::int64_t>(words) * 4;
  // The line gives the page's byte offset, not its number: page 3 is shown as 768.
  auto failed = [&](std::int32_t number) {
    events_.AppendLine(
        Area::Info,
        "Spi Flash Page:" + Decimal(static_cast<std::int64_t>(number) * 256) + " error...");
  };
  auto progress = [&](std::int64_t done) {
    events_.ReportProgress(
        {Operation::Download, done, total, std::chrono::steady_clock::now() - started_});
  };

  progress(0);
  for (std::int32_t p = 0; p < fullPages; ++p) {
    const auto from = image.words.begin() + static_cast<std::ptrdiff_t>(p) * kWordsPerDownloadPage;
    std::copy(from, from + kWordsPerDownloadPage, page.begin());
    if (DownloadWritePage(context_, p, page) != PageResult::Written) {
      failed(p);
      return DownloadResult::PageFailed;
    }
    // The counter runs behind the progress: after the first page it shows 64 where progress says
    // 256, after the second 320 against 512.
    events_.Count(static_cast<std::int64_t>(p) * 256 + 64);
    progress(std::min(static_cast<std::int64_t>(p + 1) * 256, total));
    // Checked between two pages, so a page already begun is completed first.
    if (context_.StopRequested()) {
      return DownloadResult::Aborted;
    }
  }

  const std::int32_t rest = words % kWordsPerDownloadPage;
  if (rest > 0) {
    const auto from =
        image.words.begin() + static_cast<std::ptrdiff_t>(fullPages) * kWordsPerDownloadPage;
    // std::copy returns the position behind the last word copied, and the fill starts there.
    // Without it the tail of the page would still hold words of the page before.
    std::fill(std::copy(from, from + rest, page.begin()), page.end(), kErasedWord);
    if (DownloadWritePage(context_, fullPages, page) != PageResult::Written) {
      failed(fullPages);
      return DownloadResult::LastPageFailed;
    }
    progress(total);
  }
  return std::nullopt;
}

bool DownloadAttempt::SendDescription(PageBuffer& page) {
  const ImageRecord& image = download_.image;
  const auto checksum = static_cast<std::uint32_t>(image.projectChecksum) & 0xFFFFU;
  const auto imageBytes = static_cast<std::uint32_t>(image.lengthWords) * 4;
  std::uint32_t options = 0;
  if (download_.boxSerials) {
    options = protocol::kDescriptionSerial;
    if (download_.boxGeneratesSerials) {
      options |= protocol::kDescriptionAutoSerial;
    }
  }
  page[0] = static_cast<std::uint32_t>(image.projectLengthWords) * 4;
  // The low half is the 16-bit checksum and the high half its complement: 0x1234 becomes
  // 0xEDCB1234.
  page[1] = checksum | (~checksum << 16);
  page[2] = imageBytes;
  page[3] = protocol::kDescriptionWord3;
  page[4] = imageBytes;
  page[5] = static_cast<std::uint32_t>(image.checksum);
  // Unlike in the set-up request, a model of -1 is sent as 0 here.
  page[6] = download_.model > 0 ? static_cast<std::uint32_t>(download_.model) : 0;
  page[7] = options;
  if ((options & protocol::kDescriptionSerial) != 0 && serialNumber_) {
    page[8] = *serialNumber_;
  }
  page[9] = download_.power ? 1 : 0;

  ParamWords description{};
  // Only as many words as a request can carry are taken from the front of the page.
  std::copy_n(page.begin(), description.size(), description.begin());
  const RequestResult result = context_.link.SendRequest(
      protocol::CommandWord(protocol::op::kDownloadDescription), description);
  const ParamWords& reply = context_.link.state().replyWords;
  // A Refused result is let through too, because the reply words decide: word 0 must be zero and
  // words 1 and 2 equal. With another result the words are not trusted, whatever they hold.
  if ((result == RequestResult::Passed || result == RequestResult::Refused) && reply[0] == 0 &&
      reply[1] == reply[2]) {
    events_.AppendLine(Area::Info, "Download is OK!");
    return true;
  }
  events_.AppendLine(Area::Info, "Download is fail...");
  events_.AppendLine(Area::Info, "VAL:" + Hex8(reply[0]) + " " + Hex8(reply[1]) + " " +
                                     Hex8(reply[2]) + " " + Hex8(reply[3]) + " " + Hex8(reply[4]));
  return false;
}

}  // namespace

// Returns the outcome of the last attempt made. The callback overwrites `last` each time, and if
// the rule allows no attempt it stays value-initialized.
RunAttempt<DownloadResult> RunDownload(Context& context, const Download& download) {
  RunAttempt<DownloadResult> last{};
  RunAttempts(context, download.attempts, download.lastConnection, [&](int) {
    DownloadAttempt attempt(context, download);
    last = attempt.Run();
    // A description the box did not confirm is still Finished, so it is not retried. Failed
    // set-ups, failed pages and a stop do ask for another attempt, and RunAttempts decides whether
    // they get it.
    return AttemptEnd{.passed = last.passed,
                      .wantsAnother = last.result != DownloadResult::Finished &&
                                      last.result != DownloadResult::NoSerialNumber,
                      .result = ResultName(last.result),
                      .systemCode = SystemCode(last.result),
                      .serialNumber = attempt.serialNumber()};
  });
  return last;
}

}  // namespace pgm::ops
