#include "sim/firmware_part.h"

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

}  // namespace pgm::sim
