// The simulated box's firmware: what it accepts, what it refuses, and what the target then holds.
#include "sim/box_firmware.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/crc16.h"
#include "link/box_protocol.h"

namespace pgm::sim {
namespace {

using protocol::CommandWord;
namespace op = protocol::op;

// The block under the checksum is the command word at byte 1, then the challenge and the key at
// their protocol offsets; byte 0 and whatever no write covers stay zero. The tests call it with
// the host key to make a request's tag and with the device key to work out the proof expected
// back, so the key alone separates the two directions.
std::uint16_t Crc17(std::uint32_t challenge, const std::array<std::uint8_t, 8>& key) {
  std::uint8_t bytes[protocol::kHandshakeCrcBytes] = {};
  WriteLe32(&bytes[1], CommandWord(op::kHandshake));
  WriteLe32(&bytes[protocol::kHandshakeChallengeAt], challenge);
  std::copy(key.begin(), key.end(), &bytes[protocol::kHandshakeKeyAt]);
  return Crc16Bytes(bytes, protocol::kHandshakeCrcBytes);
}

// The tag travels byte-swapped in the low half of word 1: a tag of 0x1234 is sent as 0x3412. The
// proof in the reply is compared without such a swap.
ProgrammerReport HandshakeRequest(std::uint32_t challenge, const LinkKeys& keys) {
  const std::uint16_t tag = Crc17(challenge, keys.hostKey);
  ProgrammerReport request{CommandWord(op::kHandshake), {}};
  request.paramWords[0] = challenge;
  request.paramWords[1] = static_cast<std::uint32_t>((tag >> 8) | ((tag & 0xFF) << 8));
  return request;
}

// Words left out are zero, so a request without data still carries a full parameter block.
ProgrammerReport Request(std::uint32_t command, ParamWords words = {}) {
  return ProgrammerReport{command, words};
}

TEST(BoxFirmware, HandshakeProvesTheBoxOnlyToAConsoleWithItsHostKey) {
  BoxFirmware box({.programmerId = 7, .defaultPort = 1});
  const LinkKeys keys = DefaultLinkKeys();
  const auto reply = box.Respond(HandshakeRequest(0x60DEE143, keys));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->commandWord, CommandWord(op::kHandshake));
  // The proof arrives complemented. The cast drops the upper half that the 32-bit complement sets:
  // a proof word of 0x0000EDCB becomes 0xFFFF1234 and then 0x1234.
  EXPECT_EQ(static_cast<std::uint16_t>(~reply->paramWords[protocol::kHandshakeProofWord]),
            Crc17(0x60DEE143, keys.deviceKey));
  EXPECT_EQ(reply->paramWords[protocol::kHandshakeDefaultPortWord], 1U);
  EXPECT_EQ(reply->paramWords[protocol::kHandshakeProgrammerIdWord], 7U);
  EXPECT_EQ(box.passedHandshakes(), 1);

