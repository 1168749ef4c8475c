#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pgm::sim {

enum class FaultKind {
  NoReply,      // the request is swallowed
  WrongEcho,    // the reply's command word differs in its operand bytes
  Status,       // reply word 0 carries `value` (a refusal)
  ShortReport,  // a short report goes out first, then the normal reply
  Unsolicited,  // an extra report follows the normal reply
  Disconnect,   // the box is unplugged instead of answering
};

// A fault that hits requests with a given opcode (or any opcode), on their nth occurrence
// (counted from 1) or on every occurrence when nth is 0.
struct FaultRule {
  FaultKind kind = FaultKind::NoReply;
  int opcode = -1;  // -1: any opcode
  int nth = 0;
  std::uint32_t value = 1;
};

// Parses KIND[@OPCODE][#NTH][=VALUE], e.g. "no-reply@A5", "status@82#3=1", "disconnect".
// KIND is one of no-reply, wrong-echo, status, short, unsolicited, disconnect; OPCODE is two hex
// digits; NTH and VALUE are decimal or 0x-prefixed hex. Nothing when the text does not parse.
std::optional<FaultRule> ParseFaultRule(const std::string& text);

}  // namespace pgm::sim
