// The SWD part of the firmware: the target MCU on the SWD port. The box connects to the target's
// debug port, starts its flash routine in the target (the mini run), and through it erases the
// flash, writes it page by page and sums what it holds.
#include <algorithm>

#include "common/crc16.h"
#include "link/box_protocol.h"
#include "sim/firmware_part.h"

namespace pgm::sim {
namespace {

// Request words.
constexpr std::size_t kSelectWord = 0;       // connect and mini run: protocol::kSwdSelectWord
constexpr std::size_t kCheckLengthWord = 1;  // final check: the image length in words
// Reply words.
constexpr std::size_t kIdCodeWord = 1;       // connect
constexpr std::size_t kMemoryTestWord = 2;   // connect
constexpr std::size_t kEraseResultWord = 1;  // erase: 0, or why it failed
constexpr std::size_t kPageDoneWord = 1;     // last report of a page: kSwdDoneWord when written
// The final check's answer when it cannot sum: no CRC-16 reads so.
constexpr std::uint32_t kNoSum = 0xFFFFFFFF;
// Last report of a page: the words it carries in bits 16..23, the page size in bits 0..15.
constexpr std::uint32_t kLastCountShift = 16;
constexpr std::uint32_t kLastCountMask = 0xFF;
constexpr std::uint32_t kPageSizeMask = 0xFFFF;

std::uint32_t PortStatus(const FirmwareState& state) {
  return state.port == static_cast<int>(protocol::kPortSwd) ? kStatusOk : kStatusNotSetUp;
}

// Erase, page writes and the final check run through the flash routine that the mini run started.
std::uint32_t RoutineStatus(const FirmwareState& state) {
  if (const std::uint32_t status = PortStatus(state); status != kStatusOk) {
    return status;
  }
  return state.swdSession.stage == SwdStage::Running ? kStatusOk : kStatusNotReady;
}

bool PageInFlash(const FirmwareState& state, std::uint32_t page) {
  return (static_cast<std::size_t>(page) + 1) * protocol::kSwdPageWords <= state.swd.flash.size();
}

std::optional<ProgrammerReport> Connect(FirmwareState& state, const ProgrammerReport& request) {
  state.swdSession = {};
  if (const std::uint32_t status = PortStatus(state); status != kStatusOk) {
    return EchoStatus(request, status);
  }
  if (request.paramWords[kSelectWord] != protocol::kSwdSelectWord) {
    return EchoStatus(request, kStatusBadRequest);
  }
  // Both kinds count every connect, so neither may short-circuit the other.
  const bool foreignId = TargetFaultHits(state, TargetFaultKind::WrongIdCode);
  const bool memoryFails = TargetFaultHits(state, TargetFaultKind::FailedMemoryTest);
  ProgrammerReport reply = EchoStatus(request, kStatusOk);
  reply.paramWords[kIdCodeWord] = foreignId ? ~protocol::kSwdIdCode : protocol::kSwdIdCode;
  reply.paramWords[kMemoryTestWord] =
      memoryFails ? ~protocol::kSwdMemoryTestPassed : protocol::kSwdMemoryTestPassed;
  if (!foreignId && !memoryFails) {
    state.swdSession.stage = SwdStage::Connected;
  }
  return reply;
}

// Reply word 0 is the run code, or the status when the box could not run its routine.
std::optional<ProgrammerReport> MiniRun(FirmwareState& state, const ProgrammerReport& request) {
  SwdSession& session = state.swdSession;
  if (const std::uint32_t status = PortStatus(state); status != kStatusOk) {
    return EchoStatus(request, status);
  }
  if (request.paramWords[kSelectWord] != protocol::kSwdSelectWord) {
    return EchoStatus(request, kStatusBadRequest);
  }
  if (session.stage == SwdStage::Detached) {
    return EchoStatus(request, kStatusNotReady);
  }
  if (TargetFaultHits(state, TargetFaultKind::WrongRunCode)) {
    session.stage = SwdStage::Connected;
    return EchoStatus(request, ~protocol::kSwdRunCode);
  }
  session.stage = SwdStage::Running;
  return EchoStatus(request, protocol::kSwdRunCode);
}

std::optional<ProgrammerReport> EraseFlash(FirmwareState& state, const ProgrammerReport& request) {
  if (const std::uint32_t status = RoutineStatus(state); status != kStatusOk) {
    return EchoStatus(request, status);
  }
  state.swdSession.page.Break();
  ProgrammerReport reply = EchoStatus(request, protocol::kSwdDoneWord);
  if (TargetFaultHits(state, TargetFaultKind::FailingErase)) {
    reply.paramWords[kEraseResultWord] = kStatusWriteFailed;
    return reply;
  }
  std::fill(state.swd.flash.begin(), state.swd.flash.end(), kErasedWord);
  ++state.swd.erases;
  return reply;
}

std::optional<ProgrammerReport> FirstChunk(FirmwareState& state, const ProgrammerReport& request) {
  SwdSession& session = state.swdSession;
  if (const std::uint32_t status = RoutineStatus(state); status != kStatusOk) {
    session.page.Break();
    return EchoStatus(request, status);
  }
  const std::uint32_t page = protocol::OperandOf(request.commandWord);
  session.page.Start(page, protocol::kSwdPageWords, request.paramWords);
  return EchoStatus(request, PageInFlash(state, page) ? kStatusOk : kStatusOutOfRange);
}

// Every middle report carries the same page CRC; the first one tells which.
std::optional<ProgrammerReport> MiddleChunk(FirmwareState& state, const ProgrammerReport& request) {
  SwdSession& session = state.swdSession;
  if (const std::uint32_t status = RoutineStatus(state); status != kStatusOk) {
    session.page.Break();
    return EchoStatus(request, status);
  }
  const std::uint32_t crc = protocol::OperandOf(request.commandWord);
  const auto chunk = session.page.AddMiddle(request.paramWords);
  if (!chunk) {
    return EchoStatus(request, kStatusBrokenPage);
  }
  if (*chunk == 1) {
    session.pageCrc = crc;
  } else if (crc != session.pageCrc) {
    session.page.Break();
    return EchoStatus(request, kStatusBrokenPage);
  }
  return EchoStatus(request, kStatusOk);
}

// Writes the page when it is whole, lies in the flash and gives its CRC; the reply says which.
std::optional<ProgrammerReport> LastChunk(FirmwareState& state, const ProgrammerReport& request) {
  SwdSession& session = state.swdSession;
  if (const std::uint32_t status = RoutineStatus(state); status != kStatusOk) {
    session.page.Break();
    return EchoStatus(request, status);
  }
  const std::uint32_t operand = protocol::OperandOf(request.commandWord);
  const std::size_t count = (operand >> kLastCountShift) & kLastCountMask;
  const std::uint32_t page = session.page.page();
  if ((operand & kPageSizeMask) != protocol::kSwdPageWords) {
    session.page.Break();
  }
  const auto words = session.page.Finish(count, request.paramWords);
  if (!words) {
    return EchoStatus(request, kStatusBrokenPage);
  }
  if (!PageInFlash(state, page)) {
    return EchoStatus(request, kStatusOutOfRange);
  }
  if (Crc16Words(words->data(), words->size()) != session.pageCrc) {
    return EchoStatus(request, kStatusPageCrc);
  }
  if (TargetFaultHits(state, TargetFaultKind::RefusedPage)) {
    return EchoStatus(request, kStatusWriteFailed);
  }
  // Flash bits only go from 1 to 0 between erases.
  const std::size_t base = static_cast<std::size_t>(page) * protocol::kSwdPageWords;
  for (std::size_t k = 0; k < words->size(); ++k) {
    state.swd.flash[base + k] &= (*words)[k];
  }
  ProgrammerReport reply = EchoStatus(request, kStatusOk);
  reply.paramWords[kPageDoneWord] = protocol::kSwdDoneWord;
  return reply;
}

// The sum is taken over the flash as programmed, so a page that did not land shows in it.
std::optional<ProgrammerReport> CheckImage(FirmwareState& state, const ProgrammerReport& request) {
  const std::uint32_t length = request.paramWords[kCheckLengthWord];
  std::uint32_t status = RoutineStatus(state);
  if (status == kStatusOk && length > state.swd.flash.size()) {
    status = kStatusOutOfRange;
  }
  ProgrammerReport reply = EchoStatus(request, status);
  reply.paramWords[protocol::kSwdCheckSumWord] = kNoSum;
  if (status != kStatusOk) {
    return reply;
  }
  std::uint16_t sum = Crc16Words(state.swd.flash.data(), length);
  if (TargetFaultHits(state, TargetFaultKind::WrongSum)) {
    ++sum;
  }
  reply.paramWords[protocol::kSwdCheckSumWord] = sum;
  return reply;
}

}  // namespace

void RegisterSwdTarget(OpcodeTable& table) {
  table.Add(protocol::op::kSwdConnect, Connect);
  table.Add(protocol::op::kSwdMiniRun, MiniRun);
  table.Add(protocol::op::kSwdEraseFlash, EraseFlash);
  table.Add(protocol::op::kSwdFirstChunk, FirstChunk);
  table.Add(protocol::op::kSwdMiddleChunk, MiddleChunk);
  table.Add(protocol::op::kSwdLastChunk, LastChunk);
  table.Add(protocol::op::kSwdCheckImage, CheckImage);
}

}  // namespace pgm::sim
