/*
 * Helpers shared by the firmware's parts: one fills the opcode table, one builds status replies,
 * and one counts requests per fault kind to decide when a configured fault strikes.
 */
#include "sim/firmware_part.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace pgm::sim {

void OpcodeTable::Add(std::uint8_t opcode, OpcodeHandler handler) {
  if (handlers_[opcode] != nullptr) {
    throw std::logic_error("box firmware: opcode " + std::to_string(opcode) +
                           " registered by two parts");
  }
  handlers_[opcode] = handler;
}

ProgrammerReport EchoStatus(const ProgrammerReport& request, std::uint32_t status) {
  ProgrammerReport reply;
  reply.commandWord = request.commandWord;
  reply.paramWords[0] = status;
  return reply;
}

bool TargetFaultHits(FirmwareState& state, TargetFaultKind kind) {
  // Counting comes first, so nth starts at 1: a fault with nth 2 hits only its kind's second call,
  // while nth 0 hits each one.
  const int seen = ++state.targetFaultCounts[kind];
  return std::any_of(state.config.faults.begin(), state.config.faults.end(),
                     [&](const TargetFault& fault) {
                       return fault.kind == kind && (fault.nth == 0 || fault.nth == seen);
                     });
}

}  // namespace pgm::sim
