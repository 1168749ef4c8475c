#pragma once

#include "form/worker.h"
#include "link/link_events.h"
#include "ops/events.h"
#include "ops/link_lines.h"

namespace pgm::updater {

class UpdaterModel;

// The updater's link events: a read gone wrong is told in its message box on the user-interface
// thread, and the reader goes on at once; every other event is a line, made as the operations'
// lines are.
class UpdateLinkEvents final : public LinkEvents {
 public:
  UpdateLinkEvents(UpdaterModel& model, form::Worker& worker, ops::Events& events)
      : model_(model), worker_(worker), lines_(events) {}

  void Report(const LinkEvent& event) override;

 private:
  UpdaterModel& model_;
  form::Worker& worker_;
  ops::LinkLines lines_;
};

}  // namespace pgm::updater
