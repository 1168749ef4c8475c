#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "link/programmer_report.h"

namespace pgm::sim {

// What an erased flash word reads.
constexpr std::uint32_t kErasedWord = 0xFFFFFFFF;

// What the target MCU on the box's multi-wire port holds: its main flash and its two
// information blocks, as the box last wrote them.
struct TargetMcu {
  int model = -1;  // the model the set-up selected; -1 before any set-up
  std::vector<std::uint32_t> mainFlash;
  ParamWords fuseBlock{};
  ParamWords userInfoBlock{};
  int endRequests = 0;  // completed runs (end requests answered with success)

  // Main flash size in words of a model: 0x2000 for model 0, 0x4000 for the others.
  static std::size_t MainFlashWords(int model);
};

// A text dump: "model", "end-requests", "main" (the main flash up to its last programmed word),
// "fuse" and "user-info" lines of hex words. ParseTargetDump reads it back, also from the whole
// box's dump (box_dump.h), whose other lines it skips.
std::string FormatTargetDump(const TargetMcu& target);
bool ParseTargetDump(const std::string& text, TargetMcu& target);

}  // namespace pgm::sim
