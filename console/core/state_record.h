#pragma once

#include <cstdint>
#include <vector>

#include "console/core/image_layout.h"

namespace pgm::console {

// The working state of the console's main window, under the window's own field names. The link
// fields (deviceOpen, waitingReply, replyCommand, replyWords, abortWait) live in the link.
// Everything starts at 0; the window's construction sets what differs.
struct StateRecord {
  std::int32_t startupPending = 0;
  std::int32_t runInProgress = 0;
  std::int32_t programmerId = 0;
  std::uint8_t vadIdEditable = 0;
  std::int32_t fuseWriteLocked = 0;
  std::uint32_t serialNumber = 0;
  std::uint32_t lastGeneratedSerial = 0;

  // Image area, then staged configuration pages 2 and 0.
  std::vector<std::uint32_t> imageWords = std::vector<std::uint32_t>(kImageBufferWords, 0);
  std::int32_t configBase = 0;
  std::int32_t imageLengthWords = 0;
  std::int32_t fileChecksum = 0;
  std::int32_t projectLengthWords = 0;
  std::int32_t projectChecksum = 0;

  std::int32_t mcuIndex = 0;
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

  // Mirrors of the option check boxes.
  std::uint8_t optProgramSerial = 0;
  std::uint8_t optAutoMakeId = 0;
  std::uint8_t optScanAutoProgram = 0;
  std::uint8_t optProgramApp = 0;
  std::uint8_t optProgramConfig = 0;

  // Carried from the settings file back into it.
  std::uint8_t pageNotRead = 0;
  std::uint8_t pageStartAddr = 0;
  std::uint8_t pageEndAddr = 0;
};

}  // namespace pgm::console
