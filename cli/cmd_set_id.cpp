#include <iostream>
#include <limits>
#include <string>

#include "app/stop_signal_watcher.h"
#include "cli/console_commands.h"
#include "cli/headless_console.h"
#include "cli/link_commands.h"

namespace pgm::cli {

SetIdCommand::SetIdCommand(CLI::App& app)
    : command_(app.add_subcommand("set-id", "write the programmer ID into the box")) {
  command_->add_option("N", id_, "the new programmer ID")
      ->required()
      ->check(CLI::Range(0, std::numeric_limits<std::int32_t>::max()));
  command_->add_flag("--allow-id-change", allowIdChange_,
                     "allow changing an ID the box already has, as the service setting does");
}

int SetIdCommand::Run(const LinkContext& link) const {
  HeadlessConsole console(&link.devices, link.keys, link.replyLimit);
  const app::StopSignalWatcher watcher([&console] { console.Abort(); });
  return StatusAfterStop(watcher, RunOn(console, link));
}

int SetIdCommand::RunOn(HeadlessConsole& console, const LinkContext& link) const {
  console::ConsoleModel& model = console.model();
  if (allowIdChange_) {
    model.AllowProgrammerIdChange();
  }
  if (!console.Connect(link.boxPlace)) {
    return kExitFailure;
  }
  // The console offers the ID button only for a box without ID, or when the setting allows it.
  if (!model.controls()[console::ButtonId::BtnSetVadID].enabled) {
    std::cerr << "pgm: the box has programmer ID " << model.state().programmerId
              << "; changing it needs --allow-id-change\n";
    return kExitFailure;
  }
  model.SetEditText(console::EditId::EditPMGID, std::to_string(id_));
  model.BtnSetVadIDClick();
  return console.Passed(form::Operation::IdWrite) ? kExitSuccess : kExitFailure;
}

}  // namespace pgm::cli
