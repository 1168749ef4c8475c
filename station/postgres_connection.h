#pragma once

#include <libpq-fe.h>

#include <memory>
#include <string>

#include "station/sql_connection.h"

namespace pgm::station {

// A record store in a PostgreSQL database shared by the stations of a line.
class PostgresConnection final : public SqlConnection {
 public:
  // Connects with a libpq connection string or URI; null with `error` set when it cannot. The
  // error never repeats the password.
  // Read only, the session refuses every write.
  static std::unique_ptr<PostgresConnection> Open(const std::string& uri, std::string& error,
                                                  bool readOnly = false);
  ~PostgresConnection() override;
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  SqlResult Run(std::string_view sql, std::span<const SqlValue> parameters = {}) override;
  SqlResult BeginWrite() override;
  SqlResult LockSchema() override;
  std::string_view RowLock() const override { return " FOR UPDATE"; }
  bool Lost() const override;

 private:
  explicit PostgresConnection(PGconn* db) : db_(db) {}

  PGconn* db_;
};

}  // namespace pgm::station
