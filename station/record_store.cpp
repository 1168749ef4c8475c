#include "station/record_store.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include <sodium.h>

#include <array>
#include <climits>
#include <cstdint>

#include "common/decimal_text.h"
#include "common/file_reason.h"
#include "common/hex_format.h"
#include "station/pending_journal.h"
#include "station/postgres_connection.h"
#include "station/sqlite_connection.h"
#include "station/storable_text.h"
#include "station/stored_values.h"
#include "target/serial_number.h"

namespace pgm::station {
namespace {

constexpr int kSchemaVersion = 6;
// The oldest schema whose records this program reads without bringing it up to date.
constexpr int kReadableSince = 2;

// The first schema, created in this order; every statement may run again on a store that has it.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS attempts ("
    " station TEXT NOT NULL, seq BIGINT NOT NULL,"
    " started_utc TEXT NOT NULL, ended_utc TEXT NOT NULL,"
    " box_path TEXT NOT NULL, programmer_id BIGINT, firmware_version BIGINT,"
    " operation TEXT NOT NULL, port TEXT NOT NULL, model TEXT NOT NULL, attempt INTEGER NOT NULL,"
    " file_name TEXT NOT NULL, image_sha256 TEXT NOT NULL,"
    " file_crc INTEGER NOT NULL, project_crc INTEGER NOT NULL, config_words TEXT NOT NULL,"
    " serial BIGINT, passed INTEGER NOT NULL, result TEXT NOT NULL, system_code INTEGER NOT NULL,"
    " duration_ms BIGINT NOT NULL, lines TEXT NOT NULL,"
    " prev_hash TEXT NOT NULL, hash TEXT NOT NULL,"
    " PRIMARY KEY (station, seq))",
    "CREATE INDEX IF NOT EXISTS attempts_serial ON attempts (serial)",
    "CREATE INDEX IF NOT EXISTS attempts_started ON attempts (started_utc)",
    "CREATE TABLE IF NOT EXISTS chain_heads ("
    " station TEXT PRIMARY KEY, seq BIGINT NOT NULL, hash TEXT NOT NULL)",
    // The key is the number: no two rows, whatever their source or station, hold the same one.
    "CREATE TABLE IF NOT EXISTS serials ("
    " number BIGINT PRIMARY KEY CHECK (number BETWEEN 0 AND 4294967295),"
    " state TEXT NOT NULL CHECK (state IN ('reserved', 'committed', 'voided')),"
    " source TEXT NOT NULL, station TEXT NOT NULL, holder TEXT NOT NULL,"
    " reserved_utc TEXT NOT NULL, settled_utc TEXT)",
    "CREATE INDEX IF NOT EXISTS serials_held ON serials (station, state)",
    "CREATE TABLE IF NOT EXISTS counters (source TEXT PRIMARY KEY, next BIGINT NOT NULL)",
};

// What takes a store of version N to N + 1, from the first.
const std::vector<std::vector<const char*>> kMigrations = {
    // 2: the slot a box is plugged into, and its fixture label.
    {"ALTER TABLE attempts ADD COLUMN slot TEXT NOT NULL DEFAULT ''",
     "ALTER TABLE attempts ADD COLUMN slot_label TEXT NOT NULL DEFAULT ''"},
    // 3: the runs of consecutive used serial numbers, so that the next free one is found with a
    // statement or two however many are used; made from the numbers already handed out.
    {"CREATE TABLE IF NOT EXISTS serial_runs ("
     " low_number BIGINT PRIMARY KEY, high_number BIGINT NOT NULL)",
     "CREATE INDEX IF NOT EXISTS serial_runs_high ON serial_runs (high_number)",
     "DELETE FROM serial_runs",
     "INSERT INTO serial_runs (low_number, high_number)"
     " SELECT MIN(number), MAX(number) FROM"
     " (SELECT number, number - ROW_NUMBER() OVER (ORDER BY number) AS run FROM serials) AS used"
     " GROUP BY run"},
    // 4: where each unit's number came from.
    {"ALTER TABLE attempts ADD COLUMN serial_from TEXT NOT NULL DEFAULT ''"},
    // 5: the signed job a unit was programmed under.
    {"ALTER TABLE attempts ADD COLUMN job_id TEXT NOT NULL DEFAULT ''",
     "ALTER TABLE attempts ADD COLUMN job_name TEXT NOT NULL DEFAULT ''",
     "ALTER TABLE attempts ADD COLUMN job_signer TEXT NOT NULL DEFAULT ''"},
    // 6: a job's line-wide unit limit, its units, the list values handed out to them, and the
    // values each unit's patches wrote.
    {"CREATE TABLE IF NOT EXISTS job_limits ("
     " job_id TEXT PRIMARY KEY, name TEXT NOT NULL, count_limit BIGINT NOT NULL)",
     "CREATE TABLE IF NOT EXISTS job_units ("
     " unit TEXT PRIMARY KEY, job_id TEXT NOT NULL,"
     " state TEXT NOT NULL CHECK (state IN ('reserved', 'committed', 'released')),"
     " station TEXT NOT NULL, holder TEXT NOT NULL, reserved_utc TEXT NOT NULL,"
     " settled_utc TEXT)",
     "CREATE INDEX IF NOT EXISTS job_units_counted ON job_units (job_id, state)",
     "CREATE INDEX IF NOT EXISTS job_units_held ON job_units (station, state)",
     // The key is the value: no two units, whatever their job or station, get the same one.
     "CREATE TABLE IF NOT EXISTS patch_values ("
     " value TEXT PRIMARY KEY,"
     " state TEXT NOT NULL CHECK (state IN ('reserved', 'committed', 'voided')),"
     " source TEXT NOT NULL, unit TEXT NOT NULL, reserved_utc TEXT NOT NULL, settled_utc TEXT)",
     "CREATE INDEX IF NOT EXISTS patch_values_unit ON patch_values (unit)",
     "ALTER TABLE attempts ADD COLUMN patches TEXT NOT NULL DEFAULT ''"},
};

// The attempts' columns in the order they are written and read.
constexpr const char* kAttemptColumnNames[] = {
    "station",      "seq",           "started_utc",      "ended_utc",
    "box_path",     "programmer_id", "firmware_version", "operation",
    "port",         "model",         "attempt",          "file_name",
    "image_sha256", "file_crc",      "project_crc",      "config_words",
    "serial",       "passed",        "result",           "system_code",
    "duration_ms",  "lines",         "prev_hash",        "hash",
    "slot",         "slot_label",    "serial_from",      "job_id",
    "job_name",     "job_signer",    "patches"};

const std::string& AttemptColumns() {
  static const std::string columns = [] {
    std::string list;
    for (const char* name : kAttemptColumnNames) {
      list += (list.empty() ? "" : ", ") + std::string(name);
    }
    return list;
  }();
  return columns;
}

// The columns a select reads: a store opened to read at a schema before the number's origin was
// kept gives an empty one.
std::string SelectedColumns(int schema) {
  // The columns that came after the second schema, with the schema that brought each.
  constexpr std::pair<std::string_view, int> kSince[] = {
      {"serial_from", 4}, {"job_id", 5}, {"job_name", 5}, {"job_signer", 5}, {"patches", 6}};
  std::string columns;
  for (const char* name : kAttemptColumnNames) {
    columns += columns.empty() ? "" : ", ";
    const auto* since = std::find_if(std::begin(kSince), std::end(kSince),
                                     [name](const auto& column) { return column.first == name; });
    if (since != std::end(kSince) && schema < since->second) {
      columns += "'' AS ";
    }
    columns += name;
  }
  return columns;
}

constexpr int kWriteTries = 200;
constexpr std::uint64_t kLastSerial = 0xFFFFFFFFULL;

SqlValue Text(std::string text) {
  return SqlValue(std::move(text));
}
SqlValue Number(std::int64_t value) {
  return SqlValue(std::to_string(value));
}
SqlValue Number(const std::optional<std::int64_t>& value) {
  return value ? Number(*value) : SqlValue();
}

// A row as it was written, or nothing with `why` naming the column that is not as it must be.
std::optional<StoredAttempt> ParseAttempt(const SqlRow& row, std::string& why) {
  StoredAttempt stored;
  AttemptRecord& r = stored.record;
  RowReader read(row, kAttemptColumnNames);
  r.station = read.Text();
  stored.seq = read.Int64();
  r.started = read.Text();
  r.ended = read.Text();
  r.boxPath = read.Text();
  r.programmerId = read.OptionalInt64();
  r.firmwareVersion = read.OptionalInt64();
  r.operation = read.Text();
  r.port = read.Text();
  r.model = read.Text();
  r.attempt = read.Int();
  r.fileName = read.Text();
  r.imageSha256 = read.Text();
  r.fileCrc = read.Int();
  r.projectCrc = read.Int();
  r.configWords = read.Text();
  r.serial = read.OptionalInt64();
  r.passed = read.Flag();
  r.result = read.Text();
  r.systemCode = read.Int();
  r.durationMs = read.Int64();
  r.lines = read.Text();
  stored.prevHash = read.Text();
  stored.hash = read.Text();
  r.slot = read.Text();
  r.slotLabel = read.Text();
  r.serialFrom = read.Text();
  r.jobId = read.Text();
  r.jobName = read.Text();
  r.jobSigner = read.Text();
  r.patches = read.Text();
  if (!read.ok()) {
    why = read.why();
    return std::nullopt;
  }
  return stored;
}

// Where a row that cannot be read is: its station and its place as far as they can be told.
std::string RowPlace(const SqlRow& row) {
  const std::string station = !row.empty() && row[0] ? *row[0] : "?";
  const std::string seq = row.size() > 1 && row[1] ? *row[1] : "?";
  return "station " + station + ", row " + seq;
}

std::optional<std::int64_t> StoredNumber(const SqlValue& value) {
  return value ? ParseDecimal64(*value) : std::nullopt;
}

std::string DamageText(std::string_view what, const SqlValue& value) {
  return "the store is damaged: " + std::string(what) + " holds " +
         (value ? "'" + *value + "'" : std::string("NULL")) + ", not what it must";
}

bool IsPostgresUri(const std::string& where) {
  return where.starts_with("postgresql://") || where.starts_with("postgres://");
}

}  // namespace

