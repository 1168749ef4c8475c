// The files a toolchain writes, read by their content and placed in the image area: the same
// firmware as Intel HEX, S-record or ELF gives the bytes of the raw image; data below the base,
// beyond the area, records that disagree, a file without data and a damaged file are refused
// with the first offending address or the reader's reason; data wholly beyond the area tells the
// base it would fit from.
#include "image/toolchain_image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "support/toolchain_files.h"
#include "target/image_layout.h"
#include "tests/support/files.h"

namespace pgm::console {
namespace {

constexpr std::size_t kArea = kImageAreaBytes;

std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ToolchainImageTest : public ::testing::Test {
 protected:
  // A raw image of `size` bytes, each telling its offset and `seed`.
  std::string Bin(const std::string& name, std::size_t size, std::uint8_t seed = 3) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) {
      bytes.push_back(static_cast<char>(i * 7 + seed + i / 251));
    }
    const std::string path = folder_.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  PlacedImage Place(const std::string& path, std::uint32_t base = 0) {
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    const std::optional<ToolchainFormat> format = ToolchainFormatOf(bytes);
    EXPECT_TRUE(format.has_value()) << path;
    return PlaceToolchainImage(bytes, format.value_or(ToolchainFormat::IntelHex), base, kArea);
  }

  // The raw image as the area holds it: its bytes, then erased flash to a whole word.
  static std::vector<std::uint8_t> Padded(std::vector<std::uint8_t> bytes) {
    bytes.resize((bytes.size() + 3) / 4 * 4, 0xFF);
    return bytes;
  }

