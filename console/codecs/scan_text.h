#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pgm::console {

// 0..15 for a hex digit character (either case), 0 for every other character.
int HexDigitValue(char c);

// The serial number a scanner typed: the first eight hex digits of the text, read as one hex
// number (the first digit most significant), every other character skipped. A text without any
// hex digit holds no serial number: nothing, rather than a 0 that would be programmed.
std::optional<std::uint32_t> ReadScannedSerial(std::string_view text);

}  // namespace pgm::console
