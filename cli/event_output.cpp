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

EventOutput::EventOutput(Style style) : style_(style), progress_(stderr) {
  if (const char* log = std::getenv("PGM_EVENT_LOG"); log != nullptr && *log != '\0') {
    logFd_ = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      logLimit_ = static_cast<off_t>(limit.rlim_cur);
    }
  }
}

EventOutput::EventOutput(Style style, SlotTag tag) : EventOutput(style) {
  prefix_ = "[" + tag.slot + (tag.label.empty() ? "" : " " + tag.label) + "] ";
  tag_ = std::move(tag);
}

EventOutput::~EventOutput() {
  if (logFd_ >= 0) {
    ::close(logFd_);
  }
}

void EventOutput::Emit(const std::string& event) {
  JsonObject head;
  head.Number("schema", kEventSchemaVersion);
  // The fields every event has come first: {"schema":1,"type":...}
  std::string line = head.str();
  line.pop_back();
  line += ',';
  line.append(event, 1);
  if (tag_) {
    line.pop_back();
    const std::string slot = JsonObject().Text("slot", tag_->slot).Text("label", tag_->label).str();
    line += ',';
    line.append(slot, 1);
  }
  line += "\n";
  if (json()) {
    Print(stdout, line);
  }
  // A line that would take the log beyond the file-size limit is left out rather than cut.
  if (logFd_ >= 0 && ::lseek(logFd_, 0, SEEK_END) + static_cast<off_t>(line.size()) <= logLimit_) {
    static_cast<void>(::write(logFd_, line.data(), line.size()));
  }
}

void EventOutput::Print(std::FILE* stream, std::string_view text) {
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
  if (tag_ && !json() && area == ops::Area::Info) {
    Print(stdout, prefix_ + std::string(line) + "\n");
  }
  // A text with line breaks of its own (a server's message) is a line event a line.
  for (std::size_t start = 0;;) {
    const std::size_t end = line.find('\n', start);
    Emit(JsonObject()
             .Text("type", "line")
             .Text("area", AreaName(area))
             .Text("text", line.substr(start, end == std::string_view::npos ? end : end - start))
             .str());
    if (end == std::string_view::npos) {
      return;
    }
    start = end + 1;
  }
}

void EventOutput::Appended(ops::Area area, std::string_view text) {
  if (!tag_ && !json() && area == ops::Area::Info && !text.empty()) {
    progress_.Interrupt();
    std::cout << LfLines(text) << std::flush;
  }
  // Whole lines as events, without their line ends.
  std::string& pending = pending_[area == ops::Area::Code ? 0 : 1];
  pending += text;
  for (auto end = pending.find("\r\n"); end != std::string::npos; end = pending.find("\r\n")) {
    Line(area, std::string_view(pending).substr(0, end));
    pending.erase(0, end + 2);
  }
}

void EventOutput::Message(std::string_view text) {
  if (!json()) {
    InterruptProgress();
    std::string shown = tag_ ? prefix_ + std::string(text) : std::string(text);
    if (shown.empty() || shown.back() != '\n') {
      shown += '\n';
    }
    Print(stderr, shown);
  }
  Emit(JsonObject().Text("type", "message").Text("text", text).str());
}

void EventOutput::Progress(const ops::Progress& progress) {
  if (!json()) {
    if (!tag_) {
      progress_.Draw(progress);
    } else if (!tag_->shared->Bar(tag_->index, progress)) {
      QuarterLine(progress);
    }
  }
  Emit(JsonObject()
           .Text("type", "progress")
           .Text("operation", ops::OperationName(progress.operation))
           .Number("done", progress.done)
           .Number("total", progress.total)
           .Number("elapsed_ms",
                   std::chrono::duration_cast<std::chrono::milliseconds>(progress.elapsed).count())
           .str());
}

// A slot's progress without a terminal: a line as each quarter of the bytes is reached.
void EventOutput::QuarterLine(const ops::Progress& progress) {
  if (progress.total <= 0) {
    return;
  }
  const std::int64_t quarter = std::clamp<std::int64_t>(progress.done * 4 / progress.total, 0, 4);
  if (progress.operation != quarterOperation_ || quarter < quarterShown_) {
    quarterOperation_ = progress.operation;
    quarterShown_ = -1;
  }
  if (quarter <= quarterShown_ || quarter == 0) {
    return;
  }
  quarterShown_ = quarter;
  Print(stdout, prefix_ + std::string(ops::OperationName(progress.operation)) + ": " +
                    std::to_string(quarter * 25) + "% (" + std::to_string(progress.done) + " / " +
                    std::to_string(progress.total) + " bytes)\n");
}

void EventOutput::AttemptStarted(int attempt) {
  Emit(JsonObject().Text("type", "attempt_started").Number("attempt", attempt).str());
}

void EventOutput::AttemptEnded(const ops::AttemptEnd& end) {
  std::optional<std::int64_t> serial;
  if (end.serialNumber) {
    serial = *end.serialNumber;
  }
  Emit(JsonObject()
           .Text("type", "attempt_ended")
           .Number("attempt", end.attempt)
           .Bool("passed", end.passed)
           .Text("result", end.result)
           .Number("system_code", end.systemCode)
           .Number("serial", serial)
           .Bool("wants_another", end.wantsAnother)
           .str());
}

void EventOutput::Found(std::string_view path, std::string_view slot, std::string_view label) {
  Emit(JsonObject()
           .Text("type", "found")
           .Text("path", path)
           .Text("slot", slot)
           .Text("label", label)
           .str());
}

void EventOutput::Connected(std::string_view path, std::optional<std::int64_t> programmerId) {
  Emit(JsonObject()
           .Text("type", "connected")
           .Text("path", path)
           .Number("programmer_id", programmerId)
           .str());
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
  Emit(JsonObject()
           .Text("type", "image")
           .Text("file", image.file)
           .Text("model", image.model)
           .Number("image_bytes", image.imageBytes)
           .Number("project_bytes", image.projectBytes)
           .Text("file_checksum", Hex4(image.fileChecksum))
           .Text("project_checksum", Hex4(image.projectChecksum))
           .str());
}

void EventOutput::Outcome(std::string_view command, int exitStatus) {
  progress_.Interrupt();
  Emit(JsonObject()
           .Text("type", "outcome")
           .Text("command", command)
           .Bool("passed", exitStatus == 0)
           .Number("exit_status", exitStatus)
           .str());
}

}  // namespace pgm::cli
