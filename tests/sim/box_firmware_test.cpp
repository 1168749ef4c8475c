// The simulated box's firmware: what it accepts, what it refuses, and what the target then holds.
#include "sim/box_firmware.h"

#include <gtest/gtest.h>

#include "common/crc16.h"

namespace pgm::sim {
namespace {

std::uint16_t Crc17(std::uint32_t challenge, const std::array<std::uint8_t, 8>& key) {
  std::uint8_t bytes[17] = {};
  WriteLe32(&bytes[1], 0x8A000000);
  WriteLe32(&bytes[5], challenge);
  std::copy(key.begin(), key.end(), &bytes[9]);
  return Crc16Bytes(bytes, 17);
}

ProgrammerReport HandshakeRequest(std::uint32_t challenge, const LinkKeys& keys) {
  const std::uint16_t tag = Crc17(challenge, keys.hostKey);
  ProgrammerReport request{0x8A000000, {}};
  request.paramWords[0] = challenge;
  request.paramWords[1] = static_cast<std::uint32_t>((tag >> 8) | ((tag & 0xFF) << 8));
  return request;
}

ProgrammerReport Request(std::uint32_t command, ParamWords words = {}) {
  return ProgrammerReport{command, words};
}

TEST(BoxFirmware, HandshakeProvesTheBoxOnlyToAConsoleWithItsHostKey) {
  BoxFirmware box({.programmerId = 7, .defaultPort = 1});
  const LinkKeys keys = DefaultLinkKeys();
  const auto reply = box.Respond(HandshakeRequest(0x60DEE143, keys));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->commandWord, 0x8A000000U);
  EXPECT_EQ(static_cast<std::uint16_t>(~reply->paramWords[5]), Crc17(0x60DEE143, keys.deviceKey));
  EXPECT_EQ(reply->paramWords[2], 1U);
  EXPECT_EQ(reply->paramWords[3], 7U);
  EXPECT_EQ(box.passedHandshakes(), 1);

  LinkKeys stranger = keys;
  stranger.hostKey[0] ^= 0x01;
  const auto refused = box.Respond(HandshakeRequest(0x60DEE143, stranger));
  ASSERT_TRUE(refused);
  EXPECT_NE(static_cast<std::uint16_t>(~refused->paramWords[5]), Crc17(0x60DEE143, keys.deviceKey));
  EXPECT_EQ(box.passedHandshakes(), 1);
}

TEST(BoxFirmware, SetupRefusesPortsAndModelsItCannotServe) {
  struct Case {
    std::uint32_t defaultPort;
    std::uint32_t port;
    std::uint32_t model;
    bool portRefused;
    bool modelRefused;
  };
  const Case cases[] = {
      {3, 0, 0, false, false},         {3, 1, 2, false, false}, {1, 1, 0, true, false},
      {2, 0, 0, true, false},          {1, 2, 1, false, false}, {3, 0, 3, false, true},
      {3, 0, 0xFFFFFFFF, false, true}, {2, 0, 7, true, true},
  };
  for (const Case& c : cases) {
    BoxFirmware box({.defaultPort = c.defaultPort});
    const auto reply = box.Respond(Request(0x8B000000, {c.port, c.model, 1}));
    ASSERT_TRUE(reply);
    EXPECT_EQ((reply->paramWords[0] & 0x80000000U) != 0, c.portRefused) << c.port;
    EXPECT_EQ((reply->paramWords[1] & 0x80000000U) != 0, c.modelRefused) << c.model;
  }
}

TEST(BoxFirmware, ProgrammerIdChangesOnlyWithTheGuardPattern) {
  BoxFirmware box({.programmerId = 3});
  ParamWords words{};
  words[0] = 42;
  const LinkKeys keys = DefaultLinkKeys();
  std::copy(keys.idGuard.begin(), keys.idGuard.end(), words.begin() + 1);
  words[14] ^= 1;
  EXPECT_EQ(box.Respond(Request(0x8C000000, words))->paramWords[0], 3U);
  words[14] ^= 1;
  EXPECT_EQ(box.Respond(Request(0x8C000000, words))->paramWords[0], 42U);
  EXPECT_EQ(box.programmerId(), 42U);
}

TEST(BoxFirmware, ProgramsTheTargetAndChecksTheBlockWordsOfTheModel) {
  for (int model : {0, 1}) {
    SCOPED_TRACE(model);
    BoxFirmware box({});
    ASSERT_EQ(
        box.Respond(Request(0x8B000000, {0, static_cast<std::uint32_t>(model)}))->paramWords[0],
        0U);
    ParamWords data{};
    data.fill(0x11111111);
    EXPECT_EQ(box.Respond(Request(0x81000000, data))->paramWords[0], kStatusOk);
    data.fill(0x22222222);
    EXPECT_EQ(box.Respond(Request(0x8300000F, data))->paramWords[0], kStatusOk);
    const std::uint32_t fuse = model == 0 ? 0xE20F01F1 : 0xE20F0571;
    const std::uint32_t other = model == 0 ? 0xE20F0571 : 0xE20F01F1;
    EXPECT_EQ(box.Respond(Request(0xE1000000))->paramWords[0], kStatusOk);
    EXPECT_EQ(box.Respond(Request(other, data))->paramWords[0], kStatusWrongBlock);
    ParamWords block{};
    block[0] = 9;
    block[14] = 0xC36DFF92;
    EXPECT_EQ(box.Respond(Request(fuse, block))->paramWords[0], kStatusOk);
    EXPECT_EQ(box.Respond(Request(0x84000000))->paramWords[0], kStatusOk);

    const TargetMcu target = box.Target();
    EXPECT_EQ(target.model, model);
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
    EXPECT_TRUE(
        std::equal(parsed.mainFlash.begin(), parsed.mainFlash.end(), target.mainFlash.begin()));
  }
}

TEST(BoxFirmware, RefusalsOfTheTarget) {
  BoxFirmware locked({.fuseWriteLocked = true});
  locked.Respond(Request(0x8B000000, {0, 0}));
  const auto first = locked.Respond(Request(0x81000000));
  EXPECT_EQ(first->paramWords[0], kStatusOk);
  EXPECT_EQ(first->paramWords[1], 1U);  // fuse flash write-locked
  EXPECT_EQ(locked.Respond(Request(0xE1000000))->paramWords[0], kStatusLocked);

  BoxFirmware absent({.targetAttached = false});
  absent.Respond(Request(0x8B000000, {0, 0}));
  EXPECT_EQ(absent.Respond(Request(0x81000000))->paramWords[0], kStatusNoTarget);

  BoxFirmware fresh({});
  EXPECT_EQ(fresh.Respond(Request(0x81000000))->paramWords[0], kStatusNotSetUp);
  fresh.Respond(Request(0x8B000000, {0, 0}));
  fresh.Respond(Request(0x81000000));
  EXPECT_EQ(fresh.Respond(Request(0x82001FF8))->paramWords[0], kStatusOutOfRange);
}

}  // namespace
}  // namespace pgm::sim
