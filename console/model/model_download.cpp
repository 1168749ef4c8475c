// The stand-alone download: the whole project image in 64-word pages into the box's own store,
// then the description that tells the box what it holds; up to three attempts.
#include <algorithm>
#include <chrono>

#include "common/hex_format.h"
#include "console/model/console_messages.h"
#include "console/model/console_model.h"

namespace pgm::console {
namespace {

constexpr auto kWordsPerPage = static_cast<std::int32_t>(protocol::kDownloadPageWords);
constexpr std::int32_t kShortestImageWords = 65;

}  // namespace

DownloadResult ConsoleModel::BtnDOWNClick() {
  if (OperationRunning()) {
    return DownloadResult::Busy;  // a second run never starts inside a running one
  }
  if (!ConfirmDamagedProject(kDamagedProjectDownloadQuestion)) {
    Publish(MakeOutcome(form::Operation::Download, DownloadResult::Declined, false));
    return DownloadResult::Declined;
  }
  DownloadAttempt last{};
  {
    LinkOperation operation(operations_);
    state_.runInProgress = 1;
    RunAttempts(AbortRule::StopOnExit, [&] {
      last = DownloadProject();
      return last.result != DownloadResult::Finished;
    });
    state_.runInProgress = 0;
    EndRunLog();
  }
  services_.window.FocusButton(ButtonId::BtnDOWN);
  Publish(MakeOutcome(form::Operation::Download, last.result, last.passed));
  return last.result;
}

ConsoleModel::DownloadAttempt ConsoleModel::DownloadProject() {
  SetMemo2("Start to download.......\r\n");
  // The model goes as it stands, -1 when nothing is selected.
  if (const SetupResult setup = SetupProgrammer(static_cast<int>(protocol::kPortStandAlone),
                                                controls_[ComboBoxId::ComboBoxMCU].itemIndex);
      setup != SetupResult::Done) {
    services_.messageBoxes.ShowMessage("Set VadPara error : " + Decimal(static_cast<int>(setup)));
    return {DownloadResult::SetupFailed};
  }
  Append(MemoArea::Memo2, "\r\n");
  SetEditText(EditId::EditPNUM, "0");
  if (state_.imageLengthWords < kShortestImageWords) {
    SetMemo2("There aren't any to download ...");
    Append(MemoArea::Memo2, "\r\n");
    return {DownloadResult::Finished};
  }
  runStarted_ = std::chrono::steady_clock::now();

  // The description goes out in the buffer of the last page, so the words it does not write
  // carry that page's words.
  DownloadPage page{};
  if (const std::optional<DownloadResult> failed = WriteProjectPages(page)) {
    return {*failed};
  }
  SetEditText(EditId::EditPNUM, Decimal(static_cast<std::int64_t>(state_.imageLengthWords) * 4));
  return {DownloadResult::Finished, SendProjectDescription(page)};
}

std::optional<DownloadResult> ConsoleModel::WriteProjectPages(DownloadPage& page) {
  const std::int32_t words = state_.projectLengthWords;
  const std::int32_t fullPages = words / kWordsPerPage;
  const std::int64_t total = static_cast<std::int64_t>(words) * 4;
  auto failed = [&](std::int32_t number) {
    AppendLine(MemoArea::Memo2,
               "Spi Flash Page:" + Decimal(static_cast<std::int64_t>(number) * 256) + " error...");
  };

  PublishProgress(form::Operation::Download, 0, total);
  for (std::int32_t p = 0; p < fullPages; ++p) {
    const auto from = state_.imageWords.begin() + static_cast<std::ptrdiff_t>(p) * kWordsPerPage;
    std::copy(from, from + kWordsPerPage, page.begin());
    if (DownloadWritePage(p, page) != PageResult::Written) {
      failed(p);
      return DownloadResult::PageFailed;
    }
    SetEditText(EditId::EditPNUM, Decimal(static_cast<std::int64_t>(p) * 256 + 64));
    PublishProgress(form::Operation::Download,
                    std::min(static_cast<std::int64_t>(p + 1) * 256, total), total);
    services_.window.ProcessMessages();
    if (link_.state().abortWait.load() == 1) {
      return DownloadResult::Aborted;
    }
  }

  const std::int32_t rest = words % kWordsPerPage;
  if (rest > 0) {
    const auto from =
        state_.imageWords.begin() + static_cast<std::ptrdiff_t>(fullPages) * kWordsPerPage;
    std::fill(std::copy(from, from + rest, page.begin()), page.end(), kErasedWord);
    if (DownloadWritePage(fullPages, page) != PageResult::Written) {
      failed(fullPages);
      return DownloadResult::LastPageFailed;
    }
    PublishProgress(form::Operation::Download, total, total);
    services_.window.ProcessMessages();
  }
  return std::nullopt;
}

bool ConsoleModel::SendProjectDescription(DownloadPage& page) {
  const auto checksum = static_cast<std::uint32_t>(state_.projectChecksum) & 0xFFFFU;
  const auto imageBytes = static_cast<std::uint32_t>(state_.imageLengthWords) * 4;
  const int mcu = controls_[ComboBoxId::ComboBoxMCU].itemIndex;
  std::uint32_t options = 0;
  if (Checked(CheckBoxId::ChkBoxVadSeries)) {
    options = protocol::kDescriptionSerial;
    if (Checked(CheckBoxId::ChkBoxAutoMakeID)) {
      options |= protocol::kDescriptionAutoSerial;
    }
  }
  page[0] = static_cast<std::uint32_t>(state_.projectLengthWords) * 4;
  page[1] = checksum | (~checksum << 16);
  page[2] = imageBytes;
  page[3] = protocol::kDescriptionWord3;
  page[4] = imageBytes;
  page[5] = static_cast<std::uint32_t>(state_.fileChecksum);
  page[6] = mcu > 0 ? static_cast<std::uint32_t>(mcu) : 0;
  page[7] = options;
  if ((options & protocol::kDescriptionSerial) != 0) {
    // A fresh serial number for the box only; the console's own stays as it is.
    page[8] = GenerateSerialNumber();
  }
  page[9] = Checked(CheckBoxId::ChkBoxPower) ? 1 : 0;

  ParamWords description{};
  std::copy_n(page.begin(), description.size(), description.begin());
  const RequestResult result =
      link_.SendRequest(protocol::CommandWord(protocol::op::kDownloadDescription), description);
  const LinkState& link = link_.state();
  const ParamWords& reply = link.replyWords;
  if ((result == RequestResult::Passed || result == RequestResult::Refused) && reply[0] == 0 &&
      reply[1] == reply[2]) {
    AppendLine(MemoArea::Memo2, "Download is OK!");
    return true;
  }
  AppendLine(MemoArea::Memo2, "Download is fail...");
  AppendLine(MemoArea::Memo2, "VAL:" + Hex8(reply[0]) + " " + Hex8(reply[1]) + " " +
                                  Hex8(reply[2]) + " " + Hex8(reply[3]) + " " + Hex8(reply[4]));
  return false;
}

}  // namespace pgm::console
