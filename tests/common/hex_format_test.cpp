/*
 * Checks number formatting: hex padded to a fixed width in upper case, and plain decimal with a
 * sign only for negatives.
 */
#include "common/hex_format.h"

#include <gtest/gtest.h>

namespace pgm {
namespace {

TEST(HexFormat, FixedWidthUpperCaseZeroPadded) {
  struct Case {
    std::uint32_t value;
    int digits;
    const char* expected;
  };
  // The width is exact, not a minimum: 0x12345 in 4 digits loses its top digit and gives "2345".
  const Case cases[] = {
      {0, 8, "00000000"},          {0xA5000000, 8, "A5000000"},
      {0xabcdef12, 8, "ABCDEF12"}, {0xBB3D, 4, "BB3D"},
      {0x1F, 4, "001F"},           {0x12345, 4, "2345"},
      {0xFFFFFFFF, 8, "FFFFFFFF"}, {0x7, 2, "07"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexFixed(c.value, c.digits), c.expected) << c.value;
  }
  EXPECT_EQ(Hex8(0x8B00000C), "8B00000C");
  EXPECT_EQ(Hex4(0), "0000");
}

TEST(HexFormat, DecimalHasNoLeadingZeros) {
  EXPECT_EQ(Decimal(0), "0");
  EXPECT_EQ(Decimal(132608), "132608");
  EXPECT_EQ(Decimal(-1), "-1");
}

}  // namespace
}  // namespace pgm
