#pragma once

#include <cstdint>
#include <string_view>

#include "form/outcome.h"
#include "form/worker.h"
#include "ops/event_sink.h"
#include "ops/run_inputs.h"

namespace pgm::console {

class ConsoleModel;

// Turns an operation's events into the console's memo lines, the counter field, progress events
// and message boxes, and draws its serial numbers (and handshake challenges) from the console's
// generator. Called on the operation's thread; every event is applied on the UI thread, through
// the worker, in the order it came.
class RunEvents final : public ops::EventSink, public ops::SerialSource {
 public:
  RunEvents(ConsoleModel& model, form::Worker& worker) : model_(model), worker_(worker) {}

  void Append(ops::Area area, std::string_view text) override;
  void AppendUnlessLast(ops::Area area, std::string_view text) override;
  void Clear(ops::Area area) override;
  void TimeLine(std::string_view line) override;
  void ProgressMade(const ops::Progress& progress) override;
  void CountShown(std::int64_t bytes) override;
  void AttemptStarted(int /*attempt*/) override {}
  void AttemptEnded(const ops::AttemptEnd& /*end*/) override {}
  void ShowMessage(std::string_view text) override;
  std::optional<std::uint32_t> NextSerialNumber() override;

 private:
  ConsoleModel& model_;
  form::Worker& worker_;
};

}  // namespace pgm::console