std::string UtcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis));
  return text;
}

std::string StoreDisplayName(const std::string& where) {
  if (!IsPostgresUri(where)) {
    return where;
  }
  // scheme://user:password@host/... : the password is left out.
  const auto scheme = where.find("://") + 3;
  const auto at = where.find('@', scheme);
  const auto colon = where.find(':', scheme);
  if (at == std::string::npos || colon == std::string::npos || colon > at) {
    return where;
  }
  return where.substr(0, colon) + where.substr(at);
}

std::unique_ptr<SqlConnection> RecordStore::Connect(const std::string& where, StoreAccess access,
                                                    std::string& error) {
  const bool readOnly = access == StoreAccess::ReadOnly;
  if (IsPostgresUri(where)) {
    return PostgresConnection::Open(where, error, readOnly);
  }
  const std::filesystem::path path(where);
  if (!readOnly && path.has_parent_path()) {
    std::error_code made;
    std::filesystem::create_directories(path.parent_path(), made);
  }
  return SqliteConnection::Open(path, error, readOnly);
}

RecordStore::Opened RecordStore::Open(const std::string& where, StationIdentity station,
                                      const Clock& clock, StoreAccess access,
                                      const std::filesystem::path& localFolder,
                                      std::shared_ptr<std::mutex> writeGate) {
  Opened opened;
  std::unique_ptr<SqlConnection> db = Connect(where, access, opened.error);
  if (!db) {
    opened.result = StoreResult::Unavailable;
    return opened;
  }
  std::unique_ptr<RecordStore> store(
      new RecordStore(std::move(db), where, std::move(station), clock));
  store->readOnly_ = access == StoreAccess::ReadOnly;
  store->writeGate_ = std::move(writeGate);
  store->journalPath_ = PendingJournalPath(where, localFolder);
  if (access == StoreAccess::ReadOnly) {
    opened.result = store->CheckSchemaToRead();
    if (opened.result != StoreResult::Ok) {
      opened.error = store->lastError();
    } else {
      opened.store = std::move(store);
    }
    return opened;
  }
  opened.result = store->CreateSchema();
  // What waits in the journal first: its numbers are not left behind, they are in units.
  if (opened.result == StoreResult::Ok) {
    opened.result = store->Forward();
  }
  if (opened.result == StoreResult::Ok) {
    opened.result = store->VoidLeftReservations();
  }
  if (opened.result != StoreResult::Ok) {
    opened.error = opened.result == StoreResult::NewerSchema
                       ? "the store was written by a newer program (schema above " +
                             std::to_string(kSchemaVersion) + ")"
                       : store->lastError();
    return opened;
  }
  opened.store = std::move(store);
  return opened;
}

RecordStore::Step RecordStore::Damaged(std::string_view what, const SqlValue& value) {
  lastError_ = DamageText(what, value);
  return Step::Damaged;
}

StoreResult RecordStore::DamagedRead(std::string_view what, const SqlValue& value) {
  lastError_ = DamageText(what, value);
  return StoreResult::Damaged;
}

RecordStore::Step RecordStore::Fail(const SqlResult& result) {
  lastError_ = result.error;
  return result.status == SqlStatus::Retry ? Step::Retry : Step::Failed;
}

