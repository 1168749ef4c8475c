#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pgm::form {

// The columns a text takes in a fixed-pitch area: a character from U+1100 on (the CJK scripts and
// their punctuation) takes two, every other one. The text is UTF-8.
std::size_t Columns(std::string_view text);

// `line` broken at its blanks into lines of at most `columns` columns, the lines after the first
// led by `indent` (which counts against them); a word longer than a line is cut. Words are
// parted by one blank; no line ends are added.
std::vector<std::string> WrapLine(std::string_view line, std::size_t columns,
                                  std::string_view indent);

}  // namespace pgm::form
