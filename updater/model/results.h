#pragma once

#include <string_view>

#include "form/outcome.h"
#include "ops/results.h"

namespace pgm::updater {

// The results of the updater's box operations are the operations' own; loading a file keeps its
// result here.

// How a tick or a device change left the connection.
using ConnectionResult = ops::UpdateConnectionResult;

// One press of the update button: where the sequence stopped.
using UpdateResult = ops::FirmwareUpdateResult;

// Loading a file with the input button.
enum class LoadResult {
  Busy,         // not started: an update runs
  NoFile,       // no file was ever chosen
  NoExtension,  // the file's own name has no "."
  Unreadable,
  TooLarge,  // more than the image buffer holds
  HexRefused,
  NotWholeWords,   // a length that is no multiple of 4: the box would check other bytes
  LargerThanBoot,  // longer than the boot size the box reported: its record would overwrite it
  Loaded,
};

using ops::ResultName;
std::string_view ResultName(LoadResult result);

template <typename Result>
form::OperationOutcome MakeOutcome(form::Operation operation, Result result, bool passed) {
  return {operation, passed, static_cast<int>(result), ResultName(result)};
}

}  // namespace pgm::updater
