#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>

#include "cli/config_options.h"
#include "cli/event_output.h"
#include "cli/store_options.h"
#include "ops/run_inputs.h"
#include "station/job.h"
#include "station/record_store.h"
#include "station/run.h"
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
  app::StationOptions station;
  std::string trust;  // the keys a signed job must be signed by: a .pub file or a folder
  bool requireSigned = false;
};

void AddRunOptions(CLI::App& command, RunOptions& options);

// One run, prepared once from the options for every box it goes to: the work with the image and
// the choices that go with it, the records' facts of the run (each box adds its own) and the
// store's source of its numbers.
struct RunPlan {
  station::RunRequest request;
  // The signed job it runs, when it runs one: its ID, name and signer's fingerprint.
  std::optional<station::ReleasedJob> released;
};

// Checks the options and loads the image (lines and message boxes to `output`, refusals to
// `errors`, numbers the image takes from `serials`). Nothing, with `status` set to the exit
// status, when the run cannot go on.
std::optional<RunPlan> PrepareRun(const CLI::App& command, const RunOptions& options,
                                  EventOutput& output, ops::SerialSource& serials, int& status,
                                  std::ostream& errors = std::cerr);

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
