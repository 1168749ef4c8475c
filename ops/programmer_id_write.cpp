/*
 * Sends the new ID and the guard words in one request, then judges the outcome in a fixed order:
 * report written, command echoed, ID returned.
 */
#include "ops/programmer_id_write.h"

#include <algorithm>

#include "common/hex_format.h"
#include "link/box_protocol.h"

namespace pgm::ops {

IdWriteResult WriteProgrammerId(Context& context, const LinkKeys& keys,
                                const ProgrammerIdWrite& write) {
  constexpr std::uint32_t kSetProgrammerId = protocol::CommandWord(protocol::op::kSetProgrammerId);
  ParamWords words{};
  words[0] = static_cast<std::uint32_t>(write.id);
  // The guard follows the ID directly, so it must fit in the block less one word; words after it
  // stay zero.
  std::copy(keys.idGuard.begin(), keys.idGuard.end(), words.begin() + 1);
  if (!context.link.RunRequestCycle(kSetProgrammerId, words).written()) {
    return IdWriteResult::NotWritten;
  }
  const LinkState& link = context.link.state();
  if (link.replyCommand != kSetProgrammerId) {
    context.events.ShowMessage("返回出错!");
    return IdWriteResult::EchoMismatch;
  }
  if (link.replyWords[0] == static_cast<std::uint32_t>(write.id)) {
    context.events.ShowMessage("设置成功!");
    return IdWriteResult::Written;
  }
  context.events.ShowMessage("设置失败:" + Decimal(link.replyWords[0]));
  return IdWriteResult::Refused;
}

}  // namespace pgm::ops
