// pgm: the programmer's operations from the command line.
#include <CLI/CLI.hpp>
#include <iostream>
#include <vector>

#include "cli/console_commands.h"
#include "cli/device_source.h"
#include "common/hex_format.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int ListDevices(pgm::HidEnumerator& enumerator) {
  std::vector<pgm::HidInterface> interfaces;
  if (!enumerator.Enumerate(interfaces)) {
    std::cerr << "pgm: the HID devices cannot be listed\n";
    return kExitFailed;
  }
  for (const pgm::HidInterface& interface : interfaces) {
    pgm::HidAttributes attributes;
    if (interface.path.empty() || !enumerator.ReadAttributes(interface.path, attributes)) {
      continue;
    }
    std::cout << pgm::Hex4(attributes.vendorId) << " " << pgm::Hex4(attributes.productId) << " "
              << interface.path << "\n";
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Programmer box operations"};
  app.require_subcommand(1);
  std::string simDir;
  bool simulate = false;
  auto* simDirOption = app.add_option("--sim-dir", simDir,
                                      "use the simulated devices in this folder instead of USB");
  auto* simulateOption = app.add_flag(
      "--simulate", simulate, "start a simulated box of its own in a private folder and use it");
  simDirOption->excludes(simulateOption);

  CLI::App* devices = app.add_subcommand("devices", "list the HID (or simulated) devices found");
  const pgm::cli::ShowCommand show(app);
  const pgm::cli::ProjectCommand project(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  }

  // The file commands need no box.
  if (show.parsed()) {
    return show.Run();
  }
  if (project.parsed()) {
    return project.Run();
  }

  std::unique_ptr<pgm::cli::DeviceSource> source;
  if (simulate) {
    std::string error;
    source = pgm::cli::DeviceSource::Embedded(pgm::sim::BoxMode::Normal, error);
    if (!source) {
      std::cerr << "pgm: " << error << "\n";
      return kExitFailed;
    }
  } else if (!simDir.empty()) {
    source = pgm::cli::DeviceSource::SimFolder(simDir);
  } else {
    source = pgm::cli::DeviceSource::Hardware();
  }

  if (devices->parsed()) {
    return ListDevices(source->enumerator());
  }
  return kExitUsage;
}
