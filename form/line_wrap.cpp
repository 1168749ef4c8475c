#include "form/line_wrap.h"

#include <algorithm>

namespace pgm::form {
namespace {

constexpr char32_t kFirstWide = 0x1100;

// The length in bytes of the UTF-8 sequence that `lead` starts.
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) {
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    return 2;
  }
  if ((lead & 0xF0) == 0xE0) {
    return 3;
  }
  return (lead & 0xF8) == 0xF0 ? 4 : 1;
}

struct Character {
  std::string_view bytes;
  std::size_t columns = 1;
};

// The character at `at`; a broken sequence is taken byte by byte, one column each.
Character CharacterAt(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = SequenceLength(lead);
  if (at + length > text.size()) {
    length = 1;
  }
  char32_t point = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) {
      return {text.substr(at, 1), 1};
    }
    point = (point << 6) | (next & 0x3F);
  }
  return {text.substr(at, length), point >= kFirstWide ? 2U : 1U};
}

std::vector<Character> Characters(std::string_view text) {
  std::vector<Character> characters;
  for (std::size_t at = 0; at < text.size();) {
    characters.push_back(CharacterAt(text, at));
    at += characters.back().bytes.size();
  }
  return characters;
}

}  // namespace

std::size_t Columns(std::string_view text) {
  std::size_t columns = 0;
  for (const Character& c : Characters(text)) {
    columns += c.columns;
  }
  return columns;
}

std::vector<std::string> WrapLine(std::string_view line, std::size_t columns,
                                  std::string_view indent) {
  const std::size_t indentColumns = Columns(indent);
  std::vector<std::string> lines(1);
  std::size_t lineStart = 0;  // the columns the last line holds before its text
  std::size_t used = 0;       // the columns the last line holds
  const auto startLine = [&] {
    lines.emplace_back(indent);
    lineStart = indentColumns;
    used = indentColumns;
  };
  const auto room = [&] { return columns > used ? columns - used : 0; };
  for (std::size_t at = line.find_first_not_of(' '); at < line.size();
       at = line.find_first_not_of(' ', at)) {
    const std::size_t wordEnd = std::min(line.find(' ', at), line.size());
    const std::string_view word = line.substr(at, wordEnd - at);
    at = wordEnd;
    if (used > lineStart) {
      if (1 + Columns(word) > room()) {
        startLine();
      } else {
        lines.back() += ' ';
        ++used;
      }
    }
    // A word too long for a whole line is cut where the line ends.
    for (const Character& c : Characters(word)) {
      if (c.columns > room() && used > lineStart) {
        startLine();
      }
      lines.back() += c.bytes;
      used += c.columns;
    }
  }
  return lines;
}

}  // namespace pgm::form
