#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "link/box_protocol.h"
#include "link/programmer_report.h"
#include "sim/fault_rule.h"
#include "sim/sim_box.h"
#include "sim/target_mcu.h"

namespace pgm::sim {

// The application area: room for the larger boot size and the page above it, where the record
// of the smaller size lies too.
constexpr std::uint32_t kApplicationAreaBytes =
    protocol::kLargeBootSize + protocol::kEraseBeyondBoot;
constexpr std::size_t kApplicationAreaWords = kApplicationAreaBytes / 4;
// A refused request: its status word with this bit added.
constexpr std::uint32_t kBootRefused = 1;

// The record of the image, at the boot-size address: the CRC of the file and its length in bytes.
struct ImageRecord {
  std::uint32_t crc = kErasedWord;
  std::uint32_t length = kErasedWord;
  friend bool operator==(const ImageRecord&, const ImageRecord&) = default;
};

using ConfigWords = std::array<std::uint32_t, 2>;

// What the boot loader holds: the application area (in a dump up to its last programmed word),
// the record as read at the boot-size address, and the configuration words.
struct BootMemory {
  std::vector<std::uint32_t> area;
  ImageRecord record;
  ConfigWords configWords{kErasedWord, kErasedWord};
};

struct BootLoaderConfig {
  std::uint32_t deviceId = 0x00320001;
  std::uint32_t firmwareVersion = 0x00030000;
  std::uint32_t sizeCode = protocol::kSmallBootSizeCode;
  std::vector<BootFault> faults{};
};

// The boot loader's reply, and whether the box restarts in normal mode once it has gone out.
struct BootAnswer {
  ProgrammerReport reply;
  bool restartsInNormalMode = false;
};

// The box's firmware in update mode: it erases and programs the application area as flash,
// checks the image against its record, takes the configuration words and resets the box. Every
// request is answered with its status word; a refusal adds kBootRefused.
class BootLoader {
 public:
  using Config = BootLoaderConfig;

  explicit BootLoader(Config config);

  BootAnswer Respond(const ProgrammerReport& request);

  BootMemory Memory() const;
  // kSmallBootSize for kSmallBootSizeCode, kLargeBootSize for any other size code.
  std::uint32_t bootSize() const;

 private:
  [[nodiscard]] bool Erase(std::uint32_t first, std::uint32_t end);
  [[nodiscard]] bool WriteBlock(std::uint32_t address, const ParamWords& words);
  [[nodiscard]] bool Check(std::uint32_t recordAddress, ParamWords& reply);
  ImageRecord RecordAt(std::uint32_t address) const;
  // Counts one more request watched by faults of `kind`; true when a configured fault hits it.
  [[nodiscard]] bool FaultHits(BootFaultKind kind);

  mutable std::mutex mutex_;
  Config config_;
  std::vector<std::uint32_t> area_;
  ConfigWords configWords_{kErasedWord, kErasedWord};
  std::map<BootFaultKind, int> faultCounts_;
};

// The responder of a box in update mode: `loader` answers, and after an accepted reset the box
// restarts in normal mode answering with `normalMode`. The loader must outlive the box.
Responder UpdateModeResponder(BootLoader& loader, Responder normalMode);

}  // namespace pgm::sim
