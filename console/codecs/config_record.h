#pragma once

#include <cstdint>

namespace pgm::console {

// The model, port, configuration and serial choices that the window, the settings file and the
// project file all keep, under the window's own field names. Each of those records extends this
// one, so the fields are copied as one piece.
struct ConfigRecord {
  std::uint8_t mcuType = 0;
  std::uint8_t portIndex = 0;

  // Mirrors of the configuration dialog.
  std::uint8_t cfgDisableXtal = 0;
  std::uint8_t cfgDisableRstout = 0;
  std::uint8_t cfgDisableClkout = 0;
  std::uint8_t cfgDisableSwd = 0;
  std::uint8_t cfgPvdEnable = 0;
  std::uint8_t cfgPvdLevel = 0;
  std::uint8_t cfgOtp = 0;

  // Mirrors of the serial-number option boxes.
  std::uint8_t optProgramSerial = 0;
  std::uint8_t optAutoMakeId = 0;

  friend bool operator==(const ConfigRecord&, const ConfigRecord&) = default;
};

}  // namespace pgm::console
