#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "cli/command.h"
#include "cli/event_output.h"
#include "cli/store_options.h"

namespace pgm::cli {

// pgm records show|export|verify and pgm serials status: what a station's record store holds.
// Every field of a record, as the JSON export, the record event and the station's API give them.
Json RecordJson(const station::StoredAttempt& attempt);

class RecordsCommands final : public Command {
 public:
  explicit RecordsCommands(CLI::App& app);
  bool parsed() const override { return records_->parsed() || serials_->parsed(); }
  bool needsBox() const override { return false; }
  // Under --json, what the commands find goes out as events only (records, chains, counts).
  int Run(const CommandEnv& env) const override;

 private:
  int Read(EventOutput& output) const;
  int Show(station::RecordStore& store, EventOutput& output) const;
  int Export(station::RecordStore& store, EventOutput& output) const;
  int Verify(station::RecordStore& store, EventOutput& output) const;
  int SerialStatus(station::RecordStore& store, EventOutput& output) const;
  // The records that wait in the local journal; false when it cannot be read.
  static bool SayPending(station::RecordStore& store, EventOutput& output);
  // The same when the store cannot be reached: the journal is read alone.
  void SayPendingOfUnreachable(EventOutput& output) const;

  CLI::App* records_;
  CLI::App* show_;
  CLI::App* export_;
  CLI::App* verify_;
  CLI::App* serials_;
  CLI::App* status_;
  app::StationOptions store_;
  std::int64_t last_ = 0;
  std::string serial_;
  std::string since_;
  bool csv_ = false;
  bool jsonl_ = false;
  std::string output_;
};

}  // namespace pgm::cli
