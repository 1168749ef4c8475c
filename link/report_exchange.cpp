/*
 * Sends one request at a time and judges its reply. SendRequest and SendCodeRequest both go
 * through RunRequestCycle, which packs the report, arms the link state, writes, and waits in
 * AwaitReply; the reply then stands in state_ to be compared. A failed write comes back as a
 * result only, while a lost box, a time-out or a wrong echo is also reported as an event.
 */
#include <cerrno>
#include <span>

#include "link/box_protocol.h"
#include "link/programmer_link.h"

namespace pgm {

WriteResult ProgrammerLink::WriteReport(const std::uint8_t* buffer, std::size_t length) {
  // Only normal mode honours the logical close; in update mode the write goes ahead whatever
  // deviceOpen holds.
  if (options_.variant == LinkMode::Normal &&
      state_.deviceOpen.load(std::memory_order_acquire) == 0) {
    return {WriteStatus::LinkClosed};
  }
  if (!hidWriteHandle_) {
    // No write handle: discovery found nothing, or could not open one.
    return {WriteStatus::Failed, EBADF};
  }
  return hidWriteHandle_->Write(std::span<const std::uint8_t>(buffer, length),
                                static_cast<int>(options_.writeTimeout.count()));
}

WaitEnd ProgrammerLink::AwaitReply() {
  const WaitEnd end = state_.Wait(options_.replyLimit);
  lastWaitEnd_ = end;
  // A time-out is reported each time, a loss only once until StartReceiver clears the flag.
  if (end == WaitEnd::DeviceLost && !lossReported_) {
    lossReported_ = true;
    events_.Report({.kind = LinkEventKind::BoxGone});
  } else if (end == WaitEnd::TimedOut) {
    events_.Report({.kind = LinkEventKind::NoReply, .replyLimit = options_.replyLimit});
  }
  return end;
}

WriteResult ProgrammerLink::RunRequestCycle(std::uint32_t commandWord, const ParamWords& params) {
  const ReportBytes report = ProgrammerReport{commandWord, params}.Pack();
  if (waiter_.ReadsReplies() && recvThread_) {
    // What came while no request waited is no reply to this one.
    recvThread_->DropPending();
  }
  // Armed before the write, because a report that arrives while no request waits is dropped, and a
  // fast box may answer before Write returns.
  state_.Arm();
  const WriteResult written = WriteReport(report.data(), report.size());
  if (!written.written()) {
    state_.Disarm();
    return written;
  }
  (void)AwaitReply();  // the caller judges the reply fields, which hold 0 for no reply
  return written;
}

RequestResult ProgrammerLink::ReportMismatch(LinkEventKind kind, std::uint32_t commandWord) {
  events_.Report({.kind = kind, .sent = commandWord, .echoed = state_.replyCommand});
  return RequestResult::EchoMismatch;
}

RequestResult ProgrammerLink::SendRequest(std::uint32_t commandWord, const ParamWords& params) {
  if (!RunRequestCycle(commandWord, params).written()) {
    return RequestResult::NotWritten;
  }
  // After a time-out replyCommand is 0, so a nonzero command word ends here as a mismatch with
  // echoed 0.
  if (state_.replyCommand != commandWord) {
    return ReportMismatch(LinkEventKind::EchoMismatch, commandWord);
  }
  return state_.replyWords[0] != 0 ? RequestResult::Refused : RequestResult::Passed;
}

RequestResult ProgrammerLink::SendCodeRequest(std::uint32_t commandWord, const ParamWords& params,
                                              std::int32_t& fuseWriteLocked) {
  if (!RunRequestCycle(commandWord, params).written()) {
    return RequestResult::NotWritten;
  }
  if (state_.replyCommand != commandWord) {
    return ReportMismatch(LinkEventKind::CodeEchoMismatch, commandWord);
  }
  if (state_.replyWords[0] != 0) {
    return RequestResult::Refused;
  }
  // On every other path the caller's fuseWriteLocked keeps its value.
  if (protocol::OpcodeOf(commandWord) == protocol::op::kFirstPacket) {
    fuseWriteLocked = static_cast<std::int32_t>(state_.replyWords[1]);
  }
  return RequestResult::Passed;
}

}  // namespace pgm
