#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "station/attempt_record.h"
#include "station/sqlite_connection.h"

namespace pgm::station {

// What the store could not take when it was written, kept on this machine until it can: an
// attempt's record (with the number it reserved, committed or voided with it), or a reserved
// number that no attempt used.
struct PendingEntry {
  std::int64_t id = 0;
  std::optional<AttemptRecord> record;  // none: `reserved` is only to be voided
  std::optional<std::uint32_t> reserved;
  // The job's unit the attempt was made on (committed with a record that passed); without a
  // record, a unit to be released.
  std::string unit;
};

// An SQLite file beside a station's store. Every entry is on disk (synced) before Keep returns,
// so an outcome shown after it is never lost with the store.
class PendingJournal {
 public:
  // Opens (or, to keep an entry, creates) the journal at `path`; null with `error` when it
  // cannot. `readOnly`: the file must exist, and nothing is changed.
  static std::unique_ptr<PendingJournal> Open(const std::filesystem::path& path, std::string& error,
                                              bool readOnly = false);

  [[nodiscard]] bool Keep(const PendingEntry& entry, std::string& error);
  // Every entry, oldest first; false with `error` when the file cannot be read.
  [[nodiscard]] bool Entries(std::vector<PendingEntry>& out, std::string& error);
  [[nodiscard]] bool Count(std::int64_t& entries, std::string& error);
  [[nodiscard]] bool Remove(std::int64_t id, std::string& error);
  // While held, no other process forwards from this journal.
  [[nodiscard]] bool Lock(std::string& error);
  void Unlock();

 private:
  explicit PendingJournal(std::unique_ptr<SqliteConnection> db) : db_(std::move(db)) {}

  std::unique_ptr<SqliteConnection> db_;
  bool locked_ = false;
};

// Where the journal of the store `where` lies: beside an SQLite store's file
// ("station.db" -> "station.db.pending"); for a server's store, in `localFolder`, named for
// the server and database.
std::filesystem::path PendingJournalPath(const std::string& where,
                                         const std::filesystem::path& localFolder);

}  // namespace pgm::station
