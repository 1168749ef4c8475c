#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "common/clock.h"
#include "station/record_store.h"

namespace pgm::cli {

// Where a command keeps its production records, and under which station's name.
struct StoreOptions {
  std::string records = "records/station.db";  // "none": no records
  std::string station;                         // empty: the host's name

  bool none() const { return records == "none"; }
};

void AddStoreOptions(CLI::App& command, StoreOptions& options);

// Opens the store the options name; null after a line on standard error naming the store and
// why it cannot be used.
std::unique_ptr<station::RecordStore> OpenStore(
    const StoreOptions& options, const Clock& clock,
    station::StoreAccess access = station::StoreAccess::ReadWrite);

}  // namespace pgm::cli
