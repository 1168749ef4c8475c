#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pgm::station {

// A value bound to a statement or read from a row, as text; none is SQL's NULL.
using SqlValue = std::optional<std::string>;
using SqlRow = std::vector<SqlValue>;

enum class SqlStatus {
  Ok,
  UniqueViolation,  // a row would repeat a key or a unique value
  Retry,            // another writer held the store or the transaction could not be ordered
  Failed,
};

struct SqlResult {
  SqlStatus status = SqlStatus::Ok;
  std::vector<SqlRow> rows;
  std::int64_t changed = 0;  // rows inserted, updated or deleted
  std::string error;         // the database's own message
  bool ok() const { return status == SqlStatus::Ok; }
};

// One connection to a record store's database. Statements name their parameters $1, $2, ...;
// every value goes as a parameter, never into the statement's text.
class SqlConnection {
 public:
  virtual ~SqlConnection() = default;
  [[nodiscard]] virtual SqlResult Run(std::string_view sql,
                                      std::span<const SqlValue> parameters = {}) = 0;
  // Starts a transaction that writes; other writers wait for it or are ordered after it.
  [[nodiscard]] virtual SqlResult BeginWrite() = 0;
  // Within a write transaction: the schema is created by one opener at a time.
  [[nodiscard]] virtual SqlResult LockSchema() = 0;
  // What a read adds to lock its rows until the transaction ends (empty where the write
  // transaction holds the whole store).
  virtual std::string_view RowLock() const = 0;
  // Whether the connection to the database is gone (a server restarted or out of reach): only a
  // new connection reaches it again.
  virtual bool Lost() const = 0;
};

}  // namespace pgm::station
