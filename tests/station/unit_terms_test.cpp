// A unit's values as they are written into its image: byte order, words they straddle, an image
// that grows to a patch, checksums taken again, and values that do not fit refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/crc16.h"
#include "station/unit_terms.h"
#include "target/image_layout.h"

namespace pgm::station {
namespace {

// Words 0 to `lengthWords` - 1 hold 0x11000000 plus their own index, so an expected value shows
// which bytes a patch left alone. The rest of the buffer is erased.
ImageRecord SampleImage(std::int32_t lengthWords) {
  ImageRecord image;
  image.words.assign(kImageBufferWords, kErasedWord);
  for (std::int32_t i = 0; i < lengthWords; ++i) {
    image.words[static_cast<std::size_t>(i)] = 0x11000000U | static_cast<std::uint32_t>(i);
  }
  image.lengthWords = lengthWords;
  // Longer than the images tested here, so the project checksum also covers erased words behind
  // them.
  image.projectLengthWords = 0x1000;
  return image;
}

TEST(PatchImage, ValuesLandLittleEndianWhereverTheyStartAndTheChecksumsFollow) {
  constexpr std::uint32_t kBase = 0x08000000;
  ImageRecord image = SampleImage(16);  // 64 bytes
  const std::vector<PatchValue> values = {
      {kBase + 0x06, {0xA1, 0xA2, 0xA3, 0xA4}, ""},  // across words 1 and 2
      {kBase + 0x81, {0xB1}, ""},                    // past the image's end: it grows
  };
  ASSERT_TRUE(PatchImage(image, kBase, values));
  // Word 1 was 0x11000001. Offsets 6 and 7 are its upper two bytes and take A1 and A2; A3 and A4
  // take the lower two bytes of word 2, whose upper half 0x1100 stays.
  EXPECT_EQ(image.words[1], 0xA2A10001U);
  EXPECT_EQ(image.words[2], 0x1100A4A3U);
  // Offset 0x81 is byte 1 of word 0x20, so only bits 8 to 15 change.
  EXPECT_EQ(image.words[0x80 / 4], 0xFFFFB1FFU);
  EXPECT_EQ(image.words[16], kErasedWord) << "the words between stay erased";
  // The last patched byte ends at offset 0x82, rounded up to whole words: 0x84 bytes, 33 words.
  EXPECT_EQ(image.lengthWords, 0x84 / 4);
  EXPECT_EQ(image.checksum, Crc16Words(image.words.data(), 0x84 / 4));
  EXPECT_EQ(image.projectChecksum, Crc16Words(image.words.data(), 0x1000));
}

// The length a job's unit is sent with, known from its patches before any unit's values are: the
// length the patched image has.
TEST(PatchedLength, IsTheLengthOfTheImageAsPatched) {
  constexpr std::uint32_t kBase = 0x08000000;
  // A patch counts only where it ends beyond the image's 64 bytes: 0x3C + 4 is 64 and stays at 16
  // words, 0x40 + 1 is 65 and needs 17.
  const struct {
    const char* what;
    std::uint32_t address;
    std::uint32_t length;
    std::int32_t words;
  } cases[] = {
      {"inside the image", kBase + 0x10, 4, 16},
      {"ending with the image", kBase + 0x3C, 4, 16},
      {"a byte past its end", kBase + 0x40, 1, 17},
      {"far past its end, not word-aligned", kBase + 0x81, 2, 0x84 / 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JobPatch patch;
    patch.address = c.address;
    patch.length = c.length;
    EXPECT_EQ(PatchedLengthWords(16, kBase, {patch}), c.words);
    ImageRecord image = SampleImage(16);
    ASSERT_TRUE(PatchImage(image, kBase,
                           {PatchValue{c.address, std::vector<std::uint8_t>(c.length, 0x5A), ""}}));
    EXPECT_EQ(image.lengthWords, c.words);
  }
}

TEST(PatchImage, AValueOutsideTheImageAreaLeavesTheImageAsItWas) {
  constexpr std::uint32_t kBase = 0x1000;
  for (const PatchValue& outside :
       {PatchValue{kBase - 1, {0x01, 0x02}, ""},
        PatchValue{kBase + static_cast<std::uint32_t>(kImageAreaBytes) - 1, {0x01, 0x02}, ""},
        PatchValue{kBase + 4, {}, ""}}) {
    ImageRecord image = SampleImage(16);
    const ImageRecord before = image;
    // The good value comes first: writing each value as soon as it is checked would already have
    // changed word 0 when the bad one is met.
    EXPECT_FALSE(PatchImage(image, kBase, {PatchValue{kBase, {0x55}, ""}, outside}));
    EXPECT_EQ(image.words, before.words);
    EXPECT_EQ(image.lengthWords, before.lengthWords);
  }
}

TEST(UnitValues, NumbersAndListValuesFitTheirPatchOrAreRefused) {
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(LittleEndian(0x0102, 3, bytes));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x02, 0x01, 0x00}));
  // 0x10000 needs a third byte.
  EXPECT_FALSE(LittleEndian(0x10000, 2, bytes));
  EXPECT_TRUE(LittleEndian(0xFFFFFFFFFFFFFFFFULL, 10, bytes));

  std::string normalized;
  EXPECT_TRUE(ListValueBytes("00A0B1c2D3e4", 6, bytes, normalized));
  // The text has its highest byte first, the patch its lowest.
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0xE4, 0xD3, 0xC2, 0xB1, 0xA0, 0x00}));
  EXPECT_EQ(normalized, "00a0b1c2d3e4");
  EXPECT_EQ(RecordedHex(bytes), "00a0b1c2d3e4");
  // Nine digits, but 0xABC fits two bytes; the normalized text is padded to whole bytes.
  EXPECT_TRUE(ListValueBytes("000000ABC", 2, bytes, normalized)) << "leading zeros take no room";
  EXPECT_EQ(normalized, "0abc");
  EXPECT_FALSE(ListValueBytes("1ABC", 1, bytes, normalized));
  EXPECT_FALSE(ListValueBytes("12G4", 2, bytes, normalized));
}

}  // namespace
}  // namespace pgm::station
