/*
 * Every report becomes an Event that runs through Deliver to the inserted stage, if there is one,
 * and then through Show, which records the text and calls the front end's callback. Public calls
 * hold mutex_ for that whole path, so events from two threads arrive one at a time. The mutex is
 * not recursive: neither a stage nor the callback may call back into the same object while
 * handling such an event. ShowMessage alone runs them with the lock released.
 */
#include "ops/events.h"

#include <utility>
#include <variant>

namespace pgm::ops {

std::string_view OperationName(Operation operation) {
  switch (operation) {
    case Operation::Connection:
      return "connection";
    case Operation::MultiWireRun:
      return "multi-wire run";
    case Operation::SwdRun:
      return "SWD run";
    case Operation::Download:
      return "download";
    case Operation::IdWrite:
      return "ID write";
    case Operation::FirmwareUpdate:
      return "update";
    case Operation::Load:
      return "load";
    case Operation::Save:
      return "save";
  }
  return "operation";
}

namespace {

std::size_t IndexOf(Area area) {
  return area == Area::Code ? 0 : 1;
}

}  // namespace

void Events::Show(const Event& event) {
  if (const auto* line = std::get_if<Line>(&event)) {
    // Trimming waits until the tail passes 1024 characters, so most appends erase nothing: a tail
    // of 1000 plus a text of 100 makes 1100, and the first 588 go to leave 512.
    std::string& tail = tails_[IndexOf(line->area)];
    tail += line->text;
    if (tail.size() > 2 * kTailKept) {
      tail.erase(0, tail.size() - kTailKept);
    }
  } else if (const auto* cleared = std::get_if<Cleared>(&event)) {
    tails_[IndexOf(cleared->area)].clear();
  }
  deliver_(event);
}

void Events::Deliver(const Event& event) {
  // What a stage passes on, its own lines included, is what the front end shows.
  if (stage_) {
    stage_(event, [this](const Event& shown) { Show(shown); });
  } else {
    Show(event);
  }
}

void Events::Append(Area area, std::string_view text) {
  std::lock_guard lock(mutex_);
  Deliver(Line{area, std::string(text)});
}

void Events::AppendLine(Area area, std::string_view line) {
  std::string text(line);
  text += "\r\n";
  Append(area, text);
}

void Events::AppendUnlessLast(Area area, std::string_view text) {
  std::lock_guard lock(mutex_);
  // The comparison and the delivery share one lock, so the other thread cannot add a line between
  // them. An empty text matches any tail and is dropped.
  if (tails_[IndexOf(area)].ends_with(text)) {
    return;
  }
  Deliver(Line{area, std::string(text)});
}

void Events::Clear(Area area) {
  std::lock_guard lock(mutex_);
  Deliver(Cleared{area});
}

void Events::TimeStamp(std::string_view line) {
  std::string text(line);
  text += "\r\n";
  std::lock_guard lock(mutex_);
  Deliver(Line{Area::Info, std::move(text), true});
}

void Events::ReportProgress(const Progress& progress) {
  std::lock_guard lock(mutex_);
  Deliver(progress);
}

void Events::Count(std::int64_t bytes) {
  std::lock_guard lock(mutex_);
  Deliver(Counted{bytes});
}

void Events::StartAttempt(int attempt) {
  std::lock_guard lock(mutex_);
  Deliver(AttemptStarted{attempt});
}

void Events::EndAttempt(const AttemptEnd& end) {
  std::lock_guard lock(mutex_);
  Deliver(end);
}

void Events::ShowMessage(std::string_view text) {
  // A window's message waits for the operator: the link's lines meanwhile must not wait on it.
  Stage stage;
  {
    std::lock_guard lock(mutex_);
    stage = stage_;
  }
  const Event message = Message{std::string(text)};
  if (stage) {
    stage(message, deliver_);
  } else {
    deliver_(message);
  }
}

Events::StageScope Events::Insert(Stage stage) {
  std::lock_guard lock(mutex_);
  stage_ = std::move(stage);
  return StageScope(*this);
}

Events::StageScope::~StageScope() {
  // Taking the lock lets an event that is passing through Deliver finish before its stage is
  // removed.
  std::lock_guard lock(events_.mutex_);
  events_.stage_ = nullptr;
}

}  // namespace pgm::ops
