#pragma once

#include <string>

namespace pgm::station {

// Who writes to a store: the station's name (the host's name unless one is given), and the
// process that holds its reservations, named so that a later process of the same host can tell
// whether it still runs.
struct StationIdentity {
  std::string name;
  std::string holder;  // "HOST:PID:START", START the process's start time in clock ticks after boot
};

// This process on this host, for station `name` (empty: the host's name).
StationIdentity ThisStation(std::string name = {});

// Whether the process a holder names runs on this host (false for another host's, which this
// host cannot tell).
bool HolderIsGoneHere(const std::string& holder);

}  // namespace pgm::station
