#include <iostream>

#include "app/stop_signal_watcher.h"
#include "cli/console_commands.h"
#include "cli/headless_updater.h"
#include "cli/link_commands.h"

namespace pgm::cli {

UpdateCommand::UpdateCommand(CLI::App& app)
    : command_(app.add_subcommand("update",
                                  "update the firmware of a box in update mode from a .bin file")) {
  command_->add_option("FILE", file_, "the new firmware (.bin)")->required();
}

int UpdateCommand::Run(const LinkContext& link) const {
  HeadlessUpdater updater(link.devices, link.replyLimit);
  const app::StopSignalWatcher watcher([&updater] { updater.Abort(); });
  return StatusAfterStop(watcher, RunOn(updater, link));
}

int UpdateCommand::RunOn(HeadlessUpdater& updater, const LinkContext& link) const {
  // The file first: a file that cannot be used needs no box. Without a box the sequence still
  // runs, as the window's button does, and stops at its first request.
  if (updater.Open(file_) != updater::LoadResult::Loaded) {
    return kExitUnusable;
  }
  (void)updater.Connect();  // judged by the sequence's outcome below
  const updater::UpdateResult result = updater.model().BtnVADClick();
  if (result == updater::UpdateResult::TooLittleData ||
      result == updater::UpdateResult::NotWholeWords ||
      result == updater::UpdateResult::LargerThanBoot) {
    return kExitUnusable;
  }
  // After the sequence's own failure line, what was looked for.
  if (updater.boxMissing()) {
    std::cerr << "pgm: no programmer box in update mode found (" << link.boxPlace << ")\n";
  }
  return updater.Passed(form::Operation::Update) ? kExitSuccess : kExitFailure;
}

}  // namespace pgm::cli
