#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "cli/store_options.h"

namespace pgm::cli {

// pgm records show|export|verify and pgm serials status: what a station's record store holds.
class RecordsCommands {
 public:
  explicit RecordsCommands(CLI::App& app);
  bool parsed() const { return records_->parsed() || serials_->parsed(); }
  int Run() const;

 private:
  int Show(station::RecordStore& store) const;
  int Export(station::RecordStore& store) const;
  int Verify(station::RecordStore& store) const;
  int SerialStatus(station::RecordStore& store) const;
  // The records that wait in the local journal, when any; false when it cannot be read.
  static bool SayPending(station::RecordStore& store);
  // The same when the store cannot be reached: the journal is read alone.
  void SayPendingOfUnreachable() const;

  CLI::App* records_;
  CLI::App* show_;
  CLI::App* export_;
  CLI::App* verify_;
  CLI::App* serials_;
  CLI::App* status_;
  StoreOptions store_;
  std::int64_t last_ = 0;
  std::string serial_;
  std::string since_;
  bool csv_ = false;
  bool jsonl_ = false;
  std::string output_;
};

}  // namespace pgm::cli
