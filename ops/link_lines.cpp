/*
 * Turns link events into text for the operator. Report writes most kinds straight into an area of
 * the sink, and ReadTroubleText supplies the text for the two read troubles that Report passes
 * over, so no kind is told twice.
 */
#include "ops/link_lines.h"

#include <string>

#include "common/hex_format.h"

namespace pgm::ops {
namespace {

std::string NoReplyLine(std::chrono::milliseconds limit) {
  return "No reply from the box within " + SecondsText(limit) + " s.";
}

}  // namespace

// Rounds to the nearest tenth and drops a zero tenth: 1450 ms gives 15 tenths and "1.5", 1449 ms
// gives "1.4", 10000 ms gives "10", and anything under 50 ms gives "0".
std::string SecondsText(std::chrono::milliseconds limit) {
  const auto tenths = (limit.count() + 50) / 100;
  std::string seconds = std::to_string(tenths / 10);
  if (tenths % 10 != 0) {
    seconds += '.';
    seconds += std::to_string(tenths % 10);
  }
  return seconds;
}

void LinkLines::Report(const LinkEvent& event) {
  switch (event.kind) {
    case LinkEventKind::ReadHandleFailed:
      sink_.AppendLine(Area::Code, "Fail to open read handle");
      return;
    case LinkEventKind::WriteHandleFailed:
      sink_.AppendLine(Area::Code, "Fail to open write handle");
      return;
    case LinkEventKind::UpdateDeviceOpened:
      sink_.AppendLine(Area::Info, "Opening  succeed.");
      return;
    case LinkEventKind::BoxGone:
      // Append rather than AppendLine, because this text already carries its CR LF.
      sink_.Append(Area::Info, kBoxGoneLine);
      return;
    case LinkEventKind::NoReply:
      sink_.AppendLine(Area::Info, NoReplyLine(event.replyLimit));
      return;
    case LinkEventKind::EchoMismatch:
      sink_.AppendLine(Area::Info, "CMD Err:" + Hex8(event.sent) + Hex8(event.echoed));
      return;
    case LinkEventKind::CodeEchoMismatch:
      sink_.AppendLine(Area::Code, Hex8(event.echoed) + " : " + Hex8(event.sent));
      return;
    // Named instead of left to a default, so that a compiler can warn when a new kind has no case.
    case LinkEventKind::ShortRead:
    case LinkEventKind::ReadError:
      return;
  }
}

std::optional<std::string_view> ReadTroubleText(LinkEventKind kind) {
  switch (kind) {
    case LinkEventKind::ShortRead:
      return "recvdBytes < RECV_DATA_LEN";
    case LinkEventKind::ReadError:
      return "Read error!";
    case LinkEventKind::ReadHandleFailed:
    case LinkEventKind::WriteHandleFailed:
    case LinkEventKind::UpdateDeviceOpened:
    case LinkEventKind::BoxGone:
    case LinkEventKind::NoReply:
    case LinkEventKind::EchoMismatch:
    case LinkEventKind::CodeEchoMismatch:
      break;
  }
  return std::nullopt;
}

}  // namespace pgm::ops
