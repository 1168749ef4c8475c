#pragma once

namespace pgm::service {

// The version of pgm's events (pgm --json, the event log, the station's event stream): the
// "schema" field of every event.
inline constexpr int kEventSchemaVersion = 1;

}  // namespace pgm::service
