#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "link/hid.h"

namespace pgm {

// A box of the wanted mode that discovery could not take.
struct PassedOverBox {
  std::string path;
  OpenStatus status = OpenStatus::Failed;  // InUse or Failed
  int holderPid = 0;                       // InUse: the holding process, 0 when unknown
  int error = 0;                           // Failed: the system error number
};

// How a discovery ended.
enum class DiscoveryOutcome {
  Found,
  NoneFound,
  NoDeviceList,  // the updater's: the system gave no list of devices
};

// What one discovery found, and where: the console counts the interfaces it examined up to the
// box, the updater takes the box's interface index + 1 (0 when none was found).
struct [[nodiscard]] DiscoveryResult {
  DiscoveryOutcome outcome = DiscoveryOutcome::NoneFound;
  int position = 0;
  std::string path;  // the box taken, when one was
  std::string slot;  // and its slot
  // The boxes passed over on the way, in enumeration order: taken by another program, or not
  // to be opened (permission denied, say).
  std::vector<PassedOverBox> passedOver;

  bool found() const { return outcome == DiscoveryOutcome::Found; }
};

// The lines that tell why no box was taken, for the information area: nothing when one was
// taken or none was passed over; "every programmer box is in use (PID N)" when each one is held by
// another program; otherwise one line per box, naming it and why.
std::vector<std::string> PassedOverLines(const DiscoveryResult& result);

// The udev rule that gives the seat's user (and the plugdev group) the boxes' hidraw nodes.
inline constexpr std::string_view kUdevRule = "/usr/lib/udev/rules.d/60-pgm-tools.rules";

// Why a box could not be opened, naming its node and the system's reason; a refused permission
// also names the fix.
std::string NotOpenedLine(const std::string& path, int error);

// True when boxes were found but every one of them is held by another program.
bool EveryBoxInUse(const DiscoveryResult& result);

}  // namespace pgm
