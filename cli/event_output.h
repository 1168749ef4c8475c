#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "cli/json_text.h"
#include "cli/progress_bar.h"
#include "cli/shared_output.h"
#include "ops/event.h"
#include "service/event_schema.h"

namespace pgm::cli {

// The JSON events are described by docs/pgm-events.schema.json.
using service::kEventSchemaVersion;

// What an image or project holds, as pgm show tells it.
struct ImageFigures {
  std::string file;
  std::string model;
  std::int64_t imageBytes = 0;
  std::int64_t projectBytes = 0;
  std::uint16_t fileChecksum = 0;
  std::uint16_t projectChecksum = 0;
};

// Where pgm's events go. As text: the information area's lines on standard output, messages on
// standard error, progress as a bar when standard error is a terminal. With --json: one JSON
// object a line on standard output instead, each with its type and the schema's version. When
// PGM_EVENT_LOG names a file, every event is also appended to it as such a line (one write a
// line, so processes may share the file). Used from one thread at a time.
class EventOutput {
 public:
  enum class Style { Text, Json };
  // The slot of a gang run that an output's events belong to: every JSON event carries it, and
  // its text lines are printed whole after "[slot label] " on the terminal the slots share, its
  // progress as the slot's bar there (or, when that is no terminal, as a line at each quarter).
  struct SlotTag {
    std::size_t index = 0;
    std::string slot;
    std::string label;
    SharedOutput* shared = nullptr;
  };
  explicit EventOutput(Style style);
  EventOutput(Style style, SlotTag tag);
  ~EventOutput();
  EventOutput(const EventOutput&) = delete;
  EventOutput& operator=(const EventOutput&) = delete;

  bool json() const { return style_ == Style::Json; }

  // Text appended to an area, line ends included; only the information area is printed as text.
  void Appended(ops::Area area, std::string_view text);
  void Message(std::string_view text);
  void Progress(const ops::Progress& progress);
  void AttemptStarted(int attempt);
  void AttemptEnded(const ops::AttemptEnd& end);
  // Discovery took the box at `path`; its handshakes passed.
  void Found(std::string_view path, std::string_view slot, std::string_view label);
  void Connected(std::string_view path, std::optional<std::int64_t> programmerId);
  void Image(const ImageFigures& image);
  // The command's end: the last event.
  void Outcome(std::string_view command, int exitStatus);
  // Before a diagnostic on standard error: the bar's line is cleared.
  void InterruptProgress() {
    if (!tag_) {
      progress_.Interrupt();
    }
  }
  // Every event, as its JSON line holds it, also goes to `forward` (the station's slot board and
  // event stream), on the thread that made it.
  void Forward(std::function<void(const Json&)> forward) { forward_ = std::move(forward); }
  // An event of a command's own (a device listed, a slot's end): `event` is a JSON object, its
  // type first; the fields every event has are put in front (and a slot's after it).
  void Emit(const Json& event);
  // Whether an event goes anywhere: JSON output, the event log or a forward. Without one, the
  // frequent events (lines, progress) are not built at all.
  bool emitting() const { return json() || logFd_ >= 0 || forward_; }

 private:
  void Line(ops::Area area, std::string_view line);
  // Text for standard output or error: as it is, or for a slot through the shared terminal.
  void Print(std::FILE* stream, std::string_view text);
  void QuarterLine(const ops::Progress& progress);

  const Style style_;
  ProgressBar progress_;
  int logFd_ = -1;
  off_t logLimit_ = std::numeric_limits<off_t>::max();
  std::string pending_[2];  // per area, text after its last line end
  std::optional<SlotTag> tag_;
  std::string prefix_;  // "[slot label] " of a slot's text lines
  std::function<void(const Json&)> forward_;
  ops::Operation quarterOperation_ = ops::Operation::Connection;
  std::int64_t quarterShown_ = -1;
};

}  // namespace pgm::cli
