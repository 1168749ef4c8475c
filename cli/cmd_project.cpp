#include <iostream>

#include "app/stop_signal_watcher.h"
#include "cli/console_commands.h"
#include "cli/job_loader.h"
#include "cli/time_serials.h"

namespace pgm::cli {

ProjectCommand::ProjectCommand(CLI::App& app)
    : command_(app.add_subcommand(
          "project", "build a project file (.qxprj) from an image (or another project)")) {
  command_
      ->add_option("FILE", file_,
                   "image (.bin, .hex, .s19, .elf) or project (.qxprj) to start from")
      ->required();
  command_->add_option("-o,--output", output_, "project file to write (.qxprj is appended)")
      ->required();
  command_->add_flag("--accept-checksum-error", acceptChecksumError_,
                     "build from a project whose stored checksum does not match");
  AddConfigOptions(*command_, options_);
}

int ProjectCommand::Run(const CommandEnv& env) const {
  const app::StopSignalWatcher watcher;
  return StatusAfterStop(watcher, Build(watcher, env.output));
}

int ProjectCommand::Build(const app::StopSignalWatcher& watcher, EventOutput& output) const {
  const SystemClock clock;
  TimeSerials serials(clock);
  JobLoader loader(output, serials);
  // An image is measured against the model it is built for; a project brings its own, which the
  // option then changes.
  if ((!options_.model.empty() && !loader.SelectModel(options_.model)) ||
      !loader.OpenForUse(file_, options_.base, acceptChecksumError_, "builds the project") ||
      !loader.ApplyOptions(options_)) {
    return kExitUnusable;
  }
  if (watcher.received()) {
    return kExitFailure;
  }
  switch (loader.SaveAs(output_)) {
    case SaveResult::Saved:
      return kExitSuccess;
    case SaveResult::TooLittle:
    case SaveResult::NoFileName:
    case SaveResult::Declined:     // not asked: a damaged project is refused unless accepted
    case SaveResult::LockedByJob:  // the console's alone: pgm holds no lock
      return kExitUnusable;
    case SaveResult::Cancelled:
      // The save dialog takes a name holding its pattern for a cancel, without a message.
      std::cerr << "pgm: " << output_ << ": not a usable project file name\n";
      return kExitUnusable;
    case SaveResult::CreateFailed:
    case SaveResult::WriteFailed:
      return kExitFailure;
  }
  return kExitFailure;
}

}  // namespace pgm::cli
