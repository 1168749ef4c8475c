#pragma once

#include <chrono>
#include <string>

#include "cli/event_output.h"
#include "common/link_keys.h"
#include "link/hid.h"
#include "station/slot_map.h"

namespace pgm::cli {

// What every command that talks to a box needs: where the boxes are found (and how that place
// is named when none is), the keys the box expects, and how long a reply is awaited.
struct LinkContext {
  EventOutput& output;
  HidEnumerator& devices;
  std::string boxPlace;
  const LinkKeys& keys;
  std::chrono::milliseconds replyLimit;
  const station::SlotMap& slots;  // the labels of the bench's slots
};

}  // namespace pgm::cli
