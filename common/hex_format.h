#pragma once

#include <cstdint>
#include <string>

namespace pgm {

// Upper-case, zero-padded hex of the low `digits` nibbles of `value` (no "0x" prefix).
std::string HexFixed(std::uint32_t value, int digits);

inline std::string Hex8(std::uint32_t value) {
  return HexFixed(value, 8);
}
inline std::string Hex4(std::uint32_t value) {
  return HexFixed(value, 4);
}
inline std::string Hex2(std::uint32_t value) {
  return HexFixed(value, 2);
}

// The value of a hex digit of either case, or -1 for any other character.
int HexDigit(char c);

// Decimal without leading zeros, as the log lines print numbers.
std::string Decimal(std::int64_t value);

}  // namespace pgm
