/*
 * Turns one row of nullable text values into typed fields. Each reader takes its cell through
 * Next, which moves a shared cursor, so calls must follow the column order. A failure does not
 * throw: it leaves its reason in why_ and the reader returns an empty or zero value, so ok() has
 * to be checked before the fields are used.
 */
#include "station/stored_values.h"

#include <limits>

#include "common/decimal_text.h"

namespace pgm::station {

const SqlValue* RowReader::Next(std::string_view& column) {
  const std::size_t at = next_++;
  column = at < columns_.size() ? columns_[at] : "?";
  if (at >= row_.size()) {
    if (ok()) {
      why_ = "the row has no column " + std::string(column);
    }
    return nullptr;
  }
  return &row_[at];
}

void RowReader::Refuse(std::string_view column, const SqlValue& value, std::string_view what) {
  if (!ok()) {
    return;  // the first column at fault is the one named
  }
  why_ = "its " + std::string(column) + " holds " + (value ? "'" + *value + "'" : "NULL") + ", " +
         std::string(what);
}

std::string RowReader::Text() {
  std::string_view column;
  const SqlValue* value = Next(column);
  if (value == nullptr) {
    return {};
  }
  if (!*value) {
    Refuse(column, *value, "not a text");
    return {};
  }
  return **value;
}

std::optional<std::int64_t> RowReader::OptionalInt64() {
  std::string_view column;
  const SqlValue* value = Next(column);
  // A NULL and a missing column both give nullopt, but only the missing column sets why_.
  if (value == nullptr || !*value) {
    return std::nullopt;
  }
  const std::optional<std::int64_t> number = ParseDecimal64(**value);
  if (!number) {
    Refuse(column, *value, "not a whole number");
  }
  return number;
}

std::int64_t RowReader::Int64() {
  std::string_view column;
  const SqlValue* value = Next(column);
  if (value == nullptr) {
    return 0;
  }
  const std::optional<std::int64_t> number = *value ? ParseDecimal64(**value) : std::nullopt;
  if (!number) {
    Refuse(column, *value, "not a whole number");
    return 0;
  }
  return *number;
}

int RowReader::Int() {
  const std::size_t at = next_;
  const std::int64_t number = Int64();
  // A failed Int64 returns 0, which passes this test, so row_.at is reached only for a cell that
  // exists and was parsed.
  if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
    Refuse(at < columns_.size() ? columns_[at] : "?", row_.at(at), "beyond the numbers it takes");
    return 0;
  }
  return static_cast<int>(number);
}

bool RowReader::Flag() {
  const std::size_t at = next_;
  const std::int64_t number = Int64();
  if (number != 0 && number != 1) {
    Refuse(at < columns_.size() ? columns_[at] : "?", row_.at(at), "not 0 or 1");
  }
  return number == 1;
}

}  // namespace pgm::station
