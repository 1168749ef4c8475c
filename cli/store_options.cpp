#include "cli/store_options.h"

#include <iostream>

namespace pgm::cli {

void AddStoreOptions(CLI::App& command, StoreOptions& options) {
  command.add_option("--records", options.records,
                     "record store: an SQLite file, a postgresql:// URI (the password from "
                     "~/.pgpass or PGPASSWORD), or none (default records/station.db)");
  command.add_option("--station", options.station,
                     "the station's name in the records (default: the host's name)");
}

std::unique_ptr<station::RecordStore> OpenStore(const StoreOptions& options, const Clock& clock,
                                                station::StoreAccess access) {
  station::RecordStore::Opened opened = station::RecordStore::Open(
      options.records, station::ThisStation(options.station), clock, access);
  if (!opened.store) {
    std::cerr << "pgm: records " << station::StoreDisplayName(options.records) << ": "
              << opened.error << "\n";
  }
  return std::move(opened.store);
}

}  // namespace pgm::cli
