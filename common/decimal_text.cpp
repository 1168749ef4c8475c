/*
 * Turns text into integers through one template that accepts a number only when it fills the whole
 * text.
 */
#include "common/decimal_text.h"

#include <charconv>

namespace pgm {

namespace {

template <typename Number>
std::optional<Number> ParseWhole(std::string_view text, int base) {
  Number value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, value, base);
  // from_chars stops at the first unusable character without an error, so "12a" yields 12 and only
  // the ptr check refuses it.
  if (text.empty() || error != std::errc() || ptr != end) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<std::int32_t> ParseDecimal(std::string_view text) {
  return ParseWhole<std::int32_t>(text, 10);
}

std::optional<std::int64_t> ParseDecimal64(std::string_view text) {
  return ParseWhole<std::int64_t>(text, 10);
}

std::optional<std::uint32_t> ParseUnsigned32(std::string_view text, int base) {
  if (text.starts_with("0x") || text.starts_with("0X")) {
    // A bare "0x" becomes empty here and is refused.
    text.remove_prefix(2);
    base = 16;
  }
  return ParseWhole<std::uint32_t>(text, base);
}

}  // namespace pgm
