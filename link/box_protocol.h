#pragma once

// The box's request/reply protocol: the one place where its USB identity, opcodes, command
// words, fixed reply values, block offsets and sizes are written. The console, the updater, the
// simulated box, pgm and the tests all name them from here.

#include <cstddef>
#include <cstdint>

namespace pgm::protocol {

// ---- USB identity --------------------------------------------------------------------------

constexpr std::uint16_t kVendorId = 0x0416;
constexpr std::uint16_t kNormalProductId = 0xA319;  // the box in normal operation (console)
constexpr std::uint16_t kUpdateProductId = 0xA318;  // the box running its boot loader (updater)

// ---- Frame ---------------------------------------------------------------------------------

// Words in one report after the command word: the multi-wire packet and the chunk of a page.
constexpr std::size_t kPacketWords = 15;
// Reply words the updater keeps of every reply.
constexpr std::size_t kUpdaterReplyWords = 4;

// Command word: opcode in bits 24..31, operand in bits 0..23.
constexpr std::uint32_t kOperandMask = 0x00FFFFFF;
constexpr std::uint32_t CommandWord(std::uint8_t opcode, std::uint32_t operand = 0) {
  return (static_cast<std::uint32_t>(opcode) << 24) | (operand & kOperandMask);
}
constexpr std::uint8_t OpcodeOf(std::uint32_t commandWord) {
  return static_cast<std::uint8_t>(commandWord >> 24);
}
constexpr std::uint32_t OperandOf(std::uint32_t commandWord) {
  return commandWord & kOperandMask;
}

// ---- Normal mode: connection -----------------------------------------------------------------

namespace op {
constexpr std::uint8_t kHandshake = 0x8A;
constexpr std::uint8_t kSetup = 0x8B;
constexpr std::uint8_t kSetProgrammerId = 0x8C;
}  // namespace op

// Handshake report: the challenge word in bytes 5..8; the 8-byte key sits in bytes 9..16 while
// the CRC over bytes 0..16 is taken; the tag then travels high byte first in bytes 9 and 10.
constexpr std::size_t kHandshakeChallengeAt = 5;
constexpr std::size_t kHandshakeKeyAt = 9;
constexpr std::size_t kHandshakeCrcBytes = 17;

// Handshake reply words.
constexpr std::size_t kHandshakeIdentityWord = 0;  // low half shown
constexpr std::size_t kHandshakeFirmwareWord = 1;
constexpr std::size_t kHandshakeDefaultPortWord = 2;  // 1 multi-wire, 2 SWD, other both
constexpr std::size_t kHandshakeProgrammerIdWord = 3;
constexpr std::size_t kHandshakeHardwareWord = 4;  // low half shown
constexpr std::size_t kHandshakeProofWord = 5;     // low half: complement of the device-key CRC
constexpr std::uint32_t kDefaultPortMultiWire = 1;
constexpr std::uint32_t kDefaultPortSwd = 2;

// Set-up and ID replies: this bit of reply word 0 (port) or 1 (model) marks a refusal.
constexpr std::uint32_t kRefusedBit = 0x80000000;
// The set-up's port word.
constexpr std::uint32_t kPortMultiWire = 0;
constexpr std::uint32_t kPortSwd = 1;
constexpr std::uint32_t kPortStandAlone = 2;
// Words of the programmer-ID write after the ID itself: the guard pattern.
constexpr std::size_t kIdGuardWords = 14;

// ---- Normal mode: multi-wire run -------------------------------------------------------------

namespace op {
constexpr std::uint8_t kFirstPacket = 0x81;  // operand 0; reply word 1: fuse flash write-locked
constexpr std::uint8_t kNextPacket = 0x82;   // operand: the packet's word offset
constexpr std::uint8_t kLastPacket = 0x83;   // operand: the packet's word offset
constexpr std::uint8_t kEndOfProgramming = 0x84;
constexpr std::uint8_t kEraseFuse = 0xE1;
constexpr std::uint8_t kWriteInfoBlock = 0xE2;
constexpr std::uint8_t kEraseUserInfo = 0xE3;
}  // namespace op

// The information-block writes name the block and the model family in the whole command word.
constexpr std::uint32_t kWriteFuseSmall = 0xE20F01F1;      // first model
constexpr std::uint32_t kWriteUserInfoSmall = 0xE20F00F1;  // first model
constexpr std::uint32_t kWriteFuseLarge = 0xE20F0571;      // the other models
constexpr std::uint32_t kWriteUserInfoLarge = 0xE20F0471;  // the other models

// An information block is 15 words: the programmer ID, the serial number, then the last 13 words
// of configuration page 2 (fuse) or page 0 (user info), counted from the configuration area.
constexpr std::size_t kInfoBlockIdWord = 0;
constexpr std::size_t kInfoBlockSerialWord = 1;
constexpr std::size_t kInfoBlockConfigWords = 2;  // first word taken from the configuration area
constexpr std::size_t kFuseBlockStart = 2 * 128 + 113;
constexpr std::size_t kUserInfoBlockStart = 113;

// ---- Normal mode: SWD run ----------------------------------------------------------------------

namespace op {
constexpr std::uint8_t kSwdConnect = 0xB0;
constexpr std::uint8_t kSwdMiniRun = 0xB1;
constexpr std::uint8_t kSwdFirstChunk = 0xB2;   // operand: page number
constexpr std::uint8_t kSwdMiddleChunk = 0xB3;  // operand: page CRC
constexpr std::uint8_t kSwdLastChunk = 0xB4;    // operand: last chunk's words << 16 | page words
constexpr std::uint8_t kSwdCheckImage = 0xB5;
constexpr std::uint8_t kSwdEraseFlash = 0xBC;
}  // namespace op

constexpr std::size_t kSwdPageWords = 128;
constexpr std::uint32_t kSwdSelectWord = 0x000000FF;        // word 0 of connect and mini run
constexpr std::uint32_t kSwdIdCode = 0x0BB11477;            // connect reply word 1
constexpr std::uint32_t kSwdMemoryTestPassed = 0x12345678;  // connect reply word 2
constexpr std::uint32_t kSwdRunCode = 0x32011023;           // mini-run reply word 0
// Reply words 0 and 1 of a good erase, and words 0..2 of an accepted SWD page.
constexpr std::uint32_t kSwdDoneWord = 0x82000000;
constexpr std::size_t kSwdCheckSumWord = 2;  // check reply: the box's sum of the image
// Filler of the single-shot SWD requests: word k carries (k + 1) * 0x11111111.
constexpr std::uint32_t SwdFiller(std::size_t word) {
  return static_cast<std::uint32_t>(word + 1) * 0x11111111U;
}

// ---- Normal mode: stand-alone download ----------------------------------------------------------

namespace op {
constexpr std::uint8_t kDownloadFirstChunk = 0xA1;   // operand: page number
constexpr std::uint8_t kDownloadMiddleChunk = 0xA2;  // operand: page number + chunk index
constexpr std::uint8_t kDownloadLastChunk = 0xA3;    // operand: last chunk's bytes << 16 | 0x0100
constexpr std::uint8_t kDownloadDescription = 0xA5;
}  // namespace op

constexpr std::size_t kDownloadPageWords = 64;
constexpr std::uint32_t kDownloadLastChunkTag = 0x0100;
constexpr std::uint32_t kDescriptionWord3 = 15;
// Description option bits (word 7).
constexpr std::uint32_t kDescriptionSerial = 0x1;
constexpr std::uint32_t kDescriptionAutoSerial = 0x2;

// ---- Update mode (boot loader)
// -------------------------------------------------------------------

namespace op {
constexpr std::uint8_t kUpdateConnect = 0xCC;
constexpr std::uint8_t kEraseApplication = 0xE1;
constexpr std::uint8_t kWriteBlock = 0xC1;  // operand: byte address
constexpr std::uint8_t kCheckImageCrc = 0xCA;
constexpr std::uint8_t kWriteConfigWords = 0xC5;
constexpr std::uint8_t kResetDevice = 0xAA;
}  // namespace op

// The boot loader answers with a status word: the request's opcode, operand 0.
constexpr std::uint32_t StatusWord(std::uint8_t opcode) {
  return CommandWord(opcode);
}

constexpr std::size_t kUpdateBlockWords = 15;
constexpr std::size_t kUpdateBlockBytes = 4 * kUpdateBlockWords;
// Connect reply words and the size code that selects the smaller boot size.
constexpr std::size_t kUpdateDeviceIdWord = 0;
constexpr std::size_t kUpdateFirmwareWord = 1;
constexpr std::size_t kUpdateSizeCodeWord = 2;
constexpr std::uint32_t kSmallBootSizeCode = 35;
constexpr std::uint32_t kSmallBootSize = 0x7E00;
constexpr std::uint32_t kLargeBootSize = 0xFE00;
// The erase covers the boot size plus this much.
constexpr std::uint32_t kEraseBeyondBoot = 0x200;
constexpr std::uint32_t kConfigWordA = 0xF8FFFF78;
constexpr std::uint32_t kConfigWordB = 0x0000C000;
constexpr std::uint32_t kResetWord = 2;

}  // namespace pgm::protocol