template <typename Body>
StoreResult RecordStore::Write(Body&& body) {
  std::minstd_rand jitter(
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int tries = 0; tries < kWriteTries; ++tries) {
    if (tries > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1 + jitter() % 20));
    }
    std::unique_lock<std::mutex> gate;
    if (writeGate_) {
      gate = std::unique_lock(*writeGate_);
    }
    const SqlResult begun = db_->BeginWrite();
    if (!begun.ok()) {
      if (Fail(begun) == Step::Retry) {
        continue;
      }
      return StoreResult::Failed;
    }
    const Step step = body();
    if (step == Step::Done) {
      const SqlResult committed = db_->Run("COMMIT");
      if (committed.ok()) {
        return StoreResult::Ok;
      }
      static_cast<void>(db_->Run("ROLLBACK"));
      if (Fail(committed) == Step::Retry) {
        continue;
      }
      return StoreResult::Failed;
    }
    static_cast<void>(db_->Run("ROLLBACK"));
    switch (step) {
      case Step::Retry:
        continue;
      case Step::Exhausted:
        return StoreResult::Exhausted;
      case Step::Newer:
        return StoreResult::NewerSchema;
      case Step::Damaged:
        return StoreResult::Damaged;
      case Step::LimitReached:
        return StoreResult::LimitReached;
      case Step::Done:
      case Step::Failed:
        return StoreResult::Failed;
    }
  }
  return StoreResult::Failed;
}

StoreResult RecordStore::CreateSchema() {
  schema_ = kSchemaVersion;
  return Write([&] {
    if (const SqlResult locked = db_->LockSchema(); !locked.ok()) {
      return Fail(locked);
    }
    for (const char* statement : kSchema) {
      if (const SqlResult made = db_->Run(statement); !made.ok()) {
        return Fail(made);
      }
    }
    const SqlResult version = db_->Run("SELECT version FROM schema_version");
    if (!version.ok()) {
      return Fail(version);
    }
    std::int64_t current = 1;  // what the statements above made
    if (version.rows.empty()) {
      const SqlValue values[] = {Number(current)};
      if (const SqlResult set =
              db_->Run("INSERT INTO schema_version (version) VALUES ($1)", values);
          !set.ok()) {
        return Fail(set);
      }
    } else if (const auto stored = StoredNumber(version.rows.front().front())) {
      current = *stored;
    } else {
      return Damaged("its schema_version", version.rows.front().front());
    }
    if (current > kSchemaVersion) {
      return Step::Newer;
    }
    if (current == kSchemaVersion) {
      return Step::Done;
    }
    for (auto step = static_cast<std::size_t>(current - 1); step < kMigrations.size(); ++step) {
      for (const char* statement : kMigrations[step]) {
        if (const SqlResult migrated = db_->Run(statement); !migrated.ok()) {
          return Fail(migrated);
        }
      }
    }
    const SqlValue values[] = {Number(kSchemaVersion)};
    if (const SqlResult set = db_->Run("UPDATE schema_version SET version = $1", values);
        !set.ok()) {
      return Fail(set);
    }
    return Step::Done;
  });
}

StoreResult RecordStore::CheckSchemaToRead() {
  const SqlResult version = db_->Run("SELECT version FROM schema_version");
  if (!version.ok()) {
    lastError_ = version.error;
    return StoreResult::Unavailable;
  }
  const std::optional<std::int64_t> current =
      version.rows.empty() ? std::nullopt : StoredNumber(version.rows.front().front());
  if (!current) {
    return DamagedRead("its schema_version",
                       version.rows.empty() ? SqlValue() : version.rows.front().front());
  }
  if (*current < kReadableSince || *current > kSchemaVersion) {
    lastError_ = "the store is of schema " + std::to_string(*current) + ", this program reads " +
                 std::to_string(kSchemaVersion) +
                 (*current < kSchemaVersion ? " (a run with this program brings it up to date)"
                                            : " (it was written by a newer program)");
    return *current < kSchemaVersion ? StoreResult::Failed : StoreResult::NewerSchema;
  }
  schema_ = static_cast<int>(*current);
  return StoreResult::Ok;
}

StoreResult RecordStore::CheckHead() {
  return Write([&] {
    const SqlValue station[] = {Text(StorableText(station_.name)), Text(kChainStart)};
    if (const SqlResult made =
            db_->Run("INSERT INTO chain_heads (station, seq, hash) VALUES ($1, 0, $2)"
                     " ON CONFLICT DO NOTHING",
                     station);
        !made.ok()) {
      return Fail(made);
    }
    const SqlResult head =
        db_->Run("SELECT seq FROM chain_heads WHERE station = $1" + std::string(db_->RowLock()),
                 std::span(station, 1));
    if (!head.ok()) {
      return Fail(head);
    }
    if (head.rows.empty() || !StoredNumber(head.rows.front().front())) {
      return Damaged("the chain head of station " + station_.name,
                     head.rows.empty() ? SqlValue() : head.rows.front().front());
    }
    return Step::Done;
  });
}

StoreResult RecordStore::Check() {
  StoreResult checked = CheckHead();
  if (checked == StoreResult::Ok || !db_->Lost()) {
    return checked;
  }
  // The server went away and may be back: a new connection, as at the start.
  std::string error;
  std::unique_ptr<SqlConnection> db = Connect(where_, StoreAccess::ReadWrite, error);
  if (!db) {
    lastError_ = error;
    return StoreResult::Unavailable;
  }
  db_ = std::move(db);
  checked = CreateSchema();
  return checked == StoreResult::Ok ? CheckHead() : checked;
}

StoreResult RecordStore::Prepare() {
  const StoreResult checked = Check();
  return checked == StoreResult::Ok ? Forward() : checked;
}

StoreResult RecordStore::VoidLeftReservations() {
  return Write([&] {
    const SqlValue station[] = {Text(station_.name)};
    const SqlResult held = db_->Run(
        "SELECT number, holder FROM serials WHERE station = $1 AND state = 'reserved'", station);
    if (!held.ok()) {
      return Fail(held);
    }
    for (const SqlRow& row : held.rows) {
      if (!HolderIsGoneHere(row[1].value_or(""))) {
        continue;
      }
      if (const Step step = Settle(row[0], "voided"); step != Step::Done) {
        return step;
      }
    }
    const SqlResult units = db_->Run(
        "SELECT unit, holder FROM job_units WHERE station = $1 AND state = 'reserved'", station);
    if (!units.ok()) {
      return Fail(units);
    }
    for (const SqlRow& row : units.rows) {
      if (!HolderIsGoneHere(row[1].value_or(""))) {
        continue;
      }
      if (const Step step = SettleUnit(row[0].value_or(""), false, false); step != Step::Done) {
        return step;
      }
    }
    return Step::Done;
  });
}

