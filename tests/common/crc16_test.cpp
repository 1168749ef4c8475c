/*
 * Pins the CRC-16 by fixed results, by single table entries and by comparing its two forms. The
 * word form has no fixed result of its own beyond the empty input, so its correctness rests on the
 * byte form's known vectors.
 */
#include "common/crc16.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace pgm {
namespace {

TEST(Crc16, KnownVectors) {
  const char* check = "123456789";
  EXPECT_EQ(Crc16Bytes(reinterpret_cast<const std::uint8_t*>(check), 9), 0xBB3D);
  EXPECT_EQ(Crc16Bytes(nullptr, 0), 0x0000);
  EXPECT_EQ(Crc16Words(nullptr, 0), 0x0000);
  // Only the first `count` bytes count.
  EXPECT_EQ(Crc16Bytes(reinterpret_cast<const std::uint8_t*>(check), 0), 0x0000);
  // From a start value of 0, one byte 0x01 selects table entry 1 and nothing else is mixed in, so
  // the result is that entry, 0xC0C1.
  const std::uint8_t single[] = {0x01};
  EXPECT_EQ(Crc16Bytes(single, 1), 0xC0C1);
}

TEST(Crc16, TableStartsWithTheReflectedPolynomialEntries) {
  EXPECT_EQ(Crc16TableEntry(0), 0x0000);
  EXPECT_EQ(Crc16TableEntry(1), 0xC0C1);
  EXPECT_EQ(Crc16TableEntry(2), 0xC181);
  EXPECT_EQ(Crc16TableEntry(3), 0x0140);
  EXPECT_EQ(Crc16TableEntry(255), 0x4040);
}

TEST(Crc16, WordFormEqualsByteFormOverLittleEndianBytes) {
  // The fixed seed gives the same words on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (std::size_t count : {1U, 2U, 15U, 384U}) {
    std::vector<std::uint32_t> words(count);
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t& w : words) {
      w = static_cast<std::uint32_t>(random());
      for (int lane = 0; lane < 4; ++lane) {
        bytes.push_back(static_cast<std::uint8_t>(w >> (8 * lane)));
      }
    }
    EXPECT_EQ(Crc16Words(words.data(), count), Crc16Bytes(bytes.data(), bytes.size()))
        << count << " words";
  }
  // Feeding order matters: 0x04030201 is the bytes 01 02 03 04, not 04 03 02 01.
  const std::uint32_t word = 0x04030201;
  const std::uint8_t ordered[] = {1, 2, 3, 4};
  const std::uint8_t reversed[] = {4, 3, 2, 1};
  EXPECT_EQ(Crc16Words(&word, 1), Crc16Bytes(ordered, 4));
  EXPECT_NE(Crc16Words(&word, 1), Crc16Bytes(reversed, 4));
}

}  // namespace
}  // namespace pgm
