#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "station/attempt_record.h"
#include "station/chain.h"
#include "station/pending_journal.h"
#include "station/serial_source.h"
#include "station/sql_connection.h"
#include "station/station_identity.h"
#include "station/unit_terms.h"

namespace pgm::station {

enum class StoreResult {
  Ok,
  Unavailable,   // the store could not be opened or reached
  NewerSchema,   // written by a newer program: left as it is
  Exhausted,     // the serial source has no number left
  Failed,        // a statement failed; the store's message says why
  Damaged,       // a value read back is not what was written there (edited by hand, damaged)
  KeptLocally,   // the store could not take it: it waits in the local journal, to be forwarded
  LimitReached,  // the job's unit limit is taken by the units that passed or are under way
};

// Which records to read: the last `last` (all when 0) of those that match, oldest first.
struct AttemptQuery {
  std::optional<std::string> station;
  std::optional<std::int64_t> serial;
  std::optional<std::string> since;  // UTC, ISO 8601: records started at or after it
  std::optional<bool> passed;        // the attempts that passed, or those that failed
  std::int64_t last = 0;
};

enum class StoreAccess {
  ReadWrite,
  ReadOnly,  // for reading alone: the store must exist, and nothing in it is changed
};

struct SerialCounts {
  std::int64_t reserved = 0;
  std::int64_t committed = 0;
  std::int64_t voided = 0;
  // Each counter's and list's next number (a list's: its next place, from 0).
  std::vector<std::pair<std::string, std::int64_t>> next;
};

// A job's units over the whole line: its limit (none when it has none), the units that passed,
// and those under way (reserved by a run that has not ended).
struct JobUnitCounts {
  std::optional<std::int64_t> limit;
  std::int64_t passed = 0;
  std::int64_t reserved = 0;
};

// The units that may still be started under a job signed with `limit`: neither passed nor under
// way, never fewer than none.
std::int64_t UnitsLeft(std::int64_t limit, const JobUnitCounts& counts);

// A station's production records and serial numbers, in an SQLite file or a PostgreSQL database
// (the same schema, created or brought up to date when opened). Every attempt is one row of its
// station's hash chain; every serial number is handed out once: reserved before a run, then
// committed by a passed attempt or voided by a failed one, never handed out again. Not for use
// from two threads at once.
class RecordStore {
 public:
  struct Opened;
  // `where`: a postgresql:// or postgres:// URI, else an SQLite file (its folder is created).
  // Opening to write voids the reservations that this station's processes on this host left
  // behind.
  // What the store cannot take when it is written waits in a journal on this machine (beside
  // an SQLite store, or in `localFolder` for a server's) and is forwarded, oldest first, when
  // the store is opened or checked again.
  // The stores of one process that write to one database (a gang's slots) may share
  // `writeGate`: they then take their write transactions one at a time through it and queue on
  // it, instead of meeting in the database, whose busy back-off sleeps up to 100 ms a try.
  static Opened Open(const std::string& where, StationIdentity station, const Clock& clock,
                     StoreAccess access = StoreAccess::ReadWrite,
                     const std::filesystem::path& localFolder = "records",
                     std::shared_ptr<std::mutex> writeGate = nullptr);

  // Before a run: whether its records can be written now (the store answers, takes a write, and
  // this station's chain reads as it must). A connection that was lost is opened again once.
  [[nodiscard]] StoreResult Check();
  // Check, then forward what waits in the journal: before a run.
  [[nodiscard]] StoreResult Prepare();
  // What waits in the journal; forwards it all, oldest first.
  [[nodiscard]] StoreResult Pending(std::int64_t& waiting);
  [[nodiscard]] StoreResult Forward();
  const std::filesystem::path& journalPath() const { return journalPath_; }

  [[nodiscard]] StoreResult Reserve(const SerialSourceSpec& source, std::uint32_t& number);
  // The number a counter or a list would hand out next (none for the clock, or when the source
  // has none left), reserving nothing.
  [[nodiscard]] StoreResult NextSerialNumber(const SerialSourceSpec& source,
                                             std::optional<std::uint32_t>& next);
  // Writes the record as its station's next row; a number this station reserved for it is
  // committed when the attempt passed and voided when not, in the same transaction. When the
  // store cannot take it, KeptLocally: it waits in the journal (synced).
  // `unit`: the job's unit the attempt was made on, committed with a record that passed (and
  // left reserved by one that did not: its run may try again).
  [[nodiscard]] StoreResult Record(const AttemptRecord& record,
                                   std::optional<std::uint32_t> reserved = std::nullopt,
                                   const std::string& unit = {});
  // A reserved number that no attempt used (KeptLocally as Record).
  [[nodiscard]] StoreResult Void(std::uint32_t reserved);

