#pragma once

#include <CLI/CLI.hpp>

#include "app/device_options.h"
#include "app/device_source.h"
#include "cli/event_output.h"
#include "cli/link_context.h"
#include "link/link_state.h"

namespace pgm::cli {

// What a command runs with: where its events go and, for a command that talks to a box, the
// link to the boxes and the device options and source they came from.
struct CommandEnv {
  EventOutput& output;
  const LinkContext* link = nullptr;  // none for a command that needs no box
  const app::DeviceOptions& deviceOptions;
  app::DeviceSource* source = nullptr;  // none for a command that needs no box
};

// One of pgm's commands: it adds itself to the command line, says what it needs, and runs.
class Command {
 public:
  virtual ~Command() = default;
  // Whether it was the one given on the command line.
  virtual bool parsed() const = 0;
  // Whether it talks to a box: the device options, the key file and the slot map are its; a
  // command that needs none refuses the device options.
  virtual bool needsBox() const { return true; }
  // The mode of the box --simulate starts for it.
  virtual LinkMode boxMode() const { return LinkMode::Normal; }
  // Its exit status.
  virtual int Run(const CommandEnv& env) const = 0;
};

}  // namespace pgm::cli
