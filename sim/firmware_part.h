#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "common/link_keys.h"
#include "link/programmer_report.h"
#include "sim/fault_rule.h"
#include "sim/page_assembly.h"
#include "sim/project_store.h"
#include "sim/swd_target.h"
#include "sim/target_mcu.h"

namespace pgm::sim {

// What a simulated box is built with.
struct FirmwareConfig {
  LinkKeys keys = DefaultLinkKeys();
  std::uint32_t programmerId = 1;
  std::uint32_t defaultPort = 3;  // 1 multi-wire only, 2 SWD only, other values both
  std::uint32_t firmwareVersion = 0x00030016;
  std::uint16_t identity = 0x5132;  // shown by the console's "Connect pass: " line
  std::uint16_t hardware = 0x0102;
  bool targetAttached = true;         // a target MCU answers on the multi-wire port
  bool fuseWriteLocked = false;       // the target's fuse flash refuses writes
  std::vector<TargetFault> faults{};  // how the SWD target and the project store fail
};

// How far the box has come with the target on its SWD port since the last set-up: erase, page
// writes and the final check need the box's flash routine running in the target.
enum class SwdStage { Detached, Connected, Running };

struct SwdSession {
  SwdStage stage = SwdStage::Detached;
  PageAssembly page;
  std::uint32_t pageCrc = 0;  // the page CRC that the first middle report carried
};

// The box's state that every part of the firmware works on; the firmware holds its lock while a
// part answers, so parts never lock themselves.
struct FirmwareState {
  FirmwareConfig config;
  TargetMcu target;
  SwdTarget swd;
  ProjectStore store;
  int port = -1;  // the port of the last accepted set-up; -1 before any
  bool powerOn = false;
  int passedHandshakes = 0;
  SwdSession swdSession;
  PageAssembly storePage;
  std::map<TargetFaultKind, int> targetFaultCounts;  // requests each fault kind has watched
};

// Status words of the box's replies (reply word 0); anything but 0 is a refusal.
constexpr std::uint32_t kStatusOk = 0;
constexpr std::uint32_t kStatusNoTarget = 1;
constexpr std::uint32_t kStatusOutOfRange = 2;
constexpr std::uint32_t kStatusLocked = 3;
constexpr std::uint32_t kStatusWrongBlock = 4;
constexpr std::uint32_t kStatusNotSetUp = 5;
constexpr std::uint32_t kStatusNotReady = 6;          // the SWD step before this one has not passed
constexpr std::uint32_t kStatusBrokenPage = 7;        // a chunk of the page missing or out of order
constexpr std::uint32_t kStatusPageCrc = 8;           // the page's words do not give its CRC
constexpr std::uint32_t kStatusWriteFailed = 9;       // the target or the store failed to write
constexpr std::uint32_t kStatusBadRequest = 10;       // a request word that the box cannot take
constexpr std::uint32_t kStatusChecksumDiffers = 11;  // the store does not hold the described sum
constexpr std::uint32_t kStatusUnknown = 0xFF;

// The answer to one request: the reply, or nothing when the box stays silent.
using OpcodeHandler = std::optional<ProgrammerReport> (*)(FirmwareState& state,
                                                          const ProgrammerReport& request);

// Which part of the firmware answers which opcode.
class OpcodeTable {
 public:
  // Throws std::logic_error for an opcode already taken: two parts must never silently shadow
  // each other.
  void Add(std::uint8_t opcode, OpcodeHandler handler);
  // Null for an opcode no part answers.
  OpcodeHandler Find(std::uint8_t opcode) const { return handlers_[opcode]; }

 private:
  std::array<OpcodeHandler, 256> handlers_{};
};

// The request's command word echoed with `status` in reply word 0, as most replies are.
ProgrammerReport EchoStatus(const ProgrammerReport& request, std::uint32_t status);

// Counts one more request watched by faults of `kind`; true when a configured fault hits it.
[[nodiscard]] bool TargetFaultHits(FirmwareState& state, TargetFaultKind kind);

// The parts of the firmware, one file each; every part adds its opcodes to the table.
void RegisterConnection(OpcodeTable& table);       // firmware_connection.cpp
void RegisterMultiWireTarget(OpcodeTable& table);  // firmware_multi_wire.cpp
void RegisterSwdTarget(OpcodeTable& table);        // firmware_swd.cpp
void RegisterProjectStore(OpcodeTable& table);     // firmware_store.cpp

inline constexpr void (*kFirmwareParts[])(OpcodeTable&) = {
    RegisterConnection,
    RegisterMultiWireTarget,
    RegisterSwdTarget,
    RegisterProjectStore,
};

}  // namespace pgm::sim
