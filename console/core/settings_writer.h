#pragma once

#include <cstdint>
#include <string>

namespace pgm::console {

// What the settings file keeps, as the window holds it at close.
struct SettingsRecord {
  std::uint8_t mcuType = 0;
  std::int32_t programmerId = 0;
  std::uint8_t portIndex = 0;
  std::uint8_t cfgDisableXtal = 0;
  std::uint8_t cfgDisableRstout = 0;
  std::uint8_t cfgDisableClkout = 0;
  std::uint8_t cfgDisableSwd = 0;
  std::uint8_t cfgPvdEnable = 0;
  std::uint8_t cfgPvdLevel = 0;
  std::uint8_t cfgOtp = 0;
  std::uint8_t pageNotRead = 0;
  std::uint8_t pageStartAddr = 0;
  std::uint8_t pageEndAddr = 0;
  std::uint8_t optProgramSerial = 0;
  std::uint8_t optAutoMakeId = 0;
  std::uint8_t optScanAutoProgram = 0;
  std::uint8_t optProgramApp = 0;
  std::uint8_t optProgramConfig = 0;
  bool hidMonitor = false;
};

// The whole file text, every line ending in CR LF. The programmer-ID service switch is always
// written off, so a hand-set service value lasts one run.
std::string FormatSettingsFile(const SettingsRecord& record);

}  // namespace pgm::console
