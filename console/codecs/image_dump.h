#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace pgm::console {

// The hex listing of the code area: "0x" + 8 hex digits + ", " per word, four words to a line,
// each full line ending in CR LF.
std::string FormatImageDump(std::span<const std::uint32_t> words);

}  // namespace pgm::console
