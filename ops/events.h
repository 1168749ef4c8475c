#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "ops/event.h"

namespace pgm::ops {

// Where an operation and its link report: it makes the events and hands each to one callback,
// the front end's. Callable from the operation's thread and from a thread that reads for its
// link; the lines of both reach the front end in the order they were made.
class Events {
 public:
  explicit Events(EventCallback deliver) : deliver_(std::move(deliver)) {}
  Events(const Events&) = delete;
  Events& operator=(const Events&) = delete;

  void Append(Area area, std::string_view text);
  // Appends `line` and the CR LF that ends it.
  void AppendLine(Area area, std::string_view line);
  // Appends `text` unless the area, since it was last cleared, already ends with it (as the
  // front end shows it, a stage's own lines included): a line that says why a run stopped is
  // said once, whether the link or the operation said it first.
  void AppendUnlessLast(Area area, std::string_view text);
  void Clear(Area area);
  // The line that tells when a run began writing.
  void TimeStamp(std::string_view line);
  void ReportProgress(const Progress& progress);
  void Count(std::int64_t bytes);
  void StartAttempt(int attempt);
  void EndAttempt(const AttemptEnd& end);
  void ShowMessage(std::string_view text);

  // A stage between the operations and the front end (a run's recorder): it sees every event
  // first and passes on what the front end should see through `next`, which it may also call
  // for lines of its own.
  using Stage = std::function<void(const Event& event, const EventCallback& next)>;
  // Keeps a stage in place until it ends; stages do not nest.
  class StageScope {
   public:
    StageScope(const StageScope&) = delete;
    StageScope& operator=(const StageScope&) = delete;
    ~StageScope();

   private:
    friend class Events;
    explicit StageScope(Events& events) : events_(events) {}
    Events& events_;
  };
  [[nodiscard]] StageScope Insert(Stage stage);

 private:
  // Only the end of an area is ever compared; longer texts are not said "unless last".
  static constexpr std::size_t kTailKept = 512;

  void Deliver(const Event& event);
  // Keeps the end of each area as the front end will show it, and hands the event on.
  void Show(const Event& event);

  std::mutex mutex_;
  const EventCallback deliver_;
  Stage stage_;
  std::array<std::string, 2> tails_;  // each area's end since it was last cleared
};

}  // namespace pgm::ops
