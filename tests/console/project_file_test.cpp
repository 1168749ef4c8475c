// The project file's bytes: the layout written and the checks made before anything is read.
#include <gtest/gtest.h>

#include "common/crc16.h"
#include "image/project_file.h"

namespace pgm::console {
namespace {

// Fixes the project file's layout by building the expected bytes by hand and comparing them with
// the encoder's output. Put32 places each 32-bit field low byte first, both in that expected file
// and when a test spoils a length. SampleContent supplies one known project, which is encoded,
// decoded and compared again. The refusal cases then alter copies of its encoded form and check
// that the decoder leaves its output untouched.
void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

ProjectFileContent SampleContent() {
  ProjectFileContent content;
  content.projectLengthWords = 0x4180;
  content.projectChecksum = 0xBEEF;
  content.fileChecksum = 0x1234;
  content.serialNumber = 0x60DEE143;
  content.mcuType = 2;
  content.port = ProgrammingPort::Swd;
  content.config.disableRstout = true;
  content.config.disableClkout = true;
  content.config.pvdEnable = true;
  content.pvdCode = 5;
  content.autoMakeId = true;
  for (std::size_t i = 0; i < content.page2Words.size(); ++i) {
    // Each word carries its own index, so a word stored at the wrong place shows up in the
    // comparison.
    content.page2Words[i] = 0xA0000000U + static_cast<std::uint32_t>(i);
  }
  content.imageWords = {0x04030201, 0x80F0FFFF, 0x00000000};
  return content;
}

TEST(ProjectFileLayout, EncodedByteForByte) {
  // The header is 256 bytes and the three image words take 12 more. The bytes start as zero, which
  // already is the value of the third image word.
  std::vector<std::uint8_t> expected(256 + 12, 0);
  Put32(expected, 0x00, 0x4180);
  Put32(expected, 0x04, 0xBEEF);
  Put32(expected, 0x08, 12);
  Put32(expected, 0x0C, 0xFF78A568);
  Put32(expected, 0x10, 3);
  Put32(expected, 0x14, 0x1234);
  // Eight characters without a terminator fill 0x18 to 0x1F, right up to the serial number.
  const std::string version = "00840081";
  std::copy(version.begin(), version.end(), expected.begin() + 0x18);
  Put32(expected, 0x20, 0x60DEE143);
  expected[0x24] = 2;
  // These are ASCII digits, one byte each, unlike the plain 2 before them. The 5 is pvdCode.
  const std::string digits = "1011015010";
  std::copy(digits.begin(), digits.end(), expected.begin() + 0x25);
  // The filler runs through 0x7F, so it also covers the two checksum bytes at 0x7E and 0x7F.
  std::fill(expected.begin() + 0x2F, expected.begin() + 0x80, 0x5A);
  for (std::uint32_t i = 0; i < 32; ++i) {
    Put32(expected, 0x80 + 4 * i, 0xA0000000U + i);
  }
  Put32(expected, 0x100, 0x04030201);
  Put32(expected, 0x104, 0x80F0FFFF);
  // The checksum is taken with the filler in its own two bytes.
  const std::uint16_t crc = Crc16Bytes(expected.data(), expected.size());
  // Low byte first. Storing it before the sum was taken would change the sum.
  expected[0x7E] = static_cast<std::uint8_t>(crc & 0xFF);
  expected[0x7F] = static_cast<std::uint8_t>(crc >> 8);

  const auto encoded = EncodeProjectFile(SampleContent());
  EXPECT_EQ(encoded, expected);
  // The encoded file already holds its checksum, so this function has to count those two bytes as
  // filler to reach the same value.
  EXPECT_EQ(ProjectFileChecksum(encoded), crc);

  ProjectFileContent decoded;
  ProjectChecksumCheck checksum;
  ASSERT_EQ(DecodeProjectFile(encoded, decoded, checksum), ProjectDecodeResult::Ok);
  EXPECT_EQ(decoded, SampleContent());
  EXPECT_TRUE(checksum.matches());
}

TEST(ProjectFileLayout, LengthsAreCheckedBeforeAnythingIsTaken) {
  const auto good = EncodeProjectFile(SampleContent());
  auto with = [&good](auto change) {
    auto bytes = good;
    change(bytes);
    return bytes;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    ProjectDecodeResult result;
  };
  // The good file has 268 bytes. A count of 33153 words also exceeds the bytes present, yet the
  // answer is BadLengths, so the range is checked before the file's size.
  const Case cases[] = {
      {"shorter than the header", std::vector<std::uint8_t>(good.begin(), good.begin() + 255),
       ProjectDecodeResult::TooShort},
      {"image cut short", std::vector<std::uint8_t>(good.begin(), good.end() - 1),
       ProjectDecodeResult::Truncated},
      {"image length beyond the area", with([](auto& b) { Put32(b, 0x10, 33153); }),
       ProjectDecodeResult::BadLengths},
      {"negative image length", with([](auto& b) { Put32(b, 0x10, 0xFFFFFFFF); }),
       ProjectDecodeResult::BadLengths},
      {"project length beyond the area", with([](auto& b) { Put32(b, 0x00, 0x10000); }),
       ProjectDecodeResult::BadLengths},
      {"a byte after the image", with([](auto& b) { b.push_back(0); }),
       ProjectDecodeResult::LengthsDisagree},
      {"a word after the image", with([](auto& b) { b.insert(b.end(), 4, 0xFF); }),
       ProjectDecodeResult::LengthsDisagree},
      {"byte count beyond the word count", with([](auto& b) { Put32(b, 0x08, 16); }),
       ProjectDecodeResult::LengthsDisagree},
      {"byte count not a whole word", with([](auto& b) { Put32(b, 0x08, 11); }),
       ProjectDecodeResult::LengthsDisagree},
      {"both counts one word short of the image", with([](auto& b) {
         // The two counts agree with each other, 2 words being 8 bytes, but the file still holds
         // 12 image bytes.
         Put32(b, 0x08, 8);
         Put32(b, 0x10, 2);
       }),
       ProjectDecodeResult::LengthsDisagree},
  };
  for (const Case& c : cases) {
    ProjectFileContent content = SampleContent();
    // The sample's serial differs from 77, so a decoder that wrote the content before refusing
    // would be noticed.
    content.serialNumber = 77;
    ProjectChecksumCheck checksum;
    EXPECT_EQ(DecodeProjectFile(c.bytes, content, checksum), c.result) << c.name;
    EXPECT_EQ(content.serialNumber, 77U) << c.name << ": content written";
  }
  // A wrong checksum is reported, not refused.
  ProjectFileContent content;
  ProjectChecksumCheck checksum;
  // Byte 0x101 is the second byte of the first image word: 0x02 becomes 0x42, and 0x04030201
  // becomes 0x04034201.
  const auto altered = with([](auto& b) { b[0x101] ^= 0x40; });
  ASSERT_EQ(DecodeProjectFile(altered, content, checksum), ProjectDecodeResult::Ok);
  EXPECT_FALSE(checksum.matches());
  // The stored checksum bytes were not altered, so they still hold the good file's sum.
  EXPECT_EQ(checksum.stored, ProjectFileChecksum(good));
  EXPECT_EQ(content.imageWords[0], 0x04034201U);
}

}  // namespace
}  // namespace pgm::console
