/*
 * Keeps entries in a SQLite table until they are removed, each with a unit, an optional attempt
 * record and an optional reserved number. Open prepares the table, Keep adds a row, Entries reads
 * the rows back in id order, and Remove deletes one by the id that Entries gave. Keep and Entries
 * share one column list, whose order their field-by-field code must follow. Lock and Unlock put a
 * write transaction around calls made on the same connection, so that several of them can take
 * effect together.
 */
#include "station/pending_journal.h"

#include "common/decimal_text.h"
#include "station/sha256.h"
#include "station/store_location.h"
#include "station/stored_values.h"

namespace pgm::station {
namespace {

// The order is a contract: Keep lists its values in it from `station` on, and Entries reads in it
// from `id` on. `id` must stay first, since Keep skips index 0, and `reserved` and `unit` last,
// since both handle these two outside the record. The table's own column order may differ, because
// the SQL names each column.
constexpr const char* kEntryColumns[] = {"id",          "station",       "started_utc",
                                         "ended_utc",   "box_path",      "slot",
                                         "slot_label",  "programmer_id", "firmware_version",
                                         "operation",   "port",          "model",
                                         "attempt",     "file_name",     "image_sha256",
                                         "file_crc",    "project_crc",   "config_words",
                                         "serial",      "passed",        "result",
                                         "system_code", "duration_ms",   "lines",
                                         "serial_from", "job_id",        "job_name",
                                         "job_signer",  "patches",       "reserved",
                                         "unit"};

// The columns of an attempt's record: all but the entry's id, its reserved number and its unit.
constexpr std::size_t kRecordColumns = std::size(kEntryColumns) - 3;

// AUTOINCREMENT keeps SQLite from giving a deleted row's id to a new one, so an id held since an
// earlier read cannot come to mean another entry. An existing table is left as it is by IF NOT
// EXISTS, so a column added here must also go into kLaterColumns to reach older journals.
constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS pending ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, station TEXT, started_utc TEXT, ended_utc TEXT,"
    " box_path TEXT, slot TEXT, slot_label TEXT, programmer_id INTEGER, firmware_version INTEGER,"
    " operation TEXT, port TEXT, model TEXT, attempt INTEGER, file_name TEXT, image_sha256 TEXT,"
    " file_crc INTEGER, project_crc INTEGER, config_words TEXT, serial INTEGER, passed INTEGER,"
    " result TEXT, system_code INTEGER, duration_ms INTEGER, lines TEXT, reserved INTEGER,"
    " serial_from TEXT DEFAULT '', job_id TEXT DEFAULT '', job_name TEXT DEFAULT '',"
    " job_signer TEXT DEFAULT '', patches TEXT DEFAULT '', unit TEXT DEFAULT '')";
// The columns a journal written by an earlier version may lack: each is added.
constexpr const char* kLaterColumns[] = {"serial_from", "job_id",  "job_name",
                                         "job_signer",  "patches", "unit"};

// Numbers are bound as decimal text, and the column's INTEGER type makes SQLite store them as
// integers. An absent one becomes a null, which keeps it apart from 0.
SqlValue OptionalNumber(const std::optional<std::int64_t>& value) {
  return value ? SqlValue(std::to_string(*value)) : SqlValue();
}

}  // namespace

// A store that is not Postgres has its journal beside it: "line.db" gives "line.db.pending". For
// Postgres, `where` is no file path, so the name takes the first 16 hex digits of its hash. The
// same text leads to the same journal each time, but two spellings of one connection lead to two.
std::filesystem::path PendingJournalPath(const std::string& where,
                                         const std::filesystem::path& localFolder) {
  if (KindOfStore(where) != StoreKind::Postgres) {
    return std::filesystem::path(where + ".pending");
  }
  return localFolder / ("pending-" + Sha256Hex(where).substr(0, 16) + ".db");
}

// Returns null with the reason in `error` when the database cannot be opened or its table
// prepared. A read-only open creates no folder, table or column and takes the journal as it finds
// it.
std::unique_ptr<PendingJournal> PendingJournal::Open(const std::filesystem::path& path,
                                                     std::string& error, bool readOnly) {
  if (!readOnly && path.has_parent_path()) {
    std::error_code made;
    // The error code keeps this from throwing. Its value is not looked at, because a folder that
    // could not be made shows as a failure of the open that follows.
    std::filesystem::create_directories(path.parent_path(), made);
  }
  std::unique_ptr<SqliteConnection> db = SqliteConnection::Open(path, error, readOnly);
  if (!db) {
    return nullptr;
  }
  if (!readOnly) {
    if (const SqlResult made = db->Run(kCreate); !made.ok()) {
      error = made.error;
      return nullptr;
    }
    // SQLite has no ADD COLUMN IF NOT EXISTS, so each column is looked up first, which also makes
    // opening an up-to-date journal change nothing. Rows kept before the column existed read as
    // empty text in it.
    for (const char* column : kLaterColumns) {
      const SqlValue name[] = {SqlValue(std::string(column))};
      const SqlResult has =
          db->Run("SELECT COUNT(*) FROM pragma_table_info('pending') WHERE name = $1", name);
      if (!has.ok()) {
        error = has.error;
        return nullptr;
      }
      if (!has.rows.empty() && has.rows[0][0] == "0") {
        if (const SqlResult added = db->Run("ALTER TABLE pending ADD COLUMN " +
                                            std::string(column) + " TEXT DEFAULT ''");
            !added.ok()) {
          error = added.error;
          return nullptr;
        }
      }
    }
  }
  return std::unique_ptr<PendingJournal>(new PendingJournal(std::move(db)));
}

bool PendingJournal::Keep(const PendingEntry& entry, std::string& error) {
  std::vector<SqlValue> values;
  if (entry.record) {
    const AttemptRecord& r = *entry.record;
    values = {r.station,
              r.started,
              r.ended,
              r.boxPath,
              r.slot,
              r.slotLabel,
              OptionalNumber(r.programmerId),
              OptionalNumber(r.firmwareVersion),
              r.operation,
              r.port,
              r.model,
              OptionalNumber(r.attempt),
              r.fileName,
              r.imageSha256,
              OptionalNumber(r.fileCrc),
              OptionalNumber(r.projectCrc),
              r.configWords,
              OptionalNumber(r.serial),
              OptionalNumber(r.passed ? 1 : 0),
              r.result,
              OptionalNumber(r.systemCode),
              OptionalNumber(r.durationMs),
              r.lines,
              r.serialFrom,
              r.jobId,
              r.jobName,
              r.jobSigner,
              r.patches};
  } else {
    // All of the record's columns stay null. Entries tells such a row by its null `station`, while
    // a record with an empty station name still counts as one.
    values.resize(kRecordColumns);
  }
  values.push_back(entry.reserved ? OptionalNumber(*entry.reserved) : SqlValue());
  values.push_back(entry.unit);
  std::string sql = "INSERT INTO pending (";
  std::string places;
  // Starts at 1 so that SQLite assigns the id. Column i then pairs with place $i, which takes
  // values[i - 1]: `station` is $1 and `unit` is $30.
  for (std::size_t i = 1; i < std::size(kEntryColumns); ++i) {
    sql += std::string(i > 1 ? ", " : "") + kEntryColumns[i];
    places += (i > 1 ? ", $" : "$") + std::to_string(i);
  }
  const SqlResult kept = db_->Run(sql + ") VALUES (" + places + ")", values);
  if (!kept.ok()) {
    error = kept.error;
    return false;
  }
  return true;
}

// Lists the oldest entry first. `out` is left alone when the query fails, but a row that cannot be
// read ends the reading with the rows before it already in `out`, so its content counts only on
// true.
bool PendingJournal::Entries(std::vector<PendingEntry>& out, std::string& error) {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < std::size(kEntryColumns); ++i) {
    sql += std::string(i > 0 ? ", " : "") + kEntryColumns[i];
  }
  const SqlResult read = db_->Run(sql + " FROM pending ORDER BY id");
  if (!read.ok()) {
    error = read.error;
    return false;
  }
  out.clear();
  for (const SqlRow& row : read.rows) {
    RowReader column(row, kEntryColumns);
    PendingEntry entry;
    entry.id = column.Int64();
    const bool attempt = row.at(1).has_value();
    AttemptRecord r;
    // Each call takes the next column, so these lines must keep the order of kEntryColumns;
    // swapping two of them would put values into the wrong fields.
    if (attempt) {
      r.station = column.Text();
      r.started = column.Text();
      r.ended = column.Text();
      r.boxPath = column.Text();
      r.slot = column.Text();
      r.slotLabel = column.Text();
      r.programmerId = column.OptionalInt64();
      r.firmwareVersion = column.OptionalInt64();
      r.operation = column.Text();
      r.port = column.Text();
      r.model = column.Text();
      r.attempt = column.Int();
      r.fileName = column.Text();
      r.imageSha256 = column.Text();
      r.fileCrc = column.Int();
      r.projectCrc = column.Int();
      r.configWords = column.Text();
      r.serial = column.OptionalInt64();
      r.passed = column.Flag();
      r.result = column.Text();
      r.systemCode = column.Int();
      r.durationMs = column.Int64();
      r.lines = column.Text();
      r.serialFrom = column.Text();
      r.jobId = column.Text();
      r.jobName = column.Text();
      r.jobSigner = column.Text();
      r.patches = column.Text();
      entry.record = std::move(r);
    } else {
      // Moves past the 28 record columns so that the next read lands on `reserved`, as it does
      // after a full record.
      column.Skip(kRecordColumns);
    }
    const std::optional<std::int64_t> reserved = column.OptionalInt64();
    entry.unit = column.Text();
    // Checked before the cast to 32 bits, which would turn 4294967296 into 0.
    if (reserved && (*reserved < 0 || *reserved > 0xFFFFFFFFLL)) {
      error = "entry " + std::to_string(entry.id) + ": its reserved number is out of range";
      return false;
    }
    if (!column.ok()) {
      error = "entry " + std::to_string(entry.id) + ": " + column.why();
      return false;
    }
    if (reserved) {
      entry.reserved = static_cast<std::uint32_t>(*reserved);
    }
    out.push_back(std::move(entry));
  }
  return true;
}