  // Before a run of a job that asks something of its units: one unit's place under the job's
  // limit and its counter and list values, taken together. LimitReached, with nothing taken,
  // when as many units as the limit allows have passed or are under way on any station.
  [[nodiscard]] StoreResult ReserveUnit(const UnitTerms& terms, UnitReservation& reservation);
  // A unit that did not pass: its place under the limit is given back, and its list values are
  // voided (a value that may have reached a unit is never handed out again). KeptLocally as
  // Record. A unit that passed is committed by its record (Record's `unit`).
  [[nodiscard]] StoreResult ReleaseUnit(const std::string& unit);
  [[nodiscard]] StoreResult JobUnits(const std::string& jobId, JobUnitCounts& counts);

  [[nodiscard]] StoreResult Attempts(const AttemptQuery& query, std::vector<StoredAttempt>& out);
  // Checks every station's chain; `firstBreak` is empty when all are whole.
  [[nodiscard]] StoreResult Verify(std::optional<ChainBreak>& firstBreak);
  [[nodiscard]] StoreResult Serials(SerialCounts& counts);
  // This station's units that passed and that failed: a run counts once, by its last attempt (an
  // attempt that failed and was followed by another of the same box is not a failed unit).
  [[nodiscard]] StoreResult Counts(std::int64_t& passed, std::int64_t& failed);

  const StationIdentity& station() const { return station_; }
  // The database's message for the last failure.
  const std::string& lastError() const { return lastError_; }

 private:
  RecordStore(std::unique_ptr<SqlConnection> db, std::string where, StationIdentity station,
              const Clock& clock)
      : db_(std::move(db)), where_(std::move(where)), station_(std::move(station)), clock_(clock) {}
  // The store's schema: this program's once brought up to date, or the older one a store opened
  // to read is at.
  int schema_ = 0;
  static std::unique_ptr<SqlConnection> Connect(const std::string& where, StoreAccess access,
                                                std::string& error);
  enum class Step { Done, Retry, Exhausted, Newer, Failed, Damaged, LimitReached };
  // Runs `body` in a write transaction, again while another writer is in the way.
  template <typename Body>
  StoreResult Write(Body&& body);
  StoreResult CreateSchema();
  StoreResult CheckSchemaToRead();
  StoreResult CheckHead();
  StoreResult VoidLeftReservations();
  Step ReserveIn(const SerialSourceSpec& source, std::uint32_t& number);
  Step TryReserve(std::uint32_t number, const std::string& source, bool& reserved);
  Step AddToRuns(std::uint32_t number);
  // Moves `candidate` on by `step` past every run of used numbers it meets; beyond the last
  // serial number when none is free.
  Step NextFree(std::uint64_t& candidate, std::uint32_t step);
  Step ReserveFrom(std::uint64_t& candidate, std::uint32_t step, const std::string& source,
                   std::uint32_t& number);
  // From the list's `place` on; `place` ends after the number taken.
  Step ReserveFromList(const SerialSourceSpec& source, std::uint64_t& place, std::uint32_t& number);
  // A reserved number committed or voided ("committed", "voided"); other states stay.
  Step Settle(const SqlValue& number, std::string_view state, bool forwarded = false);
  Step WriteRecord(const AttemptRecord& kept, std::optional<std::uint32_t> reserved,
                   const std::string& unit, bool forwarded);
  // A counter's or list's place in `counters` (made at `start`), locked until the transaction
  // ends, and moved on.
  Step LockPlace(const std::string& key, std::uint64_t start, std::uint64_t& place);
  Step MovePlace(const std::string& key, std::uint64_t place);
  Step ReserveUnitIn(const UnitTerms& terms, UnitReservation& reservation);
  Step CounterValue(const JobPatch& patch, PatchValue& value);
  Step ListValue(const JobPatch& patch, const std::string& unit, PatchValue& value);
  // A unit committed (with its list values) or released (its list values voided).
  Step SettleUnit(const std::string& unit, bool passed, bool forwarded);
  bool OpenJournal(bool create);
  // Whether the journal is known not to be there (a folder that cannot be searched is named in
  // lastError()).
  bool NoJournal();
  bool KeepPending(const PendingEntry& entry);
  // A journal that could not be read or written, named in lastError().
  StoreResult JournalTrouble(const std::string& error, StoreResult result);
  Step Fail(const SqlResult& result);
  // A value read back that is not what it must be: named in lastError().
  Step Damaged(std::string_view what, const SqlValue& value);
  StoreResult DamagedRead(std::string_view what, const SqlValue& value);

  std::unique_ptr<SqlConnection> db_;
  std::shared_ptr<std::mutex> writeGate_;
  std::string where_;
  bool readOnly_ = false;
  std::filesystem::path journalPath_;
  std::unique_ptr<PendingJournal> journal_;
  StationIdentity station_;
  const Clock& clock_;
  std::string lastError_;
};

struct RecordStore::Opened {
  std::unique_ptr<RecordStore> store;
  StoreResult result = StoreResult::Unavailable;
  std::string error;
};

// The store named for an operator: a PostgreSQL URI without its password.
std::string StoreDisplayName(const std::string& where);

// Now, as the records keep it.
std::string UtcNow();

}  // namespace pgm::station
