#include "cli/store_options.h"

#include <iostream>

namespace pgm::cli {

std::unique_ptr<station::RecordStore> OpenStore(const app::StationOptions& options,
                                                const Clock& clock, station::StoreAccess access,
                                                std::shared_ptr<std::mutex> writeGate) {
  station::RecordStore::Opened opened =
      station::RecordStore::Open(options.records, station::ThisStation(options.station), clock,
                                 access, "records", std::move(writeGate));
  if (!opened.store) {
    std::cerr << "pgm: records " << station::StoreDisplayName(options.records) << ": "
              << opened.error << "\n";
  }
  return std::move(opened.store);
}

}  // namespace pgm::cli
