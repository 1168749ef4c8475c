// pgm: the programmer's operations from the command line.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "app/device_options.h"
#include "app/key_file_lookup.h"
#include "app/station_options.h"
#include "app/stop_signal_watcher.h"
#include "cli/box_place.h"
#include "cli/cmd_devices.h"
#include "cli/command.h"
#include "cli/completion_command.h"
#include "cli/console_commands.h"
#include "cli/engineer_password_command.h"
#include "cli/event_output.h"
#include "cli/exit_status.h"
#include "cli/gang_command.h"
#include "cli/job_commands.h"
#include "cli/link_commands.h"
#include "cli/records_commands.h"
#include "cli/serve_command.h"
#include "cli/token_command.h"
#include "cli/usage_hints.h"
#include "common/hex_format.h"
#include "link/box_protocol.h"

namespace {

using pgm::cli::kExitFailure;
using pgm::cli::kExitSuccess;
using pgm::cli::kExitUnusable;

// Global options that only some commands use; giving one to another command is a usage fault,
// not something to ignore silently.
bool RefuseUnusedOption(const CLI::App& app, const char* option, const CLI::App& command) {
  if (app.get_option(option)->count() == 0) {
    return false;
  }
  std::cerr << "pgm: " << option << ": the " << command.get_name() << " command does not use it\n";
  return true;
}

// --sim-dir must name a folder that is there: an empty list would hide the mistake.
bool RefuseMissingSimFolder(const pgm::app::DeviceOptions& options) {
  std::error_code error;
  if (options.simDir.empty() || std::filesystem::is_directory(options.simDir, error)) {
    return false;
  }
  std::cerr << "pgm: --sim-dir " << options.simDir << ": "
            << (std::filesystem::exists(options.simDir, error) ? "not a folder" : "no such folder")
            << "\n";
  return true;
}

// Runs the command given: a command that needs no box refuses the options that choose one; one
// that needs a box gets the keys, the device source its box mode asks for and the slot map.
int Run(const pgm::cli::Command& chosen, const CLI::App& app, const CLI::App& command,
        const pgm::app::DeviceOptions& deviceOptions, const pgm::app::StationOptions& slotOptions,
        pgm::cli::EventOutput& output) {
  const bool needsBox = chosen.needsBox();
  bool refused = false;
  if (!needsBox) {
    refused = RefuseUnusedOption(app, "--sim-dir", command) ||
              RefuseUnusedOption(app, "--simulate", command) ||
              RefuseUnusedOption(app, "--device", command) ||
              RefuseUnusedOption(app, "--slots", command);
    refused = RefuseUnusedOption(app, "--reply-timeout", command) || refused;
  } else {
    refused = RefuseMissingSimFolder(deviceOptions);
  }
  if (refused) {
    return kExitUnusable;
  }

  // A key file named on the command line is checked whatever the command, so a mistake in it
  // shows at once; the commands that talk to a box also look for user/link.ini.
  pgm::LinkKeys keys = pgm::DefaultLinkKeys();
  if (std::string error; (needsBox || !deviceOptions.keysFile.empty()) &&
                         !pgm::app::LookUpLinkKeys(deviceOptions.keysFile, keys, error)) {
    std::cerr << "pgm: " << error << "\n";
    return kExitUnusable;
  }
  if (!needsBox) {
    return chosen.Run({output, nullptr, deviceOptions, nullptr});
  }

  // --simulate gives each command a box in the mode it talks to.
  const bool update = chosen.boxMode() == pgm::LinkMode::Update;
  std::string error;
  const std::unique_ptr<pgm::app::DeviceSource> source = pgm::app::OpenDeviceSource(
      deviceOptions, update ? pgm::sim::BoxMode::Update : pgm::sim::BoxMode::Normal, keys, error);
  if (!source) {
    std::cerr << "pgm: " << error << "\n";
    return kExitFailure;
  }
  const pgm::station::SlotMapRead slots = pgm::station::LookUpSlotMap(slotOptions.slotsFile);
  if (!slots.map) {
    std::cerr << "pgm: " << slots.error << "\n";
    return kExitUnusable;
  }
  const pgm::cli::LinkContext link{
      output,
      source->enumerator(),
      pgm::cli::BoxPlace(deviceOptions, update ? pgm::protocol::kUpdateProductId
                                               : pgm::protocol::kNormalProductId),
      keys,
      pgm::app::ReplyLimit(deviceOptions),
      *slots.map};
  return chosen.Run({output, &link, deviceOptions, source.get()});
}

}  // namespace

