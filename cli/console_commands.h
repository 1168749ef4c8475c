#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "cli/config_options.h"
#include "cli/event_output.h"
#include "cli/exit_status.h"

namespace pgm::cli {

// pgm show FILE [--model M]: the lengths and both checksums of an image or project.
class ShowCommand {
 public:
  explicit ShowCommand(CLI::App& app);
  bool parsed() const { return command_->parsed(); }
  int Run(EventOutput& output) const;

 private:
  CLI::App* command_;
  std::string file_;
  std::string model_;
  std::optional<std::uint32_t> base_;
};

// pgm project FILE -o OUT.qxprj [--accept-checksum-error] [options]: builds a project file from
// an image (or a project). A project whose stored checksum does not match is refused unless
// accepted.
class ProjectCommand {
 public:
  explicit ProjectCommand(CLI::App& app);
  bool parsed() const { return command_->parsed(); }
  // Under `watcher`: a stop signal before the save leaves the file alone.
  int Run(const app::StopSignalWatcher& watcher, EventOutput& output) const;

 private:
  CLI::App* command_;
  std::string file_;
  std::string output_;
  bool acceptChecksumError_ = false;
  ConfigOptions options_;
};

}  // namespace pgm::cli
