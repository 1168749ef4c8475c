#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "cli/command.h"

namespace pgm::cli {

// pgm engineer-password FILE: the hash of the password that unlocks a station under a job.
class EngineerPasswordCommand final : public Command {
 public:
  explicit EngineerPasswordCommand(CLI::App& app);
  bool parsed() const override { return command_->parsed(); }
  bool needsBox() const override { return false; }
  int Run(const CommandEnv& env) const override;

 private:
  CLI::App* command_;
  std::string file_;
};

}  // namespace pgm::cli
