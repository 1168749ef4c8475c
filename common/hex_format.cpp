/*
 * Converts integers to hex or decimal text and single hex characters back to values.
 */
#include "common/hex_format.h"

namespace pgm {

std::string HexFixed(std::uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // The width is clamped to 1..8, the nibbles of 32 bits.
  if (digits < 1) {
    digits = 1;
  }
  if (digits > 8) {
    digits = 8;
  }
  std::string out(static_cast<std::size_t>(digits), '0');
  // Fills from the right, dropping higher nibbles: 0x1A3 with two digits gives "A3".
  for (int i = digits - 1; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kDigits[value & 0xFU];
    value >>= 4;
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

std::string Decimal(std::int64_t value) {
  return std::to_string(value);
}

}  // namespace pgm
