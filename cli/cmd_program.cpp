/*
 * Loads a file into a headless console, applies the command-line options to its model, connects
 * the box and triggers the model's program button, then asks the console whether the run passed.
 * Refusals before the connection return kExitUnusable; a failed connection or programming run
 * returns kExitFailure. The console lives for one call of Run, and a stop signal reaches it
 * through Abort.
 */
#include <iostream>

#include "app/stop_signal_watcher.h"
#include "cli/console_commands.h"
#include "cli/headless_console.h"
#include "cli/link_commands.h"

namespace pgm::cli {
namespace {

constexpr int kMultiWirePort = 0;  // RadioGroup1's first item

}  // namespace

ProgramCommand::ProgramCommand(CLI::App& app)
    : command_(app.add_subcommand(
          "program",
          "load an image (.bin) or project (.qxprj), connect the box and program a "
          "target, with up to three attempts")) {
  command_->add_option("FILE", file_, "image or project file")->required();
  command_->add_option("--port", port_, "programming port (default multiwire)")
      ->check(CLI::IsMember({"multiwire", "swd"}));
  command_->add_flag("--accept-checksum-error", acceptChecksumError_,
                     "program a project whose stored checksum does not match its content");
  AddConfigOptions(*command_, options_);
}

int ProgramCommand::Run(const LinkContext& link) const {
  // Refused before the console exists, so this path opens neither the file nor the box.
  if (port_ == "swd") {
    std::cerr << "pgm: --port swd: programming through SWD is not available yet; use --port "
                 "multiwire\n";
    return kExitUnusable;
  }
  HeadlessConsole console(&link.devices, link.keys, link.replyLimit);
  const app::StopSignalWatcher watcher([&console] { console.Abort(); });
  const console::LoadResult loaded = console.Open(file_);
  if (!console::IsLoaded(loaded)) {
    return kExitUnusable;
  }
  // IsLoaded lets a checksum mismatch through, so the damaged project is already held here and
  // needs its own decision before anything is sent.
  if (loaded == console::LoadResult::ChecksumMismatch && !acceptChecksumError_) {
    std::cerr << "pgm: " << file_
              << ": the project is damaged (its stored checksum does not match); nothing was "
                 "programmed. Give --accept-checksum-error to program it all the same.\n";
    return kExitUnusable;
  }
  console::ConsoleModel& model = console.model();
  // The port first: selecting it sets the power-on box, which --power may then check again.
  model.SetRadioGroup1Index(kMultiWirePort);
  ApplyConfigOptions(options_, model);
  if (!console.Connect()) {
    return kExitFailure;
  }
  model.BtnPRGClick();
  // The click hands back no result, so the outcome is looked up by operation.
  return console.Passed(form::Operation::MultiWireRun) ? kExitSuccess : kExitFailure;
}

}  // namespace pgm::cli