int main(int argc, char** argv) {
  // A save beyond the file-size limit fails with its own message instead of killing pgm.
  std::signal(SIGXFSZ, SIG_IGN);
  // So does a line for a reader that went away (pgm ... | head): the write fails, the save or
  // run goes on to its end, and no temporary file is left behind.
  std::signal(SIGPIPE, SIG_IGN);
  // Before any thread starts: every thread inherits the mask, so a stop signal reaches only the
  // command's watcher and never ends the process half-way (with a file half replaced, say).
  pgm::app::StopSignalWatcher::BlockStopSignals();

  CLI::App app{"Programmer box operations"};
  app.require_subcommand(1);
  app.set_version_flag("-V,--version", "pgm " PGM_VERSION, "print the version and exit");
  pgm::app::DeviceOptions deviceOptions;
  pgm::app::AddDeviceOptions(app, deviceOptions);
  bool json = false;
  app.add_flag("--json", json,
               "print events as JSON Lines (one object a line, see docs/pgm-events.schema.json) "
               "instead of text");

  pgm::app::StationOptions slotOptions;
  pgm::app::AddSlotsOption(app, slotOptions);
  // Every command, in the order of pgm's help; each adds itself to the command line.
  std::vector<std::unique_ptr<const pgm::cli::Command>> commands;
  commands.push_back(std::make_unique<pgm::cli::DevicesCommand>(app));
  commands.push_back(std::make_unique<pgm::cli::ShowCommand>(app));
  commands.push_back(std::make_unique<pgm::cli::ProjectCommand>(app));
  commands.push_back(std::make_unique<pgm::cli::InfoCommand>(app));
  commands.push_back(
      std::make_unique<pgm::cli::RunCommand>(app, pgm::cli::RunCommand::Kind::Program));
  commands.push_back(
      std::make_unique<pgm::cli::RunCommand>(app, pgm::cli::RunCommand::Kind::Download));
  commands.push_back(std::make_unique<pgm::cli::SetIdCommand>(app));
  commands.push_back(std::make_unique<pgm::cli::UpdateCommand>(app));
  commands.push_back(std::make_unique<pgm::cli::RecordsCommands>(app));
  commands.push_back(std::make_unique<pgm::cli::GangCommand>(app));
  commands.push_back(std::make_unique<pgm::cli::ServeCommand>(app));
  commands.push_back(std::make_unique<pgm::cli::JobCommands>(app));
  commands.push_back(std::make_unique<pgm::cli::EngineerPasswordCommand>(app));
  commands.push_back(std::make_unique<pgm::cli::TokenCommand>(app));
  commands.push_back(std::make_unique<pgm::cli::CompletionCommand>(app));

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help asked for after a word that is no command would be the help of another command.
    const bool refused = e.get_exit_code() != 0;
    int status = kExitUnusable;
    if (const auto hint = pgm::cli::UnknownWordHint(app, std::span(argv + 1, argv + argc));
        hint && (refused || hint->kind == pgm::cli::UnknownWord::Kind::Command)) {
      std::cerr << hint->line << "\n";
    } else {
      status = app.exit(e) == 0 ? kExitSuccess : kExitUnusable;
    }
    // Under --json a refused command line still ends in its outcome, the only line on standard
    // output (the reason goes to standard error).
    if (status != kExitSuccess &&
        std::find(argv + 1, argv + argc, std::string_view("--json")) != argv + argc) {
      const auto parsed = app.get_subcommands();
      pgm::cli::EventOutput(pgm::cli::EventOutput::Style::Json)
          .Outcome(parsed.empty() ? "pgm" : parsed.front()->get_name(), status);
    }
    return status;
  }
  const CLI::App& command = *app.get_subcommands().front();
  // The command's own name, and its subcommand's (records show, ...).
  std::string commandName = command.get_name();
  if (!command.get_subcommands().empty()) {
    commandName += " " + command.get_subcommands().front()->get_name();
  }
  pgm::cli::EventOutput output(json ? pgm::cli::EventOutput::Style::Json
                                    : pgm::cli::EventOutput::Style::Text);
  const auto chosen = std::find_if(commands.begin(), commands.end(),
                                   [](const auto& candidate) { return candidate->parsed(); });
  if (chosen == commands.end()) {
    output.Outcome(commandName, kExitUnusable);
    return kExitUnusable;
  }
  const int status = Run(**chosen, app, command, deviceOptions, slotOptions, output);
  output.Outcome(commandName, status);
  return status;
}
