#include "cli/run_plan.h"

#include <iostream>
#include <span>

#include "cli/box_session.h"
#include "cli/exit_status.h"
#include "cli/staged_image.h"
#include "ops/download.h"
#include "ops/multi_wire_run.h"
#include "ops/swd_run.h"
#include "station/run_facts.h"

namespace pgm::cli {
namespace {

// The SWD run writes the firmware words alone, and the window disables the fuse, serial and
// configuration controls on that port; the download sends no fuse choice. Such an option would be
// silently dropped, so it is refused.
std::vector<std::string> UnusedBySwd() {
  std::vector<std::string> options = {"--fuse", "--serial", "--serial-source"};
  const std::vector<std::string> config = ConfigOptionFlags();
  options.insert(options.end(), config.begin(), config.end());
  return options;
}
const std::vector<std::string> kUnusedByDownload = {"--fuse"};

bool RefuseUnused(const CLI::App& command, std::span<const std::string> options, const char* user) {
  bool refused = false;
  for (const std::string& option : options) {
    if (command.get_option(option)->count() > 0) {
      std::cerr << "pgm: " << option << ": " << user << " does not use it\n";
      refused = true;
    }
  }
  return refused;
}

}  // namespace

void AddRunOptions(CLI::App& command, RunOptions& options) {
  command.add_option("FILE", options.file, "image or project file")->required();
  if (options.kind == RunOptions::Kind::Program) {
    command.add_option("--port", options.port, "programming port (default multiwire)")
        ->check(CLI::IsMember({"multiwire", "swd"}));
  }
  command.add_flag("--accept-checksum-error", options.acceptChecksumError,
                   "use a project whose stored checksum does not match its content");
  AddConfigOptions(command, options.config);
  command.add_option("--serial-source", options.serialSource,
                     "serial numbers from the record store: clock, counter:START[:STEP] or "
                     "list:FILE (each number handed out once)");
  AddStoreOptions(command, options.store);
}

std::optional<RunPlan> PrepareRun(const CLI::App& command, const RunOptions& options,
                                  EventOutput& output, ops::SerialSource& serials, int& status) {
  status = kExitUnusable;
  const bool download = options.kind == RunOptions::Kind::Download;
  const bool swd = !download && options.port == "swd";
  if ((swd && RefuseUnused(command, UnusedBySwd(), "programming through SWD")) ||
      (download && RefuseUnused(command, kUnusedByDownload, "the stand-alone download"))) {
    return std::nullopt;
  }
  RunPlan plan;
  plan.kind = options.kind;
  plan.swd = swd;
  std::optional<station::SerialSourceSpec> serialSource;
  if (!options.serialSource.empty()) {
    if (!options.config.serial.empty()) {
      std::cerr << "pgm: --serial-source: --serial names the numbers already\n";
      return std::nullopt;
    }
    if (options.store.none()) {
      std::cerr << "pgm: --serial-source: the numbers come from the record store, and "
                   "--records is none\n";
      return std::nullopt;
    }
    station::SerialSourceParse parsed = station::ParseSerialSource(options.serialSource);
    if (!parsed.spec) {
      std::cerr << "pgm: --serial-source: " << parsed.error << "\n";
      return std::nullopt;
    }
    serialSource = std::move(parsed.spec);
  }

  StagedImage staged(output, serials);
  // An image is measured against the model it is programmed for; a project brings its own, which
  // the option then changes.
  if ((!options.config.model.empty() && !staged.SelectModel(options.config.model)) ||
      !staged.OpenForUse(options.file, options.config.base, options.acceptChecksumError,
                         download ? "downloads it" : "programs it")) {
    return std::nullopt;
  }
  // The port first: selecting it sets power-on programming, which --power may then set again. The
  // download names its own port in its set-up and leaves the selection as it is.
  if (!download) {
    staged.SelectPort(swd ? console::ProgrammingPort::Swd : console::ProgrammingPort::MultiWire);
  }
  if (!staged.ApplyOptions(options.config)) {
    return std::nullopt;
  }
  plan.image = staged.ForRun();
  plan.target = staged.target();
  plan.writeFuse = staged.writeFuse();
  plan.serial = staged.serialPolicy();
  plan.serial.source = nullptr;
  plan.programSerial = staged.programSerial();
  plan.autoMakeId = staged.autoMakeId();
  plan.serialSourceGiven = serialSource.has_value();
  // Generated numbers come from the store when there is one, so that none is handed out twice.
  const bool generated =
      download ? plan.programSerial : plan.serial.kind == ops::SerialPolicy::Kind::Next;
  plan.storeSerials = serialSource;
  if (!swd && !options.store.none() && !plan.storeSerials && generated) {
    plan.storeSerials = station::ParseSerialSource("clock").spec;
  }
  if (!options.store.none()) {
    plan.facts =
        station::FactsOfRun(staged.image(),
                            download ? ops::Operation::Download
                            : swd    ? ops::Operation::SwdRun
                                     : ops::Operation::MultiWireRun,
                            plan.target.model, options.file, {}, std::nullopt, std::nullopt);
    plan.facts.imageSha256 = station::FileSha256(options.file);
  }
  status = kExitSuccess;
  return plan;
}

BoxRunEnd RunPlanOn(BoxSession& session, const RunPlan& plan, station::RecordStore* store) {
  BoxRunEnd end;
  if (!session.Connect()) {
    end.status = kExitFailure;
    return end;
  }
  end.connected = true;
  const ops::Connection& connection = session.connection();
  std::optional<station::AttemptRecorder> recorder;
  if (store) {
    station::RunFacts facts = plan.facts;
    facts.boxPath = session.boxPath();
    facts.slot = session.boxSlot();
    facts.slotLabel = session.boxLabel();
    facts.programmerId = connection.programmerId;
    facts.firmwareVersion = connection.firmwareVersion;
    recorder.emplace(session.events(), *store, std::move(facts), plan.storeSerials);
    if (recorder->Prepare() != station::AttemptRecorder::Readiness::Ready) {
      session.EndProgress();
      end.status = kExitRecords;
      return end;
    }
  }
  ops::EventSink& events = recorder ? static_cast<ops::EventSink&>(*recorder) : session.events();
  const std::unique_ptr<ops::Context> context = session.ContextFor(events);
  ops::SerialSource& serials = recorder && plan.storeSerials
                                   ? static_cast<ops::SerialSource&>(*recorder)
                                   : session.serials();
  bool passed = false;
  if (plan.kind == RunOptions::Kind::Download) {
    ops::Download run;
    run.image = plan.image;
    run.model = plan.target.model;
    run.power = plan.target.power;
    run.boxSerials = plan.programSerial || plan.serialSourceGiven;
    run.boxGeneratesSerials = plan.autoMakeId || plan.serialSourceGiven;
    run.serials = &serials;
    run.lastConnection = connection.result;
    passed = ops::RunDownload(*context, run).passed;
  } else if (plan.swd) {
    passed = ops::RunSwd(*context, {plan.image, plan.target, {}, connection.result}).passed;
  } else {
    ops::MultiWireRun run;
    run.image = plan.image;
    run.target = plan.target;
    run.writeFuse = plan.writeFuse;
    run.serial = plan.serial;
    if (plan.storeSerials) {
      run.serial.kind = ops::SerialPolicy::Kind::Next;
    }
    run.serial.source = &serials;
    run.programmerId = connection.programmerId.value_or(0);
    run.attempts.endsOnStop = true;
    run.lastConnection = connection.result;
    passed = ops::RunMultiWire(*context, run).result == ops::MultiWireResult::Programmed;
  }
  session.EndProgress();
  if (const std::optional<BoxSession::AttemptSeen>& last = session.lastAttempt()) {
    end.result = last->result;
    end.serial = last->serialNumber;
  }
  if (recorder) {
    recorder->Finish();
    if (!recorder->recorded()) {
      end.status = kExitRecords;
      return end;
    }
  }
  end.status = passed ? kExitSuccess : kExitFailure;
  return end;
}

}  // namespace pgm::cli
