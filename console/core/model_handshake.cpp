// The three requests that configure the link and the box itself: the handshake, the set-up of a
// run, and the programmer ID.
#include <algorithm>

#include "common/crc16.h"
#include "common/hex_format.h"
#include "console/core/console_model.h"
#include "console/core/decimal_text.h"

namespace pgm::console {
namespace {

constexpr std::uint32_t kHandshake = 0x8A000000;
constexpr std::uint32_t kSetup = 0x8B000000;
constexpr std::uint32_t kSetProgrammerId = 0x8C000000;
// Tested on the reply words of the set-up, not on the command word, where this bit is set in all
// three requests.
constexpr std::uint32_t kRefusedBit = 0x80000000;

// CRC over the report's first 17 bytes (report ID, command word, challenge, key).
std::uint16_t KeyedCrc(ReportBytes& report, const std::array<std::uint8_t, 8>& key) {
  // The key overwrites bytes 9 to 16, the last 8 of the 17 covered (1 + 4 + 4 + 8), and stays in
  // the caller's report until cleared.
  std::copy(key.begin(), key.end(), report.begin() + 9);
  return Crc16Bytes(report.data(), 17);
}

}  // namespace

// Proves both sides by keyed CRCs over the same challenge. Returns 0 on success, -1 when the
// request cycle fails, 1 when the reply carries another command, and 2 when the device's CRC does
// not match.
int ConsoleModel::ConnectHandshake(int challenge) {
  ReportBytes report{};
  WriteLe32(&report[1], kHandshake);
  // The clamp keeps the table index within 0 to 2: a challenge of 0 uses the first offset, 7 the
  // third.
  const std::uint16_t offset =
      options_.keys.challengeOffsets[static_cast<std::size_t>(std::clamp(challenge, 1, 3) - 1)];
  WriteLe32(&report[5], GenerateSerialNumber() + offset);
  // Both CRCs must be taken before the tag is stored, because the tag goes into the bytes that
  // hold the key during the calculation.
  const std::uint16_t tag = KeyedCrc(report, options_.keys.hostKey);
  const std::uint16_t expected = KeyedCrc(report, options_.keys.deviceKey);
  // Wipes the key so that it does not go out with the report; just the tag does, high byte first:
  // 0x1234 is stored as 0x12, 0x34.
  std::fill(report.begin() + 9, report.begin() + 17, 0);
  report[9] = static_cast<std::uint8_t>(tag >> 8);
  report[10] = static_cast<std::uint8_t>(tag & 0xFF);

  const ProgrammerReport request = ProgrammerReport::Unpack(report.data());
  if (link_.RunRequestCycle(request.commandWord, request.paramWords) != 0) {
    return -1;
  }
  const LinkState& link = link_.state();
  if (link.replyCommand != kHandshake) {
    return 1;
  }
  // The reply carries the complement of the CRC in the low half of word 5: for an expected 0x1234
  // it must hold 0xEDCB. The high half is ignored.
  if ((~link.replyWords[5] & 0xFFFFU) != expected) {
    AppendLine(MemoArea::Memo2, "Connect fail,crc error!");
    return 2;
  }
  // Other challenges end here without a message; the third also shows the box's data and takes
  // over its programmer ID.
  if (challenge != 3) {
    return 0;
  }
  AppendLine(MemoArea::Memo2, "Connect pass: " + Hex8(link.replyWords[1]) + " - " +
                                  Hex4(link.replyWords[0] & 0xFFFF) + " - " +
                                  Hex4(link.replyWords[4] & 0xFFFF));
  switch (link.replyWords[2]) {
    case 1:
      AppendLine(MemoArea::Memo2, "Default port: STB");
      break;
    case 2:
      AppendLine(MemoArea::Memo2, "Default port: SWD");
      break;
    default:
      AppendLine(MemoArea::Memo2, "Default port: SWD+STB");
      break;
  }
  state_.programmerId = static_cast<std::int32_t>(link.replyWords[3]);
  SetEditText(EditId::EditPMGID, Decimal(state_.programmerId));
  if (state_.programmerId == 0 || state_.vadIdEditable == 1) {
    SetEnabled(ButtonId::BtnSetVadID, true);
  }
  return 0;
}

// Returns 0 when port and model are accepted, -1 when the request cycle fails, 1 for a reply to
// another command, 2 for a refused port and 3 for a refused model.
int ConsoleModel::SetupProgrammer(int port, int model) {
  ParamWords words{};
  words[0] = static_cast<std::uint32_t>(port);
  words[1] = static_cast<std::uint32_t>(model);  // -1 (nothing selected) goes as it is
  words[2] = Checked(CheckBoxId::ChkBoxPower) ? 1 : 0;
  if (link_.RunRequestCycle(kSetup, words) != 0) {
    return -1;
  }
  const LinkState& link = link_.state();
  if (link.replyCommand != kSetup) {
    // The words shown are whatever the reply fields hold now, perhaps an earlier reply's.
    AppendLine(MemoArea::Memo2,
               "Setting fail: " + Hex8(link.replyWords[0]) + " - " + Hex8(link.replyWords[1]));
    return 1;
  }
  // The port is checked first, so when both are refused only the port error is shown.
  if ((link.replyWords[0] & kRefusedBit) != 0) {
    AppendLine(MemoArea::Memo2, "Set program port error!");
    return 2;
  }
  if ((link.replyWords[1] & kRefusedBit) != 0) {
    AppendLine(MemoArea::Memo2, "Set mcu type error!");
    return 3;
  }
  return 0;
}

void ConsoleModel::BtnSetVadIDClick() {
  if (OperationRunning()) {
    return;
  }
  const std::string& text = controls_[EditId::EditPMGID].text;
  const auto id = ParseDecimal(text);
  if (!id) {
    // The conversion error of the edit's text: nothing is sent.
    services_.messageBoxes.ShowMessage("'" + text + "' is not a valid integer value");
    return;
  }
  // Starts after the text has been parsed and lasts to the end of the method, so ticks and device
  // changes stay held back while a result box is open.
  LinkOperation operation(*this);
  // Set before the request, so the state holds the entered ID whatever the reply says.
  state_.programmerId = *id;
  ParamWords words{};
  words[0] = static_cast<std::uint32_t>(*id);
  // The guard follows the ID from word 1 on, so it must fit in the words left after the first.
  std::copy(options_.keys.idGuard.begin(), options_.keys.idGuard.end(), words.begin() + 1);
  if (link_.RunRequestCycle(kSetProgrammerId, words) != 0) {
    return;
  }
  const LinkState& link = link_.state();
  if (link.replyCommand != kSetProgrammerId) {
    services_.messageBoxes.ShowMessage("返回出错!");
  } else if (link.replyWords[0] == static_cast<std::uint32_t>(*id)) {
    // Success means that the box returned the same ID. Comparing as unsigned lets a negative one
    // match too: -1 is 0xFFFFFFFF on both sides.
    services_.messageBoxes.ShowMessage("设置成功!");
  } else {
    services_.messageBoxes.ShowMessage("设置失败:" + Decimal(link.replyWords[0]));
  }
}

void ConsoleModel::Button3Click() {
  services_.messageBoxes.ShowMessage("userSet.PVDVOLTAGE = " + Decimal(state_.cfgPvdLevel));
}

}  // namespace pgm::console
