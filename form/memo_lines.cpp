/*
 * Finds lines in a text by their index from 0, parted at '\n', and ties a found line to a reset
 * count.
 */
#include "form/memo_lines.h"

#include <algorithm>
#include <vector>

namespace pgm::form {

std::size_t LineCount(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::optional<std::size_t> LastTextLine(std::string_view text, std::optional<std::size_t> skip) {
  std::vector<std::string_view> lines;
  for (std::size_t from = 0;;) {
    const std::size_t end = text.find('\n', from);
    lines.push_back(text.substr(from, end == std::string_view::npos ? end : end - from));
    if (end == std::string_view::npos) {
      break;
    }
    from = end + 1;
  }
  // Searches from the end; "ok\n \r\n" splits into "ok", " \r" and "", so the result is 0. An
  // empty `skip` equals no index and excludes nothing.
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (i != skip && lines[i].find_first_not_of(" \r") != std::string_view::npos) {
      return i;
    }
  }
  return std::nullopt;
}

std::optional<MemoLine> ClosingLine(std::string_view text, std::uint64_t resets,
                                    std::optional<MemoLine> skip) {
  std::optional<std::size_t> skipped;
  // A line number from another reset count is ignored, so it excludes nothing here.
  if (skip && skip->resets == resets) {
    skipped = skip->line;
  }
  if (const std::optional<std::size_t> line = LastTextLine(text, skipped)) {
    return MemoLine{*line, resets};
  }
  return std::nullopt;
}

}  // namespace pgm::form
