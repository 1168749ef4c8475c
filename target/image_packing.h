#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pgm {

// Number of words a file of `byteCount` bytes fills: four bytes to a word, rounded up.
constexpr std::size_t ImageWordCount(std::size_t byteCount) {
  return (byteCount + 3) / 4;
}

// Packs `bytes` little-endian into the first ImageWordCount(bytes.size()) words of `words`
// (which must hold that many); a last partial word has 0xFF in its missing byte lanes, as
// erased flash reads.
void PackImageBytes(std::span<const std::uint8_t> bytes, std::span<std::uint32_t> words);

// Sets words [from, to) to erased flash; nothing when `to` <= `from`.
void FillErased(std::span<std::uint32_t> words, std::size_t from, std::size_t to);

}  // namespace pgm
