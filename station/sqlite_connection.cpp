#include "station/sqlite_connection.h"

#include <chrono>
#include <thread>

#include "common/file_reason.h"

namespace pgm::station {
namespace {

constexpr std::chrono::milliseconds kBusyWait{60000};
// How often a reader opens the file again when writers come and go as it reads.
constexpr int kReadTries = 5;

// What SQLite says of a failure; for a file it could not open, the system's reason ("permission
// denied") instead of its "unable to open database file".
std::string FailureText(sqlite3* db, int code) {
  const int system = db != nullptr ? sqlite3_system_errno(db) : 0;
  if ((code & 0xFF) == SQLITE_CANTOPEN && system != 0) {
    return FileReasonClause(FileReason::System(system));
  }
  return db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
}

sqlite3* OpenHandle(const std::string& name, int flags, std::string& error) {
  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (opened != SQLITE_OK) {
    error = FailureText(db, opened);
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, static_cast<int>(kBusyWait.count()));
  return db;
}

// The file as a URI that reads it as it is: its log ignored, and no lock taken.
std::string ImmutableUri(const std::filesystem::path& path) {
  std::error_code failed;
  const std::filesystem::path whole = std::filesystem::absolute(path, failed).lexically_normal();
  std::string uri = "file:";
  for (const char c : (failed ? path : whole).string()) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '%' || c == '?' || c == '#' || byte <= 0x20 || byte >= 0x7F) {
      constexpr char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0xF];
    } else {
      uri += c;
    }
  }
  return uri + "?immutable=1";
}

SqlResult Failed(std::string error) {
  SqlResult result;
  result.status = SqlStatus::Failed;
  result.error = std::move(error);
  return result;
}

}  // namespace

sqlite3* SqliteConnection::OpenToRead(const std::filesystem::path& path,
                                      std::unique_ptr<SqliteReadGuard>& guard, std::string& error) {
  for (int tries = 1;; ++tries) {
    sqlite3* db = OpenHandle(path.string(), SQLITE_OPEN_READONLY, error);
    if (db == nullptr) {
      return nullptr;
    }
    // The first read opens the log and its shared memory, made beside the file when not there.
    const int probed =
        sqlite3_exec(db, "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (probed == SQLITE_OK) {
      return db;
    }
    const std::string why = FailureText(db, probed);
    sqlite3_close(db);
    if ((probed & 0xFF) != SQLITE_CANTOPEN && (probed & 0xFF) != SQLITE_READONLY) {
      error = why;
      return nullptr;
    }
    guard = SqliteReadGuard::Take(path, error);
    if (!guard) {
      return nullptr;
    }
    if (guard->NoLog()) {
      return OpenHandle(ImmutableUri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, error);
    }
    guard.reset();
    // A log is there: a writer came meanwhile (it is read through the log), or one left it and
    // this user may neither read it nor make its shared memory.
    if (tries == kReadTries) {
      error = "its write-ahead log is there and cannot be read: " + why;
      return nullptr;
    }
  }
}

