#include "ops/status_request.h"

#include <algorithm>

#include "link/box_protocol.h"

namespace pgm::ops {

StatusResult SendStatusRequest(Context& context, std::uint8_t opcode, std::uint32_t operand,
                               std::span<const std::uint32_t> words) {
  ParamWords params{};
  std::copy_n(words.begin(), std::min(words.size(), params.size()), params.begin());
  // The cycle sets replyCommand to 0 before the write, so an unanswered request is refused.
  if (!context.link.RunRequestCycle(protocol::CommandWord(opcode, operand), params).written()) {
    return StatusResult::NotWritten;
  }
  return context.link.state().replyCommand == protocol::StatusWord(opcode) ? StatusResult::Done
                                                                           : StatusResult::Refused;
}

}  // namespace pgm::ops
