/*
 * Declares the command-line options for a station's records and interprets the one that needs more
 * than storing. The Add functions bind options to StationOptions fields, so the object must live
 * until the parse is done; ReadSerialSource is called after it.
 */
#include "app/station_options.h"

namespace pgm::app {

void AddStoreOptions(CLI::App& command, StationOptions& options) {
  command.add_option("--records", options.records,
                     "record store of every attempt and serial number: an SQLite file, a "
                     "postgresql:// URI (the password from ~/.pgpass or PGPASSWORD), or none "
                     "(default records/station.db)");
  command.add_option("--station", options.station,
                     "the station's name in the records (default: the host's name)");
}

void AddSerialSourceOption(CLI::App& command, StationOptions& options) {
  command.add_option("--serial-source", options.serialSource,
                     "where generated serial numbers come from, through the record store: clock, "
                     "counter:START[:STEP] (decimal, or hex after 0x) or list:FILE; each number "
                     "is handed out once (default clock)");
}

void AddSlotsOption(CLI::App& command, StationOptions& options) {
  command.add_option("--slots", options.slotsFile,
                     "slot map: lines \"slot name = label\" naming the bench's positions "
                     "(default: slots.ini when it exists)");
}

// Use this or the single functions on one command, not both: CLI11 throws when an option name is
// added twice.
void AddStationOptions(CLI::App& command, StationOptions& options) {
  AddStoreOptions(command, options);
  AddSerialSourceOption(command, options);
  AddSlotsOption(command, options);
}

// An option that was not given is a success with an empty source, which is how the caller tells it
// from a parsed one. The source is cleared first, so a failure does not leave an older value
// behind.
bool ReadSerialSource(const StationOptions& options,
                      std::optional<station::SerialSourceSpec>& source, std::string& error) {
  source.reset();
  if (options.serialSource.empty()) {
    return true;
  }
  // Tested before the text is parsed, so with --records none even a well-formed counter:100:5 is
  // refused, and the message names the store as the reason.
  if (options.none()) {
    error = "--serial-source: the numbers come from the record store, and --records is none";
    return false;
  }
  station::SerialSourceParse parsed = station::ParseSerialSource(options.serialSource);
  if (!parsed.spec) {
    error = "--serial-source: " + parsed.error;
    return false;
  }
  source = std::move(parsed.spec);
  return true;
}

}  // namespace pgm::app
