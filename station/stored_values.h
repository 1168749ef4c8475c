#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "station/sql_connection.h"

namespace pgm::station {

// Reads a row's columns in order, each parsed exactly: a number must be a whole number within
// the range of the field it goes into, a flag 0 or 1. A store edited by hand (or damaged) can
// hold anything; the first column that does not hold what it must is named in why(), and what is
// read after it is not to be used.
class RowReader {
 public:
  RowReader(const SqlRow& row, std::span<const char* const> columns)
      : row_(row), columns_(columns) {}

  std::string Text();
  std::int64_t Int64();
  std::optional<std::int64_t> OptionalInt64();
  int Int();
  bool Flag();
  void Skip(std::size_t columns) { next_ += columns; }

  bool ok() const { return why_.empty(); }
  // "its system_code holds 4294967296, beyond the numbers it takes", or empty.
  const std::string& why() const { return why_; }

 private:
  const SqlValue* Next(std::string_view& column);
  void Refuse(std::string_view column, const SqlValue& value, std::string_view what);

  const SqlRow& row_;
  std::span<const char* const> columns_;
  std::size_t next_ = 0;
  std::string why_;
};

}  // namespace pgm::station
