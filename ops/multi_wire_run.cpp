// The multi-wire run: the image in 15-word packets, the fuse and user-info blocks, the end
// request; up to three attempts.
#include "ops/multi_wire_run.h"

#include <algorithm>
#include <chrono>

#include "common/hex_format.h"
#include "link/box_protocol.h"
#include "ops/attempts.h"
#include "ops/connect.h"
#include "ops/system_codes.h"
#include "target/image_layout.h"

namespace pgm::ops {
namespace {

// Also guarantees that the first and last packets differ: 65 words already make five 15-word
// packets.
constexpr std::int32_t kShortestRunWords = 65;
// A signed copy, so that offsets and counts can be worked out together with the image's signed
// length.
constexpr auto kPacketWords = static_cast<std::int32_t>(protocol::kPacketWords);

// The operand stays 0 for requests that need none; the later main flash packets put their word
// offset there.
constexpr std::uint32_t Command(std::uint8_t opcode, std::uint32_t operand = 0) {
  return protocol::CommandWord(opcode, operand);
}

// One attempt's state: its packet buffer (the erase requests send it as the request before
// them left it), whether the target refuses fuse writes, and its progress.
class MultiWireAttempt {
 public:
  MultiWireAttempt(Context& context, const MultiWireRun& run, std::uint32_t serialNumber)
      : context_(context), run_(run), events_(context.events), serialNumber_(serialNumber) {}

  MultiWireEnd Run();

 private:
  MultiWireResult SendMainFlash();
  MultiWireResult SendInformationBlocks();
  void Advance();
  void Fill(std::int32_t offset);

