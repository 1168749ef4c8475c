/*
 * Turns scanned text into a 32-bit serial number from its first eight hex digits, skipping other
 * characters: "SN-12ab" gives 0x12AB, and text without a digit gives 0.
 */
#include "console/core/scan_text.h"

namespace pgm::console {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return 0;
}

std::uint32_t ReadScannedSerial(std::string_view text) {
  std::uint32_t value = 0;
  int kept = 0;
  for (const char c : text) {
    // Eight digits fill the 32 bits; a ninth would shift the first one out.
    if (kept == 8) {
      break;
    }
    // Tested here because HexDigitValue returns 0 for a non-digit as well as for '0'.
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (digit) {
      value = (value << 4) | static_cast<std::uint32_t>(HexDigitValue(c));
      ++kept;
    }
  }
  return value;
}

}  // namespace pgm::console
