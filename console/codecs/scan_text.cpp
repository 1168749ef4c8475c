/*
 * Picks a serial number out of scanned text by keeping its hex digits, so "12-3G4" reads as
 * 0x1234.
 */
#include "console/codecs/scan_text.h"

#include "common/hex_format.h"

namespace pgm::console {

int HexDigitValue(char c) {
  const int digit = HexDigit(c);
  return digit < 0 ? 0 : digit;
}

std::optional<std::uint32_t> ReadScannedSerial(std::string_view text) {
  std::uint32_t value = 0;
  int kept = 0;
  for (const char c : text) {
    // Eight digits fill the 32 bits; a ninth would push the first one out.
    if (kept == 8) {
      break;
    }
    if (HexDigit(c) >= 0) {
      value = (value << 4) | static_cast<std::uint32_t>(HexDigitValue(c));
      ++kept;
    }
  }
  if (kept == 0) {
    return std::nullopt;
  }
  return value;
}

}  // namespace pgm::console