RecordStore::Step RecordStore::Settle(const SqlValue& number, std::string_view state,
                                      bool forwarded) {
  const SqlValue values[] = {number, Text(std::string(state)), Text(UtcNow()),
                             Text(StorableText(station_.name))};
  // A forwarded record's number may have been voided as left behind meanwhile; it is this
  // station's, and the record says what became of it.
  const SqlResult settled = db_->Run(
      forwarded ? "UPDATE serials SET state = $2, settled_utc = $3 WHERE number = $1 AND"
                  " (state = 'reserved' OR (state = 'voided' AND station = $4))"
                : "UPDATE serials SET state = $2, settled_utc = $3 WHERE number = $1 AND"
                  " state = 'reserved'",
      forwarded ? std::span<const SqlValue>(values) : std::span<const SqlValue>(values, 3));
  return settled.ok() ? Step::Done : Fail(settled);
}

RecordStore::Step RecordStore::TryReserve(std::uint32_t number, const std::string& source,
                                          bool& reserved) {
  const SqlValue values[] = {Number(number), Text(source), Text(station_.name),
                             Text(station_.holder), Text(UtcNow())};
  const SqlResult inserted = db_->Run(
      "INSERT INTO serials (number, state, source, station, holder, reserved_utc)"
      " VALUES ($1, 'reserved', $2, $3, $4, $5) ON CONFLICT DO NOTHING",
      values);
  if (!inserted.ok()) {
    return Fail(inserted);
  }
  reserved = inserted.changed == 1;
  // Taken now, or by a row the runs did not know of (written by hand): a run either way.
  return AddToRuns(number);
}

RecordStore::Step RecordStore::AddToRuns(std::uint32_t number) {
  const std::int64_t n = number;
  const SqlValue before[] = {Number(n - 1)};
  const SqlValue after[] = {Number(n + 1)};
  const SqlResult left = db_->Run(
      "SELECT low_number FROM serial_runs WHERE high_number = $1"
      " ORDER BY low_number LIMIT 1",
      before);
  const SqlResult right =
      db_->Run("SELECT high_number FROM serial_runs WHERE low_number = $1", after);
  if (!left.ok() || !right.ok()) {
    return Fail(!left.ok() ? left : right);
  }
  const std::optional<std::int64_t> low =
      left.rows.empty() ? std::optional<std::int64_t>(n) : StoredNumber(left.rows[0][0]);
  const std::optional<std::int64_t> high =
      right.rows.empty() ? std::optional<std::int64_t>(n) : StoredNumber(right.rows[0][0]);
  if (!low || !high) {
    return Damaged("a run of used serial numbers", !low ? left.rows[0][0] : right.rows[0][0]);
  }
  if (!right.rows.empty()) {
    if (const SqlResult merged = db_->Run("DELETE FROM serial_runs WHERE low_number = $1", after);
        !merged.ok()) {
      return Fail(merged);
    }
  }
  // A run is only ever grown by numbers that rows hold, so whatever it covers is used; a run
  // that a concurrent writer changed meanwhile is left as it is, at the cost of a longer search.
  const SqlValue run[] = {Number(*low), Number(*high)};
  const SqlResult kept = db_->Run(
      left.rows.empty()
          ? "INSERT INTO serial_runs (low_number, high_number) VALUES ($1, $2)"
            " ON CONFLICT DO NOTHING"
          : "UPDATE serial_runs SET high_number = $2 WHERE low_number = $1 AND high_number < $2",
      run);
  return kept.ok() ? Step::Done : Fail(kept);
}

RecordStore::Step RecordStore::NextFree(std::uint64_t& candidate, std::uint32_t step) {
  while (candidate <= kLastSerial) {
    const SqlValue at[] = {Number(static_cast<std::int64_t>(candidate))};
    const SqlResult run = db_->Run(
        "SELECT high_number FROM serial_runs WHERE low_number <= $1"
        " ORDER BY low_number DESC LIMIT 1",
        at);
    if (!run.ok()) {
      return Fail(run);
    }
    const std::optional<std::int64_t> high =
        run.rows.empty() ? std::optional<std::int64_t>(-1) : StoredNumber(run.rows[0][0]);
    if (!high) {
      return Damaged("a run of used serial numbers", run.rows[0][0]);
    }
    if (*high < static_cast<std::int64_t>(candidate)) {
      return Step::Done;
    }
    // Past the run: the first number of the progression beyond its last.
    const std::uint64_t over = static_cast<std::uint64_t>(*high) - candidate + 1;
    candidate += (over + step - 1) / step * step;
  }
  return Step::Done;
}

RecordStore::Step RecordStore::ReserveFrom(std::uint64_t& candidate, std::uint32_t step,
                                           const std::string& source, std::uint32_t& number) {
  for (;;) {
    if (const Step found = NextFree(candidate, step); found != Step::Done) {
      return found;
    }
    if (candidate > kLastSerial) {
      return Step::Exhausted;
    }
    bool reserved = false;
    if (const Step tried = TryReserve(static_cast<std::uint32_t>(candidate), source, reserved);
        tried != Step::Done) {
      return tried;
    }
    if (reserved) {
      number = static_cast<std::uint32_t>(candidate);
      return Step::Done;
    }
  }
}

RecordStore::Step RecordStore::ReserveFromList(const SerialSourceSpec& source, std::uint64_t& place,
                                               std::uint32_t& number) {
  constexpr std::size_t kBatch = 200;
  while (place < source.list.size()) {
    // Which of the next numbers are used, in one statement.
    const std::size_t end = std::min<std::size_t>(source.list.size(), place + kBatch);
    std::vector<SqlValue> batch;
    std::string sql = "SELECT number FROM serials WHERE number IN (";
    for (std::size_t i = place; i < end; ++i) {
      batch.push_back(Number(static_cast<std::int64_t>(source.list[i])));
      sql += (i > place ? ", $" : "$") + std::to_string(batch.size());
    }
    const SqlResult used = db_->Run(sql + ")", batch);
    if (!used.ok()) {
      return Fail(used);
    }
    std::set<std::string> taken;
    for (const SqlRow& row : used.rows) {
      taken.insert(row[0].value_or(""));
    }
    for (; place < end; ++place) {
      const std::uint32_t candidate = source.list[place];
      if (taken.contains(std::to_string(candidate))) {
        continue;
      }
      bool reserved = false;
      if (const Step tried = TryReserve(candidate, source.key, reserved); tried != Step::Done) {
        return tried;
      }
      if (reserved) {
        ++place;
        number = candidate;
        return Step::Done;
      }
    }
  }
  return Step::Exhausted;
}

