/*
 * Runs one prepared plan on many boxes at once and reduces the slots' ends to one table and one
 * exit status. Run checks the options, the plan and the record store before the gang exists, so a
 * refusal there reaches no box. The gang then calls RunSlot for each slot with an EventOutput of
 * its own, while the slots share the plan, the terminal and the mutex that guards record writing.
 * A stop signal is passed on through StopAll. At the end the gang's results are collected, the
 * bars are closed and Summary reports.
 */
#include "cli/gang_command.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>

#include "app/device_monitor_choice.h"
#include "app/stop_signal_watcher.h"
#include "cli/exit_status.h"
#include "cli/json_text.h"
#include "cli/shared_output.h"
#include "cli/slot_run.h"
#include "cli/time_serials.h"
#include "common/hex_format.h"
#include "station/gang.h"

namespace pgm::cli {
namespace {

// A slot's output takes the style of the command's own, so --json holds for the whole gang.
EventOutput::Style StyleOf(const LinkContext& link) {
  return link.output.json() ? EventOutput::Style::Json : EventOutput::Style::Text;
}

// The switch has no default, so a compiler can warn when a new end is not handled; the return
// after it covers values outside the enumerators as failures.
int StatusOf(station::SlotOutcome::End end) {
  switch (end) {
    case station::SlotOutcome::End::Passed:
      return kExitSuccess;
    case station::SlotOutcome::End::Failed:
      return kExitFailure;
    case station::SlotOutcome::End::NotRecorded:
      return kExitRecords;
  }
  return kExitFailure;
}

// The table of every slot's end (or its JSON lines), and the exit status of the gang.
int Summary(const LinkContext& link, const std::vector<station::SlotEnd>& ends) {
  std::string table;
  char row[512];
  std::snprintf(row, sizeof row, "%-16s  %-16s  %-8s  %-28s  %8s\n", "SLOT", "LABEL", "SERIAL",
                "RESULT", "SECONDS");
  table += row;
  std::vector<std::string> failed;
  bool recordsFailed = false;
  for (const station::SlotEnd& slot : ends) {
    const station::SlotOutcome& outcome = slot.outcome;
    const bool passed = outcome.end == station::SlotOutcome::End::Passed;
    // A slot without a result never got as far as an operation's outcome, and the text tells
    // whether a box was connected at all.
    std::string result = outcome.result.empty()
                             ? (outcome.connected ? "not run" : "no box connected")
                             : outcome.result;
    // The result itself is kept and the note is added to it, so the table still shows how the run
    // went when only its record is missing.
    if (outcome.end == station::SlotOutcome::End::NotRecorded) {
      result += " (not recorded)";
      recordsFailed = true;
    }
    const std::string label = link.slots.Label(slot.slot);
    const std::string serial = outcome.serial ? Hex8(*outcome.serial) : "-";
    std::snprintf(row, sizeof row, "%-16s  %-16s  %-8s  %-28s  %8.2f\n", slot.slot.c_str(),
                  label.empty() ? "-" : label.c_str(), serial.c_str(), result.c_str(),
                  slot.seconds);
    table += row;
    // NotRecorded is not Passed, so such a slot is also named among the failed ones.
    if (!passed) {
      failed.push_back(slot.slot);
    }
    std::optional<std::int64_t> number;
    if (outcome.serial) {
      number = *outcome.serial;
    }
    // The event goes out through link.output rather than the slot's own EventOutput, so slot and
    // label are put in here. The time is in whole milliseconds: 1.5 seconds gives 1500, where the
    // table shows 1.50.
    link.output.Emit(Json{{"type", "slot_result"},
                          {"slot", slot.slot},
                          {"label", label},
                          {"passed", passed},
                          {"result", result},
                          {"serial", OrNull(outcome.serial)},
                          {"milliseconds", static_cast<std::int64_t>(slot.seconds * 1000)},
                          {"exit_status", StatusOf(outcome.end)}});
  }
  if (!link.output.json()) {
    std::cout << table << std::flush;
  }
  // An empty list of ends also counts as success, as nothing in it failed.
  if (failed.empty()) {
    return kExitSuccess;
  }
  if (!link.output.json()) {
    std::string names;
    for (const std::string& slot : failed) {
      names += names.empty() ? "" : ", ";
      names += slot;
    }
    std::cerr << "pgm: failed slots: " << names << "\n";
  }
  // A missing record outranks a failed run: one slot Failed and another NotRecorded give
  // kExitRecords.
  return recordsFailed ? kExitRecords : kExitFailure;
}

}  // namespace

// CLI11 keeps references to the members bound here and fills them while parsing, before Run reads
// them, so the command must stay at its address.
GangCommand::GangCommand(CLI::App& app)
    : gang_(app.add_subcommand("gang", "run an operation on many boxes at once, one per slot")) {
  gang_->require_subcommand(1);
  program_ = gang_->add_subcommand(
      "program", "program FILE through every selected box at once, as pgm program does on one");
  options_.kind = RunOptions::Kind::Program;
  AddRunOptions(*program_, options_);
  auto* which = program_->add_option_group("boxes");
  which->add_option("--devices", slots_, "the slots to program (as pgm devices lists them)")
      ->delimiter(',');
  which->add_flag("--all", all_, "every box in normal mode present");
  // Exactly one of --devices and --all must be given; neither or both is a usage error.
  which->require_option(1);
  program_->add_flag("--watch", watch_,
                     "go on until stopped: a box plugged into a free slot is programmed");
}

int GangCommand::Run(const CommandEnv& env) const {
  const LinkContext& link = *env.link;
  const app::DeviceOptions& deviceOptions = env.deviceOptions;
  app::DeviceSource& source = *env.source;
  // The general --device option names a single box and would conflict with the gang's own choice,
  // so it is refused rather than ignored.
  if (!deviceOptions.device.empty()) {
    std::cerr << "pgm: --device: gang takes its boxes from --devices or --all\n";
    return kExitUnusable;
  }
  const SystemClock clock;
  TimeSerials serials(clock);
  // PrepareRun gets the status by reference and can replace it; it is returned only when there is
  // no plan.
  int status = kExitUnusable;
  const std::optional<RunPlan> plan = PrepareRun(*program_, options_, link.output, serials, status);
  if (!plan) {
    return status;
  }
  // The store is tried before any box: a gang that could not record sends nothing.
  if (!options_.station.none() && !OpenStore(options_.station, clock)) {
    return kExitRecords;
  }

  std::vector<std::string> names = slots_;
  // With --watch an empty start is accepted, since boxes may still be plugged in later.
  if (all_) {
    names = station::Gang::PresentSlots(link.devices);
    if (names.empty() && !watch_) {
      std::cerr << "pgm: no programmer box found (" << link.boxPlace << ")\n";
      return kExitFailure;
    }
  }
  // The plan, this terminal and the mutex are declared before the gang, which uses them by
  // reference or through its callback, so they are destroyed after it.
  SharedOutput shared(names);
  // The slots' stores write one at a time, queueing in this process.
  const auto writeGate = std::make_shared<std::mutex>();
  // Each slot's run builds its own EventOutput, because one may be used by only one thread at a
  // time. The index tells the shared terminal which slot's bar to draw.
  station::Gang gang(names, [&](const std::string& slot, std::size_t index, std::stop_token stop) {
    EventOutput output(StyleOf(link), {index, slot, link.slots.Label(slot), &shared});
    return RunSlot(output, link, *plan, options_.station, writeGate, slot, std::move(stop));
  });
  // Declared after the gang that its callback refers to, the watcher is destroyed first and cannot
  // call into a gang that is gone.
  const app::StopSignalWatcher watcher([&gang] { gang.StopAll(); });
  // The bars are ended before Summary prints, so the table does not run into them.
  const auto finish = [&] {
    std::vector<station::SlotEnd> ends = gang.Finish();
    shared.EndBars();
    return Summary(link, ends);
  };

  if (!watch_) {
    // StartPresent returns the slots it found no box for; each gets a line of its own in place of
    // a run.
    for (const auto& [slot, index] : gang.StartPresent(link.devices)) {
      EventOutput output(StyleOf(link), {index, slot, link.slots.Label(slot), &shared});
      // The "\r\n" is needed: Appended holds a slot's text back until its line end arrives.
      output.Appended(ops::Area::Info, "No programmer box in this slot\r\n");
    }
    // finish() is an argument, so it completes before StatusAfterStop looks at the watcher, and a
    // signal that came during the run still decides the status.
    return StatusAfterStop(watcher, finish());
  }

  // Watching: each box is programmed once while it stays in its slot; unplugged, the slot is free
  // for the next one.
  const std::unique_ptr<DeviceMonitor> monitor = app::MakeDeviceMonitor(deviceOptions, source);
  // Here --all is passed on, and the boxes already present are given along with the monitor that
  // reports changes.
  if (!monitor || !gang.Watch(link.devices, *monitor, all_)) {
    std::cerr << "pgm: --watch: device changes cannot be watched here\n";
    return kExitUnusable;
  }
  // A stop signal is how a watch ends: the status is the slots'.
  return finish();
}

}  // namespace pgm::cli