std::unique_ptr<SqliteConnection> SqliteConnection::Open(const std::filesystem::path& path,
                                                         std::string& error, bool readOnly) {
  if (readOnly) {
    std::unique_ptr<SqliteReadGuard> guard;
    sqlite3* db = OpenToRead(path, guard, error);
    if (db == nullptr) {
      return nullptr;
    }
    return std::unique_ptr<SqliteConnection>(new SqliteConnection(db, path, std::move(guard)));
  }
  sqlite3* db = OpenHandle(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
  if (db == nullptr) {
    return nullptr;
  }
  std::unique_ptr<SqliteConnection> connection(new SqliteConnection(db, path, nullptr));
  // The log keeps a half-written transaction out of the file: a process killed inside one, or a
  // power cut, loses that transaction and nothing else; FULL syncs every commit.
  // Changing the journal needs the file to itself, and SQLite does not wait for that: two
  // processes opening a new store at once try again.
  for (const char* pragma :
       {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"}) {
    SqlResult result = connection->Run(pragma);
    const auto giveUp = std::chrono::steady_clock::now() + kBusyWait;
    while (result.status == SqlStatus::Retry && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      result = connection->Run(pragma);
    }
    if (!result.ok()) {
      error = result.error;
      return nullptr;
    }
  }
  return connection;
}

void SqliteConnection::Close() {
  for (auto& [sql, statement] : statements_) {
    sqlite3_finalize(statement);
  }
  statements_.clear();
  sqlite3_close(db_);
}

bool SqliteConnection::Reopen(std::string& error) {
  std::unique_ptr<SqliteReadGuard> guard;
  sqlite3* db = OpenToRead(path_, guard, error);
  if (db == nullptr) {
    return false;
  }
  Close();
  db_ = db;
  guard_ = std::move(guard);
  return true;
}

SqliteConnection::~SqliteConnection() {
  Close();
}

SqlResult SqliteConnection::Failure(int code) const {
  SqlResult result;
  const int primary = code & 0xFF;
  if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY) {
    result.status = SqlStatus::UniqueViolation;
  } else if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    result.status = SqlStatus::Retry;
  } else {
    result.status = SqlStatus::Failed;
  }
  result.error = FailureText(db_, code);
  return result;
}

SqlResult SqliteConnection::Run(std::string_view sql, std::span<const SqlValue> parameters) {
  SqlResult result = RunOnce(sql, parameters);
  // The main file read alone is what it was only when no writer came during the read.
  for (int tries = 1; guard_ && !guard_->NoLog(); ++tries) {
    std::string error;
    if (tries > kReadTries) {
      return Failed("the store kept changing while it was read");
    }
    if (!Reopen(error)) {
      return Failed(error);
    }
    result = RunOnce(sql, parameters);
  }
  return result;
}

SqlResult SqliteConnection::RunOnce(std::string_view sql, std::span<const SqlValue> parameters) {
  auto found = statements_.find(sql);
  if (found == statements_.end()) {
    sqlite3_stmt* prepared = nullptr;
    const int code =
        sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &prepared, nullptr);
    if (code != SQLITE_OK) {
      return Failure(code);
    }
    found = statements_.emplace(std::string(sql), prepared).first;
  }
  sqlite3_stmt* statement = found->second;
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    std::string name = "$";
    name += std::to_string(i + 1);
    const int index = sqlite3_bind_parameter_index(statement, name.c_str());
    if (index == 0) {
      continue;  // a parameter the statement does not use
    }
    const int bound =
        parameters[i] ? sqlite3_bind_text(statement, index, parameters[i]->data(),
                                          static_cast<int>(parameters[i]->size()), SQLITE_TRANSIENT)
                      : sqlite3_bind_null(statement, index);
    if (bound != SQLITE_OK) {
      return Failure(bound);
    }
  }
  SqlResult result;
  for (;;) {
    const int stepped = sqlite3_step(statement);
    if (stepped == SQLITE_DONE) {
      break;
    }
    if (stepped != SQLITE_ROW) {
      SqlResult failure = Failure(stepped);
      sqlite3_reset(statement);
      return failure;
    }
    SqlRow row;
    const int columns = sqlite3_column_count(statement);
    for (int column = 0; column < columns; ++column) {
      if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
        row.emplace_back(std::nullopt);
      } else {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        row.emplace_back(
            std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
      }
    }
    result.rows.push_back(std::move(row));
  }
  result.changed = sqlite3_changes64(db_);
  sqlite3_reset(statement);
  return result;
}

SqlResult SqliteConnection::BeginWrite() {
  // IMMEDIATE takes the write lock now, so two writers never both read and then fail to write.
  return Run("BEGIN IMMEDIATE");
}

SqlResult SqliteConnection::LockSchema() {
  return {};  // the write transaction holds the whole file
}

}  // namespace pgm::station
