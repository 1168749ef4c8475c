#include <iostream>
#include <span>

#include "app/stop_signal_watcher.h"
#include "cli/console_commands.h"
#include "cli/headless_console.h"
#include "cli/link_commands.h"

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
  HeadlessConsole console(&link.devices, link.keys, link.replyLimit);
  const app::StopSignalWatcher watcher([&console] { console.Abort(); });
  return StatusAfterStop(watcher, RunOn(console, link));
}

int RunCommand::RunOn(HeadlessConsole& console, const LinkContext& link) const {
  const bool download = kind_ == Kind::Download;
  const bool swd = !download && port_ == "swd";
  console::ConsoleModel& model = console.model();
  // An image is measured against the model it is programmed for; a project brings its own, which
  // the option then changes.
  if (!SelectConfigModel(options_, model) ||
      !console.OpenForUse(file_, acceptChecksumError_, download ? "downloads it" : "programs it")) {
    return kExitUnusable;
  }
  // The port first: selecting it sets the power-on box, which --power may then check again. The
  // download names its own port in its set-up and leaves the selection as it is.
  if (!download) {
    model.SetRadioGroup1Index(swd ? kSwdPort : kMultiWirePort);
  }
  if (!ApplyConfigOptions(options_, model)) {
    return kExitUnusable;
  }
  if (!console.Connect(link.boxPlace)) {
    return kExitFailure;
  }
  form::Operation operation = form::Operation::MultiWireRun;
  if (download) {
    (void)model.BtnDOWNClick();  // judged by its outcome below
    operation = form::Operation::Download;
  } else if (swd) {
    (void)model.BtnSWDClick();
    operation = form::Operation::SwdRun;
  } else {
    model.BtnPRGClick();
  }
  return console.Passed(operation) ? kExitSuccess : kExitFailure;
}

}  // namespace pgm::cli