RecordStore::Step RecordStore::ReserveIn(const SerialSourceSpec& source, std::uint32_t& number) {
  if (source.kind == SerialSourceSpec::Kind::Clock) {
    // Today's time-stamp number, or the first free one after it.
    std::uint64_t candidate = EncodeSerialNumber(clock_.Now());
    return ReserveFrom(candidate, 1, source.key, number);
  }

  // Counters and lists keep their next place in the store, locked while a number is taken.
  const bool counter = source.kind == SerialSourceSpec::Kind::Counter;
  std::uint64_t next = 0;
  if (const Step locked = LockPlace(source.key, counter ? source.start : 0, next);
      locked != Step::Done) {
    return locked;
  }
  const Step taken = counter ? ReserveFrom(next, source.step, source.key, number)
                             : ReserveFromList(source, next, number);
  if (taken != Step::Done) {
    return taken;
  }
  return MovePlace(source.key, counter ? next + source.step : next);
}

StoreResult RecordStore::Reserve(const SerialSourceSpec& source, std::uint32_t& number) {
  return Write([&] { return ReserveIn(source, number); });
}

StoreResult RecordStore::NextSerialNumber(const SerialSourceSpec& source,
                                          std::optional<std::uint32_t>& next) {
  next.reset();
  const bool counter = source.kind == SerialSourceSpec::Kind::Counter;
  if (!counter && source.kind != SerialSourceSpec::Kind::List) {
    return StoreResult::Ok;
  }
  const SqlValue key[] = {Text(source.key)};
  const SqlResult place = db_->Run("SELECT next FROM counters WHERE source = $1", key);
  if (!place.ok()) {
    lastError_ = place.error;
    return StoreResult::Failed;
  }
  std::uint64_t from = counter ? source.start : 0;
  if (!place.rows.empty()) {
    const std::optional<std::int64_t> stored = StoredNumber(place.rows[0][0]);
    if (!stored || *stored < 0) {
      return DamagedRead("the place of " + source.key, place.rows[0][0]);
    }
    from = static_cast<std::uint64_t>(*stored);
  }
  if (counter) {
    if (const Step found = NextFree(from, source.step); found != Step::Done) {
      return found == Step::Damaged ? StoreResult::Damaged : StoreResult::Failed;
    }
    if (from <= kLastSerial) {
      next = static_cast<std::uint32_t>(from);
    }
    return StoreResult::Ok;
  }
  for (; from < source.list.size(); ++from) {
    const SqlValue number[] = {Number(static_cast<std::int64_t>(source.list[from]))};
    const SqlResult used = db_->Run("SELECT 1 FROM serials WHERE number = $1", number);
    if (!used.ok()) {
      lastError_ = used.error;
      return StoreResult::Failed;
    }
    if (used.rows.empty()) {
      next = source.list[from];
      break;
    }
  }
  return StoreResult::Ok;
}

RecordStore::Step RecordStore::WriteRecord(const AttemptRecord& kept,
                                           std::optional<std::uint32_t> reserved,
                                           const std::string& unit, bool forwarded) {
  // The unit's place and values are committed by the attempt that passed, in its transaction.
  auto settleRest = [&]() -> Step {
    if (reserved) {
      if (const Step step =
              Settle(Number(*reserved), kept.passed ? "committed" : "voided", forwarded);
          step != Step::Done) {
        return step;
      }
    }
    return !unit.empty() && kept.passed ? SettleUnit(unit, true, forwarded) : Step::Done;
  };
  {
    const SqlValue station[] = {Text(kept.station), Text(kChainStart)};
    if (const SqlResult made =
            db_->Run("INSERT INTO chain_heads (station, seq, hash) VALUES ($1, 0, $2)"
                     " ON CONFLICT DO NOTHING",
                     station);
        !made.ok()) {
      return Fail(made);
    }
    if (forwarded) {
      // A forward cut short after the store took the row and before the journal let it go.
      const SqlValue key[] = {Text(kept.station), Text(kept.started), Text(kept.boxPath),
                              Number(kept.attempt)};
      const SqlResult found = db_->Run(
          "SELECT 1 FROM attempts WHERE station = $1 AND started_utc = $2 AND box_path = $3"
          " AND attempt = $4",
          key);
      if (!found.ok()) {
        return Fail(found);
      }
      if (!found.rows.empty()) {
        return settleRest();
      }
    }
    const SqlResult head =
        db_->Run(std::string("SELECT seq, hash FROM chain_heads WHERE station = $1") +
                     std::string(db_->RowLock()),
                 std::span(station, 1));
    if (!head.ok()) {
      return Fail(head);
    }
    const std::optional<std::int64_t> last = StoredNumber(head.rows.at(0).at(0));
    if (!last) {
      return Damaged("the chain head of station " + kept.station, head.rows.at(0).at(0));
    }
    const std::int64_t seq = *last + 1;
    const std::string prevHash = head.rows.at(0).at(1).value_or("");
    const std::string hash = ChainHash(prevHash, seq, kept);
    const SqlValue row[] = {Text(kept.station),
                            Number(seq),
                            Text(kept.started),
                            Text(kept.ended),
                            Text(kept.boxPath),
                            Number(kept.programmerId),
                            Number(kept.firmwareVersion),
                            Text(kept.operation),
                            Text(kept.port),
                            Text(kept.model),
                            Number(kept.attempt),
                            Text(kept.fileName),
                            Text(kept.imageSha256),
                            Number(kept.fileCrc),
                            Number(kept.projectCrc),
                            Text(kept.configWords),
                            Number(kept.serial),
                            Number(kept.passed ? 1 : 0),
                            Text(kept.result),
                            Number(kept.systemCode),
                            Number(kept.durationMs),
                            Text(kept.lines),
                            Text(prevHash),
                            Text(hash),
                            Text(kept.slot),
                            Text(kept.slotLabel),
                            Text(kept.serialFrom),
                            Text(kept.jobId),
                            Text(kept.jobName),
                            Text(kept.jobSigner),
                            Text(kept.patches)};
    if (const SqlResult inserted = db_->Run(
            "INSERT INTO attempts (" + AttemptColumns() +
                ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16,"
                " $17, $18, $19, $20, $21, $22, $23, $24, $25, $26, $27, $28, $29, $30, $31)",
            row);
        !inserted.ok()) {
      return Fail(inserted);
    }
    const SqlValue moved[] = {Text(kept.station), Number(seq), Text(hash)};
    if (const SqlResult updated =
            db_->Run("UPDATE chain_heads SET seq = $2, hash = $3 WHERE station = $1", moved);
        !updated.ok()) {
      return Fail(updated);
    }
    return settleRest();
  }
}

StoreResult RecordStore::Record(const AttemptRecord& record, std::optional<std::uint32_t> reserved,
                                const std::string& unit) {
  const AttemptRecord kept = StorableRecord(record);
  const StoreResult written = Write([&] { return WriteRecord(kept, reserved, unit, false); });
  if (written == StoreResult::Ok) {
    return written;
  }
  // The unit may hold its image and number already: its record waits on this machine.
  return KeepPending({0, kept, reserved, unit}) ? StoreResult::KeptLocally : written;
}

