#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "service/json_text.h"

namespace pgm::service {

// Where a slot stands, as the page's tiles and the line-control port show it.
enum class SlotState {
  Empty,   // named, but no box has been there
  Ready,   // a box is there and has not run since it came
  Busy,    // a run is under way
  Passed,  // the last run passed
  Failed,  // the last run failed
  Gone,    // its box was taken away
};
std::string_view SlotStateName(SlotState state);

// One slot as it stands.
struct SlotView {
  std::string name;
  std::string label;
  SlotState state = SlotState::Empty;
  std::optional<std::int64_t> programmerId;
  std::optional<std::int64_t> firmwareVersion;
  std::int64_t done = 0;  // bytes of the run under way (or the last one)
  std::int64_t total = 0;
  std::string result;  // the last attempt's typed result
  int systemCode = 0;  // ... and the number the system shows for it
  std::optional<std::uint32_t> serial;
  std::string reason;  // why the last run failed: its last information line
};

// Units passed and failed, how long they took and how many an hour, over the current job or
// the last hour.
struct UnitFigures {
  std::int64_t passed = 0;
  std::int64_t failed = 0;
  // None until there is something to rate: no yield or times without a unit, no rate from
  // fewer than two (one unit's own time says nothing of a line's pace).
  std::optional<double> yield;  // passed / units
  std::optional<double> meanSeconds;
  std::optional<double> p95Seconds;
  std::optional<double> unitsPerHour;
};

// Every slot of the station and the units they programmed. Each change of a slot's state is
// published (through `publish`, as a "slot_state" event) as it happens; what the runs report
// comes in as their events. Callable from any thread.
class SlotBoard {
 public:
  using Clock = std::chrono::system_clock;

  // `named`: the slots the station was given, shown (empty) before their boxes come; none: the
  // slots are the boxes present. `label`: a slot's label in the slot map.
  SlotBoard(std::vector<std::string> named, std::function<std::string(const std::string&)> label,
            std::function<void(const Json&)> publish,
            std::function<Clock::time_point()> now = &Clock::now);

  // The slots with a box now: new ones are ready, the ones no longer there gone (a run under way
  // ends gone when its box is not there at its end). A box plugged in again starts afresh.
  void Present(const std::set<std::string>& slots);
  // Whether `slot` is one of the station's (named, or with a box once).
  bool Knows(const std::string& slot);
  void RunStarted(const std::string& slot);
  // An event of the slot's run, as pgm --json writes it.
  void RunEvent(const std::string& slot, const Json& event);
  // `systemCode` and `reason`, when given, are those of a run that ended before any attempt.
  void RunEnded(const std::string& slot, bool passed, std::string result,
                std::optional<std::uint32_t> serial, double seconds,
                std::optional<int> systemCode = std::nullopt, std::string reason = {});
  // A new job: the counts of the job start again.
  void JobLoaded();

  std::vector<SlotView> Slots();
  std::optional<SlotView> Slot(const std::string& slot);
  // Over the current job, and over the last hour; of one slot, or of the station when empty.
  UnitFigures JobFigures(const std::string& slot = {});
  UnitFigures HourFigures(const std::string& slot = {});

  static Json ToJson(const SlotView& slot);
  static Json ToJson(const UnitFigures& figures);

 private:
  struct Unit {
    Clock::time_point at;
    std::string slot;
    bool passed;
    double seconds;
  };
  SlotView& Entry(const std::string& slot);        // with mutex_ held
  void SetState(SlotView& view, SlotState state);  // with mutex_ held; publishes
  UnitFigures Figures(const std::deque<Unit>& units, const std::string& slot,
                      Clock::time_point since);

  const std::function<std::string(const std::string&)> label_;
  const std::function<void(const Json&)> publish_;
  const std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  std::map<std::string, SlotView> slots_;
  std::optional<std::set<std::string>> present_;  // none until the boxes were first looked for
  // The latest units (at most 100,000): of the current job, and of the last hour before it.
  std::deque<Unit> jobUnits_;
  Clock::time_point jobLoaded_;
};

}  // namespace pgm::service
