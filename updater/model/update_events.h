#pragma once

#include <cstdint>
#include <string_view>

#include "form/worker.h"
#include "link/link_events.h"
#include "ops/event_sink.h"
#include "ops/link_lines.h"

namespace pgm::updater {

class UpdaterModel;

// Turns the events of the updater's operations and of its link into Memo2 lines, the progress
// bar, progress events and message boxes. The updater has one message area: both areas of an
// operation are Memo2. Called on the operation's thread (a short or failed read on the thread
// that read); every event is applied on the user-interface thread, through the worker, in the
// order it came. A read gone wrong is told in its message box there, and the reader goes on at
// once; an operation's own message waits for the operator.
class UpdateEvents final : public ops::EventSink, public LinkEvents {
 public:
  UpdateEvents(UpdaterModel& model, form::Worker& worker) : model_(model), worker_(worker) {}

  void Append(ops::Area area, std::string_view text) override;
  void AppendUnlessLast(ops::Area area, std::string_view text) override;
  void Clear(ops::Area area) override;
  void TimeLine(std::string_view line) override;
  void ProgressMade(const ops::Progress& progress) override;
  void CountShown(std::int64_t /*bytes*/) override {}
  void AttemptStarted(int /*attempt*/) override {}
  void AttemptEnded(const ops::AttemptEnd& /*end*/) override {}
  void ShowMessage(std::string_view text) override;

  void Report(const LinkEvent& event) override;

 private:
  UpdaterModel& model_;
  form::Worker& worker_;
  ops::LinkLines lines_{*this};
};

}  // namespace pgm::updater
