#pragma once

#include <string>

#include "sim/boot_loader.h"
#include "sim/project_store.h"
#include "sim/swd_target.h"
#include "sim/target_mcu.h"

namespace pgm::sim {

// Everything the box holds behind its ports, and what its boot loader holds: what its dump shows.
struct BoxContents {
  TargetMcu target;
  SwdTarget swd;
  ProjectStore store;
  BoxMode mode = BoxMode::Normal;  // the mode the box is in
  BootMemory boot;
};

// The lines of FormatTargetDump, then "swd-model", "swd-erases", "swd-flash" (the SWD target's
// flash up to its last programmed word), "store" (the stored words up to the end of the last page
// stored), "description" (the accepted description's words; none when there is none), "mode"
// (normal or update), "boot-area" (the application area up to its last programmed word),
// "boot-record" (CRC and length) and "boot-config" (the two configuration words).
std::string FormatBoxDump(const BoxContents& contents);
// Reads a dump back; a flash reads as far as the dump shows it. False when a line does not fit.
[[nodiscard]] bool ParseBoxDump(const std::string& text, BoxContents& contents);

}  // namespace pgm::sim
