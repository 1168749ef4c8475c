#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "link/link_events.h"
#include "ops/events.h"
#include "ops/link_lines.h"

namespace pgm::test {

// A link event and the thread it came on.
struct ReportedEvent {
  LinkEvent event;
  std::thread::id thread;
};

// Keeps the two text areas and the message boxes as texts, for tests to read, and every event a
// link reported with the thread it came on. The link's lines reach the areas through
// ops::LinkLines, as a front end shows them.
class RecordingSink final : public ops::Events, public LinkEvents {
 public:
  RecordingSink() : ops::Events([this](const ops::Event& event) { Keep(event); }) {}

  void Report(const LinkEvent& event) override {
    {
      std::lock_guard lock(mutex_);
      reported_.push_back({event, std::this_thread::get_id()});
    }
    lines_.Report(event);
  }

  std::string memo1() const {
    std::lock_guard lock(mutex_);
    return memo1_;
  }
  std::string memo2() const {
    std::lock_guard lock(mutex_);
    return memo2_;
  }
  std::vector<std::string> boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
  }
  std::vector<ReportedEvent> reported() const {
    std::lock_guard lock(mutex_);
    return reported_;
  }

 private:
  std::string& Area(ops::Area area) { return area == ops::Area::Code ? memo1_ : memo2_; }
  void Keep(const ops::Event& event) {
    std::lock_guard lock(mutex_);
    if (const auto* line = std::get_if<ops::Line>(&event)) {
      Area(line->area).append(line->text);
    } else if (const auto* cleared = std::get_if<ops::Cleared>(&event)) {
      Area(cleared->area).clear();
    } else if (const auto* message = std::get_if<ops::Message>(&event)) {
      boxes_.push_back(message->text);
    }
  }

  mutable std::mutex mutex_;
  ops::LinkLines lines_{*this};
  std::string memo1_;
  std::string memo2_;
  std::vector<std::string> boxes_;
  std::vector<ReportedEvent> reported_;
};

}  // namespace pgm::test
