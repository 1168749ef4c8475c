#pragma once

#include <cstdint>
#include <vector>

#include "console/codecs/console_settings.h"
#include "console/codecs/image_layout.h"

namespace pgm::console {

// The working state of the console's main window, under the window's own field names. The link
// fields (deviceOpen, waitingReply, replyCommand, replyWords, abortWait) live in the link.
// Everything starts at 0; the window's construction sets what differs. The choices that controls
// show are the controls' own: they are read from the controls where they are needed.
struct StateRecord {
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

  std::int32_t mcuIndex = 0;  // the model applied

  // The configuration dialog's switches that the staged pages were last built from: a project
  // saves them with the pages.
  ConfigChoices builtConfig;
  // The low-voltage reset's threshold code, kept while the reset is off; the threshold list is
  // selected from it whenever a model rebuilds the list.
  std::uint8_t cfgPvdLevel = 0;

  // The settings file as read at start: the page addresses go back into it at close, and a
  // project load sets the option boxes that a project does not hold from it.
  ConsoleSettings settingsRead;
};

}  // namespace pgm::console
