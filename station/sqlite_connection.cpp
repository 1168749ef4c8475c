#include "station/sqlite_connection.h"

#include <chrono>
#include <thread>

namespace pgm::station {
namespace {

constexpr std::chrono::milliseconds kBusyWait{60000};

}  // namespace

std::unique_ptr<SqliteConnection> SqliteConnection::Open(const std::filesystem::path& path,
                                                         std::string& error, bool readOnly) {
  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(
      path.c_str(), &db,
      (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
          SQLITE_OPEN_NOMUTEX,
      nullptr);
  if (opened != SQLITE_OK) {
    error = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(opened);
    sqlite3_close(db);
    return nullptr;
  }
  std::unique_ptr<SqliteConnection> connection(new SqliteConnection(db));
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, static_cast<int>(kBusyWait.count()));
  // The log keeps a half-written transaction out of the file: a process killed inside one, or a
  // power cut, loses that transaction and nothing else; FULL syncs every commit.
  // Changing the journal needs the file to itself, and SQLite does not wait for that: two
  // processes opening a new store at once try again.
  if (readOnly) {
    return connection;
  }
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

SqliteConnection::~SqliteConnection() {
  for (auto& [sql, statement] : statements_) {
    sqlite3_finalize(statement);
  }
  sqlite3_close(db_);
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
  result.error = sqlite3_errmsg(db_);
  return result;
}

SqlResult SqliteConnection::Run(std::string_view sql, std::span<const SqlValue> parameters) {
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
