#include "common/decimal_text.h"

#include <charconv>

namespace pgm {

std::optional<std::int32_t> ParseDecimal(std::string_view text) {
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || ptr != end) {
    return std::nullopt;
  }
  return value;
}

}  // namespace pgm
