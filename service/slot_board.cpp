/*
 * Keeps the state of each slot and a list of finished units behind one mutex. Callers report which
 * boxes are present and how runs start, go on and end; these reports update the slot's view, and a
 * change of state goes out as an event built from that view, so a slot's fields are set before its
 * state. A finished run also adds a unit, and the figures of the job and of the last hour are
 * worked out from those units at each call.
 */
#include "service/slot_board.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "service/event_schema.h"

namespace pgm::service {
namespace {

// The units a job's figures are taken over: the latest ones of a job that runs for weeks.
constexpr std::size_t kUnitsKept = 100000;
constexpr auto kHour = std::chrono::hours(1);

}  // namespace

std::string_view SlotStateName(SlotState state) {
  switch (state) {
    case SlotState::Empty:
      return "empty";
    case SlotState::Ready:
      return "ready";
    case SlotState::Busy:
      return "busy";
    case SlotState::Passed:
      return "passed";
    case SlotState::Failed:
      return "failed";
    case SlotState::Gone:
      return "gone";
  }
  return "empty";
}

// jobLoaded_ is set by calling now_, which works because the class declares now_ before it. Named
// slots start Empty and are not published; no lock is taken, since no other thread can hold the
// board yet.
SlotBoard::SlotBoard(std::vector<std::string> named,
                     std::function<std::string(const std::string&)> label,
                     std::function<void(const Json&)> publish,
                     std::function<Clock::time_point()> now)
    : label_(std::move(label)),
      publish_(std::move(publish)),
      now_(std::move(now)),
      jobLoaded_(now_()) {
  for (const std::string& slot : named) {
    Entry(slot);
  }
}

// The label is looked up once, when the slot is first seen, and kept from then on. The reference
// outlives later insertions because std::map does not move its elements, and no method here erases
// one.
SlotView& SlotBoard::Entry(const std::string& slot) {
  auto [entry, added] = slots_.try_emplace(slot);
  if (added) {
    entry->second.name = slot;
    entry->second.label = label_ ? label_(slot) : std::string();
  }
  return entry->second;
}

// Publishes even when the state is the same as before. The callback runs with mutex_ held, which
// keeps events in the order of the changes; it must not call a method that locks the board, as
// std::mutex is not recursive.
void SlotBoard::SetState(SlotView& view, SlotState state) {
  view.state = state;
  Json event = {{"schema", kEventSchemaVersion}, {"type", "slot_state"}};
  const Json fields = ToJson(view);
  for (const auto& [name, value] : fields.items()) {
    // The view's "name" goes out as "slot"; the other keys keep their names, so a key added to
    // ToJson shows up in the events too.
    event[name == "name" ? "slot" : name] = value;
  }
  publish_(event);
}

void SlotBoard::Present(const std::set<std::string>& slots) {
  std::lock_guard lock(mutex_);
  present_ = slots;
  for (const std::string& slot : slots) {
    SlotView& view = Entry(slot);
    if (view.state == SlotState::Empty || view.state == SlotState::Gone) {
      // What the last box said of its end is not this box's.
      view.reason.clear();
      view.result.clear();
      view.systemCode = 0;
      view.serial.reset();
      view.done = 0;
      view.total = 0;
      SetState(view, SlotState::Ready);
    }
  }
  for (auto& [name, view] : slots_) {
    // A run under way tells of its box's loss itself.
    if (!slots.contains(name) && view.state != SlotState::Empty && view.state != SlotState::Gone &&
        view.state != SlotState::Busy) {
      SetState(view, SlotState::Gone);
    }
  }
}

bool SlotBoard::Knows(const std::string& slot) {
  std::lock_guard lock(mutex_);
  return slots_.contains(slot);
}

void SlotBoard::RunStarted(const std::string& slot) {
  std::lock_guard lock(mutex_);
  SlotView& view = Entry(slot);
  view.done = 0;
  view.total = 0;
  view.result.clear();
  view.systemCode = 0;
  view.serial.reset();
  view.reason.clear();
  SetState(view, SlotState::Busy);
}

// Only stores what the run reports. Nothing is published here: it shows through Slots and Slot, or
// in the event of the next state change.
void SlotBoard::RunEvent(const std::string& slot, const Json& event) {
  const std::string type = event.value("type", "");
  std::lock_guard lock(mutex_);
  SlotView& view = Entry(slot);
  if (type == "progress") {
    view.done = event.value("done", std::int64_t{0});
    view.total = event.value("total", std::int64_t{0});
  } else if (type == "attempt_ended") {
    view.result = event.value("result", "");
    view.systemCode = event.value("system_code", 0);
    const Json& serial = event["serial"];
    view.serial = serial.is_number() ? std::optional(serial.get<std::uint32_t>()) : std::nullopt;
  } else if (type == "connected") {
    const Json& id = event["programmer_id"];
    view.programmerId = id.is_number() ? std::optional(id.get<std::int64_t>()) : std::nullopt;
  } else if (type == "line" && event.value("area", "") == "info") {
    // The last information line of a failed run says why.
    if (std::string text = event.value("text", ""); !text.empty()) {
      view.reason = std::move(text);
    }
  }
}

void SlotBoard::RunEnded(const std::string& slot, bool passed, std::string result,
                         std::optional<std::uint32_t> serial, double seconds,
                         std::optional<int> systemCode, std::string reason) {
  std::lock_guard lock(mutex_);
  SlotView& view = Entry(slot);
  // An empty result or reason, or an unset code, keeps what RunEvent stored during the run; the
  // serial is replaced in any case, even by none.
  if (!result.empty()) {
    view.result = std::move(result);
  }
  if (systemCode) {
    view.systemCode = *systemCode;
  }
  if (!reason.empty()) {
    view.reason = std::move(reason);
  }
  view.serial = serial;
  // The last information line of a passed run is no reason for a failure, so it goes.
  if (passed) {
    view.reason.clear();
  }
  jobUnits_.push_back({now_(), slot, passed, seconds});
  if (jobUnits_.size() > kUnitsKept) {
    jobUnits_.pop_front();
  }
  // A run whose box was pulled ends failed in the counts but gone on the board: there is no box
  // to start again until one is plugged in.
  const bool boxThere = !present_ || present_->contains(slot);
  SetState(view, !boxThere ? SlotState::Gone : passed ? SlotState::Passed : SlotState::Failed);
}

void SlotBoard::JobLoaded() {
  std::lock_guard lock(mutex_);
  // A job loaded at 12:00 starts its own count there, yet a unit that ended at 11:30 stays for
  // HourFigures, while one from 10:50 goes.
  jobLoaded_ = now_();
  // The hour's figures span jobs; they are taken from the units of the job only when the job
  // is older than an hour, so the units of the last hour are kept across a new job.
  std::erase_if(jobUnits_, [this](const Unit& unit) { return unit.at < jobLoaded_ - kHour; });
}

std::vector<SlotView> SlotBoard::Slots() {
  std::lock_guard lock(mutex_);
  std::vector<SlotView> views;
  for (const auto& [name, view] : slots_) {
    views.push_back(view);
  }
  return views;
}

std::optional<SlotView> SlotBoard::Slot(const std::string& slot) {
  std::lock_guard lock(mutex_);
  const auto found = slots_.find(slot);
  if (found == slots_.end()) {
    return std::nullopt;
  }
  return found->second;
}

// Rates the units that ended at `since` or later, of one slot or, with `slot` empty, of them all.
// The caller must hold the lock that guards `units`.
UnitFigures SlotBoard::Figures(const std::deque<Unit>& units, const std::string& slot,
                               Clock::time_point since) {
  UnitFigures figures;
  std::vector<double> seconds;
  Clock::time_point first = Clock::time_point::max();
  Clock::time_point last = Clock::time_point::min();
  for (const Unit& unit : units) {
    if (unit.at < since || (!slot.empty() && unit.slot != slot)) {
      continue;
    }
    (unit.passed ? figures.passed : figures.failed) += 1;
    seconds.push_back(unit.seconds);
    const auto began = unit.at - std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(unit.seconds));
    // The span runs from the earliest start to the latest end. A start before the window is moved
    // up to it: a unit of 60 s that ended 10 s after `since` adds only those 10 s.
    first = std::min(first, std::max(began, since));
    last = std::max(last, unit.at);
  }
  if (seconds.empty()) {
    return figures;
  }
  const double count = static_cast<double>(seconds.size());
  figures.yield = static_cast<double>(figures.passed) / count;
  double sum = 0;
  for (const double s : seconds) {
    sum += s;
  }
  figures.meanSeconds = sum / count;
  std::sort(seconds.begin(), seconds.end());
  // Nearest rank, counted from 1, in the sorted times: of 30 units ceil(28.5) = 29, so index 28;
  // of 10 units ceil(9.5) = 10, the slowest.
  const auto rank = static_cast<std::size_t>(std::ceil(0.95 * count));
  figures.p95Seconds = seconds[std::max<std::size_t>(rank, 1) - 1];
  const double hours = std::chrono::duration<double, std::ratio<3600>>(last - first).count();
  // Two units of 60 s, one after the other, span 120 s or 1/30 hour, which gives 60 an hour. A
  // span of zero gives no rate.
  if (seconds.size() >= 2 && hours > 0) {
    figures.unitsPerHour = count / hours;
  }
  return figures;
}

