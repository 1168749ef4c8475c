/*
 * Feeds arbitrary bytes to a console as a .bin file and compares what the console then holds with
 * a result worked out here on its own. CheckImageLoad takes a snapshot before and after the load
 * and picks the expectation from the content and size: a toolchain's file, too long, too short, or
 * loadable. A loadable input goes through CheckLoaded word by word, and then the same console must
 * refuse a longer file without changing. A verdict with an empty text means the property held;
 * otherwise the text names the first rule broken.
 */
#include "fuzz/image_load_property.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/crc16.h"
#include "common/hex_format.h"
#include "fuzz/scripted_console.h"
#include "image/file_messages.h"
#include "image/toolchain_image.h"
#include "support/temp_folder.h"
#include "target/image_layout.h"

namespace pgm::fuzz {
namespace {

using console::ConsoleModel;
using console::EditId;

// What a load may change, and a refused load must not.
struct ImageState {
  std::vector<std::uint32_t> words;  // image area and staged pages
  std::int32_t imageLengthWords;
  std::int32_t fileChecksum;
  std::int32_t projectLengthWords;
  std::int32_t projectChecksum;
  std::int32_t configBase;
  std::string fileLengthText;
  std::string fileChecksumText;
  std::string projectChecksumText;

  // Compares every member, so a field added above is covered by the refusal checks as soon as
  // Snapshot fills it.
  friend bool operator==(const ImageState&, const ImageState&) = default;
};

// Holds copies, so a later load does not alter an earlier snapshot. The initialisers follow the
// member order of ImageState; two neighbours of the same type could be swapped without an error.
ImageState Snapshot(const ConsoleModel& model) {
  const auto& s = model.state();
  const auto& c = model.controls();
  return {s.imageWords,
          s.imageLengthWords,
          s.fileChecksum,
          s.projectLengthWords,
          s.projectChecksum,
          s.configBase,
          c[EditId::EditFLEN].text,
          c[EditId::EditTextCRC].text,
          c[EditId::EditPRJCRC].text};
}

// Binary mode keeps line-end bytes from being converted on platforms that do so, and truncation
// lets the second file replace the first under the same path.
bool WriteFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

// The image area as the console must hold it after loading `input` over `before`.
std::vector<std::uint32_t> ExpectedArea(std::span<const std::uint8_t> input,
                                        const ImageState& before) {
  std::vector<std::uint32_t> area(kImageAreaWords, kErasedWord);
  for (std::size_t offset = 0; offset < input.size(); ++offset) {
    // Replaces one byte lane of a word and keeps the other three: the bytes 11 22 33 44 55 give
    // word 0 = 0x44332211 and word 1 = 0xFFFFFF55, whose upper lanes stay erased.
    const std::uint32_t shift = 8 * static_cast<std::uint32_t>(offset % 4);
    std::uint32_t& word = area[offset / 4];
    word = (word & ~(0xFFU << shift)) | (static_cast<std::uint32_t>(input[offset]) << shift);
  }
  // Configuration pages 0 and 2 come from the staged pages; page 1 is the image's own.
  const std::size_t base = static_cast<std::size_t>(before.configBase);
  // The kStagedPage offsets count from the start of the whole vector, image area included.
  const auto staged = before.words.begin();
  // An input that gets this far is at most configBase words long, so the two copies overwrite none
  // of its bytes.
  std::copy_n(staged + kStagedPage0, kPageWords, area.begin() + base);
  std::copy_n(staged + kStagedPage2, kPageWords, area.begin() + base + kConfigPage2Offset);
  return area;
}

// Gives the first difference found as text, or an empty string when all agree. Lengths come first,
// then the area, the staged pages and the checksum.
std::string CheckLoaded(std::span<const std::uint8_t> input, const ImageState& before,
                        const ImageState& after) {
  const std::size_t words = (input.size() + 3) / 4;
  if (after.imageLengthWords != static_cast<std::int32_t>(words)) {
    return "image length " + std::to_string(after.imageLengthWords) + " words for " +
           std::to_string(input.size()) + " bytes";
  }
  // The field shows whole words counted in bytes: 1021 bytes make 256 words, so it must read 1024.
  if (after.fileLengthText != std::to_string(4 * words)) {
    return "file length field shows " + after.fileLengthText;
  }
  // Has to come before ExpectedArea, which copies pages to this offset without a bounds check of
  // its own.
  if (before.configBase < 0 ||
      static_cast<std::size_t>(before.configBase) > kImageAreaWords - kConfigAreaWords) {
    return "configuration area at word " + std::to_string(before.configBase);
  }
  const std::vector<std::uint32_t> area = ExpectedArea(input, before);
  // Stops at the end of `area`, so the staged pages that follow in after.words are left to the
  // next check. after.words must hold at least kImageAreaWords words.
  const auto [expected, held] = std::mismatch(area.begin(), area.end(), after.words.begin());
  if (expected != area.end()) {
    return "word " + std::to_string(expected - area.begin()) + " holds " + Hex8(*held) + ", not " +
           Hex8(*expected);
  }
  if (!std::equal(before.words.begin() + kImageAreaWords, before.words.end(),
                  after.words.begin() + kImageAreaWords)) {
    return "the load changed the staged configuration pages";
  }
  // Runs over the image's words only: the erased fill of a partial last word counts, the placed
  // configuration pages do not.
  const std::uint16_t checksum = Crc16Words(area.data(), words);
  if (after.fileChecksum != checksum || after.fileChecksumText != "0x" + Hex4(checksum)) {
    return "file checksum " + after.fileChecksumText + ", not 0x" + Hex4(checksum);
  }
  return {};
}

// The firmware area of the model applied: an image longer than it is refused.
std::size_t FirmwareAreaBytes(const ConsoleModel& model) {
  // configBase counts words, so a base of 0x100 would give 1024 bytes. The image has to end where
  // the configuration area begins.
  return static_cast<std::size_t>(model.state().configBase) * 4;
}

// Loads a file one byte lane past the firmware area and longer by the input's own length mod 4,
// so every lane of the boundary is met.
std::string CheckLongerRefused(ScriptedConsole& console, const std::filesystem::path& path,
                               std::span<const std::uint8_t> input) {
  std::vector<std::uint8_t> longer(input.begin(), input.end());
  // Only ever grows the copy, since the caller passes inputs that fit the area. An input of 1030
  // bytes (1030 % 4 = 2) gives a file 3 bytes past the area, one of 1032 bytes a file 1 byte past
  // it.
  longer.resize(FirmwareAreaBytes(console.model()) + 1 + input.size() % 4, 0x5A);
  if (!WriteFile(path, longer)) {
    return "cannot write " + path.string();
  }
  // Taken afresh, because the caller's first load has changed the image since its own snapshot.
  const ImageState before = Snapshot(console.model());
  const LoadResult result = console.Load(path);
  if (result != LoadResult::ImageTooLongForModel) {
    return "a file of " + std::to_string(longer.size()) + " bytes gave " +
           std::string(pgm::ResultName(result));
  }
  if (Snapshot(console.model()) != before) {
    return "a refused file of " + std::to_string(longer.size()) + " bytes changed the image";
  }
  return {};
}

}  // namespace

// The order of the cases matters: toolchain files leave first because the size rules below are for
// raw bytes, then too long, then too short, and whatever remains must load. A scratch folder or
// file that cannot be made also ends in a verdict with text.
Verdict CheckImageLoad(std::span<const std::uint8_t> input) {
  const test::TempFolder folder;
  if (folder.path().empty()) {
    return {InputFate::Refused, "no scratch folder"};
  }
  const std::filesystem::path path = std::filesystem::path(folder.path()) / "image.bin";
  if (!WriteFile(path, input)) {
    return {InputFate::Refused, "cannot write " + path.string()};
  }
  ScriptedConsole console(folder.path());
  const ImageState before = Snapshot(console.model());
  const LoadResult result = console.Load(path);
  const ImageState after = Snapshot(console.model());
  // A .bin holding a toolchain's file is read as that file: its own harnesses check it.
  if (ToolchainFormatOf(input)) {
    return {IsLoaded(result) ? InputFate::Accepted : InputFate::Refused,
            IsLoaded(result) || after == before ? std::string()
                                                : "a refused toolchain file changed the image"};
  }

  // An input that ends exactly at the configuration area still fits, hence the strict comparison.
  if (input.size() > FirmwareAreaBytes(console.model())) {
    if (result != LoadResult::ImageTooLongForModel) {
      return {InputFate::Accepted, "an image longer than the firmware area gave " +
                                       std::string(pgm::ResultName(result))};
    }
    if (after != before) {
      return {InputFate::Refused, "a refused image changed the image"};
    }
    return {InputFate::Refused, {}};
  }
  // The words a run takes, the last one filled with erased bytes: 257 bytes make 65 words.
  if ((input.size() + 3) / 4 < kShortestImageWords) {
    if (result != LoadResult::ImageTooShort) {
      return {InputFate::Accepted, "an image of " + std::to_string(input.size()) +
                                       " bytes, too short to program, gave " +
                                       std::string(pgm::ResultName(result))};
    }
    return {InputFate::Refused, after == before ? std::string() : "a refused image changed it"};
  }
  if (result != LoadResult::Loaded) {
    return {InputFate::Refused,
            "an image within the firmware area gave " + std::string(pgm::ResultName(result))};
  }
  if (std::string broken = CheckLoaded(input, before, after); !broken.empty()) {
    return {InputFate::Accepted, std::move(broken)};
  }
  // The console still holds the image just checked, so this covers a longer file meeting a loaded
  // console. The text returned, empty or not, becomes the verdict's.
  return {InputFate::Accepted, CheckLongerRefused(console, path, input)};
}

}  // namespace pgm::fuzz
