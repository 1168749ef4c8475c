/*
 * Writes words as the text of a dump line, reads them back, and finds how much of a flash is worth
 * dumping.
 */
#include "sim/dump_words.h"

#include <charconv>

#include "common/hex_format.h"
#include "sim/target_mcu.h"

namespace pgm::sim {

void AppendDumpWords(std::string& out, std::string_view label, const std::uint32_t* words,
                     std::size_t count) {
  out += label;
  for (std::size_t i = 0; i < count; ++i) {
    out += ' ';
    out += Hex8(words[i]);
  }
  out += '\n';
}

bool ReadDumpWords(std::istream& line, std::vector<std::uint32_t>& words) {
  std::string token;
  while (line >> token) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value, 16);
    // The whole token must be hex and fit 32 bits: "12G4" stops at the G and fails. Words read
    // before it stay in the vector.
    if (error != std::errc() || end != token.data() + token.size()) {
      return false;
    }
    words.push_back(value);
  }
  return true;
}

std::size_t ProgrammedLength(const std::vector<std::uint32_t>& flash) {
  std::size_t used = flash.size();
  // Erased words before the last programmed one still count: {5, erased, 7, erased} gives 3.
  while (used > 0 && flash[used - 1] == kErasedWord) {
    --used;
  }
  return used;
}

}  // namespace pgm::sim