  Context& context_;
  const MultiWireRun& run_;
  Events& events_;
  ParamWords packet_{};
  // Handed to each main flash request and read afterwards by SendInformationBlocks: 0 lets the
  // fuse block be written, 1 skips it with a line, and any other value skips it without one.
  std::int32_t fuseWriteLocked_ = 0;
  // Starts as the number the caller holds and is replaced only when a new one is drawn, so each
  // exit from Run can report it.
  std::uint32_t serialNumber_;
  std::int64_t progress_ = 0;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// Sets up, sends the main flash, settles the serial number, then sends the information blocks.
// Each step runs only if the one before it succeeded, and each return carries the serial number
// held at that moment.
MultiWireEnd MultiWireAttempt::Run() {
  events_.Clear(Area::Info);
  events_.Append(Area::Info, "Start to program.......\r\n");
  if (!SetUpRun(context_, run_.target, run_.lastConnection)) {
    return {MultiWireResult::SetupFailed, serialNumber_};
  }
  ShowTime(context_);
  events_.Count(0);
  if (run_.image.lengthWords < kShortestRunWords) {
    events_.Clear(Area::Info);
    events_.Append(Area::Info, "There aren't any to program.......");
    events_.Append(Area::Info, "\r\n");
    return {MultiWireResult::ImageTooShort, serialNumber_};
  }
  events_.ReportProgress({Operation::MultiWireRun, 0,
                          static_cast<std::int64_t>(run_.image.lengthWords) * 4,
                          std::chrono::steady_clock::now() - started_});
  if (const MultiWireResult failed = SendMainFlash(); failed != MultiWireResult::Programmed) {
    return {failed, serialNumber_};
  }
  // The number is drawn only after the main flash is in, so an attempt that fails earlier uses
  // none up. Another policy, or a missing source, keeps the number the attempt was given.
  if (run_.serial.kind == SerialPolicy::Kind::Next && run_.serial.source != nullptr) {
    const std::optional<std::uint32_t> drawn = run_.serial.source->NextSerialNumber();
    if (!drawn) {
      return {MultiWireResult::NoSerialNumber, serialNumber_};
    }
    serialNumber_ = *drawn;
  }
  const MultiWireResult result = SendInformationBlocks();
  return {result, serialNumber_};
}

// Copies a full packet whatever the image's length, so the word buffer must reach the next
// multiple of the packet size. For 65 words the last packet starts at 60 and reads words 60 to 74,
// which needs at least 75 in the buffer.
void MultiWireAttempt::Fill(std::int32_t offset) {
  const auto from = run_.image.words.begin() + offset;
  std::copy(from, from + kPacketWords, packet_.begin());
}

void MultiWireAttempt::Advance() {
  const auto total = static_cast<std::int64_t>(run_.image.lengthWords) * 4;
  // The cap keeps the padding of the last packet out of the count: 65 words are 260 bytes, so the
  // steps run 60, 120, 180, 240 and 260, not 300.
  progress_ = std::min<std::int64_t>(progress_ + 4 * kPacketWords, total);
  events_.Count(progress_);
  events_.ReportProgress(
      {Operation::MultiWireRun, progress_, total, std::chrono::steady_clock::now() - started_});
}

// Sends the first, middle and last packets under three different opcodes. An image of 100 words
// makes 7 packets: the first at offset 0, the middle ones at 15 to 75, and the last at 90.
MultiWireResult MultiWireAttempt::SendMainFlash() {
  ProgrammerLink& link = context_.link;
  const std::int32_t words = run_.image.lengthWords;
  const std::int32_t packets = words / kPacketWords + (words % kPacketWords != 0 ? 1 : 0);

  Fill(0);
  const RequestResult first =
      link.SendCodeRequest(Command(protocol::op::kFirstPacket), packet_, fuseWriteLocked_);
  // A refusal of the first packet is kept apart from other failures: it counts as progress and is
  // then reported as a target that could not be connected, not as a page error.
  if (first != RequestResult::Passed && first != RequestResult::Refused) {
    events_.AppendLine(Area::Info, "Page:0 error...");
    return MultiWireResult::FirstPacketFailed;
  }
  Advance();
  if (first == RequestResult::Refused) {
    events_.AppendLine(Area::Info, "Fail to connect to MCU!");
    return MultiWireResult::TargetNotConnected;
  }
  events_.AppendLine(Area::Info, "Program Main flash ...");

  // Stops at packets - 2 because the last packet has its own opcode and is sent after the loop.
  for (std::int32_t i = 1; i <= packets - 2; ++i) {
    const std::int32_t offset = kPacketWords * i;
    Fill(offset);
    if (link.SendCodeRequest(Command(protocol::op::kNextPacket, static_cast<std::uint32_t>(offset)),
                             packet_, fuseWriteLocked_) != RequestResult::Passed) {
      events_.AppendLine(Area::Info, "Page:" + Decimal(offset) + " error...");
      return MultiWireResult::PacketFailed;
    }
    Advance();
    // A stop is looked for after each middle packet that passed. Once the loop is over, this
    // method sends the last packet without asking again.
    if (context_.StopRequested()) {
      return MultiWireResult::Aborted;
    }
  }

  const std::int32_t last = kPacketWords * (packets - 1);
  Fill(last);
  if (link.SendCodeRequest(Command(protocol::op::kLastPacket, static_cast<std::uint32_t>(last)),
                           packet_, fuseWriteLocked_) != RequestResult::Passed) {
    events_.AppendLine(Area::Info, "Page:" + Decimal(last) + " error...");
    return MultiWireResult::LastPacketFailed;
  }
  Advance();
  events_.AppendLine(Area::Info, "MainFlash is OK!");
  events_.AppendLine(Area::Info, "");
  return MultiWireResult::Programmed;
}

// Handles the fuse block first, then the user information, each as an erase followed by a write,
// and closes with the end request. The first request that does not pass ends the attempt with its
// own line and result.
MultiWireResult MultiWireAttempt::SendInformationBlocks() {
  ProgrammerLink& link = context_.link;
  // Model index 0 and anything below it take the small block requests; the higher ones take the
  // large.
  const bool smallModel = run_.target.model <= 0;
  // A negative configuration base counts as 0, so the iterator never points before the image.
  const auto base = run_.image.words.begin() + std::max(run_.image.configBase, 0);
  // Builds a block in the packet buffer: the programmer ID and serial number go into their own
  // words, and the words from kFirst to the packet's end come from the image's configuration part
  // at the same positions. The image must therefore hold a whole packet from base + start.
  auto block = [&](std::size_t start) {
    packet_[protocol::kInfoBlockIdWord] = static_cast<std::uint32_t>(run_.programmerId);
    packet_[protocol::kInfoBlockSerialWord] = serialNumber_;
    constexpr std::size_t kFirst = protocol::kInfoBlockConfigWords;
    std::copy(base + static_cast<std::ptrdiff_t>(start + kFirst),
              base + static_cast<std::ptrdiff_t>(start + protocol::kPacketWords),
              packet_.begin() + kFirst);
  };

  if (run_.writeFuse) {
    if (fuseWriteLocked_ == 0) {
      // The erase carries whatever the packet buffer holds from the request before.
      if (link.SendRequest(Command(protocol::op::kEraseFuse), packet_) != RequestResult::Passed) {
        events_.AppendLine(Area::Info, "Erase Fuse Flash fail!");
        return MultiWireResult::FuseEraseFailed;
      }
      events_.AppendLine(Area::Info, "Erase Fuse Flash ...");
      block(protocol::kFuseBlockStart);
      if (link.SendRequest(smallModel ? protocol::kWriteFuseSmall : protocol::kWriteFuseLarge,
                           packet_) != RequestResult::Passed) {
        events_.AppendLine(Area::Info, "Write Fuse Flash fail!");
        return MultiWireResult::FuseWriteFailed;
      }
      events_.AppendLine(Area::Info, "Write Fuse Flash pass!");
    } else if (fuseWriteLocked_ == 1) {
      events_.AppendLine(Area::Info, "Fuse Flash had been disabled to write ------");
    }
  }
  events_.AppendLine(Area::Info, "");

  // The buffer still holds the fuse block if one was written, otherwise the last main flash
  // packet.
  if (link.SendRequest(Command(protocol::op::kEraseUserInfo), packet_) != RequestResult::Passed) {
    events_.AppendLine(Area::Info, "Erase User InfoFlash fail!");
    return MultiWireResult::UserInfoEraseFailed;
  }
  events_.AppendLine(Area::Info, "Erase User InfoFlash ...");
  // Must follow the erase, which sends the buffer as it stood, and come before the write, which
  // needs the new contents.
  block(protocol::kUserInfoBlockStart);
  events_.AppendLine(Area::Info, "VezadID: " + Decimal(run_.programmerId));
  events_.AppendLine(Area::Info, "McuSeries: 0x" + Hex8(serialNumber_));
  if (link.SendRequest(smallModel ? protocol::kWriteUserInfoSmall : protocol::kWriteUserInfoLarge,
                       packet_) != RequestResult::Passed) {
    events_.AppendLine(Area::Info, "Write User InfoFlash fail!");
    return MultiWireResult::UserInfoWriteFailed;
  }
  events_.AppendLine(Area::Info, "Write User InfoFlash pass!");
  events_.AppendLine(Area::Info, "");

  // Overwrites the user information block, so the end request carries erased words only.
  packet_.fill(kErasedWord);
  if (link.SendRequest(Command(protocol::op::kEndOfProgramming), packet_) !=
      RequestResult::Passed) {
    events_.AppendLine(Area::Info, "No responsed at End!!!");
    return MultiWireResult::EndFailed;
  }
  events_.AppendLine(Area::Info, "All is OK!");
  ShowTime(context_);
  return MultiWireResult::Programmed;
}

// Whether the attempt got as far as the information blocks, which carry the serial number.
bool ReachedInformationBlocks(MultiWireResult result) {
  // A result not listed counts as not having got that far, so a new failure that comes after the
  // serial number is settled needs a case here.
  switch (result) {
    case MultiWireResult::Programmed:
    case MultiWireResult::FuseEraseFailed:
    case MultiWireResult::FuseWriteFailed:
    case MultiWireResult::UserInfoEraseFailed:
    case MultiWireResult::UserInfoWriteFailed:
    case MultiWireResult::EndFailed:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Each attempt starts with the serial number the one before it ended with. If the first draws 7
// and fails at the user information, the second holds 7 until it draws again, and the run ends
// with 7 if that attempt fails in the main flash.
MultiWireEnd RunMultiWire(Context& context, const MultiWireRun& run) {
  // A number drawn by a failed attempt is the one the run holds until the next is drawn.
  MultiWireEnd last{MultiWireResult::Programmed, run.serial.fixed};
  RunAttempts(context, run.attempts, run.lastConnection, [&](int) {
    last = ProgramMultiWire(context, run, last.serialNumber);
    const bool passed = last.result == MultiWireResult::Programmed;
    // No number for the unit: another attempt would meet the same source.
    return AttemptEnd{.passed = passed,
                      .wantsAnother = !passed && last.result != MultiWireResult::NoSerialNumber,
                      .result = ResultName(last.result),
                      .systemCode = SystemCode(last.result),
                      .serialNumber = ReachedInformationBlocks(last.result)
                                          ? std::optional<std::uint32_t>(last.serialNumber)
                                          : std::nullopt};
  });
  return last;
}

MultiWireEnd ProgramMultiWire(Context& context, const MultiWireRun& run,
                              std::uint32_t serialNumber) {
  // A new object for each attempt starts with a zeroed packet buffer, no progress and a fresh
  // clock, so only the serial number carries over.
  return MultiWireAttempt(context, run, serialNumber).Run();
}

// Called once after the set-up and again after the end request, so the two lines of a completed
// attempt show when programming began and ended.
void ShowTime(Context& context) {
  const LocalDateTime now = context.clock.Now();
  context.events.TimeStamp("Timer:" + Decimal(now.hour) + ":" + Decimal(now.minute) + ":" +
                           Decimal(now.second));
}

}  // namespace pgm::ops
