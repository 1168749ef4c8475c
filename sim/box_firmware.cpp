/*
 * Fills a table from opcodes to handlers once, at construction, and then answers each request by
 * running the handler found there on the state. One mutex guards that state. The readers return
 * copies, which a caller can keep while other threads send requests.
 */
#include "sim/box_firmware.h"

#include <utility>

#include "link/box_protocol.h"

namespace pgm::sim {

BoxFirmware::BoxFirmware(Config config) {
  state_.config = std::move(config);
  state_.target.fuseBlock.fill(kErasedWord);
  state_.target.userInfoBlock.fill(kErasedWord);
  for (const auto registerPart : kFirmwareParts) {
    registerPart(opcodes_);
  }
}

TargetMcu BoxFirmware::Target() const {
  std::lock_guard lock(mutex_);
  return state_.target;
}

BoxContents BoxFirmware::Contents() const {
  std::lock_guard lock(mutex_);
  BoxContents contents;
  contents.target = state_.target;
  contents.swd = state_.swd;
  contents.store = state_.store;
  return contents;
}

std::uint32_t BoxFirmware::programmerId() const {
  std::lock_guard lock(mutex_);
  return state_.config.programmerId;
}

int BoxFirmware::passedHandshakes() const {
  std::lock_guard lock(mutex_);
  return state_.passedHandshakes;
}

std::optional<ProgrammerReport> BoxFirmware::Respond(const ProgrammerReport& request) {
  // Held until the handler returns, so handlers work on the state without locking and a reader
  // never sees a request half applied.
  std::lock_guard lock(mutex_);
  const OpcodeHandler handler = opcodes_.Find(protocol::OpcodeOf(request.commandWord));
  if (handler == nullptr) {
    return EchoStatus(request, kStatusUnknown);
  }
  return handler(state_, request);
}

}  // namespace pgm::sim
