// The multi-wire run: the image in 15-word packets, the fuse and user-info blocks, the end
// request; up to three attempts per press of the button.
#include <algorithm>
#include <chrono>

#include "common/hex_format.h"
#include "console/core/console_model.h"

namespace pgm::console {
namespace {

// With at least 65 words the image makes five packets or more, so SendMainFlash can count on its
// first and last packets being different ones.
constexpr std::int32_t kShortestImageWords = 65;
constexpr int kAttempts = 3;
constexpr auto kBetweenAttempts = std::chrono::milliseconds(100);

constexpr std::uint32_t kFirstPacket = 0x81000000;
// Requests for packets after the first carry the packet's word offset in their low bits: the
// second packet, at word 15, goes out as 0x8200000F.
constexpr std::uint32_t kNextPacket = 0x82000000;
constexpr std::uint32_t kLastPacket = 0x83000000;
constexpr std::uint32_t kEndOfProgramming = 0x84000000;
constexpr std::uint32_t kEraseFuse = 0xE1000000;
constexpr std::uint32_t kEraseUserInfo = 0xE3000000;

// Information blocks: words 2..14 are the last 13 words of configuration page 2 (fuse) or
// page 0 (user info); words 0 and 1 are the programmer ID and the serial number.
constexpr std::size_t kFuseBlockStart = 2 * 128 + 113;
constexpr std::size_t kUserInfoBlockStart = 113;

}  // namespace

// Returns -1 when another operation runs, else the result of the last attempt, where 0 is a pass.
// Every nonzero result is retried, also one from before the first packet, unless abortWait is 1.
int ConsoleModel::BtnPRGClick() {
  if (OperationRunning()) {
    return -1;  // a second run never starts inside a running one
  }
  // Held until the function returns, so it also spans the pauses between attempts. Ticks and
  // device changes held back meanwhile are delivered by its destructor, after runInProgress is
  // back to 0.
  LinkOperation operation(*this);
  state_.runInProgress = 1;
  int result = 0;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    result = RunMultiWireProgramming();
    if (result == 0 || link_.state().abortWait.load() == 1) {
      break;
    }
    if (attempt < kAttempts) {
      services_.window.Pause(kBetweenAttempts);
    }
  }
  state_.runInProgress = 0;
  return result;
}

void ConsoleModel::SetMemo2(std::string_view text) {
  Clear(MemoArea::Memo2);
  Append(MemoArea::Memo2, text);
}

void ConsoleModel::AppendTimeLine() {
  const LocalDateTime now = services_.clock.Now();
  AppendLine(MemoArea::Memo2,
             "Timer:" + Decimal(now.hour) + ":" + Decimal(now.minute) + ":" + Decimal(now.second));
}

// A packet is 15 words, or 60 bytes, and the sum is capped at the image's size because the last
// packet may be only partly image: 65 words count 60, 120, 180, 240, then 260.
void ConsoleModel::AdvanceProgress(std::int64_t& progressBytes) {
  progressBytes = std::min<std::int64_t>(progressBytes + 60,
                                         static_cast<std::int64_t>(state_.imageLengthWords) * 4);
  SetEditText(EditId::EditPNUM, Decimal(progressBytes));
}

