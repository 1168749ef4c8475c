#pragma once

#include <cstdint>

#include "target/config_option_table.h"
#include "target/programming_port.h"

namespace pgm::console {

constexpr std::int32_t kDefaultProgrammerIdShown = 168;

// The operator's choices that the settings file keeps from one run of the console to the next.
// A value made with no file is what a console with no settings file starts with.
struct ConsoleSettings {
  int model = 0;  // index of the model table
  // The service switch: the programmer-ID button is offered for one run although the box has an
  // ID. Read, never written: the file always says off.
  bool programmerIdService = false;
  std::int32_t programmerId = kDefaultProgrammerIdShown;  // the text of EditPMGID
  ProgrammingPort port = ProgrammingPort::MultiWire;
  ConfigChoices config;
  std::uint8_t pvdCode = kDefaultPvdCode;  // the low-voltage reset's threshold
  // Carried from the file back into it; nothing else uses them.
  std::uint8_t pageStartAddr = 0;
  std::uint8_t pageEndAddr = 0;
  bool programSerial = false;
  bool autoMakeId = false;
  bool scanAutoProgram = false;
  bool programApp = false;
  bool programConfig = false;
  bool hidMonitor = false;
  // A scan ends with the scanner's Enter only, not with the pause after its last key. Kept in the
  // file only when set ("ScanEnd: enter"), so a file of the defaults stays as it always was.
  bool scanEndsWithEnter = false;

  friend bool operator==(const ConsoleSettings&, const ConsoleSettings&) = default;
};

}  // namespace pgm::console
