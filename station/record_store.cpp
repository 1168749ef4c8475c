#include "station/record_store.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <random>
#include <thread>

#include "console/codecs/serial_number.h"
#include "station/postgres_connection.h"
#include "station/sqlite_connection.h"

namespace pgm::station {
namespace {

constexpr int kSchemaVersion = 2;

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
};

constexpr const char* kAttemptColumns =
    "station, seq, started_utc, ended_utc, box_path, programmer_id, firmware_version, operation, "
    "port, model, attempt, file_name, image_sha256, file_crc, project_crc, config_words, serial, "
    "passed, result, system_code, duration_ms, lines, prev_hash, hash, slot, slot_label";

// Numbers are tried this many times before a source counts as used up.
constexpr int kReserveTries = 100000;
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

std::int64_t ToNumber(const SqlValue& value) {
  return value ? std::stoll(*value) : 0;
}
std::optional<std::int64_t> ToOptionalNumber(const SqlValue& value) {
  return value ? std::optional<std::int64_t>(std::stoll(*value)) : std::nullopt;
}

StoredAttempt ParseAttempt(const SqlRow& row) {
  StoredAttempt stored;
  AttemptRecord& r = stored.record;
  std::size_t c = 0;
  const auto text = [&] { return row[c++].value_or(""); };
  r.station = text();
  stored.seq = ToNumber(row[c++]);
  r.started = text();
  r.ended = text();
  r.boxPath = text();
  r.programmerId = ToOptionalNumber(row[c++]);
  r.firmwareVersion = ToOptionalNumber(row[c++]);
  r.operation = text();
  r.port = text();
  r.model = text();
  r.attempt = static_cast<int>(ToNumber(row[c++]));
  r.fileName = text();
  r.imageSha256 = text();
  r.fileCrc = static_cast<int>(ToNumber(row[c++]));
  r.projectCrc = static_cast<int>(ToNumber(row[c++]));
  r.configWords = text();
  r.serial = ToOptionalNumber(row[c++]);
  r.passed = ToNumber(row[c++]) != 0;
  r.result = text();
  r.systemCode = static_cast<int>(ToNumber(row[c++]));
  r.durationMs = ToNumber(row[c++]);
  r.lines = text();
  stored.prevHash = text();
  stored.hash = text();
  r.slot = text();
  r.slotLabel = text();
  return stored;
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

RecordStore::Opened RecordStore::Open(const std::string& where, StationIdentity station,
                                      const Clock& clock) {
  Opened opened;
  std::unique_ptr<SqlConnection> db;
  if (IsPostgresUri(where)) {
    db = PostgresConnection::Open(where, opened.error);
  } else {
    std::error_code made;
    const std::filesystem::path path(where);
    if (path.has_parent_path()) {
      std::filesystem::create_directories(path.parent_path(), made);
    }
    db = SqliteConnection::Open(path, opened.error);
  }
  if (!db) {
    opened.result = StoreResult::Unavailable;
    return opened;
  }
  std::unique_ptr<RecordStore> store(new RecordStore(std::move(db), std::move(station), clock));
  opened.result = store->CreateSchema();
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
      case Step::Done:
      case Step::Failed:
        return StoreResult::Failed;
    }
  }
  return StoreResult::Failed;
}

StoreResult RecordStore::CreateSchema() {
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
    } else {
      current = ToNumber(version.rows.front().front());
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
    return Step::Done;
  });
}

RecordStore::Step RecordStore::Settle(const SqlValue& number, std::string_view state) {
  const SqlValue values[] = {number, Text(std::string(state)), Text(UtcNow())};
  const SqlResult settled = db_->Run(
      "UPDATE serials SET state = $2, settled_utc = $3 WHERE number = $1 AND state = 'reserved'",
      values);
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
  return Step::Done;
}

RecordStore::Step RecordStore::ReserveIn(const SerialSourceSpec& source, std::uint32_t& number) {
  bool reserved = false;
  if (source.kind == SerialSourceSpec::Kind::Clock) {
    // Today's time-stamp number, or the first free one after it.
    std::uint64_t candidate = console::EncodeSerialNumber(clock_.Now());
    for (int tries = 0; tries < kReserveTries && candidate <= kLastSerial; ++tries, ++candidate) {
      if (const Step step = TryReserve(static_cast<std::uint32_t>(candidate), source.key, reserved);
          step != Step::Done) {
        return step;
      }
      if (reserved) {
        number = static_cast<std::uint32_t>(candidate);
        return Step::Done;
      }
    }
    return Step::Exhausted;
  }

  // Counters and lists keep their next place in the store, locked while a number is taken.
  const bool counter = source.kind == SerialSourceSpec::Kind::Counter;
  const SqlValue start[] = {Text(source.key), Number(counter ? source.start : 0)};
  if (const SqlResult made = db_->Run(
          "INSERT INTO counters (source, next) VALUES ($1, $2) ON CONFLICT DO NOTHING", start);
      !made.ok()) {
    return Fail(made);
  }
  const SqlValue key[] = {Text(source.key)};
  const SqlResult place = db_->Run(
      std::string("SELECT next FROM counters WHERE source = $1") + std::string(db_->RowLock()),
      key);
  if (!place.ok()) {
    return Fail(place);
  }
  std::uint64_t next = static_cast<std::uint64_t>(ToNumber(place.rows.at(0).at(0)));
  const auto limit = counter ? kLastSerial + 1 : source.list.size();
  for (int tries = 0; tries < kReserveTries && next < limit; ++tries) {
    const std::uint32_t candidate =
        counter ? static_cast<std::uint32_t>(next) : source.list[static_cast<std::size_t>(next)];
    next += counter ? source.step : 1;
    if (const Step step = TryReserve(candidate, source.key, reserved); step != Step::Done) {
      return step;
    }
    if (reserved) {
      const SqlValue moved[] = {Text(source.key), Number(static_cast<std::int64_t>(next))};
      if (const SqlResult updated =
              db_->Run("UPDATE counters SET next = $2 WHERE source = $1", moved);
          !updated.ok()) {
        return Fail(updated);
      }
      number = candidate;
      return Step::Done;
    }
  }
  return Step::Exhausted;
}

