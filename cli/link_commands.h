#pragma once

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdint>
#include <string>

#include "cli/config_options.h"
#include "cli/event_output.h"
#include "cli/run_plan.h"
#include "cli/store_options.h"
#include "common/link_keys.h"
#include "link/hid.h"
#include "station/slot_map.h"

namespace pgm::cli {

// What every command that talks to a box needs: where the boxes are found (and how that place
// is named when none is), the keys the box expects, and how long a reply is awaited.
struct LinkContext {
  EventOutput& output;
  HidEnumerator& devices;
  std::string boxPlace;
  const LinkKeys& keys;
  std::chrono::milliseconds replyLimit;
  const station::SlotMap& slots;  // the labels of the bench's slots
};

class BoxSession;

// pgm info: finds the box and connects it as the console's monitor does.
class InfoCommand {
 public:
  explicit InfoCommand(CLI::App& app);
  bool parsed() const { return command_->parsed(); }
  int Run(const LinkContext& link) const;

 private:
  CLI::App* command_;
};

// pgm program FILE [--port multiwire|swd] [--accept-checksum-error] [options]: loads the image or
// project, connects, and runs the multi-wire or SWD programming button with its attempts.
// pgm download FILE [--accept-checksum-error] [options]: the same up to the stand-alone download
// button. A project whose stored checksum does not match is not used unless accepted; success is
// the run's passed outcome.
class RunCommand {
 public:
  enum class Kind { Program, Download };
  RunCommand(CLI::App& app, Kind kind);
  bool parsed() const { return command_->parsed(); }
  int Run(const LinkContext& link) const;

 private:
  CLI::App* command_ = nullptr;
  RunOptions options_;
};

// pgm set-id N [--allow-id-change]: writes the programmer ID as the ID button does, when the
// console would let the operator press it.
class SetIdCommand {
 public:
  explicit SetIdCommand(CLI::App& app);
  bool parsed() const { return command_->parsed(); }
  int Run(const LinkContext& link) const;

 private:
  int RunOn(BoxSession& session, const LinkContext& link) const;

  CLI::App* command_;
  std::int32_t id_ = 0;
  bool allowIdChange_ = false;
};

// pgm update FILE: loads the new box firmware, connects the box in update mode and runs the
// update sequence; success is "MCU reset ok!". `link.boxPlace` names where a box in update mode
// is looked for; the keys are not used.
class UpdateCommand {
 public:
  explicit UpdateCommand(CLI::App& app);
  bool parsed() const { return command_->parsed(); }
  int Run(const LinkContext& link) const;

 private:
  int RunOn(BoxSession& session, const LinkContext& link) const;

  CLI::App* command_;
  std::string file_;
};

}  // namespace pgm::cli
