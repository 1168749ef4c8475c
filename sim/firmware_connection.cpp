// The connection part of the firmware: the handshake checked with the box's keys, the set-up of
// port and model, and the programmer ID.
#include <algorithm>
#include <tuple>

#include "common/crc16.h"
#include "link/box_protocol.h"
#include "sim/firmware_part.h"

namespace pgm::sim {
namespace {

// Request words: the handshake's challenge (report bytes 5..8) and tag (bytes 9 and 10).
constexpr std::size_t kChallengeWord = 0;
constexpr std::size_t kTagWord = 1;
// The high halves this box puts in front of its identity and of its proof.
constexpr std::uint32_t kIdentityPrefix = 0xA5A50000;
constexpr std::uint32_t kProofPrefix = 0x5A5A0000;
// The proof word given to a console that does not know the host key.
constexpr std::uint32_t kNoProof = 0xFFFFFFFF;

// Set-up request words, and the highest model the box can serve.
constexpr std::size_t kSetupPortWord = 0;
constexpr std::size_t kSetupModelWord = 1;
constexpr std::size_t kSetupPowerWord = 2;
constexpr std::uint32_t kPowerOn = 1;
constexpr std::uint32_t kHighestModel = 2;

// The programmer-ID write: the ID, then the guard pattern.
constexpr std::size_t kIdWord = 0;
constexpr std::size_t kIdGuardFirstWord = 1;
static_assert(std::tuple_size_v<decltype(LinkKeys::idGuard)> == protocol::kIdGuardWords);

// The handshake's check value: CRC-16 over the first report bytes (report ID, command word,
// challenge word) with `key` in place of the tag.
std::uint16_t HandshakeCrc(std::uint32_t commandWord, std::uint32_t challenge,
                           const std::array<std::uint8_t, 8>& key) {
  std::array<std::uint8_t, protocol::kHandshakeCrcBytes> bytes{};
  WriteLe32(&bytes[1], commandWord);
  WriteLe32(&bytes[protocol::kHandshakeChallengeAt], challenge);
  std::copy(key.begin(), key.end(), bytes.begin() + protocol::kHandshakeKeyAt);
  return Crc16Bytes(bytes.data(), bytes.size());
}

std::optional<ProgrammerReport> Handshake(FirmwareState& state, const ProgrammerReport& request) {
  const FirmwareConfig& config = state.config;
  const std::uint32_t challenge = request.paramWords[kChallengeWord];
  // The tag travels high byte first, in the low half of its word.
  const std::uint32_t tagWord = request.paramWords[kTagWord];
  const std::uint16_t tag =
      static_cast<std::uint16_t>(((tagWord & 0xFFU) << 8) | ((tagWord >> 8) & 0xFFU));
  ProgrammerReport reply;
  reply.commandWord = request.commandWord;
  reply.paramWords[protocol::kHandshakeIdentityWord] = kIdentityPrefix | config.identity;
  reply.paramWords[protocol::kHandshakeFirmwareWord] = config.firmwareVersion;
  reply.paramWords[protocol::kHandshakeDefaultPortWord] = config.defaultPort;
  reply.paramWords[protocol::kHandshakeProgrammerIdWord] = config.programmerId;
  reply.paramWords[protocol::kHandshakeHardwareWord] = config.hardware;
  if (tag == HandshakeCrc(request.commandWord, challenge, config.keys.hostKey)) {
    const std::uint16_t answer =
        HandshakeCrc(request.commandWord, challenge, config.keys.deviceKey);
    reply.paramWords[protocol::kHandshakeProofWord] =
        kProofPrefix | static_cast<std::uint16_t>(~answer);
    ++state.passedHandshakes;
  } else {
    reply.paramWords[protocol::kHandshakeProofWord] = kNoProof;
  }
  return reply;
}

std::optional<ProgrammerReport> Setup(FirmwareState& state, const ProgrammerReport& request) {
  const std::uint32_t port = request.paramWords[kSetupPortWord];
  const std::uint32_t model = request.paramWords[kSetupModelWord];
  const std::uint32_t defaultPort = state.config.defaultPort;
  const bool portOk =
      (port == protocol::kPortMultiWire && defaultPort != protocol::kDefaultPortSwd) ||
      (port == protocol::kPortSwd && defaultPort != protocol::kDefaultPortMultiWire) ||
      port == protocol::kPortStandAlone;
  const bool modelOk = model <= kHighestModel;
  // The reply repeats port and model, each marked when refused.
  ProgrammerReport reply;
  reply.commandWord = request.commandWord;
  reply.paramWords[kSetupPortWord] = port | (portOk ? 0 : protocol::kRefusedBit);
  reply.paramWords[kSetupModelWord] = model | (modelOk ? 0 : protocol::kRefusedBit);
  if (portOk && modelOk) {
    state.port = static_cast<int>(port);
    state.powerOn = request.paramWords[kSetupPowerWord] == kPowerOn;
    if (state.target.model != static_cast<int>(model)) {
      // Another model is another chip: what the last one held is gone.
      state.target.model = static_cast<int>(model);
      state.target.mainFlash.clear();
    }
    // A set-up powers the ports anew, so the SWD target must be connected again and a page that
    // was arriving is lost.
    state.swdSession = {};
    state.storePage.Break();
    if (port == protocol::kPortSwd && state.swd.model != static_cast<int>(model)) {
      state.swd.model = static_cast<int>(model);
      state.swd.flash.assign(TargetMcu::MainFlashWords(state.swd.model), kErasedWord);
      state.swd.erases = 0;
    }
  }
  return reply;
}

std::optional<ProgrammerReport> SetProgrammerId(FirmwareState& state,
                                                const ProgrammerReport& request) {
  const auto& guard = state.config.keys.idGuard;
  if (std::equal(guard.begin(), guard.end(), request.paramWords.begin() + kIdGuardFirstWord)) {
    state.config.programmerId = request.paramWords[kIdWord];
  }
  // The reply tells the ID the box now holds, so a refused write shows as the old ID.
  ProgrammerReport reply;
  reply.commandWord = request.commandWord;
  reply.paramWords[kIdWord] = state.config.programmerId;
  return reply;
}

}  // namespace

void RegisterConnection(OpcodeTable& table) {
  table.Add(protocol::op::kHandshake, Handshake);
  table.Add(protocol::op::kSetup, Setup);
  table.Add(protocol::op::kSetProgrammerId, SetProgrammerId);
}

}  // namespace pgm::sim
