#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace pgm::sim {

// A dump line: `label`, then `count` words as 8 hex digits each, separated by blanks.
void AppendDumpWords(std::string& out, std::string_view label, const std::uint32_t* words,
                     std::size_t count);
// Reads the rest of a dump line as hex words; false when a token is not one.
[[nodiscard]] bool ReadDumpWords(std::istream& line, std::vector<std::uint32_t>& words);
// The number of words up to the last one that is not erased: what a flash dump shows.
std::size_t ProgrammedLength(const std::vector<std::uint32_t>& flash);

}  // namespace pgm::sim
