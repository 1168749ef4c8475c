#pragma once

#include <string>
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
  // The boxes passed over on the way, in enumeration order: taken by another program, or not
  // to be opened (permission denied, say).
  std::vector<PassedOverBox> passedOver;

  bool found() const { return outcome == DiscoveryOutcome::Found; }
};

// The lines that tell why no box was taken, for the information area: nothing when one was
// taken or none was passed over; "every programmer box is in use (PID N)" when each one is held by
// another program; otherwise one line per box, naming it and why.
std::vector<std::string> PassedOverLines(const DiscoveryResult& result);

// True when boxes were found but every one of them is held by another program.
bool EveryBoxInUse(const DiscoveryResult& result);

}  // namespace pgm
