#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "station/sql_connection.h"

namespace pgm::station {

// A record store in one SQLite file: write-ahead log, every commit on disk before it returns,
// and a writer waits for another writer for up to `busyWait`.
class SqliteConnection final : public SqlConnection {
 public:
  // Opens or creates the file (not its folder); null with `error` set when it cannot. Read only,
  // the file must exist and nothing in it is changed (nor its journal's mode).
  static std::unique_ptr<SqliteConnection> Open(const std::filesystem::path& path,
                                                std::string& error, bool readOnly = false);
  ~SqliteConnection() override;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  SqlResult Run(std::string_view sql, std::span<const SqlValue> parameters = {}) override;
  SqlResult BeginWrite() override;
  SqlResult LockSchema() override;
  std::string_view RowLock() const override { return ""; }
  bool Lost() const override { return false; }

 private:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  SqlResult Failure(int code) const;

  sqlite3* db_;
  // Prepared once per statement text.
  std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
};

}  // namespace pgm::station
