/*
 * Computes a reflected CRC-16 one byte at a time through a 256-entry table built at compile time.
 * Both public routines start from 0 and feed the same Step, which keeps their results consistent.
 */
#include "common/crc16.h"

#include <array>

namespace pgm {
namespace {

constexpr std::array<std::uint16_t, 256> MakeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t crc = static_cast<std::uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1U) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001U)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    table[i] = crc;
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> kTable = MakeTable();

// The low CRC byte combined with the input picks the entry, and the high byte moves down: from crc
// 0, byte 0x01 gives kTable[1], 0xC0C1.
inline std::uint16_t Step(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>(kTable[(crc ^ byte) & 0xFFU] ^ (crc >> 8));
}

}  // namespace

std::uint16_t Crc16Bytes(const std::uint8_t* bytes, std::size_t count) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < count; ++i) {
    crc = Step(crc, bytes[i]);
  }
  return crc;
}

std::uint16_t Crc16Words(const std::uint32_t* words, std::size_t count) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t w = words[i];
    // Shifts fix the order on any host: 0x11223344 is fed as 44, 33, 22, 11.
    crc = Step(crc, static_cast<std::uint8_t>(w & 0xFFU));
    crc = Step(crc, static_cast<std::uint8_t>((w >> 8) & 0xFFU));
    crc = Step(crc, static_cast<std::uint8_t>((w >> 16) & 0xFFU));
    crc = Step(crc, static_cast<std::uint8_t>(w >> 24));
  }
  return crc;
}

std::uint16_t Crc16TableEntry(std::uint8_t index) {
  return kTable[index];
}

}  // namespace pgm
