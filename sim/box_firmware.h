#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "link/programmer_report.h"
#include "sim/box_dump.h"
#include "sim/firmware_part.h"
#include "sim/target_mcu.h"

namespace pgm::sim {

// The box's firmware in normal mode, as far as the console relies on it. It owns the box's state
// and hands each request to the part that registered the request's opcode (kFirmwareParts).
class BoxFirmware {
 public:
  using Config = FirmwareConfig;

  explicit BoxFirmware(Config config);

  // The reply to one request; nothing for a request the box does not answer.
  std::optional<ProgrammerReport> Respond(const ProgrammerReport& request);

  TargetMcu Target() const;
  // What the box holds behind all its ports: the targets and the project store (the boot
  // loader's part is another firmware's).
  BoxContents Contents() const;
  std::uint32_t programmerId() const;
  // Handshakes answered with the proof of the box (a console with the right host key).
  int passedHandshakes() const;

 private:
  mutable std::mutex mutex_;
  FirmwareState state_;
  OpcodeTable opcodes_;
};

}  // namespace pgm::sim
