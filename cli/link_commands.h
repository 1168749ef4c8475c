#pragma once

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdint>
#include <string>

#include "cli/command.h"
#include "cli/config_options.h"
#include "cli/event_output.h"
#include "cli/run_plan.h"
#include "cli/store_options.h"
#include "common/link_keys.h"
#include "link/hid.h"
#include "station/slot_map.h"

namespace pgm::cli {

class BoxSession;

// pgm info: finds the box and connects it as the console's monitor does.
class InfoCommand final : public Command {
 public:
  explicit InfoCommand(CLI::App& app);
  bool parsed() const override { return command_->parsed(); }
  int Run(const CommandEnv& env) const override;

 private:
  CLI::App* command_;
};

// pgm program FILE [--port multiwire|swd] [--accept-checksum-error] [options]: loads the image or
// project, connects, and runs the multi-wire or SWD programming button with its attempts.
// pgm download FILE [--accept-checksum-error] [options]: the same up to the stand-alone download
// button. A project whose stored checksum does not match is not used unless accepted; success is
// the run's passed outcome.
class RunCommand final : public Command {
 public:
  enum class Kind { Program, Download };
  RunCommand(CLI::App& app, Kind kind);
  bool parsed() const override { return command_->parsed(); }
  int Run(const CommandEnv& env) const override;

 private:
  CLI::App* command_ = nullptr;
  RunOptions options_;
};

// pgm set-id N [--allow-id-change]: writes the programmer ID as the ID button does, when the
// console would let the operator press it.
class SetIdCommand final : public Command {
 public:
  explicit SetIdCommand(CLI::App& app);
  bool parsed() const override { return command_->parsed(); }
  int Run(const CommandEnv& env) const override;

 private:
  int RunOn(BoxSession& session, const LinkContext& link) const;

  CLI::App* command_;
  std::int32_t id_ = 0;
  bool allowIdChange_ = false;
};

// pgm update FILE: loads the new box firmware, connects the box in update mode and runs the
// update sequence; success is "MCU reset ok!". `link.boxPlace` names where a box in update mode
// is looked for; the keys are not used.
class UpdateCommand final : public Command {
 public:
  explicit UpdateCommand(CLI::App& app);
  bool parsed() const override { return command_->parsed(); }
  LinkMode boxMode() const override { return LinkMode::Update; }
  int Run(const CommandEnv& env) const override;

 private:
  int RunOn(BoxSession& session, const LinkContext& link) const;

  CLI::App* command_;
  std::string file_;
};

}  // namespace pgm::cli
