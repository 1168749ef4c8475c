#pragma once

#include <string_view>

#include "form/outcome.h"
#include "ops/results.h"
#include "updater/codecs/firmware_file.h"

namespace pgm::updater {

// The results of the updater's box operations are the operations' own; loading a file has the
// firmware file's.

// How a tick or a device change left the connection.
using ConnectionResult = ops::UpdateConnectionResult;

// One press of the update button: where the sequence stopped.
using UpdateResult = ops::FirmwareUpdateResult;

using ops::ResultName;

template <typename Result>
form::OperationOutcome MakeOutcome(form::Operation operation, Result result, bool passed) {
  return {operation, passed, static_cast<int>(result), ResultName(result)};
}

}  // namespace pgm::updater
