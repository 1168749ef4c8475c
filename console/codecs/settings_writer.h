#pragma once

#include <cstdint>
#include <string>

#include "console/codecs/config_record.h"

namespace pgm::console {

// What the settings file keeps, as the window holds it at close.
struct SettingsRecord : ConfigRecord {
  std::int32_t programmerId = 0;
  std::uint8_t pageNotRead = 0;
  std::uint8_t pageStartAddr = 0;
  std::uint8_t pageEndAddr = 0;
  std::uint8_t optScanAutoProgram = 0;
  std::uint8_t optProgramApp = 0;
  std::uint8_t optProgramConfig = 0;
  bool hidMonitor = false;
};

// The whole file text, every line ending in CR LF. The programmer-ID service switch is always
// written off, so a hand-set service value lasts one run.
std::string FormatSettingsFile(const SettingsRecord& record);

}  // namespace pgm::console