StoreResult RecordStore::Void(std::uint32_t reserved) {
  const StoreResult voided = Write([&] { return Settle(Number(reserved), "voided"); });
  if (voided == StoreResult::Ok) {
    return voided;
  }
  return KeepPending({0, std::nullopt, reserved, {}}) ? StoreResult::KeptLocally : voided;
}

RecordStore::Step RecordStore::SettleUnit(const std::string& unit, bool passed, bool forwarded) {
  const SqlValue values[] = {Text(unit), Text(UtcNow()), Text(StorableText(station_.name))};
  // A forwarded record's unit may have been released as left behind meanwhile; it is this
  // station's, and the record says what became of it.
  const char* const unitSql =
      passed ? (forwarded ? "UPDATE job_units SET state = 'committed', settled_utc = $2"
                            " WHERE unit = $1 AND (state = 'reserved' OR"
                            " (state = 'released' AND station = $3))"
                          : "UPDATE job_units SET state = 'committed', settled_utc = $2"
                            " WHERE unit = $1 AND state = 'reserved'")
             : "UPDATE job_units SET state = 'released', settled_utc = $2"
               " WHERE unit = $1 AND state = 'reserved'";
  const SqlResult settled =
      db_->Run(unitSql, passed && forwarded ? std::span<const SqlValue>(values)
                                            : std::span<const SqlValue>(values, 2));
  if (!settled.ok()) {
    return Fail(settled);
  }
  const SqlResult valuesSettled =
      db_->Run(passed ? "UPDATE patch_values SET state = 'committed', settled_utc = $2"
                        " WHERE unit = $1 AND state IN ('reserved', 'voided')"
                      : "UPDATE patch_values SET state = 'voided', settled_utc = $2"
                        " WHERE unit = $1 AND state = 'reserved'",
               std::span<const SqlValue>(values, 2));
  return valuesSettled.ok() ? Step::Done : Fail(valuesSettled);
}

RecordStore::Step RecordStore::LockPlace(const std::string& key, std::uint64_t start,
                                         std::uint64_t& place) {
  const SqlValue made[] = {Text(key), Number(static_cast<std::int64_t>(start))};
  if (const SqlResult inserted = db_->Run(
          "INSERT INTO counters (source, next) VALUES ($1, $2) ON CONFLICT DO NOTHING", made);
      !inserted.ok()) {
    return Fail(inserted);
  }
  const SqlValue keyValue[] = {Text(key)};
  const SqlResult read = db_->Run(
      std::string("SELECT next FROM counters WHERE source = $1") + std::string(db_->RowLock()),
      keyValue);
  if (!read.ok()) {
    return Fail(read);
  }
  const std::optional<std::int64_t> stored = StoredNumber(read.rows.at(0).at(0));
  if (!stored || *stored < 0) {
    return Damaged("the place of " + key, read.rows.at(0).at(0));
  }
  place = static_cast<std::uint64_t>(*stored);
  return Step::Done;
}

RecordStore::Step RecordStore::MovePlace(const std::string& key, std::uint64_t place) {
  const SqlValue moved[] = {Text(key), Number(static_cast<std::int64_t>(place))};
  const SqlResult updated = db_->Run("UPDATE counters SET next = $2 WHERE source = $1", moved);
  return updated.ok() ? Step::Done : Fail(updated);
}

RecordStore::Step RecordStore::CounterValue(const JobPatch& patch, PatchValue& value) {
  // Counters of the same address, width, start and step count on together, whatever job holds
  // them: a job released again goes on where the last left off.
  const std::string key = "patch-counter:0x" + Hex8(patch.address) + ":" +
                          std::to_string(patch.length) + ":" + std::to_string(patch.start) + ":" +
                          std::to_string(patch.step);
  std::uint64_t number = 0;
  if (const Step locked = LockPlace(key, patch.start, number); locked != Step::Done) {
    return locked;
  }
  if (!LittleEndian(number, patch.length, value.bytes) ||
      number + patch.step > static_cast<std::uint64_t>(INT64_MAX)) {
    lastError_ = "the counter " + key + " has no value left for its " +
                 std::to_string(patch.length) + " bytes";
    return Step::Exhausted;
  }
  value.recorded = RecordedHex(value.bytes);
  return MovePlace(key, number + patch.step);
}

RecordStore::Step RecordStore::ListValue(const JobPatch& patch, const std::string& unit,
                                         PatchValue& value) {
  if (patch.values.empty()) {
    lastError_ = "a list patch without values";
    return Step::Exhausted;
  }
  // A list keeps its place by its first value, so a list that grows at its end keeps it.
  const std::string key =
      "patch-list:" + std::to_string(patch.length) + ":from:" + patch.values.front();
  std::uint64_t place = 0;
  if (const Step locked = LockPlace(key, 0, place); locked != Step::Done) {
    return locked;
  }
  for (auto at = static_cast<std::size_t>(place); at < patch.values.size(); ++at) {
    std::string normalized;
    if (!ListValueBytes(patch.values[at], patch.length, value.bytes, normalized)) {
      lastError_ = "the list value " + patch.values[at] + " does not fit its patch";
      return Step::Failed;
    }
    const SqlValue row[] = {Text(normalized), Text(key), Text(unit), Text(UtcNow())};
    const SqlResult inserted = db_->Run(
        "INSERT INTO patch_values (value, state, source, unit, reserved_utc)"
        " VALUES ($1, 'reserved', $2, $3, $4) ON CONFLICT DO NOTHING",
        row);
    if (!inserted.ok()) {
      return Fail(inserted);
    }
    if (inserted.changed == 1) {
      value.recorded = normalized;
      return MovePlace(key, at + 1);
    }
  }
  lastError_ = "the list of patch " + PatchText(patch) + " has no value left";
  return Step::Exhausted;
}

