#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "common/link_keys.h"
#include "link/programmer_report.h"
#include "sim/target_mcu.h"

namespace pgm::sim {

// The box's firmware in normal mode, as far as the console relies on it: the handshake checked
// with the box's own keys, the set-up, the programmer ID, and a target MCU on the multi-wire port
// with its main flash, fuse block and user-info block.
class BoxFirmware {
 public:
  struct Config {
    LinkKeys keys = DefaultLinkKeys();
    std::uint32_t programmerId = 1;
    std::uint32_t defaultPort = 3;  // 1 multi-wire only, 2 SWD only, other values both
    std::uint32_t firmwareVersion = 0x00030016;
    std::uint16_t identity = 0x5132;  // shown by the console's "Connect pass: " line
    std::uint16_t hardware = 0x0102;
    bool targetAttached = true;    // a target MCU answers on the multi-wire port
    bool fuseWriteLocked = false;  // the target's fuse flash refuses writes
  };

  explicit BoxFirmware(Config config);

  // The reply to one request; nothing for a request the box does not answer.
  std::optional<ProgrammerReport> Respond(const ProgrammerReport& request);

  TargetMcu Target() const;
  std::uint32_t programmerId() const;
  // Handshakes answered with the proof of the box (a console with the right host key).
  int passedHandshakes() const;

 private:
  ProgrammerReport Handshake(const ProgrammerReport& request);
  ProgrammerReport Setup(const ProgrammerReport& request);
  ProgrammerReport SetProgrammerId(const ProgrammerReport& request);
  // Whether the target on the multi-wire port can be worked on: kStatusOk or the refusal.
  std::uint32_t TargetStatus() const;
  ProgrammerReport MainFlash(const ProgrammerReport& request);
  ProgrammerReport InfoBlock(const ProgrammerReport& request);

  mutable std::mutex mutex_;
  Config config_;
  TargetMcu target_;
  int port_ = -1;
  bool powerOn_ = false;
  int passedHandshakes_ = 0;
};

// Status words of the box's replies (reply word 0); anything but 0 is a refusal.
constexpr std::uint32_t kStatusOk = 0;
constexpr std::uint32_t kStatusNoTarget = 1;
constexpr std::uint32_t kStatusOutOfRange = 2;
constexpr std::uint32_t kStatusLocked = 3;
constexpr std::uint32_t kStatusWrongBlock = 4;
constexpr std::uint32_t kStatusNotSetUp = 5;
constexpr std::uint32_t kStatusUnknown = 0xFF;

}  // namespace pgm::sim
