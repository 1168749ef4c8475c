#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pgm {

// The whole text as a signed 32-bit decimal number, or nothing (empty, other characters, or
// out of range).
std::optional<std::int32_t> ParseDecimal(std::string_view text);

// The whole text as a signed 64-bit decimal number, or nothing.
std::optional<std::int64_t> ParseDecimal64(std::string_view text);

// The whole text as an unsigned 32-bit number in `base`, or in hex after a 0x (or 0X); nothing
// when it is empty, holds other characters or is out of range.
std::optional<std::uint32_t> ParseUnsigned32(std::string_view text, int base);

}  // namespace pgm
