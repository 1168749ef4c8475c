#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ops/event_sink.h"
#include "ops/run_inputs.h"

namespace pgm::test {

// Keeps what an operation reports: the information area's lines (CR LF split off, a clear
// starting afresh), its messages and progress; draws serial numbers counting up from `next`.
// Safe to read once the operation has ended.
class RecordedEvents final : public ops::EventSink, public ops::SerialSource {
 public:
  explicit RecordedEvents(std::uint32_t next = 0x100) : next_(next) {}

  void Append(ops::Area area, std::string_view text) override {
    if (area == ops::Area::Info) {
      info_ += text;
    }
  }
  void AppendUnlessLast(ops::Area area, std::string_view text) override {
    if (!info_.ends_with(text)) {
      Append(area, text);
    }
  }
  void Clear(ops::Area area) override {
    if (area == ops::Area::Info) {
      info_.clear();
    }
  }
  void TimeLine(std::string_view line) override { AppendLine(ops::Area::Info, line); }
  void ProgressMade(const ops::Progress& event) override { progress.push_back(event); }
  void CountShown(std::int64_t bytes) override { counts.push_back(bytes); }
  void AttemptStarted(int attempt) override { attempts.push_back(attempt); }
  void AttemptEnded(const ops::AttemptEnd& /*end*/) override {}
  void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
  std::optional<std::uint32_t> NextSerialNumber() override { return next_++; }

  // The information area's lines since it was last cleared.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = info_.find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines.push_back(info_.substr(start, end - start));
    }
    if (start < info_.size()) {
      lines.push_back(info_.substr(start));
    }
    return lines;
  }

  std::vector<ops::Progress> progress;
  std::vector<std::int64_t> counts;
  std::vector<int> attempts;
  std::vector<std::string> messages;

 private:
  std::string info_;
  std::uint32_t next_;
};

}  // namespace pgm::test
