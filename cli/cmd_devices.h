#pragma once

#include <CLI/CLI.hpp>

#include "cli/link_commands.h"

namespace pgm::cli {

// pgm devices [--identify]: every box present, by slot: its label in the slot map, vendor and
// product ID, mode, whether this program may use it, and its path; with --identify also what its
// handshake tells (programmer ID, firmware version, default port) for a box in normal mode.
class DevicesCommand {
 public:
  explicit DevicesCommand(CLI::App& app);
  bool parsed() const { return command_->parsed(); }
  int Run(const LinkContext& link) const;

 private:
  CLI::App* command_;
  bool identify_ = false;
};

}  // namespace pgm::cli
