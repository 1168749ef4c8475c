// pgm: the programmer's operations from the command line.
#include <CLI/CLI.hpp>
#include <iostream>
#include <vector>

#include "cli/console_commands.h"
#include "cli/console_keys.h"
#include "cli/device_source.h"
#include "cli/link_commands.h"
#include "cli/stop_signal_watcher.h"
#include "common/hex_format.h"

namespace {

using pgm::cli::kExitFailure;
using pgm::cli::kExitSuccess;
using pgm::cli::kExitUnusable;

int ListDevices(pgm::HidEnumerator& enumerator) {
  std::vector<pgm::HidInterface> interfaces;
  if (!enumerator.Enumerate(interfaces)) {
    std::cerr << "pgm: the HID devices cannot be listed\n";
    return kExitFailure;
  }
  for (const pgm::HidInterface& interface : interfaces) {
    pgm::HidAttributes attributes;
    if (interface.path.empty() || !enumerator.ReadAttributes(interface.path, attributes)) {
      continue;
    }
    std::cout << pgm::Hex4(attributes.vendorId) << " " << pgm::Hex4(attributes.productId) << " "
              << interface.path << "\n";
  }
  return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts: every thread inherits the mask, so a stop signal reaches only the
  // watcher of a link command and never ends the process half-way.
  pgm::cli::StopSignalWatcher::BlockStopSignals();

  CLI::App app{"Programmer box operations"};
  app.require_subcommand(1);
  std::string simDir;
  bool simulate = false;
  std::string keysFile;
  auto* simDirOption = app.add_option("--sim-dir", simDir,
                                      "use the simulated devices in this folder instead of USB");
  auto* simulateOption = app.add_flag(
      "--simulate", simulate, "start a simulated box of its own in a private folder and use it");
  simDirOption->excludes(simulateOption);
  app.add_option("--keys", keysFile,
                 "key file of the handshake and the ID write (default: user/link.ini when it "
                 "exists)");

  CLI::App* devices = app.add_subcommand("devices", "list the HID (or simulated) devices found");
  const pgm::cli::ShowCommand show(app);
  const pgm::cli::ProjectCommand project(app);
  const pgm::cli::InfoCommand info(app);
  const pgm::cli::ProgramCommand program(app);
  const pgm::cli::SetIdCommand setId(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kExitSuccess : kExitUnusable;
  }

  // The file commands need no box.
  if (show.parsed()) {
    return show.Run();
  }
  if (project.parsed()) {
    return project.Run();
  }

  pgm::LinkKeys keys = pgm::DefaultLinkKeys();
  if (!devices->parsed() && !pgm::cli::LoadConsoleKeys(keysFile, keys)) {
    return kExitUnusable;
  }

  std::unique_ptr<pgm::cli::DeviceSource> source;
  if (simulate) {
    std::string error;
    source = pgm::cli::DeviceSource::Embedded(pgm::sim::BoxMode::Normal, error);
    if (!source) {
      std::cerr << "pgm: " << error << "\n";
      return kExitFailure;
    }
  } else if (!simDir.empty()) {
    source = pgm::cli::DeviceSource::SimFolder(simDir);
  } else {
    source = pgm::cli::DeviceSource::Hardware();
  }

  if (devices->parsed()) {
    return ListDevices(source->enumerator());
  }
  const pgm::cli::LinkContext link{source->enumerator(), keys};
  if (info.parsed()) {
    return info.Run(link);
  }
  if (program.parsed()) {
    return program.Run(link);
  }
  if (setId.parsed()) {
    return setId.Run(link);
  }
  return kExitUnusable;
}
