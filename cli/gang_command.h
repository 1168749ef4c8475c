#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "app/device_options.h"
#include "app/device_source.h"
#include "cli/command.h"
#include "cli/run_plan.h"

namespace pgm::cli {

// pgm gang program FILE --devices SLOT,...|--all [--watch] [options of pgm program]: the run of
// pgm program on many boxes at once, each on a thread of its own, with one record store and one
// source of serial numbers; per-slot lines and progress, and a summary of every slot at the end.
// Exit 0 when every slot passed, 1 when any failed (they are named), 3 when a record could not be
// written. With --watch it goes on until stopped: a box plugged into a free slot is programmed.
class GangCommand final : public Command {
 public:
  explicit GangCommand(CLI::App& app);
  bool parsed() const override { return gang_->parsed(); }
  int Run(const CommandEnv& env) const override;

 private:
  CLI::App* gang_;
  CLI::App* program_;
  RunOptions options_;
  std::vector<std::string> slots_;
  bool all_ = false;
  bool watch_ = false;
};

}  // namespace pgm::cli
