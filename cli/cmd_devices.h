#pragma once

#include <CLI/CLI.hpp>

#include "cli/command.h"

namespace pgm::cli {

// pgm devices [--identify]: every box present, by slot: its label in the slot map, vendor and
// product ID, mode, whether this program may use it, and its path; with --identify also what its
// handshake tells (programmer ID, firmware version, default port) for a box in normal mode.
class DevicesCommand final : public Command {
 public:
  explicit DevicesCommand(CLI::App& app);
  bool parsed() const override { return command_->parsed(); }
  int Run(const CommandEnv& env) const override;

 private:
  int List(const LinkContext& link) const;
  CLI::App* command_;
  bool identify_ = false;
};

}  // namespace pgm::cli
