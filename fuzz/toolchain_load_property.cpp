/*
 * Loads a known raw image and then the input into the same console, and judges the second load by
 * what it did to the first. CheckLoad takes a snapshot on either side of that load: a refusal must
 * leave the two equal, while an accepted file must be in a toolchain format, fit below the
 * configuration area and show its length in bytes.
 */
#include "fuzz/toolchain_load_property.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/scripted_console.h"
#include "image/toolchain_image.h"
#include "support/temp_folder.h"
#include "target/image_layout.h"

namespace pgm::fuzz {
namespace {

using console::EditId;

struct ImageState {
  std::vector<std::uint32_t> words;
  std::int32_t imageLengthWords;
  std::int32_t fileChecksum;
  std::string fileLengthText;

  friend bool operator==(const ImageState&, const ImageState&) = default;
};

// The words are copied, so a later load cannot alter an earlier snapshot.
ImageState Snapshot(const console::ConsoleModel& model) {
  return {model.state().imageWords, model.state().imageLengthWords, model.state().fileChecksum,
          model.controls()[EditId::EditFLEN].text};
}

bool WriteFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

Verdict CheckLoad(std::span<const std::uint8_t> input, const char* name) {
  const test::TempFolder folder;
  if (folder.path().empty()) {
    return {InputFate::Refused, "no scratch folder"};
  }
  // A first image, so that a refusal has something to leave alone.
  const std::filesystem::path first = std::filesystem::path(folder.path()) / "first.bin";
  // 512 bytes are 128 words, above the 65 that kShortestImageWords asks for.
  const std::vector<std::uint8_t> firstBytes(512, 0xA5);
  const std::filesystem::path path = std::filesystem::path(folder.path()) / name;
  if (!WriteFile(first, firstBytes) || !WriteFile(path, input)) {
    return {InputFate::Refused, "cannot write the files"};
  }
  ScriptedConsole console(folder.path());
  // Without this image the comparison would prove nothing, so failing here counts as a broken
  // property.
  if (console.Load(first) != LoadResult::Loaded) {
    return {InputFate::Refused, "the first image was not loaded"};
  }
  const ImageState before = Snapshot(console.model());
  const LoadResult result = console.Load(path);
  const ImageState after = Snapshot(console.model());
  if (result != LoadResult::Loaded) {
    if (after != before) {
      return {InputFate::Refused,
              "a refused file (" + std::string(pgm::ResultName(result)) + ") changed the image"};
    }
    return {InputFate::Refused, {}};
  }
  if (!ToolchainFormatOf(input)) {
    return {InputFate::Accepted, "a file that is no toolchain's was loaded"};
  }
  const auto words = static_cast<std::size_t>(after.imageLengthWords);
  // Both counts are in words. An image that ends exactly at configBase passes; an empty one does
  // not.
  if (words == 0 || words * 4 > static_cast<std::size_t>(console.model().state().configBase) * 4) {
    return {InputFate::Accepted,
            "an image of " + std::to_string(words) + " words beyond the firmware area was loaded"};
  }
  // An image of 128 words must show as 512.
  if (after.fileLengthText != std::to_string(words * 4)) {
    return {InputFate::Accepted, "the length field shows " + after.fileLengthText};
  }
  return {InputFate::Accepted, {}};
}

}  // namespace

// The name must not end in .bin, or LoadBinaryImage would take unrecognized content as raw bytes.
Verdict CheckIntelHexLoad(std::span<const std::uint8_t> input) {
  return CheckLoad(input, "image.hex");
}

Verdict CheckSRecordLoad(std::span<const std::uint8_t> input) {
  return CheckLoad(input, "image.s19");
}

}  // namespace pgm::fuzz
