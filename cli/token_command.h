#pragma once

#include <CLI/CLI.hpp>

#include "cli/command.h"

namespace pgm::cli {

// pgm token: a new access token for pgm serve's --tokens file, on a line of its own.
class TokenCommand final : public Command {
 public:
  explicit TokenCommand(CLI::App& app);
  bool parsed() const override { return command_->parsed(); }
  bool needsBox() const override { return false; }
  int Run(const CommandEnv& env) const override;

 private:
  CLI::App* command_;
};

}  // namespace pgm::cli
