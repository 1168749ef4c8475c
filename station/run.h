#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "ops/context.h"
#include "ops/download.h"
#include "ops/multi_wire_run.h"
#include "ops/results.h"
#include "ops/run_inputs.h"
#include "ops/swd_run.h"
#include "station/attempt_recorder.h"
#include "station/record_store.h"
#include "station/serial_source.h"

namespace pgm::station {

// The operation a run carries out, with its inputs. The serial source inside is the run's to set.
using RunWork = std::variant<ops::MultiWireRun, ops::SwdRun, ops::Download>;

// One run as plain data, as every front end builds it from its own inputs: the work, and what its
// records say and where its serial numbers come from when a store is kept.
struct RunRequest {
  RunWork work;
  // None: nothing is recorded, and drawn numbers come from the front end's own source.
  RecordStore* store = nullptr;
  // What every record of the run says. An empty image SHA-256 is read here from `imageFile`
  // (off a window's UI thread); a caller that runs one image many times reads it once.
  RunFacts facts;
  std::string imageFile;
  // The store's source of the numbers the run draws; none names the clock's (so that no number
  // is handed out twice even when they are made of the time).
  std::optional<SerialSourceSpec> serialSource;
  // What the job run asks of each unit: a place under its line-wide limit, its patches' values
  // written into the image before it goes (the multi-wire and SWD runs; a download, whose box
  // programs units on its own, is refused). Needs a store.
  std::optional<UnitTerms> units;
};

// How a run ended.
struct RunOutcome {
  // Why it did not start; Ready when it ran.
  AttemptRecorder::Readiness readiness = AttemptRecorder::Readiness::Ready;
  // The last attempt's typed result (NotRecorded or NoSerialNumber when it did not start).
  std::variant<ops::MultiWireResult, ops::SwdResult, ops::DownloadResult> result;
  bool passed = false;
  int systemCode = 0;  // the system's number for the result
  // The serial number a multi-wire run holds at its end: the one it wrote or would have written.
  // (A download's attempts tell the box's first number as they end.)
  std::optional<std::uint32_t> serial;
  // Whether every attempt was written to the store (true when none is kept); when not, why.
  bool recorded = true;
  std::optional<std::string> recordError;
};

// The operation the work is.
ops::Operation OperationOf(const RunWork& work);

// Whether the run draws serial numbers: the multi-wire run's Next, the download's numbers for the
// box. The SWD run writes none.
bool DrawsSerialNumbers(const RunWork& work);

// The recorded run: checks that the store can take its records, reserves the unit under its job's
// terms (a run past the job's limit is refused and recorded, and nothing is sent) and its first
// number, patches the image with the unit's values,
// runs the operation over `context`, records every attempt as it ends (before its end reaches
// the context's events), and commits each number used and voids the rest. Without a store, the
// numbers drawn come from `ownSerials`.
[[nodiscard]] RunOutcome Run(ops::Context& context, ops::SerialSource& ownSerials,
                             RunRequest request);

}  // namespace pgm::station