  LinkKeys stranger = keys;
  // One flipped bit in the host key spoils the request's tag, while the device key stays right, so
  // the expected proof below is still the genuine one.
  stranger.hostKey[0] ^= 0x01;
  const auto refused = box.Respond(HandshakeRequest(0x60DEE143, stranger));
  // A failed handshake is answered too. The console can tell it only by the proof, and the box by
  // its count, which stays at 1.
  ASSERT_TRUE(refused);
  EXPECT_NE(static_cast<std::uint16_t>(~refused->paramWords[protocol::kHandshakeProofWord]),
            Crc17(0x60DEE143, keys.deviceKey));
  EXPECT_EQ(box.passedHandshakes(), 1);
}

// Port and model are judged independently: the reply flags the port in word 0 and the model in
// word 1, and the last case has both refused at once. Models 0 to 2 are accepted and 3 is the
// first refused; 0xFFFFFFFF covers the far end of the range. The stand-alone port is accepted even
// by a box with only the multi-wire port.
TEST(BoxFirmware, SetupRefusesPortsAndModelsItCannotServe) {
  struct Case {
    std::uint32_t defaultPort;
    std::uint32_t port;
    std::uint32_t model;
    bool portRefused;
    bool modelRefused;
  };
  constexpr std::uint32_t kBoth = 3;  // a box with both ports
  constexpr std::uint32_t kOnlyMultiWire = protocol::kDefaultPortMultiWire;
  constexpr std::uint32_t kOnlySwd = protocol::kDefaultPortSwd;
  constexpr std::uint32_t kMultiWire = protocol::kPortMultiWire;
  constexpr std::uint32_t kSwd = protocol::kPortSwd;
  constexpr std::uint32_t kStandAlone = protocol::kPortStandAlone;
  const Case cases[] = {
      {kBoth, kMultiWire, 0, false, false},           {kBoth, kSwd, 2, false, false},
      {kOnlyMultiWire, kSwd, 0, true, false},         {kOnlySwd, kMultiWire, 0, true, false},
      {kOnlyMultiWire, kStandAlone, 1, false, false}, {kBoth, kMultiWire, 3, false, true},
      {kBoth, kMultiWire, 0xFFFFFFFF, false, true},   {kOnlySwd, kMultiWire, 7, true, true},
  };
  for (const Case& c : cases) {
    // A new box for each case keeps an earlier setup from influencing the next reply.
    BoxFirmware box({.defaultPort = c.defaultPort});
    const auto reply = box.Respond(Request(CommandWord(op::kSetup), {c.port, c.model, 1}));
    ASSERT_TRUE(reply);
    EXPECT_EQ((reply->paramWords[0] & protocol::kRefusedBit) != 0, c.portRefused) << c.port;
    EXPECT_EQ((reply->paramWords[1] & protocol::kRefusedBit) != 0, c.modelRefused) << c.model;
  }
}

TEST(BoxFirmware, ProgrammerIdChangesOnlyWithTheGuardPattern) {
  BoxFirmware box({.programmerId = 3});
  ParamWords words{};
  words[0] = 42;
  const LinkKeys keys = DefaultLinkKeys();
  std::copy(keys.idGuard.begin(), keys.idGuard.end(), words.begin() + 1);
  // Word 14 is the last of the block, so a flip of its lowest bit shows that the guard is compared
  // to its end. The same XOR further down restores it.
  words[14] ^= 1;
  // The reply carries the ID in force after the request: still 3 when the guard fails, 42 once it
  // matches.
  EXPECT_EQ(box.Respond(Request(CommandWord(op::kSetProgrammerId), words))->paramWords[0], 3U);
  words[14] ^= 1;
  EXPECT_EQ(box.Respond(Request(CommandWord(op::kSetProgrammerId), words))->paramWords[0], 42U);
  EXPECT_EQ(box.programmerId(), 42U);
}

TEST(BoxFirmware, ProgramsTheTargetAndChecksTheBlockWordsOfTheModel) {
  for (int model : {0, 1}) {
    SCOPED_TRACE(model);
    BoxFirmware box({});
    ASSERT_EQ(box.Respond(Request(CommandWord(op::kSetup),
                                  {protocol::kPortMultiWire, static_cast<std::uint32_t>(model)}))
                  ->paramWords[0],
              0U);
    // Each packet has its own fill value, so the flash checks below can tell where each landed:
    // the first in words 0 to 14, the last in words 15 to 29, with word 30 left erased.
    ParamWords data{};
    data.fill(0x11111111);
    EXPECT_EQ(box.Respond(Request(CommandWord(op::kFirstPacket), data))->paramWords[0], kStatusOk);
    data.fill(0x22222222);
    EXPECT_EQ(box.Respond(Request(CommandWord(op::kLastPacket, protocol::kPacketWords), data))
                  ->paramWords[0],
              kStatusOk);
    // These constants are complete command words, unlike the op values, so they go into the
    // request without CommandWord. Model 0 takes the small write and model 1 the large one; the
    // opposite one must be refused with kStatusWrongBlock.
    const std::uint32_t fuse = model == 0 ? protocol::kWriteFuseSmall : protocol::kWriteFuseLarge;
    const std::uint32_t other = model == 0 ? protocol::kWriteFuseLarge : protocol::kWriteFuseSmall;
    EXPECT_EQ(box.Respond(Request(CommandWord(op::kEraseFuse)))->paramWords[0], kStatusOk);
    EXPECT_EQ(box.Respond(Request(other, data))->paramWords[0], kStatusWrongBlock);
    ParamWords block{};
    // Only the first and last words are set, so a block that is shifted or cut short fails the
    // comparison with the target.
    block[0] = 9;
    block[14] = 0xC36DFF92;
    EXPECT_EQ(box.Respond(Request(fuse, block))->paramWords[0], kStatusOk);
    EXPECT_EQ(box.Respond(Request(CommandWord(op::kEndOfProgramming)))->paramWords[0], kStatusOk);

    const TargetMcu target = box.Target();
    EXPECT_EQ(target.model, model);
    // The target's flash has the model's full size whatever was programmed, with untouched words
    // reading 0xFFFFFFFF. The size is asserted first because the indexing below relies on it.
    ASSERT_EQ(target.mainFlash.size(), TargetMcu::MainFlashWords(model));
    EXPECT_EQ(target.mainFlash[0], 0x11111111U);
    EXPECT_EQ(target.mainFlash[15], 0x22222222U);
    EXPECT_EQ(target.mainFlash[30], 0xFFFFFFFFU);
    EXPECT_EQ(target.fuseBlock, block);
    EXPECT_EQ(target.endRequests, 1);

    TargetMcu parsed;
    ASSERT_TRUE(ParseTargetDump(FormatTargetDump(target), parsed));
    EXPECT_EQ(parsed.fuseBlock, target.fuseBlock);
    EXPECT_EQ(parsed.userInfoBlock, target.userInfoBlock);
    EXPECT_EQ(parsed.endRequests, 1);
    ASSERT_EQ(parsed.mainFlash.size(), 30U);  // the dump stops at the last programmed word
    // The parsed flash is shorter than the target's, so it is compared as a prefix, over its own
    // 30 words.
    EXPECT_TRUE(
        std::equal(parsed.mainFlash.begin(), parsed.mainFlash.end(), target.mainFlash.begin()));
  }
}

TEST(BoxFirmware, RefusalsOfTheTarget) {
  // A write lock on the fuse flash does not stop main flash programming: the first packet succeeds
  // and reports the lock in word 1, and only the fuse erase is refused.
  BoxFirmware locked({.fuseWriteLocked = true});
  locked.Respond(Request(CommandWord(op::kSetup), {protocol::kPortMultiWire, 0}));
  const auto first = locked.Respond(Request(CommandWord(op::kFirstPacket)));
  EXPECT_EQ(first->paramWords[0], kStatusOk);
  EXPECT_EQ(first->paramWords[1], 1U);  // fuse flash write-locked
  EXPECT_EQ(locked.Respond(Request(CommandWord(op::kEraseFuse)))->paramWords[0], kStatusLocked);

  BoxFirmware absent({.targetAttached = false});
  absent.Respond(Request(CommandWord(op::kSetup), {protocol::kPortMultiWire, 0}));
  EXPECT_EQ(absent.Respond(Request(CommandWord(op::kFirstPacket)))->paramWords[0], kStatusNoTarget);

  BoxFirmware fresh({});
  // This has to come before the setup, since the same packet is accepted after it.
  EXPECT_EQ(fresh.Respond(Request(CommandWord(op::kFirstPacket)))->paramWords[0], kStatusNotSetUp);
  fresh.Respond(Request(CommandWord(op::kSetup), {protocol::kPortMultiWire, 0}));
  fresh.Respond(Request(CommandWord(op::kFirstPacket)));
  // The operand is the word address where the packet starts. Model 0 has 0x2000 words, so 0x2000
  // is the first address outside, and a packet with no word inside is refused.
  EXPECT_EQ(fresh.Respond(Request(CommandWord(op::kNextPacket, 0x2000)))->paramWords[0],
            kStatusOutOfRange);
  // The last packet of an image that fills the flash: the words inside are written, the rest
  // have no cells.
  ParamWords last{};
  last.fill(0x12345678);
  // From 0x1FF8, eight of the fifteen words fit, up to 0x1FFF; the other seven are dropped and the
  // status is still OK.
  EXPECT_EQ(fresh.Respond(Request(CommandWord(op::kNextPacket, 0x1FF8), last))->paramWords[0],
            kStatusOk);
  // The flash must not grow to take the surplus words, and its last cell must hold the packet's
  // value.
  EXPECT_EQ(fresh.Contents().target.mainFlash.size(), 0x2000U);
  EXPECT_EQ(fresh.Contents().target.mainFlash.back(), 0x12345678U);
}

TEST(BoxFirmware, EachOpcodeBelongsToOnePartAndTheRestAreRefused) {
  OpcodeTable table;
  // Registering an opcode that is already taken throws, so getting through this loop shows that no
  // two parts claim the same one. Adding the multi-wire part a second time then provokes the
  // exception on purpose.
  for (const auto registerPart : kFirmwareParts) {
    registerPart(table);
  }
  EXPECT_THROW(RegisterMultiWireTarget(table), std::logic_error);

  BoxFirmware box({});
  // No part owns opcode 0x00. The box still answers, echoing the command word with kStatusUnknown,
  // rather than staying silent.
  const auto reply = box.Respond(Request(CommandWord(0x00)));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->commandWord, CommandWord(0x00));
  EXPECT_EQ(reply->paramWords[0], kStatusUnknown);
}

}  // namespace
}  // namespace pgm::sim
