#pragma once

#include <string>

#include "sim/project_store.h"
#include "sim/swd_target.h"
#include "sim/target_mcu.h"

namespace pgm::sim {

// Everything the box holds behind its ports: what its dump shows.
struct BoxContents {
  TargetMcu target;
  SwdTarget swd;
  ProjectStore store;
};

// The lines of FormatTargetDump, then "swd-model", "swd-erases", "swd-flash" (the SWD target's
// flash up to its last programmed word), "store" (the stored words up to the end of the last page
// stored) and "description" (the accepted description's words; none when there is none).
std::string FormatBoxDump(const BoxContents& contents);
// Reads a dump back; a flash reads as far as the dump shows it. False when a line does not fit.
[[nodiscard]] bool ParseBoxDump(const std::string& text, BoxContents& contents);

}  // namespace pgm::sim
