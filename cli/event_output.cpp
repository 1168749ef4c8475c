/*
 * Turns what happens during a command into terminal text and JSON events. Where an event has a
 * text form, that is printed first; the event is then built as a JSON object and passed to Emit,
 * which adds the common fields and sends it to the forward, standard output and the log. Appended
 * text waits in a buffer per area until a line end completes it, and then goes through Line to
 * Emit. With a slot tag, Print hands text to the terminal the slots share, and progress goes to
 * the slot's bar there instead of this output's own.
 */
#include "cli/event_output.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>

#include "cli/json_text.h"
#include "cli/output_lines.h"
#include "common/hex_format.h"

namespace pgm::cli {
namespace {

std::string_view AreaName(ops::Area area) {
  return area == ops::Area::Code ? "code" : "info";
}

}  // namespace

// An unset or empty PGM_EVENT_LOG leaves logFd_ at -1, and so does a failed open; emitting() then
// counts the log as absent and the command runs on without it.
EventOutput::EventOutput(Style style) : style_(style), progress_(stderr) {
  if (const char* log = std::getenv("PGM_EVENT_LOG"); log != nullptr && *log != '\0') {
    logFd_ = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // With no finite limit logLimit_ stays at the largest off_t, so the size check in Emit lets
    // lines through. The limit matters because a write starting at it raises SIGXFSZ, which by
    // default ends the process.
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      logLimit_ = static_cast<off_t>(limit.rlim_cur);
    }
  }
}

EventOutput::EventOutput(Style style, SlotTag tag) : EventOutput(style) {
  // The prefix is built before the tag is moved from. Slot "A" with label "left" gives "[A left]
  // "; with an empty label it gives "[A] ".
  prefix_ = "[" + tag.slot + (tag.label.empty() ? "" : " " + tag.label) + "] ";
  tag_ = std::move(tag);
}

EventOutput::~EventOutput() {
  if (logFd_ >= 0) {
    ::close(logFd_);
  }
}

void EventOutput::Emit(const Json& event) {
  if (!emitting()) {
    return;
  }
  // The fields every event has come first: {"schema":1,"type":...}
  Json line = {{"schema", kEventSchemaVersion}};
  for (const auto& [name, value] : event.items()) {
    line[name] = value;
  }
  // The tag's values are set last, so they replace a slot or label that the event itself carried,
  // as one made by Found does.
  if (tag_) {
    line["slot"] = tag_->slot;
    line["label"] = tag_->label;
  }
  if (forward_) {
    forward_(line);
  }
  // The line end is part of the text, so the object and its end leave in a single write.
  std::string text = JsonText(line) + "\n";
  if (json()) {
    Print(stdout, text);
  }
  // A line that would take the log beyond the file-size limit is left out rather than cut.
  if (logFd_ >= 0 && ::lseek(logFd_, 0, SEEK_END) + static_cast<off_t>(text.size()) <= logLimit_) {
    // O_APPEND places the line at the file's current end even if another process has written since
    // the size was taken. The result is ignored: a failing log does not stop the command.
    static_cast<void>(::write(logFd_, text.data(), text.size()));
  }
}

void EventOutput::Print(std::FILE* stream, std::string_view text) {
  // Slots run on different threads, so their text goes through the one SharedOutput rather than
  // straight to the streams.
  if (tag_) {
    tag_->shared->Write(stream, text);
    return;
  }
  if (stream == stdout) {
    std::cout << text << std::flush;
  } else {
    std::cerr << text;
  }
}

void EventOutput::Line(ops::Area area, std::string_view line) {
  // Only a slot's text is printed here, since its prefix needs whole lines. Without a tag,
  // Appended has already printed the same text as it came.
  if (tag_ && !json() && area == ops::Area::Info) {
    Print(stdout, prefix_ + std::string(line) + "\n");
  }
  if (!emitting()) {
    return;
  }
  // A text with line breaks of its own (a server's message) is a line event a line.
  for (std::size_t start = 0;;) {
    // "a\nb" becomes two events, "a" and "b". An empty line still gives one event, with empty
    // text, because the loop emits before it tests for the end.
    const std::size_t end = line.find('\n', start);
    Emit(Json{{"type", "line"},
              {"area", AreaName(area)},
              {"text", line.substr(start, end == std::string_view::npos ? end : end - start)}});
    if (end == std::string_view::npos) {
      return;
    }
    start = end + 1;
  }
}

void EventOutput::Appended(ops::Area area, std::string_view text) {
  // Untagged text is shown at once, even without its line end, so the bar has to be cleared first
  // or the text would land on its line.
  if (!tag_ && !json() && area == ops::Area::Info && !text.empty()) {
    progress_.Interrupt();
    std::cout << LfLines(text) << std::flush;
  }
  // Whole lines as events, without their line ends.
  std::string& pending = pending_[area == ops::Area::Code ? 0 : 1];
  // A line end may be split between calls: "ab\r" followed by "\nc" emits "ab" and leaves "c"
  // waiting for its own line end.
  pending += text;
  for (auto end = pending.find("\r\n"); end != std::string::npos; end = pending.find("\r\n")) {
    // Line gets a view into the buffer, so the erase must come after it.
    Line(area, std::string_view(pending).substr(0, end));
    pending.erase(0, end + 2);
  }
}

