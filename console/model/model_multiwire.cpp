// The multi-wire run: the image in 15-word packets, the fuse and user-info blocks, the end
// request; up to three attempts per press of the button.
#include <algorithm>
#include <chrono>

#include "common/hex_format.h"
#include "console/model/console_messages.h"
#include "console/model/console_model.h"
#include "link/box_protocol.h"

namespace pgm::console {
namespace {

constexpr std::int32_t kShortestImageWords = 65;
constexpr auto kPacketWords = static_cast<std::int32_t>(protocol::kPacketWords);

constexpr std::uint32_t Command(std::uint8_t opcode, std::uint32_t operand = 0) {
  return protocol::CommandWord(opcode, operand);
}

}  // namespace

MultiWireResult ConsoleModel::BtnPRGClick() {
  if (OperationRunning()) {
    return MultiWireResult::Busy;  // a second run never starts inside a running one
  }
  if (!ConfirmDamagedProject(kDamagedProjectRunQuestion)) {
    Publish(MakeOutcome(form::Operation::MultiWireRun, MultiWireResult::Declined, false));
    return MultiWireResult::Declined;
  }
  MultiWireResult result = MultiWireResult::Programmed;
  {
    LinkOperation operation(operations_);
    state_.runInProgress = 1;
    result = RunMultiWireAttempts(AbortRule::StopOnExit);
    state_.runInProgress = 0;
    EndRunLog();
  }
  // The button was disabled during the run, which moved the focus away (to the exit button,
  // where the operator's next Space would close the program).
  services_.window.FocusButton(ButtonId::BtnPRG);
  Publish(
      MakeOutcome(form::Operation::MultiWireRun, result, result == MultiWireResult::Programmed));
  return result;
}

MultiWireResult ConsoleModel::RunMultiWireAttempts(AbortRule rule) {
  MultiWireResult result = MultiWireResult::Programmed;
  RunAttempts(rule, [&] {
    result = RunMultiWireProgramming();
    return result != MultiWireResult::Programmed;
  });
  return result;
}

void ConsoleModel::AdvanceProgress(std::int64_t& progressBytes) {
  const auto total = static_cast<std::int64_t>(state_.imageLengthWords) * 4;
  progressBytes = std::min<std::int64_t>(progressBytes + 4 * kPacketWords, total);
  SetEditText(EditId::EditPNUM, Decimal(progressBytes));
  PublishProgress(form::Operation::MultiWireRun, progressBytes, total);
}

MultiWireResult ConsoleModel::RunMultiWireProgramming() {
  switch (ReloadBeforeRun()) {
    case ReloadResult::Ready:
      break;
    case ReloadResult::NameEmpty:
      return MultiWireResult::ReloadNameEmpty;
    case ReloadResult::NameInvalid:
      return MultiWireResult::ReloadNameInvalid;
    case ReloadResult::LoadFailed:
      return MultiWireResult::ReloadFailed;
  }
  SetMemo2("Start to program.......\r\n");

  if (!SetUpSelectedPort()) {
    return MultiWireResult::SetupFailed;
  }
  AppendTimeLine();
  SetEditText(EditId::EditPNUM, "0");
  runStarted_ = std::chrono::steady_clock::now();
  if (state_.imageLengthWords < kShortestImageWords) {
    SetMemo2("There aren't any to program.......");
    Append(MemoArea::Memo2, "\r\n");
    return MultiWireResult::ImageTooShort;
  }
  PublishProgress(form::Operation::MultiWireRun, 0,
                  static_cast<std::int64_t>(state_.imageLengthWords) * 4);

  // One packet buffer for the whole attempt: the erase requests send it as the request before
  // them left it.
  ParamWords packet{};
  if (const MultiWireResult failed = SendMainFlash(packet); failed != MultiWireResult::Programmed) {
    return failed;
  }
  if (Checked(CheckBoxId::ChkBoxVadSeries) && Checked(CheckBoxId::ChkBoxAutoMakeID)) {
    state_.serialNumber = GenerateSerialNumber();
  }
  return SendInformationBlocks(packet);
}

MultiWireResult ConsoleModel::SendMainFlash(ParamWords& packet) {
  const std::int32_t words = state_.imageLengthWords;
  const std::int32_t packets = words / kPacketWords + (words % kPacketWords != 0 ? 1 : 0);
  std::int64_t progress = 0;
  auto fill = [&](std::int32_t offset) {
    const auto from = state_.imageWords.begin() + offset;
    std::copy(from, from + kPacketWords, packet.begin());
  };

  fill(0);
  const RequestResult first =
      link_.SendCodeRequest(Command(protocol::op::kFirstPacket), packet, state_.fuseWriteLocked);
  if (first != RequestResult::Passed && first != RequestResult::Refused) {
    AppendLine(MemoArea::Memo2, "Page:0 error...");
    return MultiWireResult::FirstPacketFailed;
  }
  AdvanceProgress(progress);
  if (first == RequestResult::Refused) {
    AppendLine(MemoArea::Memo2, "Fail to connect to MCU!");
    return MultiWireResult::TargetNotConnected;
  }
  AppendLine(MemoArea::Memo2, "Program Main flash ...");
  services_.window.ProcessMessages();

  for (std::int32_t i = 1; i <= packets - 2; ++i) {
    const std::int32_t offset = kPacketWords * i;
    fill(offset);
    if (link_.SendCodeRequest(
            Command(protocol::op::kNextPacket, static_cast<std::uint32_t>(offset)), packet,
            state_.fuseWriteLocked) != RequestResult::Passed) {
      AppendLine(MemoArea::Memo2, "Page:" + Decimal(offset) + " error...");
      return MultiWireResult::PacketFailed;
    }
    AdvanceProgress(progress);
    services_.window.ProcessMessages();
    if (link_.state().abortWait.load() == 1) {
      return MultiWireResult::Aborted;
    }
  }

  const std::int32_t last = kPacketWords * (packets - 1);
  fill(last);
  if (link_.SendCodeRequest(Command(protocol::op::kLastPacket, static_cast<std::uint32_t>(last)),
                            packet, state_.fuseWriteLocked) != RequestResult::Passed) {
    AppendLine(MemoArea::Memo2, "Page:" + Decimal(last) + " error...");
    return MultiWireResult::LastPacketFailed;
  }
  AdvanceProgress(progress);
  services_.window.ProcessMessages();
  AppendLine(MemoArea::Memo2, "MainFlash is OK!");
  AppendLine(MemoArea::Memo2, "");
  return MultiWireResult::Programmed;
}

MultiWireResult ConsoleModel::SendInformationBlocks(ParamWords& packet) {
  const bool smallModel = controls_[ComboBoxId::ComboBoxMCU].itemIndex <= 0;
  const auto base = state_.imageWords.begin() + std::max(state_.configBase, 0);
  auto block = [&](std::size_t start) {
    packet[protocol::kInfoBlockIdWord] = static_cast<std::uint32_t>(state_.programmerId);
    packet[protocol::kInfoBlockSerialWord] = state_.serialNumber;
    constexpr std::size_t kFirst = protocol::kInfoBlockConfigWords;
    std::copy(base + static_cast<std::ptrdiff_t>(start + kFirst),
              base + static_cast<std::ptrdiff_t>(start + protocol::kPacketWords),
              packet.begin() + kFirst);
  };

  if (Checked(CheckBoxId::ChkBoxPPara)) {
    if (state_.fuseWriteLocked == 0) {
      // The erase carries whatever the packet buffer holds from the request before.
      if (link_.SendRequest(Command(protocol::op::kEraseFuse), packet) != RequestResult::Passed) {
        AppendLine(MemoArea::Memo2, "Erase Fuse Flash fail!");
        return MultiWireResult::FuseEraseFailed;
      }
      AppendLine(MemoArea::Memo2, "Erase Fuse Flash ...");
      block(protocol::kFuseBlockStart);
      if (link_.SendRequest(smallModel ? protocol::kWriteFuseSmall : protocol::kWriteFuseLarge,
                            packet) != RequestResult::Passed) {
        AppendLine(MemoArea::Memo2, "Write Fuse Flash fail!");
        return MultiWireResult::FuseWriteFailed;
      }
      AppendLine(MemoArea::Memo2, "Write Fuse Flash pass!");
    } else if (state_.fuseWriteLocked == 1) {
      AppendLine(MemoArea::Memo2, "Fuse Flash had been disabled to write ------");
    }
  }
  AppendLine(MemoArea::Memo2, "");

  if (link_.SendRequest(Command(protocol::op::kEraseUserInfo), packet) != RequestResult::Passed) {
    AppendLine(MemoArea::Memo2, "Erase User InfoFlash fail!");
    return MultiWireResult::UserInfoEraseFailed;
  }
  AppendLine(MemoArea::Memo2, "Erase User InfoFlash ...");
  block(protocol::kUserInfoBlockStart);
  AppendLine(MemoArea::Memo2, "VezadID: " + Decimal(state_.programmerId));
  AppendLine(MemoArea::Memo2, "McuSeries: 0x" + Hex8(state_.serialNumber));
  if (link_.SendRequest(smallModel ? protocol::kWriteUserInfoSmall : protocol::kWriteUserInfoLarge,
                        packet) != RequestResult::Passed) {
    AppendLine(MemoArea::Memo2, "Write User InfoFlash fail!");
    return MultiWireResult::UserInfoWriteFailed;
  }
  AppendLine(MemoArea::Memo2, "Write User InfoFlash pass!");
  AppendLine(MemoArea::Memo2, "");

  packet.fill(kErasedWord);
  if (link_.SendRequest(Command(protocol::op::kEndOfProgramming), packet) !=
      RequestResult::Passed) {
    AppendLine(MemoArea::Memo2, "No responsed at End!!!");
    return MultiWireResult::EndFailed;
  }
  AppendLine(MemoArea::Memo2, "All is OK!");
  AppendTimeLine();
  return MultiWireResult::Programmed;
}

}  // namespace pgm::console
