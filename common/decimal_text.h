#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pgm {

// The whole text as a signed 32-bit decimal number, or nothing (empty, other characters, or
// out of range).
std::optional<std::int32_t> ParseDecimal(std::string_view text);

}  // namespace pgm