void EventOutput::Message(std::string_view text) {
  if (!json()) {
    InterruptProgress();
    std::string shown = tag_ ? prefix_ + std::string(text) : std::string(text);
    // The added line end and the prefix are for the terminal only; the event below carries the
    // text as given.
    if (shown.empty() || shown.back() != '\n') {
      shown += '\n';
    }
    Print(stderr, shown);
  }
  Emit(Json{{"type", "message"}, {"text", text}});
}

void EventOutput::Progress(const ops::Progress& progress) {
  if (!json()) {
    // Bar returns false when the shared terminal draws no bar, and the quarter lines take its
    // place.
    if (!tag_) {
      progress_.Draw(progress);
    } else if (!tag_->shared->Bar(tag_->index, progress)) {
      QuarterLine(progress);
    }
  }
  if (!emitting()) {
    return;
  }
  Emit(Json{{"type", "progress"},
            {"operation", ops::OperationName(progress.operation)},
            {"done", progress.done},
            {"total", progress.total},
            {"elapsed_ms",
             std::chrono::duration_cast<std::chrono::milliseconds>(progress.elapsed).count()}});
}

// A slot's progress without a terminal: a line as each quarter of the bytes is reached.
void EventOutput::QuarterLine(const ops::Progress& progress) {
  // Without a positive total there is no fraction to show, and the division below needs a nonzero
  // divisor.
  if (progress.total <= 0) {
    return;
  }
  // Integer division rounds down: 600 of 1000 bytes gives 2400 / 1000 = 2, shown as 50%. The clamp
  // keeps a count beyond the total at 100%.
  const std::int64_t quarter = std::clamp<std::int64_t>(progress.done * 4 / progress.total, 0, 4);
  // Another operation, or progress that falls back as when the same operation starts again, begins
  // a new series of lines.
  if (progress.operation != quarterOperation_ || quarter < quarterShown_) {
    quarterOperation_ = progress.operation;
    quarterShown_ = -1;
  }
  // A quarter is printed once, and 0% not at all. A jump from 10% to 60% prints only the 50% line.
  if (quarter <= quarterShown_ || quarter == 0) {
    return;
  }
  quarterShown_ = quarter;
  Print(stdout, prefix_ + std::string(ops::OperationName(progress.operation)) + ": " +
                    std::to_string(quarter * 25) + "% (" + std::to_string(progress.done) + " / " +
                    std::to_string(progress.total) + " bytes)\n");
}

void EventOutput::AttemptStarted(int attempt) {
  Emit(Json{{"type", "attempt_started"}, {"attempt", attempt}});
}

void EventOutput::AttemptEnded(const ops::AttemptEnd& end) {
  std::optional<std::int64_t> serial;
  if (end.serialNumber) {
    serial = *end.serialNumber;
  }
  Emit(Json{{"type", "attempt_ended"},
            {"attempt", end.attempt},
            {"passed", end.passed},
            {"result", end.result},
            {"system_code", end.systemCode},
            {"serial", OrNull(end.serialNumber)},
            {"wants_another", end.wantsAnother}});
}

void EventOutput::Found(std::string_view path, std::string_view slot, std::string_view label) {
  Emit(Json{{"type", "found"}, {"path", path}, {"slot", slot}, {"label", label}});
}

void EventOutput::Connected(std::string_view path, std::optional<std::int64_t> programmerId) {
  Emit(Json{{"type", "connected"}, {"path", path}, {"programmer_id", OrNull(programmerId)}});
}

void EventOutput::Image(const ImageFigures& image) {
  if (!json()) {
    std::cout << "file: " << image.file << "\n"
              << "model: " << image.model << "\n"
              << "image length: " << image.imageBytes << " bytes\n"
              << "project length: " << image.projectBytes << " bytes\n"
              << "file checksum: 0x" << Hex4(image.fileChecksum) << "\n"
              << "project checksum: 0x" << Hex4(image.projectChecksum) << "\n";
  }
  // The event holds the checksums as Hex4 gives them, without the "0x" that the text puts in
  // front.
  Emit(Json{{"type", "image"},
            {"file", image.file},
            {"model", image.model},
            {"image_bytes", image.imageBytes},
            {"project_bytes", image.projectBytes},
            {"file_checksum", Hex4(image.fileChecksum)},
            {"project_checksum", Hex4(image.projectChecksum)}});
}

void EventOutput::Outcome(std::string_view command, int exitStatus) {
  // The bar is cleared before the last event so that it does not stay behind on the terminal.
  progress_.Interrupt();
  Emit(Json{{"type", "outcome"},
            {"command", command},
            {"passed", exitStatus == 0},
            {"exit_status", exitStatus}});
}

}  // namespace pgm::cli
