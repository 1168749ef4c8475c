#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pgm::station {

// SHA-256 as 64 lower-case hex digits.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);
std::string Sha256Hex(std::string_view text);

}  // namespace pgm::station
