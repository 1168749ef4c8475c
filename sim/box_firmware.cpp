#include "sim/box_firmware.h"

#include <algorithm>

#include "common/crc16.h"

namespace pgm::sim {
namespace {

constexpr std::uint32_t kRefused = 0x80000000U;

// The handshake's check value: CRC-16 over the first 17 report bytes (report ID, command word,
// challenge word) with `key` in bytes 9..16.
std::uint16_t HandshakeCrc(std::uint32_t commandWord, std::uint32_t challenge,
                           const std::array<std::uint8_t, 8>& key) {
  std::uint8_t bytes[17] = {};
  WriteLe32(&bytes[1], commandWord);
  WriteLe32(&bytes[5], challenge);
  std::copy(key.begin(), key.end(), &bytes[9]);
  return Crc16Bytes(bytes, sizeof bytes);
}

// Which information block an 0xE2 command word names, and for which model family.
enum class Block { None, Fuse, UserInfo };

Block BlockOf(std::uint32_t commandWord, int model) {
  const bool smallModel = model <= 0;
  switch (commandWord) {
    case 0xE20F01F1:
      return smallModel ? Block::Fuse : Block::None;
    case 0xE20F00F1:
      return smallModel ? Block::UserInfo : Block::None;
    case 0xE20F0571:
      return smallModel ? Block::None : Block::Fuse;
    case 0xE20F0471:
      return smallModel ? Block::None : Block::UserInfo;
    default:
      return Block::None;
  }
}

ProgrammerReport Echo(const ProgrammerReport& request, std::uint32_t status) {
  ProgrammerReport reply;
  reply.commandWord = request.commandWord;
  reply.paramWords[0] = status;
  return reply;
}

}  // namespace

BoxFirmware::BoxFirmware(Config config) : config_(std::move(config)) {
  target_.fuseBlock.fill(0xFFFFFFFFU);
  target_.userInfoBlock.fill(0xFFFFFFFFU);
}

TargetMcu BoxFirmware::Target() const {
  std::lock_guard lock(mutex_);
  return target_;
}

std::uint32_t BoxFirmware::programmerId() const {
  std::lock_guard lock(mutex_);
  return config_.programmerId;
}

int BoxFirmware::passedHandshakes() const {
  std::lock_guard lock(mutex_);
  return passedHandshakes_;
}

std::optional<ProgrammerReport> BoxFirmware::Respond(const ProgrammerReport& request) {
  std::lock_guard lock(mutex_);
  switch (OpcodeOf(request.commandWord)) {
    case 0x8A:
      return Handshake(request);
    case 0x8B:
      return Setup(request);
    case 0x8C:
      return SetProgrammerId(request);
    case 0x81:
    case 0x82:
    case 0x83:
      return MainFlash(request);
    case 0x84: {
      const bool ready = port_ == 0 && !target_.mainFlash.empty();
      if (ready) {
        ++target_.endRequests;
      }
      return Echo(request, ready ? kStatusOk : kStatusNotSetUp);
    }
    case 0xE1:
    case 0xE2:
    case 0xE3:
      return InfoBlock(request);
    default:
      return Echo(request, kStatusUnknown);
  }
}

ProgrammerReport BoxFirmware::Handshake(const ProgrammerReport& request) {
  const std::uint32_t challenge = request.paramWords[0];
  // The tag travels high byte first in report bytes 9 and 10, the low half of word 1.
  const std::uint32_t word1 = request.paramWords[1];
  const std::uint16_t tag =
      static_cast<std::uint16_t>(((word1 & 0xFFU) << 8) | ((word1 >> 8) & 0xFFU));
  ProgrammerReport reply;
  reply.commandWord = request.commandWord;
  reply.paramWords[0] = 0xA5A50000U | config_.identity;
  reply.paramWords[1] = config_.firmwareVersion;
  reply.paramWords[2] = config_.defaultPort;
  reply.paramWords[3] = config_.programmerId;
  reply.paramWords[4] = config_.hardware;
  if (tag == HandshakeCrc(request.commandWord, challenge, config_.keys.hostKey)) {
    // The proof: the complement of the device-key CRC, in the low half only.
    const std::uint16_t answer =
        HandshakeCrc(request.commandWord, challenge, config_.keys.deviceKey);
    reply.paramWords[5] = 0x5A5A0000U | static_cast<std::uint16_t>(~answer);
    ++passedHandshakes_;
  } else {
    // A console that does not know the host key gets no proof.
    reply.paramWords[5] = 0xFFFFFFFFU;
  }
  return reply;
}

ProgrammerReport BoxFirmware::Setup(const ProgrammerReport& request) {
  const std::uint32_t port = request.paramWords[0];
  const std::uint32_t model = request.paramWords[1];
  const bool portOk = (port == 0 && config_.defaultPort != 2) ||
                      (port == 1 && config_.defaultPort != 1) || port == 2;
  const bool modelOk = model <= 2;
  ProgrammerReport reply;
  reply.commandWord = request.commandWord;
  reply.paramWords[0] = port | (portOk ? 0 : kRefused);
  reply.paramWords[1] = model | (modelOk ? 0 : kRefused);
  if (portOk && modelOk) {
    port_ = static_cast<int>(port);
    powerOn_ = request.paramWords[2] == 1;
    if (target_.model != static_cast<int>(model)) {
      target_.model = static_cast<int>(model);
      target_.mainFlash.clear();
    }
  }
  return reply;
}

ProgrammerReport BoxFirmware::SetProgrammerId(const ProgrammerReport& request) {
  const bool guarded = std::equal(config_.keys.idGuard.begin(), config_.keys.idGuard.end(),
                                  request.paramWords.begin() + 1);
  if (guarded) {
    config_.programmerId = request.paramWords[0];
  }
  ProgrammerReport reply;
  reply.commandWord = request.commandWord;
  reply.paramWords[0] = config_.programmerId;
  return reply;
}

std::uint32_t BoxFirmware::TargetStatus() const {
  if (port_ != 0 || target_.model < 0) {
    return kStatusNotSetUp;  // no multi-wire set-up yet
  }
  return config_.targetAttached ? kStatusOk : kStatusNoTarget;
}

ProgrammerReport BoxFirmware::MainFlash(const ProgrammerReport& request) {
  if (const std::uint32_t status = TargetStatus(); status != kStatusOk) {
    return Echo(request, status);
  }
  const std::uint32_t offset = request.commandWord & 0x00FFFFFFU;
  const std::size_t flashWords = TargetMcu::MainFlashWords(target_.model);
  if (OpcodeOf(request.commandWord) == 0x81) {
    if (offset != 0) {
      return Echo(request, kStatusOutOfRange);
    }
    target_.mainFlash.assign(flashWords, 0xFFFFFFFFU);  // a run starts with an erase
  }
  if (target_.mainFlash.empty() || offset + kParamWordCount > flashWords) {
    return Echo(request, kStatusOutOfRange);
  }
  // Flash bits only go from 1 to 0 between erases.
  for (std::size_t k = 0; k < kParamWordCount; ++k) {
    target_.mainFlash[offset + k] &= request.paramWords[k];
  }
  ProgrammerReport reply = Echo(request, kStatusOk);
  if (OpcodeOf(request.commandWord) == 0x81) {
    reply.paramWords[1] = config_.fuseWriteLocked ? 1 : 0;
  }
  return reply;
}

ProgrammerReport BoxFirmware::InfoBlock(const ProgrammerReport& request) {
  if (const std::uint32_t status = TargetStatus(); status != kStatusOk) {
    return Echo(request, status);
  }
  switch (OpcodeOf(request.commandWord)) {
    case 0xE1:
      if (config_.fuseWriteLocked) {
        return Echo(request, kStatusLocked);
      }
      target_.fuseBlock.fill(0xFFFFFFFFU);
      return Echo(request, kStatusOk);
    case 0xE3:
      target_.userInfoBlock.fill(0xFFFFFFFFU);
      return Echo(request, kStatusOk);
    default:
      break;
  }
  const Block block = BlockOf(request.commandWord, target_.model);
  if (block == Block::None) {
    return Echo(request, kStatusWrongBlock);
  }
  if (block == Block::Fuse && config_.fuseWriteLocked) {
    return Echo(request, kStatusLocked);
  }
  ParamWords& stored = block == Block::Fuse ? target_.fuseBlock : target_.userInfoBlock;
  for (std::size_t k = 0; k < stored.size(); ++k) {
    stored[k] &= request.paramWords[k];
  }
  return Echo(request, kStatusOk);
}

}  // namespace pgm::sim
