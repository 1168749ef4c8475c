/*
 * Simulates a box in update mode as a flash area in memory, driven one request at a time. The
 * opcode picks the operation, which reads the request's words and tells whether it was accepted;
 * the reply then gets its status word. Writes only clear bits, so an area is erased before new
 * data goes in, and the check reads back what the writes left, the record included. Configured
 * faults can make a write or a check fail.
 */
#include "sim/boot_loader.h"

#include <algorithm>
#include <utility>

#include "common/crc16.h"

namespace pgm::sim {
namespace {

namespace op = protocol::op;

// Request words.
constexpr std::size_t kEraseFirstWord = 0;
constexpr std::size_t kEraseEndWord = 1;
constexpr std::size_t kCheckAddressWord = 0;
constexpr std::size_t kResetCodeWord = 0;
// Check reply words.
constexpr std::size_t kComputedCrcWord = 0;
constexpr std::size_t kLengthWord = 1;
constexpr std::size_t kStoredCrcWord = 2;

// Whether bytes [first, end) are whole words of the area; 64 bits so no end wraps around.
bool WordsInArea(std::uint64_t first, std::uint64_t end) {
  return first % 4 == 0 && end % 4 == 0 && first <= end && end <= kApplicationAreaBytes;
}

}  // namespace

BootLoader::BootLoader(Config config)
    : config_(std::move(config)), area_(kApplicationAreaWords, kErasedWord) {}

// Takes no lock: config_ does not change after construction, and Memory calls this with mutex_
// already held.
std::uint32_t BootLoader::bootSize() const {
  return config_.sizeCode == protocol::kSmallBootSizeCode ? protocol::kSmallBootSize
                                                          : protocol::kLargeBootSize;
}

BootMemory BootLoader::Memory() const {
  std::lock_guard lock(mutex_);
  return {area_, RecordAt(bootSize()), configWords_};
}

BootAnswer BootLoader::Respond(const ProgrammerReport& request) {
  std::lock_guard lock(mutex_);
  const std::uint8_t opcode = protocol::OpcodeOf(request.commandWord);
  const ParamWords& words = request.paramWords;
  BootAnswer answer;
  ProgrammerReport& reply = answer.reply;
  bool accepted = true;
  switch (opcode) {
    case op::kUpdateConnect:
      reply.paramWords[protocol::kUpdateDeviceIdWord] = config_.deviceId;
      reply.paramWords[protocol::kUpdateFirmwareWord] = config_.firmwareVersion;
      reply.paramWords[protocol::kUpdateSizeCodeWord] = config_.sizeCode;
      break;
    case op::kEraseApplication:
      accepted = Erase(words[kEraseFirstWord], words[kEraseEndWord]);
      break;
    case op::kWriteBlock:
      // The address comes in the command word's operand; the parameter words hold the block's
      // data.
      accepted = WriteBlock(protocol::OperandOf(request.commandWord), words);
      break;
    case op::kCheckImageCrc:
      accepted = Check(words[kCheckAddressWord], reply.paramWords);
      break;
    case op::kWriteConfigWords:
      configWords_ = {words[0], words[1]};
      break;
    case op::kResetDevice:
      accepted = words[kResetCodeWord] == protocol::kResetWord;
      answer.restartsInNormalMode = accepted;
      break;
    default:
      accepted = false;
      break;
  }
  reply.commandWord = protocol::StatusWord(opcode) | (accepted ? 0 : kBootRefused);
  return answer;
}

bool BootLoader::Erase(std::uint32_t first, std::uint32_t end) {
  if (!WordsInArea(first, end)) {
    return false;
  }
  // Byte addresses become word indexes, the end left out: 1024 to 2048 fills words 256 to 511.
  std::fill(area_.begin() + first / 4, area_.begin() + end / 4, kErasedWord);
  return true;
}

// Flash only clears bits: a word written twice without an erase keeps the zeros of both.
bool BootLoader::WriteBlock(std::uint32_t address, const ParamWords& words) {
  // Counted before the range check, so a write outside the area counts towards a fault's `nth`
  // too.
  const bool refused = FaultHits(BootFaultKind::RefusedBlock);
  if (refused || !WordsInArea(address, std::uint64_t{address} + protocol::kUpdateBlockBytes)) {
    return false;
  }
  for (std::size_t k = 0; k < protocol::kUpdateBlockWords; ++k) {
    // With 0xFFFF0000 in place, writing 0x0F0F0F0F leaves 0x0F0F0000.
    area_[address / 4 + k] &= words[k];
  }
  return true;
}

// No range check here: Check first makes sure that both words lie in the area, and Memory passes
// the boot size.
ImageRecord BootLoader::RecordAt(std::uint32_t address) const {
  return {area_[address / 4], area_[address / 4 + 1]};
}

// A length that reaches the record, or a failing flash, answers the complement of the stored
// CRC: no record can match it.
bool BootLoader::Check(std::uint32_t recordAddress, ParamWords& reply) {
  const bool fails = FaultHits(BootFaultKind::FailedCheck);
  if (!WordsInArea(recordAddress, std::uint64_t{recordAddress} + 8)) {
    return false;
  }
  const ImageRecord record = RecordAt(recordAddress);
  reply[kLengthWord] = record.length;
  reply[kStoredCrcWord] = record.crc;
  // Also keeps the loop below inside the area, since the record itself lies in it. The request is
  // still accepted; the mismatch shows in the reply words.
  if (fails || record.length > recordAddress) {
    reply[kComputedCrcWord] = ~record.crc;
    return true;
  }
  // The loop stores whole words, so the last may run up to 3 bytes past the length: 5 bytes take
  // two words, 8 bytes in all.
  std::vector<std::uint8_t> bytes(std::size_t{record.length} + 3);
  for (std::size_t k = 0; 4 * k < record.length; ++k) {
    WriteLe32(&bytes[4 * k], area_[k]);
  }
  reply[kComputedCrcWord] = Crc16Bytes(bytes.data(), record.length);
  return true;
}

bool BootLoader::FaultHits(BootFaultKind kind) {
  // Counts from 1 for each kind, whether or not a fault is configured. With `nth` 3 the third
  // request alone is hit, with 0 each one.
  const int seen = ++faultCounts_[kind];
  return std::any_of(config_.faults.begin(), config_.faults.end(), [&](const BootFault& fault) {
    return fault.kind == kind && (fault.nth == 0 || fault.nth == seen);
  });
}

Responder UpdateModeResponder(BootLoader& loader, Responder normalMode) {
  return [&loader, normalMode = std::move(normalMode)](const ProgrammerReport& request) {
    BootAnswer answer = loader.Respond(request);
    Response response(answer.reply);
    if (answer.restartsInNormalMode) {
      // normalMode is copied, not moved, so this responder still has it for a later reset.
      response.restart = Restart{BoxMode::Normal, normalMode};
    }
    return response;
  };
}

}  // namespace pgm::sim