StoreResult RecordStore::Reserve(const SerialSourceSpec& source, std::uint32_t& number) {
  return Write([&] { return ReserveIn(source, number); });
}

StoreResult RecordStore::Record(const AttemptRecord& record,
                                std::optional<std::uint32_t> reserved) {
  return Write([&] {
    const SqlValue station[] = {Text(record.station), Text(kChainStart)};
    if (const SqlResult made =
            db_->Run("INSERT INTO chain_heads (station, seq, hash) VALUES ($1, 0, $2)"
                     " ON CONFLICT DO NOTHING",
                     station);
        !made.ok()) {
      return Fail(made);
    }
    const SqlResult head =
        db_->Run(std::string("SELECT seq, hash FROM chain_heads WHERE station = $1") +
                     std::string(db_->RowLock()),
                 std::span(station, 1));
    if (!head.ok()) {
      return Fail(head);
    }
    const std::int64_t seq = ToNumber(head.rows.at(0).at(0)) + 1;
    const std::string prevHash = head.rows.at(0).at(1).value_or("");
    const std::string hash = ChainHash(prevHash, seq, record);
    const SqlValue row[] = {Text(record.station),
                            Number(seq),
                            Text(record.started),
                            Text(record.ended),
                            Text(record.boxPath),
                            Number(record.programmerId),
                            Number(record.firmwareVersion),
                            Text(record.operation),
                            Text(record.port),
                            Text(record.model),
                            Number(record.attempt),
                            Text(record.fileName),
                            Text(record.imageSha256),
                            Number(record.fileCrc),
                            Number(record.projectCrc),
                            Text(record.configWords),
                            Number(record.serial),
                            Number(record.passed ? 1 : 0),
                            Text(record.result),
                            Number(record.systemCode),
                            Number(record.durationMs),
                            Text(record.lines),
                            Text(prevHash),
                            Text(hash),
                            Text(record.slot),
                            Text(record.slotLabel)};
    if (const SqlResult inserted = db_->Run(
            std::string("INSERT INTO attempts (") + kAttemptColumns +
                ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16,"
                " $17, $18, $19, $20, $21, $22, $23, $24, $25, $26)",
            row);
        !inserted.ok()) {
      return Fail(inserted);
    }
    const SqlValue moved[] = {Text(record.station), Number(seq), Text(hash)};
    if (const SqlResult updated =
            db_->Run("UPDATE chain_heads SET seq = $2, hash = $3 WHERE station = $1", moved);
        !updated.ok()) {
      return Fail(updated);
    }
    return reserved ? Settle(Number(*reserved), record.passed ? "committed" : "voided")
                    : Step::Done;
  });
}

StoreResult RecordStore::Void(std::uint32_t reserved) {
  return Write([&] { return Settle(Number(reserved), "voided"); });
}

StoreResult RecordStore::Attempts(const AttemptQuery& query, std::vector<StoredAttempt>& out) {
  std::string sql = std::string("SELECT ") + kAttemptColumns + " FROM attempts WHERE 1 = 1";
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
    out.push_back(ParseAttempt(row));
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
        std::string("SELECT ") + kAttemptColumns + " FROM attempts WHERE station = $1 ORDER BY seq",
        name);
    if (!head.ok() || !rows.ok()) {
      lastError_ = !head.ok() ? head.error : rows.error;
      return StoreResult::Failed;
    }
    std::vector<StoredAttempt> chain;
    for (const SqlRow& row : rows.rows) {
      chain.push_back(ParseAttempt(row));
    }
    const std::int64_t headSeq = head.rows.empty() ? 0 : ToNumber(head.rows[0][0]);
    const std::string headHash = head.rows.empty() ? kChainStart : head.rows[0][1].value_or("");
    if (auto broken = CheckChain(station.at(0).value_or(""), chain, headSeq, headHash)) {
      firstBreak = std::move(broken);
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
    const std::int64_t count = ToNumber(row[1]);
    (state == "reserved"    ? counts.reserved
     : state == "committed" ? counts.committed
                            : counts.voided) = count;
  }
  for (const SqlRow& row : next.rows) {
    counts.next.emplace_back(row[0].value_or(""), ToNumber(row[1]));
  }
  return StoreResult::Ok;
}

StoreResult RecordStore::Counts(std::int64_t& passed, std::int64_t& failed) {
  passed = 0;
  failed = 0;
  const SqlValue station[] = {Text(station_.name)};
  const SqlResult counted =
      db_->Run("SELECT passed, COUNT(*) FROM attempts WHERE station = $1 GROUP BY passed", station);
  if (!counted.ok()) {
    lastError_ = counted.error;
    return StoreResult::Failed;
  }
  for (const SqlRow& row : counted.rows) {
    (ToNumber(row[0]) != 0 ? passed : failed) = ToNumber(row[1]);
  }
  return StoreResult::Ok;
}

}  // namespace pgm::station