// `entries` is written only on success. A failed query, an empty result and a value that is no
// number all end as no count, and the message tells the first from the others.
bool PendingJournal::Count(std::int64_t& entries, std::string& error) {
  const SqlResult counted = db_->Run("SELECT COUNT(*) FROM pending");
  const std::optional<std::int64_t> count =
      counted.ok() && !counted.rows.empty() && counted.rows[0][0]
          ? ParseDecimal64(*counted.rows[0][0])
          : std::nullopt;
  if (!count) {
    error = counted.ok() ? "its entries cannot be counted" : counted.error;
    return false;
  }
  entries = *count;
  return true;
}

// An id that is not in the table deletes nothing and still returns true, so removing an entry
// twice is no error.
bool PendingJournal::Remove(std::int64_t id, std::string& error) {
  const SqlValue values[] = {std::to_string(id)};
  const SqlResult removed = db_->Run("DELETE FROM pending WHERE id = $1", values);
  if (!removed.ok()) {
    error = removed.error;
    return false;
  }
  return true;
}

// `locked_` is set only once the transaction has begun, so Unlock after a failed Lock does
// nothing.
bool PendingJournal::Lock(std::string& error) {
  const SqlResult begun = db_->BeginWrite();
  if (!begun.ok()) {
    error = begun.error;
    return false;
  }
  locked_ = true;
  return true;
}

// What Keep and Remove changed since Lock is committed here as one. A second call finds `locked_`
// cleared and sends no COMMIT.
void PendingJournal::Unlock() {
  if (locked_) {
    static_cast<void>(db_->Run("COMMIT"));
    locked_ = false;
  }
}

}  // namespace pgm::station
