#pragma once

#include <cstdint>
#include <vector>

#include "console/codecs/config_record.h"
#include "console/codecs/image_layout.h"

namespace pgm::console {

// The working state of the console's main window, under the window's own field names. The link
// fields (deviceOpen, waitingReply, replyCommand, replyWords, abortWait) live in the link.
// Everything starts at 0; the window's construction sets what differs. The model, port,
// configuration and serial choices are the shared ConfigRecord.
struct StateRecord : ConfigRecord {
  std::int32_t startupPending = 0;
  std::int32_t runInProgress = 0;
  std::int32_t programmerId = 0;
  std::uint8_t vadIdEditable = 0;
  std::uint32_t serialNumber = 0;
  std::uint32_t lastGeneratedSerial = 0;

  // Image area, then staged configuration pages 2 and 0.
  std::vector<std::uint32_t> imageWords = std::vector<std::uint32_t>(kImageBufferWords, 0);
  std::int32_t configBase = 0;
  std::int32_t imageLengthWords = 0;
  std::int32_t fileChecksum = 0;
  std::int32_t projectLengthWords = 0;
  std::int32_t projectChecksum = 0;
  // 1 while the file the load button loaded last is a project whose stored checksum did not
  // match: a run or a save asks the operator first.
  std::uint8_t projectDamaged = 0;

  std::int32_t mcuIndex = 0;

  // Mirrors of the other option check boxes.
  std::uint8_t optScanAutoProgram = 0;
  std::uint8_t optProgramApp = 0;
  std::uint8_t optProgramConfig = 0;

  // Carried from the settings file back into it.
  std::uint8_t pageNotRead = 0;
  std::uint8_t pageStartAddr = 0;
  std::uint8_t pageEndAddr = 0;
};

}  // namespace pgm::console
