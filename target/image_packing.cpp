/*
 * Packs bytes into little-endian flash words and resets word ranges to the erased value.
 */
#include "target/image_packing.h"

#include <algorithm>

#include "target/image_layout.h"

namespace pgm {

void PackImageBytes(std::span<const std::uint8_t> bytes, std::span<std::uint32_t> words) {
  const std::size_t count = ImageWordCount(bytes.size());
  for (std::size_t k = 0; k < count; ++k) {
    // Starting erased fills the missing lanes: five bytes ending in 0x12 give a second word of
    // 0xFFFFFF12.
    std::uint32_t word = kErasedWord;
    for (std::size_t lane = 0; lane < 4; ++lane) {
      const std::size_t offset = 4 * k + lane;
      if (offset < bytes.size()) {
        const std::uint32_t shift = static_cast<std::uint32_t>(8 * lane);
        word = (word & ~(0xFFU << shift)) | (static_cast<std::uint32_t>(bytes[offset]) << shift);
      }
    }
    words[k] = word;
  }
}

void FillErased(std::span<std::uint32_t> words, std::size_t from, std::size_t to) {
  // Only `to` is clamped; a `from` past the end then fails the test below.
  to = std::min(to, words.size());
  if (from < to) {
    std::fill(words.begin() + static_cast<std::ptrdiff_t>(from),
              words.begin() + static_cast<std::ptrdiff_t>(to), kErasedWord);
  }
}

}  // namespace pgm
