#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "cli/command.h"

namespace pgm::cli {

// A bash completion of `app`, the command line of program `name`: at each level its commands, and
// after a dash its options (an option group's too); anything else completes as a file name.
// Hidden commands are left out.
std::string BashCompletion(const CLI::App& app, const std::string& name);

// pgm completion bash (hidden): the completion the package installs, made from pgm's own command
// line at build time so that it never lags behind the commands.
class CompletionCommand final : public Command {
 public:
  explicit CompletionCommand(CLI::App& app);
  bool parsed() const override { return command_->parsed(); }
  bool needsBox() const override { return false; }
  int Run(const CommandEnv& env) const override;

 private:
  const CLI::App& root_;
  CLI::App* command_;
  std::string shell_;
};

}  // namespace pgm::cli
