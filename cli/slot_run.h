#pragma once

#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "app/station_options.h"
#include "cli/event_output.h"
#include "cli/link_context.h"
#include "cli/run_plan.h"
#include "station/gang.h"

namespace pgm::cli {

// One slot's run, as pgm program runs one box, its events to `output`: the box in `slot` only,
// its own connection to the store (the store orders the slots' writes through `writeGate`, and
// its constraints keep their serial numbers apart). `stop` ends it at its current step.
station::SlotOutcome RunSlot(EventOutput& output, const LinkContext& link, const RunPlan& plan,
                             const app::StationOptions& storeOptions,
                             const std::shared_ptr<std::mutex>& writeGate, const std::string& slot,
                             std::stop_token stop);

}  // namespace pgm::cli
