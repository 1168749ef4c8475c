#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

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

// Bytes of the image shipped so far, of how many, since the operation started.
struct Progress {
  Operation operation = Operation::MultiWireRun;
  std::int64_t done = 0;
  std::int64_t total = 0;
  std::chrono::steady_clock::duration elapsed{};
};

// How an attempt of a run ended.
struct AttemptEnd {
  int attempt = 1;  // from 1
  bool passed = false;
  bool wantsAnother =
      false;                // it asks for another attempt (the rule, the box or a stop may deny it)
  std::string_view result;  // the typed result's name
  int systemCode = 0;       // the number the system shows for that result
  // The serial number the attempt wrote into the target or stored in the box, if it did.
  std::optional<std::uint32_t> serialNumber;
};

// Where an operation reports as it goes, on the operation's own thread. A front end applies the
// events in the order they come: text lines byte for byte (line ends included), progress, and the
// attempts of a run.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void Append(Area area, std::string_view text) = 0;
  // Appends `text` unless the area already ends with it: a line that says why a run stopped is
  // said once, whoever said it first.
  virtual void AppendUnlessLast(Area area, std::string_view text) = 0;
  virtual void Clear(Area area) = 0;
  // A run's time line ("Timer:h:m:s") in the information area: a line, and never a run's closing
  // line.
  virtual void TimeLine(std::string_view line) = 0;
  virtual void ProgressMade(const Progress& progress) = 0;
  // The byte count a run's counter field shows; it follows the box's pages, which is not always
  // the progress in bytes.
  virtual void CountShown(std::int64_t bytes) = 0;
  virtual void AttemptStarted(int attempt) = 0;
  virtual void AttemptEnded(const AttemptEnd& end) = 0;
  // A message for the operator. The operation goes on once it returns: a window returns once the
  // operator has closed the message box.
  virtual void ShowMessage(std::string_view text) = 0;

  // Appends `line` and the CR LF that ends it.
  void AppendLine(Area area, std::string_view line);
};

}  // namespace pgm::ops
