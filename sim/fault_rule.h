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

// A fault of what sits behind the box rather than of the link: the box still answers every
// request, but as a failing SWD target or project store makes it answer.
enum class TargetFaultKind {
  WrongIdCode,       // the SWD connect reads another debug-port ID code
  FailedMemoryTest,  // the SWD connect reports a failed memory test
  WrongRunCode,      // the mini run reports another run code
  FailingErase,      // the SWD erase fails and leaves the flash as it was
  RefusedPage,       // a complete SWD page is not written
  WrongSum,          // the final check's sum is one more than the flash's
  RefusedStorePage,  // a complete page of the project store is not stored
};

// A target fault on the nth request it watches (counted from 1 since the box started), or on
// every one when nth is 0. Each kind counts its own requests: connects for the ID code and the
// memory test, mini runs, erases, complete SWD pages, final checks, complete store pages.
struct TargetFault {
  TargetFaultKind kind = TargetFaultKind::WrongIdCode;
  int nth = 0;
};

// Parses KIND[#NTH], e.g. "page#2", "erase". KIND is one of id-code, memory-test, run-code, erase,
// page, sum, store-page; NTH is decimal or 0x-prefixed hex. Nothing when the text does not parse.
[[nodiscard]] std::optional<TargetFault> ParseTargetFault(const std::string& text);

// A fault of the flash behind the boot loader: the box still answers, but as failing flash makes
// it answer.
enum class BootFaultKind {
  RefusedBlock,  // a write block is refused and nothing of it written
  FailedCheck,   // the check's CRC differs from the one the record holds
};

// A boot-loader fault on the nth request of its kind (write blocks or checks, counted from 1
// since the box started), or on every one when nth is 0.
struct BootFault {
  BootFaultKind kind = BootFaultKind::RefusedBlock;
  int nth = 0;
};

// Parses KIND[#NTH], e.g. "block#3", "check". KIND is block or check; NTH is decimal or
// 0x-prefixed hex. Nothing when the text does not parse.
[[nodiscard]] std::optional<BootFault> ParseBootFault(const std::string& text);

}  // namespace pgm::sim