RecordStore::Step RecordStore::ReserveUnitIn(const UnitTerms& terms, UnitReservation& reservation) {
  const SqlValue job[] = {Text(terms.jobId), Text(StorableText(terms.jobName)),
                          Number(terms.countLimit.value_or(0))};
  if (terms.countLimit) {
    if (const SqlResult made =
            db_->Run("INSERT INTO job_limits (job_id, name, count_limit) VALUES ($1, $2, $3)"
                     " ON CONFLICT DO NOTHING",
                     job);
        !made.ok()) {
      return Fail(made);
    }
    // The job's row is locked while its units are counted: two stations never both take the
    // last place.
    const SqlResult limit = db_->Run(
        "SELECT count_limit FROM job_limits WHERE job_id = $1" + std::string(db_->RowLock()),
        std::span(job, 1));
    if (!limit.ok()) {
      return Fail(limit);
    }
    const SqlResult taken = db_->Run(
        "SELECT COUNT(*) FROM job_units WHERE job_id = $1 AND state IN ('reserved', 'committed')",
        std::span(job, 1));
    if (!taken.ok()) {
      return Fail(taken);
    }
    const std::optional<std::int64_t> count = StoredNumber(taken.rows.at(0).at(0));
    if (!count) {
      return Damaged("the count of the units of job " + terms.jobId, taken.rows.at(0).at(0));
    }
    if (*count >= *terms.countLimit) {
      return Step::LimitReached;
    }
  }
  std::array<std::uint8_t, 16> random{};
  randombytes_buf(random.data(), random.size());
  reservation.unit = RecordedHex(random);
  const SqlValue unit[] = {Text(reservation.unit), Text(terms.jobId), Text(station_.name),
                           Text(station_.holder), Text(UtcNow())};
  if (const SqlResult inserted =
          db_->Run("INSERT INTO job_units (unit, job_id, state, station, holder, reserved_utc)"
                   " VALUES ($1, $2, 'reserved', $3, $4, $5)",
                   unit);
      !inserted.ok()) {
    return Fail(inserted);
  }
  reservation.values.assign(terms.patches.size(), {});
  for (std::size_t i = 0; i < terms.patches.size(); ++i) {
    const JobPatch& patch = terms.patches[i];
    reservation.values[i].address = patch.address;
    const Step step = patch.source == JobPatch::Source::Counter
                          ? CounterValue(patch, reservation.values[i])
                      : patch.source == JobPatch::Source::List
                          ? ListValue(patch, reservation.unit, reservation.values[i])
                          : Step::Done;
    if (step != Step::Done) {
      return step;
    }
  }
  return Step::Done;
}

StoreResult RecordStore::ReserveUnit(const UnitTerms& terms, UnitReservation& reservation) {
  if (sodium_init() < 0) {
    lastError_ = "the system's random source cannot be used";
    return StoreResult::Failed;
  }
  reservation = {};
  const StoreResult reserved = Write([&] { return ReserveUnitIn(terms, reservation); });
  if (reserved != StoreResult::Ok) {
    reservation = {};
  }
  return reserved;
}

StoreResult RecordStore::ReleaseUnit(const std::string& unit) {
  const StoreResult released = Write([&] { return SettleUnit(unit, false, false); });
  if (released == StoreResult::Ok) {
    return released;
  }
  return KeepPending({0, std::nullopt, std::nullopt, unit}) ? StoreResult::KeptLocally : released;
}

std::int64_t UnitsLeft(std::int64_t limit, const JobUnitCounts& counts) {
  return std::max<std::int64_t>(0, limit - counts.passed - counts.reserved);
}

StoreResult RecordStore::JobUnits(const std::string& jobId, JobUnitCounts& counts) {
  counts = {};
  if (schema_ < 6) {
    return StoreResult::Ok;  // a store from before jobs' units were kept holds none
  }
  const SqlValue job[] = {Text(jobId)};
  const SqlResult limit = db_->Run("SELECT count_limit FROM job_limits WHERE job_id = $1", job);
  const SqlResult states =
      db_->Run("SELECT state, COUNT(*) FROM job_units WHERE job_id = $1 GROUP BY state", job);
  if (!limit.ok() || !states.ok()) {
    lastError_ = !limit.ok() ? limit.error : states.error;
    return StoreResult::Failed;
  }
  if (!limit.rows.empty()) {
    counts.limit = StoredNumber(limit.rows[0][0]);
    if (!counts.limit) {
      return DamagedRead("the unit limit of job " + jobId, limit.rows[0][0]);
    }
  }
  for (const SqlRow& row : states.rows) {
    const std::optional<std::int64_t> count = StoredNumber(row[1]);
    if (!count) {
      return DamagedRead("the count of a job's units", row[1]);
    }
    const std::string state = row[0].value_or("");
    if (state == "committed") {
      counts.passed = *count;
    } else if (state == "reserved") {
      counts.reserved = *count;
    }
  }
  return StoreResult::Ok;
}

bool RecordStore::NoJournal() {
  std::error_code error;
  const bool there = std::filesystem::exists(journalPath_, error);
  if (error) {
    lastError_ = journalPath_.string() + ": " + FileReasonClause(FileReason::System(error.value()));
  }
  return !there && !error;
}

bool RecordStore::OpenJournal(bool create) {
  if (journal_) {
    return true;
  }
  if (journalPath_.empty() || (!create && NoJournal())) {
    return false;
  }
  std::string error;
  journal_ = PendingJournal::Open(journalPath_, error, readOnly_);
  if (!journal_) {
    lastError_ = journalPath_.string() + ": " + error;
  }
  return journal_ != nullptr;
}

StoreResult RecordStore::JournalTrouble(const std::string& error, StoreResult result) {
  lastError_ = journalPath_.string() + ": " + error;
  return result;
}

bool RecordStore::KeepPending(const PendingEntry& entry) {
  const std::string storeError = lastError_;
  std::string error;
  if (readOnly_ || !OpenJournal(true) || !journal_->Keep(entry, error)) {
    lastError_ = storeError + (error.empty() ? "" : "; the local journal: " + error);
    return false;
  }
  lastError_ = storeError;
  return true;
}

StoreResult RecordStore::Pending(std::int64_t& waiting) {
  waiting = 0;
  if (!OpenJournal(false)) {
    // No journal is none waiting; one that would not open, or could not be looked for, is named.
    return NoJournal() ? StoreResult::Ok : StoreResult::Failed;
  }
  std::string error;
  return journal_->Count(waiting, error) ? StoreResult::Ok
                                         : JournalTrouble(error, StoreResult::Damaged);
}

StoreResult RecordStore::Forward() {
  if (readOnly_ || !OpenJournal(false)) {
    return readOnly_ || NoJournal() ? StoreResult::Ok : StoreResult::Failed;
  }
  std::string error;
  if (!journal_->Lock(error)) {
    return JournalTrouble(error, StoreResult::Failed);
  }
  std::vector<PendingEntry> entries;
  StoreResult result = journal_->Entries(entries, error)
                           ? StoreResult::Ok
                           : JournalTrouble(error, StoreResult::Damaged);
  for (const PendingEntry& entry : entries) {
    result = Write([&] {
      if (entry.record) {
        return WriteRecord(*entry.record, entry.reserved, entry.unit, true);
      }
      if (entry.reserved) {
        if (const Step step = Settle(Number(*entry.reserved), "voided", true); step != Step::Done) {
          return step;
        }
      }
      return entry.unit.empty() ? Step::Done : SettleUnit(entry.unit, false, true);
    });
    if (result == StoreResult::Ok && !journal_->Remove(entry.id, error)) {
      result = JournalTrouble(error, StoreResult::Failed);
    }
    if (result != StoreResult::Ok) {
      break;
    }
  }
  journal_->Unlock();
  return result;
}

