#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/link_events.h"
#include "ops/event_sink.h"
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
class RecordingSink final : public ops::EventSink, public LinkEvents {
 public:
  void Append(ops::Area area, std::string_view text) override {
    std::lock_guard lock(mutex_);
    Area(area).append(text);
  }
  void AppendUnlessLast(ops::Area area, std::string_view text) override {
    std::lock_guard lock(mutex_);
    if (!Area(area).ends_with(text)) {
      Area(area).append(text);
    }
  }
  void Clear(ops::Area area) override {
    std::lock_guard lock(mutex_);
    Area(area).clear();
  }
  void TimeLine(std::string_view line) override { AppendLine(ops::Area::Info, line); }
  void ProgressMade(const ops::Progress&) override {}
  void CountShown(std::int64_t) override {}
  void AttemptStarted(int) override {}
  void AttemptEnded(const ops::AttemptEnd&) override {}
  void ShowMessage(std::string_view text) override {
    std::lock_guard lock(mutex_);
    boxes_.emplace_back(text);
  }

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

  mutable std::mutex mutex_;
  ops::LinkLines lines_{*this};
  std::string memo1_;
  std::string memo2_;
  std::vector<std::string> boxes_;
  std::vector<ReportedEvent> reported_;
};

}  // namespace pgm::test
