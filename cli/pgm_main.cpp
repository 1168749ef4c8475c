// pgm: the programmer's operations from the command line.
#include <CLI/CLI.hpp>
#include <iostream>
#include <vector>

#include "app/device_options.h"
#include "app/key_file_lookup.h"
#include "app/stop_signal_watcher.h"
#include "cli/console_commands.h"
#include "cli/link_commands.h"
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
  pgm::app::StopSignalWatcher::BlockStopSignals();

  CLI::App app{"Programmer box operations"};
  app.require_subcommand(1);
  pgm::app::DeviceOptions deviceOptions;
  pgm::app::AddDeviceOptions(app, deviceOptions);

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
  if (std::string error;
      !devices->parsed() && !pgm::app::LookUpLinkKeys(deviceOptions.keysFile, keys, error)) {
    std::cerr << "pgm: " << error << "\n";
    return kExitUnusable;
  }

  std::string error;
  const std::unique_ptr<pgm::app::DeviceSource> source =
      pgm::app::OpenDeviceSource(deviceOptions, pgm::sim::BoxMode::Normal, error);
  if (!source) {
    std::cerr << "pgm: " << error << "\n";
    return kExitFailure;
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