  test::TempFolder folder_;
  test::ToolchainFiles tools_{folder_.path()};
};

TEST_F(ToolchainImageTest, TellsTheFormatByTheContent) {
  struct Case {
    std::string content;
    std::optional<ToolchainFormat> format;
  };
  const Case cases[] = {
      {std::string("\x7f"
                   "ELF\x01\x01\x01",
                   7),
       ToolchainFormat::Elf},
      {":10000000030A11181F262D343B424950575E656C78\r\n", ToolchainFormat::IntelHex},
      {"\r\n  :00000001FF\n", ToolchainFormat::IntelHex},
      {"S00F000068656C6C6F202020202000003C\n", ToolchainFormat::SRecord},
      {std::string("\x00\x10\x00\x20\x41\x01\x00\x00", 8), std::nullopt},  // a vector table
      {":not a record\n", std::nullopt},
      {"Some notes\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(ToolchainFormatOf(Bytes(c.content)), c.format);
  }
}

TEST_F(ToolchainImageTest, EveryFormatGivesTheRawImagesBytes) {
  const std::string bin = Bin("fw.bin", 301);
  const std::vector<std::uint8_t> expected = Padded(ReadBytes(bin));
  struct Case {
    std::string file;
    std::uint32_t base;
  };
  const Case cases[] = {
      {tools_.Hex(bin, "fw.hex"), 0},
      {tools_.SRecord(bin, "fw.s19"), 0},
      {tools_.Elf(bin, "fw.elf"), 0},
      {tools_.Hex(bin, "high.hex", 0x08000000), 0x08000000},
      {tools_.SRecord(bin, "high.s37", 0x08000000), 0x08000000},
      // Copied to RAM at start: the segment's physical address is where it lies in flash.
      {tools_.Elf(bin, "data.elf", 0x08000000, 0x20000000), 0x08000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_FALSE(c.file.empty()) << "the toolchain could not make the file";
    const PlacedImage placed = Place(c.file, c.base);
    ASSERT_EQ(placed.result, PlaceResult::Placed) << placed.why;
    EXPECT_EQ(placed.bytes, expected);
  }
}

TEST_F(ToolchainImageTest, GapsAreErasedFlashAndTheImageEndsWithItsLastByte) {
  const std::string low = Bin("low.bin", 16, 1);
  const std::string high = Bin("high.bin", 5, 9);
  const std::string lowHex = tools_.Hex(low, "low.hex");
  const std::string highHex = tools_.Hex(high, "high.hex", 0x100);
  // One file with both runs: the first's records without its end record, then the second's.
  std::string both = test::ReadText(lowHex);
  both.erase(both.find(":00000001FF"));
  both += test::ReadText(highHex);
  std::ofstream(folder_.path() + "/both.hex") << both;

  const PlacedImage placed = Place(folder_.path() + "/both.hex");
  ASSERT_EQ(placed.result, PlaceResult::Placed) << placed.why;
  std::vector<std::uint8_t> expected(0x108, 0xFF);
  const std::vector<std::uint8_t> lowBytes = ReadBytes(low);
  const std::vector<std::uint8_t> highBytes = ReadBytes(high);
  std::copy(lowBytes.begin(), lowBytes.end(), expected.begin());
  std::copy(highBytes.begin(), highBytes.end(), expected.begin() + 0x100);
  EXPECT_EQ(placed.bytes, expected);
}

TEST_F(ToolchainImageTest, DataThatCannotBePlacedIsRefusedWithTheFirstOffendingAddress) {
  const std::string bin = Bin("fw.bin", 64);
  const std::string other = Bin("other.bin", 64, 77);
  // The records of `bin` at 0x40, then those of `second` at 0x40 again.
  const auto twice = [&](const std::string& second, const std::string& name) {
    std::string text = test::ReadText(tools_.Hex(bin, name + ".a.hex", 0x40));
    text.erase(text.find(":00000001FF"));
    text += test::ReadText(tools_.Hex(second, name + ".b.hex", 0x40));
    std::ofstream(folder_.path() + "/" + name) << text;
    return folder_.path() + "/" + name;
  };
  // Data linked for another base lies wholly beyond the area; the base it fits from is its
  // lowest address, unless the data would not fit from there either.
  const std::string tooLong = Bin("long.bin", kArea + 4);
  struct Case {
    std::string name;
    std::string file;
    std::uint32_t base;
    PlaceResult result;
    std::uint32_t address;
    std::optional<std::uint32_t> fitsFrom;
  };
  const Case cases[] = {
      {"below the base", tools_.Hex(bin, "low.hex", 0x0FF0), 0x1000, PlaceResult::BelowBase, 0x0FF0,
       std::nullopt},
      {"beyond the area", tools_.SRecord(bin, "far.s19", kArea - 16), 0, PlaceResult::BeyondArea,
       kArea, std::nullopt},
      {"wholly beyond", tools_.Elf(bin, "far.elf", 0x100000), 0, PlaceResult::BeyondArea, 0x100000,
       0x100000},
      {"wholly beyond another base", tools_.Hex(bin, "linked.hex", 0x08000000), 0x1000,
       PlaceResult::BeyondArea, 0x08000000, 0x08000000},
      {"wholly beyond, longer than the area", tools_.Hex(tooLong, "long.hex", 0x08000000), 0,
       PlaceResult::BeyondArea, 0x08000000, std::nullopt},
      {"records that disagree", twice(other, "clash.hex"), 0, PlaceResult::Overlap, 0x40,
       std::nullopt},
      {"records that agree", twice(bin, "same.hex"), 0, PlaceResult::Placed, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PlacedImage placed = Place(c.file, c.base);
    EXPECT_EQ(placed.result, c.result) << placed.why;
    EXPECT_EQ(placed.address, c.address);
    EXPECT_EQ(placed.fitsFrom, c.fitsFrom);
  }
}

TEST_F(ToolchainImageTest, AFileWithoutDataOrDamagedIsRefusedWithTheReadersReason) {
  struct Case {
    std::string name;
    std::string content;
    PlaceResult result;
  };
  const Case cases[] = {
      {"end record alone", ":00000001FF\n", PlaceResult::NoData},
      {"header alone", "S00F000068656C6C6F202020202000003C\nS9030000FC\n", PlaceResult::NoData},
      {"wrong checksum", ":10000000030A11181F262D343B424950575E656C79\n:00000001FF\n",
       PlaceResult::Malformed},
      {"cut short", ":10000000030A11181F262D34\n", PlaceResult::Malformed},
      {"bad S-record", "S1130000030A11181F262D343B424950575E656C75\n", PlaceResult::Malformed},
      {"ELF header cut",
       std::string("\x7f"
                   "ELF\x01\x01\x01\x00",
                   8),
       PlaceResult::Malformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes = Bytes(c.content);
    const std::optional<ToolchainFormat> format = ToolchainFormatOf(bytes);
    ASSERT_TRUE(format.has_value());
    const PlacedImage placed = PlaceToolchainImage(bytes, *format, 0, kArea);
    EXPECT_EQ(placed.result, c.result);
    if (c.result == PlaceResult::Malformed) {
      EXPECT_FALSE(placed.why.empty());
    }
  }
}

}  // namespace
}  // namespace pgm::console
