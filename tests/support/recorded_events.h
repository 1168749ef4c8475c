#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ops/events.h"
#include "ops/run_inputs.h"

namespace pgm::test {

// Keeps what an operation reports: the information area's lines (CR LF split off, a clear
// starting afresh), its messages, progress, byte counts and attempts; draws serial numbers
// counting up from `next`. Safe to read once the operation has ended.
class RecordedEvents final : public ops::Events, public ops::SerialSource {
 public:
  explicit RecordedEvents(std::uint32_t next = 0x100)
      : ops::Events([this](const ops::Event& event) { Keep(event); }), next_(next) {}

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
  void Keep(const ops::Event& event) {
    if (const auto* line = std::get_if<ops::Line>(&event); line && line->area == ops::Area::Info) {
      info_ += line->text;
    } else if (const auto* cleared = std::get_if<ops::Cleared>(&event);
               cleared && cleared->area == ops::Area::Info) {
      info_.clear();
    } else if (const auto* made = std::get_if<ops::Progress>(&event)) {
      progress.push_back(*made);
    } else if (const auto* counted = std::get_if<ops::Counted>(&event)) {
      counts.push_back(counted->bytes);
    } else if (const auto* started = std::get_if<ops::AttemptStarted>(&event)) {
      attempts.push_back(started->attempt);
    } else if (const auto* message = std::get_if<ops::Message>(&event)) {
      messages.push_back(message->text);
    }
  }

  std::string info_;
  std::uint32_t next_;
};

}  // namespace pgm::test
