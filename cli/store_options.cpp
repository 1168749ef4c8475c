/*
 * Opens the record store that the options name and turns a failure into one line of text, for
 * standard error and, if asked, for the caller.
 */
#include "cli/store_options.h"

#include <iostream>

namespace pgm::cli {

std::unique_ptr<station::RecordStore> OpenStore(const app::StationOptions& options,
                                                const Clock& clock, station::StoreAccess access,
                                                std::shared_ptr<std::mutex> writeGate,
                                                std::string* why) {
  station::RecordStore::Opened opened =
      station::RecordStore::Open(options.records, station::ThisStation(options.station), clock,
                                 access, "records", std::move(writeGate));
  if (!opened.store) {
    const std::string line =
        "records " + station::StoreDisplayName(options.records) + ": " + opened.error;
    std::cerr << "pgm: " << line << "\n";
    if (why != nullptr) {
      *why = line;
    }
  }
  // Null after a failure; on success `why` keeps whatever it held. The move is explicit because a
  // local's member is not moved implicitly.
  return std::move(opened.store);
}

}  // namespace pgm::cli
