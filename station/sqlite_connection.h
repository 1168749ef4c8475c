#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "station/sql_connection.h"
#include "station/sqlite_read_guard.h"

namespace pgm::station {

// A record store in one SQLite file: write-ahead log, every commit on disk before it returns,
// and a writer waits for another writer for up to `busyWait`.
class SqliteConnection final : public SqlConnection {
 public:
  // Opens or creates the file (not its folder); null with `error` set when it cannot. Read only,
  // the file must exist and nothing in it is changed (nor its journal's mode), and nothing is
  // made beside it.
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
  SqliteConnection(sqlite3* db, std::filesystem::path path, std::unique_ptr<SqliteReadGuard> guard)
      : db_(db), path_(std::move(path)), guard_(std::move(guard)) {}
  // Opens the file to read: as SQLite reads it, else, when its log needs files beside it that
  // this user may not make and there is no log, its main file alone under `guard`.
  static sqlite3* OpenToRead(const std::filesystem::path& path,
                             std::unique_ptr<SqliteReadGuard>& guard, std::string& error);
  SqlResult RunOnce(std::string_view sql, std::span<const SqlValue> parameters);
  // Opens the file to read again, as a writer came while its main file was read alone.
  bool Reopen(std::string& error);
  void Close();
  SqlResult Failure(int code) const;

  sqlite3* db_;
  std::filesystem::path path_;
  std::unique_ptr<SqliteReadGuard> guard_;
  // Prepared once per statement text.
  std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
};

}  // namespace pgm::station
