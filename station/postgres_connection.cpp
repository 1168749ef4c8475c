#include "station/postgres_connection.h"

#include <cstdlib>
#include <vector>

namespace pgm::station {
namespace {

// Any number: the stores' schema lock among the openers of one database.
constexpr const char* kSchemaLockKey = "7305843009213693951";

std::string Trimmed(const char* message) {
  std::string text = message != nullptr ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

std::unique_ptr<PostgresConnection> PostgresConnection::Open(const std::string& uri,
                                                             std::string& error, bool readOnly) {
  PGconn* db = PQconnectdb(uri.c_str());
  if (db == nullptr) {
    error = "out of memory";
    return nullptr;
  }
  if (PQstatus(db) != CONNECTION_OK) {
    error = Trimmed(PQerrorMessage(db));
    PQfinish(db);
    return nullptr;
  }
  std::unique_ptr<PostgresConnection> connection(new PostgresConnection(db));
  // Notices (a table that already exists, ...) are not for the operator.
  if (const SqlResult quiet = connection->Run("SET client_min_messages TO WARNING"); !quiet.ok()) {
    error = quiet.error;
    return nullptr;
  }
  if (readOnly) {
    if (const SqlResult locked =
            connection->Run("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
        !locked.ok()) {
      error = locked.error;
      return nullptr;
    }
  }
  return connection;
}

bool PostgresConnection::Lost() const {
  return PQstatus(db_) != CONNECTION_OK;
}

PostgresConnection::~PostgresConnection() {
  PQfinish(db_);
}

SqlResult PostgresConnection::Run(std::string_view sql, std::span<const SqlValue> parameters) {
  std::vector<const char*> values;
  values.reserve(parameters.size());
  for (const SqlValue& value : parameters) {
    values.push_back(value ? value->c_str() : nullptr);
  }
  const std::string text(sql);
  PGresult* raw = PQexecParams(db_, text.c_str(), static_cast<int>(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0);
  const std::unique_ptr<PGresult, decltype(&PQclear)> answer(raw, &PQclear);
  SqlResult result;
  const ExecStatusType status = raw != nullptr ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    const char* state = raw != nullptr ? PQresultErrorField(raw, PG_DIAG_SQLSTATE) : nullptr;
    const std::string code = state != nullptr ? state : "";
    if (code == "23505") {
      result.status = SqlStatus::UniqueViolation;
    } else if (code == "40001" || code == "40P01") {
      result.status = SqlStatus::Retry;
    } else {
      result.status = SqlStatus::Failed;
    }
    result.error = Trimmed(raw != nullptr ? PQresultErrorMessage(raw) : PQerrorMessage(db_));
    return result;
  }
  const int rows = PQntuples(raw);
  const int columns = PQnfields(raw);
  result.rows.reserve(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    SqlRow row;
    row.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      if (PQgetisnull(raw, r, c) == 1) {
        row.emplace_back(std::nullopt);
      } else {
        row.emplace_back(
            std::string(PQgetvalue(raw, r, c), static_cast<std::size_t>(PQgetlength(raw, r, c))));
      }
    }
    result.rows.push_back(std::move(row));
  }
  const char* tuples = PQcmdTuples(raw);
  result.changed = tuples != nullptr && *tuples != '\0' ? std::strtoll(tuples, nullptr, 10) : 0;
  return result;
}

SqlResult PostgresConnection::BeginWrite() {
  return Run("BEGIN");
}

SqlResult PostgresConnection::LockSchema() {
  return Run(std::string("SELECT pg_advisory_xact_lock(") + kSchemaLockKey + ")");
}

}  // namespace pgm::station
