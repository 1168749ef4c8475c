#include "console/codecs/image_dump.h"

#include "common/hex_format.h"

namespace pgm::console {

std::string FormatImageDump(std::span<const std::uint32_t> words) {
  std::string text;
  // "0x" + 8 digits + ", " per word, plus the line breaks.
  text.reserve(words.size() * 12 + words.size() / 2);
  for (std::size_t k = 0; k < words.size(); ++k) {
    text += "0x";
    text += Hex8(words[k]);
    text += ", ";
    if (k % 4 == 3) {
      text += "\r\n";
    }
  }
  return text;
}

}  // namespace pgm::console
