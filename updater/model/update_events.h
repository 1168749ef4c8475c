#pragma once

#include <cstdint>
#include <string_view>
#include <thread>

#include "link/link_events.h"
#include "ops/event_sink.h"
#include "ops/link_lines.h"

namespace pgm::updater {

class UpdaterModel;

// Turns the events of the updater's operations and of its link into Memo2 lines, the progress
// bar, progress events and message boxes. The updater has one message area: both areas of an
// operation are Memo2. A short or failed read, which the receive thread reports, is handed over
// to the user-interface thread and told there in its message box.
class UpdateEvents final : public ops::EventSink, public LinkEvents {
 public:
  explicit UpdateEvents(UpdaterModel& model) : model_(model) {}

  void Append(ops::Area area, std::string_view text) override;
  void AppendUnlessLast(ops::Area area, std::string_view text) override;
  void Clear(ops::Area area) override;
  void TimeLine(std::string_view line) override;
  void ProgressMade(const ops::Progress& progress) override;
  void CountShown(std::int64_t /*bytes*/) override {}
  void AttemptStarted(int /*attempt*/) override {}
  void AttemptEnded(int /*attempt*/) override {}
  void ShowMessage(std::string_view text) override;

  void Report(const LinkEvent& event) override;

 private:
  UpdaterModel& model_;
  ops::LinkLines lines_{*this};
  // The thread the model was made on: the user-interface thread.
  const std::thread::id uiThread_ = std::this_thread::get_id();
};

}  // namespace pgm::updater
