#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "app/station_options.h"
#include "common/clock.h"
#include "station/record_store.h"

namespace pgm::cli {

// Opens the store the options name; null after a line on standard error naming the store and
// why it cannot be used (that line, without "pgm: ", in `why` when given).
std::unique_ptr<station::RecordStore> OpenStore(
    const app::StationOptions& options, const Clock& clock,
    station::StoreAccess access = station::StoreAccess::ReadWrite,
    std::shared_ptr<std::mutex> writeGate = nullptr, std::string* why = nullptr);

}  // namespace pgm::cli
