// The multi-wire part of the firmware: the target MCU on the multi-wire port, with its main
// flash, fuse block and user-info block, and the end request that completes a run.
#include <algorithm>

#include "link/box_protocol.h"
#include "sim/firmware_part.h"

namespace pgm::sim {
namespace {

// Reply word 1 of the first packet: whether the target's fuse flash refuses writes.
constexpr std::size_t kFuseLockedWord = 1;

// Whether the target on the multi-wire port can be worked on: kStatusOk or the refusal.
std::uint32_t TargetStatus(const FirmwareState& state) {
  if (state.port != static_cast<int>(protocol::kPortMultiWire) || state.target.model < 0) {
    return kStatusNotSetUp;
  }
  return state.config.targetAttached ? kStatusOk : kStatusNoTarget;
}

// Writes one packet at the operand's word offset. Flash bits only go from 1 to 0 between erases.
std::optional<ProgrammerReport> WritePacket(FirmwareState& state, const ProgrammerReport& request) {
  if (const std::uint32_t status = TargetStatus(state); status != kStatusOk) {
    return EchoStatus(request, status);
  }
  std::vector<std::uint32_t>& flash = state.target.mainFlash;
  const std::uint32_t offset = protocol::OperandOf(request.commandWord);
  if (flash.empty() || offset >= flash.size()) {
    return EchoStatus(request, kStatusOutOfRange);
  }
  // The last packet of an image that fills the flash reaches past its end (the console always
  // sends whole packets); the words past the end have no cells to go to.
  const std::size_t inside = std::min<std::size_t>(protocol::kPacketWords, flash.size() - offset);
  for (std::size_t k = 0; k < inside; ++k) {
    flash[offset + k] &= request.paramWords[k];
  }
  return EchoStatus(request, kStatusOk);
}

// A run starts with an erase of the main flash, then writes its first packet at offset 0.
std::optional<ProgrammerReport> FirstPacket(FirmwareState& state, const ProgrammerReport& request) {
  if (const std::uint32_t status = TargetStatus(state); status != kStatusOk) {
    return EchoStatus(request, status);
  }
  if (protocol::OperandOf(request.commandWord) != 0) {
    return EchoStatus(request, kStatusOutOfRange);
  }
  state.target.mainFlash.assign(TargetMcu::MainFlashWords(state.target.model), kErasedWord);
  auto reply = WritePacket(state, request);
  if (reply && reply->paramWords[0] == kStatusOk) {
    reply->paramWords[kFuseLockedWord] = state.config.fuseWriteLocked ? 1 : 0;
  }
  return reply;
}

std::optional<ProgrammerReport> EndOfProgramming(FirmwareState& state,
                                                 const ProgrammerReport& request) {
  const bool ready =
      state.port == static_cast<int>(protocol::kPortMultiWire) && !state.target.mainFlash.empty();
  if (ready) {
    ++state.target.endRequests;
  }
  return EchoStatus(request, ready ? kStatusOk : kStatusNotSetUp);
}

std::optional<ProgrammerReport> EraseFuse(FirmwareState& state, const ProgrammerReport& request) {
  if (const std::uint32_t status = TargetStatus(state); status != kStatusOk) {
    return EchoStatus(request, status);
  }
  if (state.config.fuseWriteLocked) {
    return EchoStatus(request, kStatusLocked);
  }
  state.target.fuseBlock.fill(kErasedWord);
  return EchoStatus(request, kStatusOk);
}

std::optional<ProgrammerReport> EraseUserInfo(FirmwareState& state,
                                              const ProgrammerReport& request) {
  if (const std::uint32_t status = TargetStatus(state); status != kStatusOk) {
    return EchoStatus(request, status);
  }
  state.target.userInfoBlock.fill(kErasedWord);
  return EchoStatus(request, kStatusOk);
}

// The block a write names in its whole command word, or null when the word does not name a
// block of the target's model family.
ParamWords* BlockOf(TargetMcu& target, std::uint32_t commandWord) {
  const bool firstModel = target.model <= 0;
  switch (commandWord) {
    case protocol::kWriteFuseSmall:
      return firstModel ? &target.fuseBlock : nullptr;
    case protocol::kWriteUserInfoSmall:
      return firstModel ? &target.userInfoBlock : nullptr;
    case protocol::kWriteFuseLarge:
      return firstModel ? nullptr : &target.fuseBlock;
    case protocol::kWriteUserInfoLarge:
      return firstModel ? nullptr : &target.userInfoBlock;
    default:
      return nullptr;
  }
}

std::optional<ProgrammerReport> WriteInfoBlock(FirmwareState& state,
                                               const ProgrammerReport& request) {
  if (const std::uint32_t status = TargetStatus(state); status != kStatusOk) {
    return EchoStatus(request, status);
  }
  ParamWords* block = BlockOf(state.target, request.commandWord);
  if (block == nullptr) {
    return EchoStatus(request, kStatusWrongBlock);
  }
  if (block == &state.target.fuseBlock && state.config.fuseWriteLocked) {
    return EchoStatus(request, kStatusLocked);
  }
  for (std::size_t k = 0; k < block->size(); ++k) {
    (*block)[k] &= request.paramWords[k];
  }
  return EchoStatus(request, kStatusOk);
}

}  // namespace

void RegisterMultiWireTarget(OpcodeTable& table) {
  table.Add(protocol::op::kFirstPacket, FirstPacket);
  table.Add(protocol::op::kNextPacket, WritePacket);
  table.Add(protocol::op::kLastPacket, WritePacket);
  table.Add(protocol::op::kEndOfProgramming, EndOfProgramming);
  table.Add(protocol::op::kEraseFuse, EraseFuse);
  table.Add(protocol::op::kWriteInfoBlock, WriteInfoBlock);
  table.Add(protocol::op::kEraseUserInfo, EraseUserInfo);
}

}  // namespace pgm::sim
