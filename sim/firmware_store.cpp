// The stand-alone part of the firmware: the box's own project store, filled page by page by a
// download and closed by the project description, which the box checks against what it stored.
#include <algorithm>

#include "common/crc16.h"
#include "link/box_protocol.h"
#include "sim/firmware_part.h"

namespace pgm::sim {
namespace {

// Last report of a page: the bytes it carries in bits 16..23, a fixed tag in bits 0..15.
constexpr std::uint32_t kLastBytesShift = 16;
constexpr std::uint32_t kLastBytesMask = 0xFF;
constexpr std::uint32_t kLastTagMask = 0xFFFF;
// Description words: the project's length in bytes, and its checksum with the checksum's ones'
// complement in the high half.
constexpr std::size_t kProjectBytesWord = 0;
constexpr std::size_t kProjectChecksumWord = 1;
// Description reply: the sum the box took over its store and the sum it was told.
constexpr std::size_t kStoredSumWord = 1;
constexpr std::size_t kDescribedSumWord = 2;

std::uint32_t StorePortStatus(const FirmwareState& state) {
  return state.port == static_cast<int>(protocol::kPortStandAlone) ? kStatusOk : kStatusNotSetUp;
}

bool PageInStore(std::uint32_t page) {
  return (static_cast<std::size_t>(page) + 1) * protocol::kDownloadPageWords <= kStoreCapacityWords;
}

// Page 0 begins a new download: the project that the store held is gone.
std::optional<ProgrammerReport> FirstStoreChunk(FirmwareState& state, const ProgrammerReport& request) {
  if (const std::uint32_t status = StorePortStatus(state); status != kStatusOk) {
    state.storePage.Break();
    return EchoStatus(request, status);
  }
  const std::uint32_t page = protocol::OperandOf(request.commandWord);
  if (page == 0) {
    state.store = {};
  }
  state.storePage.Start(page, protocol::kDownloadPageWords, request.paramWords);
  return EchoStatus(request, PageInStore(page) ? kStatusOk : kStatusOutOfRange);
}

// A middle report names its place as the page number plus the chunk's index.
std::optional<ProgrammerReport> MiddleStoreChunk(FirmwareState& state, const ProgrammerReport& request) {
  if (const std::uint32_t status = StorePortStatus(state); status != kStatusOk) {
    state.storePage.Break();
    return EchoStatus(request, status);
  }
  const std::uint32_t page = state.storePage.page();
  const auto chunk = state.storePage.AddMiddle(request.paramWords);
  if (!chunk) {
    return EchoStatus(request, kStatusBrokenPage);
  }
  if (protocol::OperandOf(request.commandWord) != page + *chunk) {
    state.storePage.Break();
    return EchoStatus(request, kStatusBrokenPage);
  }
  return EchoStatus(request, kStatusOk);
}

std::optional<ProgrammerReport> LastStoreChunk(FirmwareState& state, const ProgrammerReport& request) {
  if (const std::uint32_t status = StorePortStatus(state); status != kStatusOk) {
    state.storePage.Break();
    return EchoStatus(request, status);
  }
  const std::uint32_t operand = protocol::OperandOf(request.commandWord);
  const std::uint32_t bytes = (operand >> kLastBytesShift) & kLastBytesMask;
  const std::uint32_t page = state.storePage.page();
  if ((operand & kLastTagMask) != protocol::kDownloadLastChunkTag || bytes % 4 != 0) {
    state.storePage.Break();
  }
  const auto words = state.storePage.Finish(bytes / 4, request.paramWords);
  if (!words) {
    return EchoStatus(request, kStatusBrokenPage);
  }
  if (!PageInStore(page)) {
    return EchoStatus(request, kStatusOutOfRange);
  }
  if (TargetFaultHits(state, TargetFaultKind::RefusedStorePage)) {
    return EchoStatus(request, kStatusWriteFailed);
  }
  std::vector<std::uint32_t>& stored = state.store.words;
  const std::size_t base = static_cast<std::size_t>(page) * protocol::kDownloadPageWords;
  if (stored.size() < base + words->size()) {
    stored.resize(base + words->size(), kErasedWord);
  }
  std::copy(words->begin(), words->end(), stored.begin() + static_cast<std::ptrdiff_t>(base));
  return EchoStatus(request, kStatusOk);
}

// Accepted only when the checksum's complement holds and the stored project gives the checksum;
// the reply shows both sums either way. A refused description leaves the store without one.
std::optional<ProgrammerReport> Description(FirmwareState& state, const ProgrammerReport& request) {
  if (const std::uint32_t status = StorePortStatus(state); status != kStatusOk) {
    return EchoStatus(request, status);
  }
  const std::uint32_t projectBytes = request.paramWords[kProjectBytesWord];
  const std::uint32_t checksumWord = request.paramWords[kProjectChecksumWord];
  const std::uint32_t described = checksumWord & 0xFFFF;
  const bool complementHolds = (checksumWord >> 16) == (~checksumWord & 0xFFFF);
  const std::vector<std::uint32_t>& stored = state.store.words;
  const std::size_t projectWords = projectBytes / 4;
  const std::uint16_t storedSum =
      Crc16Words(stored.data(), std::min<std::size_t>(projectWords, stored.size()));

  std::uint32_t status = kStatusOk;
  if (!complementHolds || projectBytes % 4 != 0) {
    status = kStatusBadRequest;
  } else if (projectWords > stored.size()) {
    status = kStatusOutOfRange;
  } else if (storedSum != described) {
    status = kStatusChecksumDiffers;
  }
  ProgrammerReport reply = EchoStatus(request, status);
  reply.paramWords[kStoredSumWord] = storedSum;
  reply.paramWords[kDescribedSumWord] = described;
  state.store.description.reset();
  if (status == kStatusOk) {
    ProjectDescription& description = state.store.description.emplace();
    std::copy_n(request.paramWords.begin(), description.size(), description.begin());
  }
  return reply;
}

}  // namespace

void RegisterProjectStore(OpcodeTable& table) {
  table.Add(protocol::op::kDownloadFirstChunk, FirstStoreChunk);
  table.Add(protocol::op::kDownloadMiddleChunk, MiddleStoreChunk);
  table.Add(protocol::op::kDownloadLastChunk, LastStoreChunk);
  table.Add(protocol::op::kDownloadDescription, Description);
}

}  // namespace pgm::sim