StoreResult RecordStore::Attempts(const AttemptQuery& query, std::vector<StoredAttempt>& out) {
  std::string sql = "SELECT " + SelectedColumns(schema_) + " FROM attempts WHERE 1 = 1";
  std::vector<SqlValue> values;
  if (query.station) {
    values.push_back(Text(*query.station));
    sql += " AND station = $" + std::to_string(values.size());
  }
  if (query.serial) {
    values.push_back(Number(*query.serial));
    sql += " AND serial = $" + std::to_string(values.size());
  }
  if (query.since) {
    values.push_back(Text(*query.since));
    sql += " AND started_utc >= $" + std::to_string(values.size());
  }
  if (query.passed) {
    values.push_back(Number(*query.passed ? 1 : 0));
    sql += " AND passed = $" + std::to_string(values.size());
  }
  const bool last = query.last > 0;
  sql += last ? " ORDER BY started_utc DESC, station DESC, seq DESC"
              : " ORDER BY started_utc, station, seq";
  if (last) {
    values.push_back(Number(query.last));
    sql += " LIMIT $" + std::to_string(values.size());
  }
  const SqlResult read = db_->Run(sql, values);
  if (!read.ok()) {
    lastError_ = read.error;
    return StoreResult::Failed;
  }
  out.clear();
  for (const SqlRow& row : read.rows) {
    std::string why;
    std::optional<StoredAttempt> attempt = ParseAttempt(row, why);
    if (!attempt) {
      lastError_ = "the store is damaged: " + RowPlace(row) + ": " + why;
      return StoreResult::Damaged;
    }
    out.push_back(std::move(*attempt));
  }
  if (last) {
    std::reverse(out.begin(), out.end());
  }
  return StoreResult::Ok;
}

StoreResult RecordStore::Verify(std::optional<ChainBreak>& firstBreak) {
  firstBreak.reset();
  const SqlResult stations =
      db_->Run("SELECT station FROM chain_heads UNION SELECT station FROM attempts ORDER BY 1");
  if (!stations.ok()) {
    lastError_ = stations.error;
    return StoreResult::Failed;
  }
  for (const SqlRow& station : stations.rows) {
    const SqlValue name[] = {station.at(0)};
    const SqlResult head = db_->Run("SELECT seq, hash FROM chain_heads WHERE station = $1", name);
    const SqlResult rows = db_->Run(
        "SELECT " + SelectedColumns(schema_) + " FROM attempts WHERE station = $1 ORDER BY seq",
        name);
    if (!head.ok() || !rows.ok()) {
      lastError_ = !head.ok() ? head.error : rows.error;
      return StoreResult::Failed;
    }
    const std::string stationName = station.at(0).value_or("");
    std::vector<StoredAttempt> chain;
    std::optional<ChainBreak> unreadable;
    for (const SqlRow& row : rows.rows) {
      std::string why;
      std::optional<StoredAttempt> attempt = ParseAttempt(row, why);
      if (!attempt) {
        // Named by its place when its seq reads, else by the place it stands in.
        const std::optional<std::int64_t> seq =
            row.size() > 1 && row[1] ? ParseDecimal64(*row[1]) : std::nullopt;
        unreadable =
            ChainBreak{stationName, seq.value_or(static_cast<std::int64_t>(chain.size()) + 1), why};
        break;
      }
      chain.push_back(std::move(*attempt));
    }
    std::optional<std::int64_t> headSeq = 0;
    std::string headHash = kChainStart;
    if (unreadable) {
      // The rows before it are checked as a chain of their own: an earlier break comes first.
      headSeq = chain.empty() ? 0 : chain.back().seq;
      headHash = chain.empty() ? kChainStart : chain.back().hash;
    } else if (!head.rows.empty()) {
      headSeq = StoredNumber(head.rows[0][0]);
      headHash = head.rows[0][1].value_or("");
      if (!headSeq) {
        firstBreak = ChainBreak{stationName, 0,
                                "its chain head holds seq '" + head.rows[0][0].value_or("NULL") +
                                    "', not a whole number"};
        return StoreResult::Ok;
      }
    }
    if (auto broken = CheckChain(stationName, chain, *headSeq, headHash)) {
      firstBreak = std::move(broken);
      return StoreResult::Ok;
    }
    if (unreadable) {
      firstBreak = std::move(unreadable);
      return StoreResult::Ok;
    }
  }
  return StoreResult::Ok;
}

StoreResult RecordStore::Serials(SerialCounts& counts) {
  counts = {};
  const SqlResult states = db_->Run("SELECT state, COUNT(*) FROM serials GROUP BY state");
  const SqlResult next = db_->Run("SELECT source, next FROM counters ORDER BY source");
  if (!states.ok() || !next.ok()) {
    lastError_ = !states.ok() ? states.error : next.error;
    return StoreResult::Failed;
  }
  for (const SqlRow& row : states.rows) {
    const std::string state = row[0].value_or("");
    const std::optional<std::int64_t> count = StoredNumber(row[1]);
    if (!count) {
      return DamagedRead("the count of " + state + " numbers", row[1]);
    }
    (state == "reserved"    ? counts.reserved
     : state == "committed" ? counts.committed
                            : counts.voided) = *count;
  }
  for (const SqlRow& row : next.rows) {
    const std::optional<std::int64_t> place = StoredNumber(row[1]);
    if (!place) {
      return DamagedRead("the place of " + row[0].value_or(""), row[1]);
    }
    counts.next.emplace_back(row[0].value_or(""), *place);
  }
  return StoreResult::Ok;
}

StoreResult RecordStore::Counts(std::int64_t& passed, std::int64_t& failed) {
  passed = 0;
  failed = 0;
  const SqlValue station[] = {Text(station_.name)};
  const SqlResult counted = db_->Run(
      "SELECT passed, COUNT(*) FROM"
      " (SELECT passed, LEAD(attempt) OVER (PARTITION BY box_path, slot ORDER BY seq)"
      " AS next_attempt FROM attempts WHERE station = $1) AS attempt_ends"
      " WHERE passed = 1 OR next_attempt IS NULL OR next_attempt <= 1 GROUP BY passed",
      station);
  if (!counted.ok()) {
    lastError_ = counted.error;
    return StoreResult::Failed;
  }
  for (const SqlRow& row : counted.rows) {
    const std::optional<std::int64_t> flag = StoredNumber(row[0]);
    const std::optional<std::int64_t> count = StoredNumber(row[1]);
    if (!flag || (*flag != 0 && *flag != 1) || !count) {
      return DamagedRead("an attempt's passed", row[0]);
    }
    (*flag == 1 ? passed : failed) = *count;
  }
  return StoreResult::Ok;
}

}  // namespace pgm::station