// One whole attempt, started afresh each time: reload, programmer setup, main flash, information
// blocks. Codes 1 to 4 and 10 end it before any packet is sent, 5 to 9 come from SendMainFlash and
// 11 to 15 from SendInformationBlocks.
int ConsoleModel::RunMultiWireProgramming() {
  lastRunPassed_ = false;
  if (Checked(CheckBoxId::CheckBoxReload)) {
    const std::string path = controls_.statusBar1;
    if (path.empty()) {
      services_.messageBoxes.ShowMessage("文件名为空！");
      return 1;
    }
    if (path.find('.') == std::string::npos) {
      services_.messageBoxes.ShowMessage("非法的文件名！");
      return 3;
    }
    if (LoadBinaryImage(path) != 0) {
      return 2;
    }
  }
  SetMemo2("Start to program.......\r\n");

  // SetupProgrammer is given both indices, so a missing selection (-1) becomes the first item
  // before the call.
  if (controls_.radioGroup1.itemIndex < 0) {
    SetRadioGroup1Index(0);
  }
  if (controls_[ComboBoxId::ComboBoxMCU].itemIndex < 0) {
    SetComboBoxItemIndex(ComboBoxId::ComboBoxMCU, 0);
  }
  if (SetupProgrammer(controls_.radioGroup1.itemIndex,
                      controls_[ComboBoxId::ComboBoxMCU].itemIndex) != 0) {
    services_.messageBoxes.ShowMessage("Set VadPara error!");
    return 4;
  }
  AppendTimeLine();
  SetEditText(EditId::EditPNUM, "0");
  // This must come before SendMainFlash, whose packet split does not hold for very short images.
  // SetMemo2 replaces the lines written so far, the time line included.
  if (state_.imageLengthWords < kShortestImageWords) {
    SetMemo2("There aren't any to program.......");
    Append(MemoArea::Memo2, "\r\n");
    return 10;
  }

  // One packet buffer for the whole attempt: the erase requests send it as the request before
  // them left it.
  ParamWords packet{};
  if (const int failed = SendMainFlash(packet); failed != 0) {
    return failed;
  }
  // The number is made only once the main flash has passed, so an attempt that fails earlier uses
  // none up. It must be set before SendInformationBlocks, which puts it in word 1 of its blocks. A
  // retry after a failure there makes another number.
  if (Checked(CheckBoxId::ChkBoxVadSeries) && Checked(CheckBoxId::ChkBoxAutoMakeID)) {
    state_.serialNumber = GenerateSerialNumber();
  }
  return SendInformationBlocks(packet);
}

// Needs at least two packets, which the caller's length check ensures. Leaves the last packet's
// words in the buffer for the erase request that follows.
int ConsoleModel::SendMainFlash(ParamWords& packet) {
  const std::int32_t words = state_.imageLengthWords;
  // Rounds up: 65 words give 4 full packets and a rest of 5, so 5 packets.
  const std::int32_t packets = words / 15 + (words % 15 != 0 ? 1 : 0);
  std::int64_t progress = 0;
  auto fill = [&](std::int32_t offset) {
    // Copies 15 words even where the image ends earlier. For 65 words the last packet takes words
    // 60 to 74, so the buffer must reach past the image's end.
    const auto from = state_.imageWords.begin() + offset;
    std::copy(from, from + 15, packet.begin());
  };

  fill(0);
  const int first = link_.SendCodeRequest(kFirstPacket, packet, state_.fuseWriteLocked);
  // A refusal of the first packet is told apart from other failures: it ends as 5 with the
  // connection message, the others as 6.
  if (first != kRequestPassed && first != kRequestRefused) {
    AppendLine(MemoArea::Memo2, "Page:0 error...");
    return 6;
  }
  AdvanceProgress(progress);
  if (first == kRequestRefused) {
    AppendLine(MemoArea::Memo2, "Fail to connect to MCU!");
    return 5;
  }
  AppendLine(MemoArea::Memo2, "Program Main flash ...");
  services_.window.ProcessMessages();

  // Middle packets only: for 5 packets i runs from 1 to 3, with offsets 15, 30 and 45, and offset
  // 60 is left for the closing request.
  for (std::int32_t i = 1; i <= packets - 2; ++i) {
    const std::int32_t offset = 15 * i;
    fill(offset);
    if (link_.SendCodeRequest(kNextPacket | static_cast<std::uint32_t>(offset), packet,
                              state_.fuseWriteLocked) != kRequestPassed) {
      AppendLine(MemoArea::Memo2, "Page:" + Decimal(offset) + " error...");
      return 7;
    }
    AdvanceProgress(progress);
    services_.window.ProcessMessages();
    // Checked right after the window's messages are handled, so an abort raised there stops the
    // attempt before the next packet. BtnPRGClick sees the same flag and does not retry.
    if (link_.state().abortWait.load() == 1) {
      return 8;
    }
  }

  const std::int32_t last = 15 * (packets - 1);
  fill(last);
  if (link_.SendCodeRequest(kLastPacket | static_cast<std::uint32_t>(last), packet,
                            state_.fuseWriteLocked) != kRequestPassed) {
    AppendLine(MemoArea::Memo2, "Page:" + Decimal(last) + " error...");
    return 9;
  }
  AdvanceProgress(progress);
  services_.window.ProcessMessages();
  AppendLine(MemoArea::Memo2, "MainFlash is OK!");
  AppendLine(MemoArea::Memo2, "");
  return 0;
}

