/*
 * Turns CR LF into LF by dropping a CR only when an LF follows; a lone CR stays.
 */
#include "cli/output_lines.h"

namespace pgm::cli {

std::string LfLines(std::string_view text) {
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
      continue;
    }
    lines += text[at];
  }
  return lines;
}

}  // namespace pgm::cli
