#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "cli/command.h"
#include "cli/config_options.h"
#include "cli/event_output.h"
#include "cli/exit_status.h"

namespace pgm::cli {

// pgm show FILE [--model M]: the lengths and both checksums of an image or project.
class ShowCommand final : public Command {
 public:
  explicit ShowCommand(CLI::App& app);
  bool parsed() const override { return command_->parsed(); }
  bool needsBox() const override { return false; }
  int Run(const CommandEnv& env) const override;

 private:
  int Show(EventOutput& output) const;
  CLI::App* command_;
  std::string file_;
  std::string model_;
  std::optional<std::uint32_t> base_;
};

// pgm project FILE -o OUT.qxprj [--accept-checksum-error] [options]: builds a project file from
// an image (or a project). A project whose stored checksum does not match is refused unless
// accepted.
class ProjectCommand final : public Command {
 public:
  explicit ProjectCommand(CLI::App& app);
  bool parsed() const override { return command_->parsed(); }
  bool needsBox() const override { return false; }
  int Run(const CommandEnv& env) const override;

 private:
  // Under `watcher`: a stop signal before the save leaves the file alone.
  int Build(const app::StopSignalWatcher& watcher, EventOutput& output) const;
  CLI::App* command_;
  std::string file_;
  std::string output_;
  bool acceptChecksumError_ = false;
  ConfigOptions options_;
};

}  // namespace pgm::cli
