#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace pgm::ops {

// The two text areas an operation writes to: the code area (what the box echoed when it echoed
// the wrong request) and the information area (everything else).
enum class Area { Code, Info };

// The operations that end with an outcome: those of a box, and loading and saving the files of
// the image.
enum class Operation {
  Connection,    // discovery and the connect requests (a monitor tick's, in a window)
  MultiWireRun,  // one press of the multi-wire button, one pgm program (up to three attempts)
  SwdRun,
  Download,
  IdWrite,
  FirmwareUpdate,
  Load,  // an image or project file
  Save,  // a project file
};

// How a progress line names the operation ("multi-wire run", ...).
std::string_view OperationName(Operation operation);

// Text added to an area, byte for byte (line ends included). A time stamp is the line that
// tells when a run began writing ("Timer:h:m:s"): a line like any other, and never a run's
// closing line.
struct Line {
  Area area = Area::Info;
  std::string text;
  bool timeStamp = false;
};

// An area emptied.
struct Cleared {
  Area area = Area::Info;
};

// Bytes of the image shipped so far, of how many, since the operation started.
struct Progress {
  Operation operation = Operation::MultiWireRun;
  std::int64_t done = 0;
  std::int64_t total = 0;
  std::chrono::steady_clock::duration elapsed{};
};

// The byte count the box has confirmed so far. It follows the box's pages, so it is not always
// the progress in bytes.
struct Counted {
  std::int64_t bytes = 0;
};

struct AttemptStarted {
  int attempt = 1;  // from 1
};

// How an attempt of a run ended.
struct AttemptEnd {
  int attempt = 1;  // from 1
  bool passed = false;
  // It asks for another attempt (the rule, the box or a stop may deny it).
  bool wantsAnother = false;
  std::string_view result;  // the typed result's name
  int systemCode = 0;       // the number the system shows for that result
  // The serial number the attempt wrote into the target or stored in the box, if it did.
  std::optional<std::uint32_t> serialNumber;
};

// A message for the operator. The operation goes on once its delivery returns: a window returns
// once the operator has closed the message box.
struct Message {
  std::string text;
};

// What an operation reports as it goes, on the operation's own thread (a link's lines on the
// thread that read). A front end applies the events in the order they come.
using Event = std::variant<Line, Cleared, Progress, Counted, AttemptStarted, AttemptEnd, Message>;
using EventCallback = std::function<void(const Event&)>;

}  // namespace pgm::ops