UnitFigures SlotBoard::JobFigures(const std::string& slot) {
  std::lock_guard lock(mutex_);
  return Figures(jobUnits_, slot, jobLoaded_);
}

UnitFigures SlotBoard::HourFigures(const std::string& slot) {
  std::lock_guard lock(mutex_);
  // This window moves with the clock and may reach back past jobLoaded_, into units of an earlier
  // job.
  return Figures(jobUnits_, slot, now_() - kHour);
}

Json SlotBoard::ToJson(const SlotView& slot) {
  return {{"name", slot.name},
          {"label", slot.label},
          {"state", SlotStateName(slot.state)},
          {"programmer_id", OrNull(slot.programmerId)},
          {"firmware_version", OrNull(slot.firmwareVersion)},
          {"done", slot.done},
          {"total", slot.total},
          {"result", slot.result},
          {"system_code", slot.systemCode},
          {"serial", slot.serial ? Json(*slot.serial) : Json(nullptr)},
          {"reason", slot.reason}};
}

Json SlotBoard::ToJson(const UnitFigures& figures) {
  return {{"passed", figures.passed},
          {"failed", figures.failed},
          {"yield", OrNull(figures.yield)},
          {"mean_seconds", OrNull(figures.meanSeconds)},
          {"p95_seconds", OrNull(figures.p95Seconds)},
          {"units_per_hour", OrNull(figures.unitsPerHour)}};
}

}  // namespace pgm::service
