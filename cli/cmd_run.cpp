#include <iostream>
#include <span>

#include "app/stop_signal_watcher.h"
#include "cli/box_session.h"
#include "cli/console_commands.h"
#include "cli/link_commands.h"
#include "cli/staged_image.h"
#include "ops/download.h"
#include "ops/multi_wire_run.h"
#include "ops/swd_run.h"

namespace pgm::cli {
namespace {

// RadioGroup1's items.
constexpr int kMultiWirePort = 0;
constexpr int kSwdPort = 1;

// The SWD run writes the firmware words alone, and the window disables the fuse, serial and
// configuration controls on that port; the download sends no fuse choice. Such an option would be
// silently dropped, so it is refused.
std::vector<std::string> UnusedBySwd() {
  std::vector<std::string> options = {"--fuse", "--serial"};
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
}

int RunCommand::Run(const LinkContext& link) const {
  const bool download = kind_ == Kind::Download;
  const bool swd = !download && port_ == "swd";
  if ((swd && RefuseUnused(*command_, UnusedBySwd(), "programming through SWD")) ||
      (download && RefuseUnused(*command_, kUnusedByDownload, "the stand-alone download"))) {
    return kExitUnusable;
  }
  BoxSession session(link);
  const app::StopSignalWatcher watcher([&session] { session.Stop(); });
  return StatusAfterStop(watcher, RunOn(session));
}

int RunCommand::RunOn(BoxSession& session) const {
  const bool download = kind_ == Kind::Download;
  const bool swd = !download && port_ == "swd";
  StagedImage staged(session.serials());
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
  if (!session.Connect()) {
    return kExitFailure;
  }
  const ops::Connection& connection = session.connection();
  bool passed = false;
  if (download) {
    ops::Download run;
    run.image = staged.ForRun();
    run.model = staged.target().model;
    run.power = staged.target().power;
    run.boxSerials = staged.programSerial();
    run.boxGeneratesSerials = staged.autoMakeId();
    run.serials = &session.serials();
    run.lastConnection = connection.result;
    passed = ops::RunDownload(session.context(), run).passed;
  } else if (swd) {
    passed =
        ops::RunSwd(session.context(), {staged.ForRun(), staged.target(), {}, connection.result})
            .passed;
  } else {
    ops::MultiWireRun run;
    run.image = staged.ForRun();
    run.target = staged.target();
    run.writeFuse = staged.writeFuse();
    run.serial = staged.serialPolicy();
    run.programmerId = connection.programmerId.value_or(0);
    run.attempts.endsOnStop = true;
    run.lastConnection = connection.result;
    passed = ops::RunMultiWire(session.context(), run).result == ops::MultiWireResult::Programmed;
  }
  session.EndProgress();
  return passed ? kExitSuccess : kExitFailure;
}

}  // namespace pgm::cli
