#pragma once

#include <cstdint>

#include "console/codecs/console_settings.h"
#include "image/image_held.h"

namespace pgm::console {

// The working state of the console's main window, under the window's own field names. The link
// fields (deviceOpen, waitingReply, replyCommand, replyWords, abortWait) live in the link.
// The image held (the image area, the staged pages, lengths, checksums, the model applied and the
// configuration built) is its base. Everything starts at 0; the window's construction sets what
// differs. The choices that controls
// show are the controls' own: they are read from the controls where they are needed.
struct StateRecord : ImageHeld {
  std::int32_t startupPending = 0;
  std::int32_t runInProgress = 0;
  std::int32_t programmerId = 0;
  std::uint8_t vadIdEditable = 0;
  std::uint32_t serialNumber = 0;
  std::uint32_t lastGeneratedSerial = 0;

  // 1 while the file the load button loaded last is a project whose stored checksum did not
  // match: a run or a save asks the operator first.
  std::uint8_t projectDamaged = 0;

  // The settings file as read at start: the page addresses go back into it at close, and a
  // project load sets the option boxes that a project does not hold from it.
  ConsoleSettings settingsRead;
};

}  // namespace pgm::console
