#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/config_options.h"
#include "cli/event_output.h"
#include "cli/store_options.h"
#include "ops/run_inputs.h"
#include "station/attempt_recorder.h"
#include "station/record_store.h"
#include "station/serial_source.h"

namespace pgm::cli {

class BoxSession;

// The options of a programming run, as pgm program, pgm download and pgm gang program take them.
struct RunOptions {
  enum class Kind { Program, Download };
  Kind kind = Kind::Program;
  std::string file;
  std::string port = "multiwire";
  bool acceptChecksumError = false;
  ConfigOptions config;
  StoreOptions store;
  std::string serialSource;
};

void AddRunOptions(CLI::App& command, RunOptions& options);

// One run, prepared once from the options for every box it goes to: the image and the choices
// that go with it, and where its serial numbers come from.
struct RunPlan {
  RunOptions::Kind kind = RunOptions::Kind::Program;
  bool swd = false;
  ops::ImageRecord image;
  ops::Target target;
  bool writeFuse = false;
  ops::SerialPolicy serial;  // its source is each run's own
  bool programSerial = false;
  bool autoMakeId = false;
  bool serialSourceGiven = false;  // --serial-source
  // The store's source of the run's numbers: the one named, or the clock's when numbers are
  // generated and a store is kept (so no number is handed out twice).
  std::optional<station::SerialSourceSpec> storeSerials;
  // What every record of the run says; the box's part is each box's own.
  station::RunFacts facts;
};

// Checks the options and loads the image as the console would (lines and refusals to `output`,
// numbers the image takes from `serials`). Nothing, with `status` set to the exit status, when
// the run cannot go on.
std::optional<RunPlan> PrepareRun(const CLI::App& command, const RunOptions& options,
                                  EventOutput& output, ops::SerialSource& serials, int& status);

// How one box's run ended.
struct BoxRunEnd {
  int status = 1;  // pgm's exit status for it
  bool connected = false;
  std::string result;                   // the last attempt's typed result; empty without one
  std::optional<std::uint32_t> serial;  // the serial number the last attempt wrote
};

// Connects the session's box and runs the plan on it, recording every attempt in `store` when
// there is one (whose number source the plan names).
BoxRunEnd RunPlanOn(BoxSession& session, const RunPlan& plan, station::RecordStore* store);

}  // namespace pgm::cli
