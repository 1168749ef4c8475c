#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "station/serial_source.h"

namespace pgm::app {

// The options by which a front end keeps a station's records: where, under which name, the
// source of the serial numbers handed out, and the names of the bench's slots.
struct StationOptions {
  std::string records = "records/station.db";  // "none": no records
  std::string station;                         // empty: the host's name
  std::string serialSource;                    // empty: not given (the clock's numbers)
  std::string slotsFile;                       // empty: slots.ini when it exists

  bool none() const { return records == "none"; }
};

// --records and --station.
void AddStoreOptions(CLI::App& command, StationOptions& options);
// --serial-source.
void AddSerialSourceOption(CLI::App& command, StationOptions& options);
// --slots.
void AddSlotsOption(CLI::App& command, StationOptions& options);
// All four, for a front end that takes them on one command line.
void AddStationOptions(CLI::App& command, StationOptions& options);

// The serial source the options name (none when not given). False, with `error` (which names
// the option), when it cannot be read or there is no store to hand its numbers out.
[[nodiscard]] bool ReadSerialSource(const StationOptions& options,
                                    std::optional<station::SerialSourceSpec>& source,
                                    std::string& error);

}  // namespace pgm::app
