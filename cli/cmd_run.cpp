#include <iostream>
#include <optional>
#include <span>

#include "app/stop_signal_watcher.h"
#include "cli/box_session.h"
#include "cli/console_commands.h"
#include "cli/link_commands.h"
#include "cli/staged_image.h"
#include "ops/download.h"
#include "ops/multi_wire_run.h"
#include "ops/swd_run.h"
#include "station/attempt_recorder.h"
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

RunCommand::RunCommand(CLI::App& app, Kind kind) : kind_(kind) {
  const bool program = kind == Kind::Program;
  command_ = app.add_subcommand(
      program ? "program" : "download",
      program ? "load an image (.bin) or project (.qxprj), connect the box and program a target, "
                "with up to three attempts"
              : "load an image (.bin) or project (.qxprj), connect the box and store the project "
                "in it for stand-alone programming");
  command_->add_option("FILE", file_, "image or project file")->required();
  if (program) {
    command_->add_option("--port", port_, "programming port (default multiwire)")
        ->check(CLI::IsMember({"multiwire", "swd"}));
  }
  command_->add_flag("--accept-checksum-error", acceptChecksumError_,
                     "use a project whose stored checksum does not match its content");
  AddConfigOptions(*command_, options_);
  command_->add_option("--serial-source", serialSource_,
                       "serial numbers from the record store: clock, counter:START[:STEP] or "
                       "list:FILE (each number handed out once)");
  AddStoreOptions(*command_, store_);
}

int RunCommand::Run(const LinkContext& link) const {
  const bool download = kind_ == Kind::Download;
  const bool swd = !download && port_ == "swd";
  if ((swd && RefuseUnused(*command_, UnusedBySwd(), "programming through SWD")) ||
      (download && RefuseUnused(*command_, kUnusedByDownload, "the stand-alone download"))) {
    return kExitUnusable;
  }
  std::optional<station::SerialSourceSpec> serialSource;
  if (!serialSource_.empty()) {
    if (!options_.serial.empty()) {
      std::cerr << "pgm: --serial-source: --serial names the numbers already\n";
      return kExitUnusable;
    }
    if (store_.none()) {
      std::cerr << "pgm: --serial-source: the numbers come from the record store, and "
                   "--records is none\n";
      return kExitUnusable;
    }
    station::SerialSourceParse parsed = station::ParseSerialSource(serialSource_);
    if (!parsed.spec) {
      std::cerr << "pgm: --serial-source: " << parsed.error << "\n";
      return kExitUnusable;
    }
    serialSource = std::move(parsed.spec);
  }
  BoxSession session(link);
  const app::StopSignalWatcher watcher([&session] { session.Stop(); });
  return StatusAfterStop(watcher, RunOn(session, serialSource));
}

int RunCommand::RunOn(BoxSession& session,
                      const std::optional<station::SerialSourceSpec>& serialSource) const {
  const bool download = kind_ == Kind::Download;
  const bool swd = !download && port_ == "swd";
  StagedImage staged(session.output(), session.serials());
  // An image is measured against the model it is programmed for; a project brings its own, which
  // the option then changes.
  if ((!options_.model.empty() && !staged.SelectModel(options_.model)) ||
      !staged.OpenForUse(file_, acceptChecksumError_, download ? "downloads it" : "programs it")) {
    return kExitUnusable;
  }
  // The port first: selecting it sets power-on programming, which --power may then set again. The
  // download names its own port in its set-up and leaves the selection as it is.
  if (!download) {
    staged.SelectPort(swd ? console::ProgrammingPort::Swd : console::ProgrammingPort::MultiWire);
  }
  if (!staged.ApplyOptions(options_)) {
    return kExitUnusable;
  }
  // The store before the box: a run that could not be recorded sends nothing.
  const SystemClock clock;
  std::unique_ptr<station::RecordStore> store;
  if (!store_.none()) {
    store = OpenStore(store_, clock);
    if (!store) {
      return kExitRecords;
    }
  }
  // Generated numbers come from the store when there is one, so that none is handed out twice.
  const bool generated = download ? staged.programSerial()
                                  : staged.serialPolicy().kind == ops::SerialPolicy::Kind::Next;
  std::optional<station::SerialSourceSpec> storeSerials = serialSource;
  if (!swd && store && !storeSerials && generated) {
    storeSerials = station::ParseSerialSource("clock").spec;
  }

  if (!session.Connect()) {
    return kExitFailure;
  }
  const ops::Connection& connection = session.connection();
  std::optional<station::AttemptRecorder> recorder;
  if (store) {
    station::RunFacts facts =
        station::FactsOfRun(staged.image(),
                            download ? ops::Operation::Download
                            : swd    ? ops::Operation::SwdRun
                                     : ops::Operation::MultiWireRun,
                            staged.target().model, file_, session.boxPath(),
                            connection.programmerId, connection.firmwareVersion);
    facts.imageSha256 = station::FileSha256(file_);
    recorder.emplace(session.events(), *store, std::move(facts), storeSerials);
    if (!recorder->Prepare()) {
      session.EndProgress();
      return kExitRecords;
    }
  }
  ops::EventSink& events = recorder ? static_cast<ops::EventSink&>(*recorder) : session.events();
  const std::unique_ptr<ops::Context> context = session.ContextFor(events);
  ops::SerialSource& serials =
      recorder && storeSerials ? static_cast<ops::SerialSource&>(*recorder) : session.serials();
  bool passed = false;
  if (download) {
    ops::Download run;
    run.image = staged.ForRun();
    run.model = staged.target().model;
    run.power = staged.target().power;
    run.boxSerials = staged.programSerial() || serialSource.has_value();
    run.boxGeneratesSerials = staged.autoMakeId() || serialSource.has_value();
    run.serials = &serials;
    run.lastConnection = connection.result;
    passed = ops::RunDownload(*context, run).passed;
  } else if (swd) {
    passed =
        ops::RunSwd(*context, {staged.ForRun(), staged.target(), {}, connection.result}).passed;
  } else {
    ops::MultiWireRun run;
    run.image = staged.ForRun();
    run.target = staged.target();
    run.writeFuse = staged.writeFuse();
    run.serial = staged.serialPolicy();
    if (storeSerials) {
      run.serial.kind = ops::SerialPolicy::Kind::Next;
    }
    run.serial.source = &serials;
    run.programmerId = connection.programmerId.value_or(0);
    run.attempts.endsOnStop = true;
    run.lastConnection = connection.result;
    passed = ops::RunMultiWire(*context, run).result == ops::MultiWireResult::Programmed;
  }
  session.EndProgress();
  if (recorder) {
    recorder->Finish();
    if (!recorder->recorded()) {
      return kExitRecords;
    }
  }
  return passed ? kExitSuccess : kExitFailure;
}

}  // namespace pgm::cli
