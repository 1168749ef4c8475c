#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "common/link_keys.h"
#include "link/hid_sim.h"
#include "link/programmer_link.h"
#include "link/reply_waiter.h"
#include "ops/connect.h"
#include "ops/context.h"
#include "ops/link_lines.h"
#include "sim/box_firmware.h"
#include "sim/fault_rule.h"
#include "sim/sim_box.h"
#include "support/recorded_events.h"
#include "support/temp_folder.h"

namespace pgm::ops {

// The model the operation tests program: room for their images.
inline constexpr int kModel = 1;

// One simulated box with its firmware, served in this process, and a link to it whose requester
// reads its own replies, as pgm and the windows' workers do.
class Bench {
 public:
  explicit Bench(sim::BoxFirmware::Config config = {}, std::vector<sim::FaultRule> faults = {})
      : firmware(std::move(config)),
        box_({.folder = folder_.path(),
              .faults = std::move(faults),
              .responder =
                  [this](const ProgrammerReport& request) {
                    if (onRequest) {
                      onRequest(request);
                    }
                    return firmware.Respond(request);
                  }}),
        devices_(folder_.path()),
        link_({.variant = LinkMode::Normal}, devices_, lines_, waiter_) {
    plugged_ = box_.Plug() == 0;
  }
  ~Bench() { link_.Shutdown(); }

  bool plugged() const { return plugged_; }
  Connection Connect(Context& context) { return ops::Connect(context, DefaultLinkKeys(), events); }
  ProgrammerLink& link() { return link_; }

  sim::BoxFirmware firmware;
  test::RecordedEvents events;
  // Sees each request on the box's thread before the firmware answers it.
  std::function<void(const ProgrammerReport&)> onRequest;

 private:
  test::TempFolder folder_;
  sim::SimBox box_;
  SimHidEnumerator devices_;
  RequesterReadWaiter waiter_;
  LinkLines lines_{events};
  ProgrammerLink link_;
  bool plugged_ = false;
};

}  // namespace pgm::ops
