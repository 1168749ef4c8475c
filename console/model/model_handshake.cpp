// The three requests that configure the link and the box itself: the handshake, the set-up of a
// run, and the programmer ID.
#include <algorithm>

#include "common/crc16.h"
#include "common/decimal_text.h"
#include "common/hex_format.h"
#include "console/model/console_model.h"
#include "link/box_protocol.h"

namespace pgm::console {
namespace {

constexpr std::uint32_t kHandshake = protocol::CommandWord(protocol::op::kHandshake);
constexpr std::uint32_t kSetup = protocol::CommandWord(protocol::op::kSetup);
constexpr std::uint32_t kSetProgrammerId = protocol::CommandWord(protocol::op::kSetProgrammerId);

// CRC over the report's first bytes (report ID, command word, challenge), with `key` behind them.
std::uint16_t KeyedCrc(ReportBytes& report, const std::array<std::uint8_t, 8>& key) {
  std::copy(key.begin(), key.end(), report.begin() + protocol::kHandshakeKeyAt);
  return Crc16Bytes(report.data(), protocol::kHandshakeCrcBytes);
}

}  // namespace

HandshakeResult ConsoleModel::ConnectHandshake(int challenge) {
  ReportBytes report{};
  WriteLe32(&report[1], kHandshake);
  const std::uint16_t offset =
      options_.keys.challengeOffsets[static_cast<std::size_t>(std::clamp(challenge, 1, 3) - 1)];
  WriteLe32(&report[protocol::kHandshakeChallengeAt], GenerateSerialNumber() + offset);
  const std::uint16_t tag = KeyedCrc(report, options_.keys.hostKey);
  const std::uint16_t expected = KeyedCrc(report, options_.keys.deviceKey);
  const auto key = report.begin() + protocol::kHandshakeKeyAt;
  std::fill(key, report.begin() + protocol::kHandshakeCrcBytes, 0);
  key[0] = static_cast<std::uint8_t>(tag >> 8);
  key[1] = static_cast<std::uint8_t>(tag & 0xFF);

  const ProgrammerReport request = ProgrammerReport::Unpack(report.data());
  if (!link_.RunRequestCycle(request.commandWord, request.paramWords).written()) {
    return HandshakeResult::NotWritten;
  }
  const LinkState& link = link_.state();
  if (link.replyCommand != kHandshake) {
    return HandshakeResult::EchoMismatch;
  }
  if ((~link.replyWords[protocol::kHandshakeProofWord] & 0xFFFFU) != expected) {
    AppendLine(MemoArea::Memo2, "Connect fail,crc error!");
    return HandshakeResult::ProofMismatch;
  }
  if (challenge != 3) {
    return HandshakeResult::Passed;
  }
  AppendLine(MemoArea::Memo2,
             "Connect pass: " + Hex8(link.replyWords[protocol::kHandshakeFirmwareWord]) + " - " +
                 Hex4(link.replyWords[protocol::kHandshakeIdentityWord] & 0xFFFF) + " - " +
                 Hex4(link.replyWords[protocol::kHandshakeHardwareWord] & 0xFFFF));
  switch (link.replyWords[protocol::kHandshakeDefaultPortWord]) {
    case protocol::kDefaultPortMultiWire:
      AppendLine(MemoArea::Memo2, "Default port: STB");
      break;
    case protocol::kDefaultPortSwd:
      AppendLine(MemoArea::Memo2, "Default port: SWD");
      break;
    default:
      AppendLine(MemoArea::Memo2, "Default port: SWD+STB");
      break;
  }
  state_.programmerId =
      static_cast<std::int32_t>(link.replyWords[protocol::kHandshakeProgrammerIdWord]);
  SetEditText(EditId::EditPMGID, Decimal(state_.programmerId));
  if (state_.programmerId == 0 || state_.vadIdEditable == 1) {
    SetEnabled(ButtonId::BtnSetVadID, true);
  }
  return HandshakeResult::Passed;
}

SetupResult ConsoleModel::SetupProgrammer(int port, int model) {
  ParamWords words{};
  words[0] = static_cast<std::uint32_t>(port);
  words[1] = static_cast<std::uint32_t>(model);  // -1 (nothing selected) goes as it is
  words[2] = Checked(CheckBoxId::ChkBoxPower) ? 1 : 0;
  if (!link_.RunRequestCycle(kSetup, words).written()) {
    return SetupResult::NotWritten;
  }
  const LinkState& link = link_.state();
  if (link.replyCommand != kSetup) {
    // The words shown are whatever the reply fields hold now, perhaps an earlier reply's.
    AppendLine(MemoArea::Memo2,
               "Setting fail: " + Hex8(link.replyWords[0]) + " - " + Hex8(link.replyWords[1]));
    return SetupResult::EchoMismatch;
  }
  if ((link.replyWords[0] & protocol::kRefusedBit) != 0) {
    AppendLine(MemoArea::Memo2, "Set program port error!");
    return SetupResult::PortRefused;
  }
  if ((link.replyWords[1] & protocol::kRefusedBit) != 0) {
    AppendLine(MemoArea::Memo2, "Set mcu type error!");
    return SetupResult::ModelRefused;
  }
  return SetupResult::Done;
}

IdWriteResult ConsoleModel::BtnSetVadIDClick() {
  const IdWriteResult result = WriteProgrammerId();
  Publish(MakeOutcome(form::Operation::IdWrite, result, result == IdWriteResult::Written));
  return result;
}

IdWriteResult ConsoleModel::WriteProgrammerId() {
  if (OperationRunning()) {
    return IdWriteResult::Busy;
  }
  const std::string& text = controls_[EditId::EditPMGID].text;
  const auto id = ParseDecimal(text);
  if (!id) {
    // The conversion error of the edit's text: nothing is sent.
    services_.messageBoxes.ShowMessage("'" + text + "' is not a valid integer value");
    return IdWriteResult::NotANumber;
  }
  LinkOperation operation(operations_);
  state_.programmerId = *id;
  ParamWords words{};
  words[0] = static_cast<std::uint32_t>(*id);
  std::copy(options_.keys.idGuard.begin(), options_.keys.idGuard.end(), words.begin() + 1);
  if (!link_.RunRequestCycle(kSetProgrammerId, words).written()) {
    return IdWriteResult::NotWritten;
  }
  const LinkState& link = link_.state();
  if (link.replyCommand != kSetProgrammerId) {
    services_.messageBoxes.ShowMessage("返回出错!");
    return IdWriteResult::EchoMismatch;
  }
  if (link.replyWords[0] == static_cast<std::uint32_t>(*id)) {
    services_.messageBoxes.ShowMessage("设置成功!");
    return IdWriteResult::Written;
  }
  services_.messageBoxes.ShowMessage("设置失败:" + Decimal(link.replyWords[0]));
  return IdWriteResult::Refused;
}

void ConsoleModel::AllowProgrammerIdChange() {
  state_.vadIdEditable = 1;
  if (link_.state().deviceOpen.load() == 1) {
    SetEnabled(ButtonId::BtnSetVadID, true);
  }
}

void ConsoleModel::Button3Click() {
  services_.messageBoxes.ShowMessage("userSet.PVDVOLTAGE = " + Decimal(state_.cfgPvdLevel));
}

}  // namespace pgm::console