int ConsoleModel::SendInformationBlocks(ParamWords& packet) {
  const bool smallModel = controls_[ComboBoxId::ComboBoxMCU].itemIndex <= 0;
  // A negative configBase counts as 0, since the iterator must not start before the buffer.
  const auto base = state_.imageWords.begin() + std::max(state_.configBase, 0);
  // Fills all 15 words afresh, with the two IDs in place of the image's words there. Start 369
  // (fuse) copies words 371 to 383 after the base, start 113 (user info) words 115 to 127.
  auto block = [&](std::size_t start) {
    packet[0] = static_cast<std::uint32_t>(state_.programmerId);
    packet[1] = state_.serialNumber;
    std::copy(base + static_cast<std::ptrdiff_t>(start + 2),
              base + static_cast<std::ptrdiff_t>(start + 15), packet.begin() + 2);
  };

  if (Checked(CheckBoxId::ChkBoxPPara)) {
    // Only 0 writes the fuse block and only 1 reports it as disabled; another value passes over it
    // without a line.
    if (state_.fuseWriteLocked == 0) {
      // The erase carries whatever the packet buffer holds from the request before.
      if (link_.SendRequest(kEraseFuse, packet) != kRequestPassed) {
        AppendLine(MemoArea::Memo2, "Erase Fuse Flash fail!");
        return 11;
      }
      AppendLine(MemoArea::Memo2, "Erase Fuse Flash ...");
      block(kFuseBlockStart);
      if (link_.SendRequest(smallModel ? 0xE20F01F1U : 0xE20F0571U, packet) != kRequestPassed) {
        AppendLine(MemoArea::Memo2, "Write Fuse Flash fail!");
        return 12;
      }
      AppendLine(MemoArea::Memo2, "Write Fuse Flash pass!");
    } else if (state_.fuseWriteLocked == 1) {
      AppendLine(MemoArea::Memo2, "Fuse Flash had been disabled to write ------");
    }
  }
  AppendLine(MemoArea::Memo2, "");

  // Runs whether or not the fuse block was written, so the buffer holds either the fuse block or
  // the last flash packet here.
  if (link_.SendRequest(kEraseUserInfo, packet) != kRequestPassed) {
    AppendLine(MemoArea::Memo2, "Erase User InfoFlash fail!");
    return 13;
  }
  AppendLine(MemoArea::Memo2, "Erase User InfoFlash ...");
  block(kUserInfoBlockStart);
  AppendLine(MemoArea::Memo2, "VezadID: " + Decimal(state_.programmerId));
  AppendLine(MemoArea::Memo2, "McuSeries: 0x" + Hex8(state_.serialNumber));
  if (link_.SendRequest(smallModel ? 0xE20F00F1U : 0xE20F0471U, packet) != kRequestPassed) {
    AppendLine(MemoArea::Memo2, "Write User InfoFlash fail!");
    return 14;
  }
  AppendLine(MemoArea::Memo2, "Write User InfoFlash pass!");
  AppendLine(MemoArea::Memo2, "");

  packet.fill(0xFFFFFFFFU);
  if (link_.SendRequest(kEndOfProgramming, packet) != kRequestPassed) {
    AppendLine(MemoArea::Memo2, "No responsed at End!!!");
    return 15;
  }
  AppendLine(MemoArea::Memo2, "All is OK!");
  AppendTimeLine();
  // Set only after the end request has passed, so a failure in any earlier step leaves the flag
  // false.
  lastRunPassed_ = true;
  return 0;
}

}  // namespace pgm::console
