#include "image/image_placing.h"

#include <algorithm>

#include "common/crc16.h"
#include "image/file_messages.h"
#include "target/config_words.h"
#include "target/image_packing.h"
#include "target/mcu_models.h"

namespace pgm {
namespace {

// A stored length as a word count inside the image area.
std::size_t AreaWords(std::int32_t words) {
  return static_cast<std::size_t>(std::clamp<std::int32_t>(words, 0, kImageAreaWords));
}

}  // namespace

std::size_t FirmwareAreaBytes(int index) {
  return static_cast<std::size_t>(McuModelAt(index).configBase) * 4;
}

bool ImageFitsModel(std::uintmax_t imageBytes, int index, FileReport& report) {
  if (imageBytes <= FirmwareAreaBytes(index)) {
    return true;
  }
  RefuseTooLongImage(imageBytes, index, report);
  return false;
}

void RefuseTooLongImage(std::uintmax_t imageBytes, int index, FileReport& report) {
  report.ShowMessage(
      ImageTooLongMessage(imageBytes, McuModelAt(index).settingsName, FirmwareAreaBytes(index)));
}

void ApplyModelToImage(ImageHeld& image, int index) {
  image.mcuIndex = index;
  image.configBase = McuModelAt(index).configBase;
  image.projectLengthWords = image.configBase + static_cast<std::int32_t>(kConfigAreaWords);
}

void BuildConfigWords(ImageHeld& image, const ConfigChoices& choices, std::uint8_t pvdCode,
                      bool firstModel) {
  const ConfigWords words = BuildConfigWordValues(choices, pvdCode, firstModel);
  auto staged = image.imageWords.begin();
  std::copy(words.page2Tail.begin(), words.page2Tail.end(),
            staged + static_cast<std::ptrdiff_t>(kStagedPage2 + kPage2FirstBuiltWord));
  std::copy(words.page0Tail.begin(), words.page0Tail.end(),
            staged + static_cast<std::ptrdiff_t>(kStagedPage0 + kPage0FirstBuiltWord));

  image.builtConfig = choices;
  // The permanent configuration disables SWD whatever that box says.
  for (const ConfigOption& option : ConfigOptionTable()) {
    if (option.implies != nullptr && choices.*option.field) {
      image.builtConfig.*option.implies = true;
    }
  }
  // While the reset is off the code is kept, so switching the reset back on restores it.
  if (choices.pvdEnable) {
    image.cfgPvdLevel = pvdCode;
  }
}

void PlaceConfigPages(ImageHeld& image) {
  const auto base = static_cast<std::ptrdiff_t>(
      std::min(AreaWords(image.configBase), kImageAreaWords - kConfigAreaWords));
  auto words = image.imageWords.begin();
  const auto page2 = words + static_cast<std::ptrdiff_t>(kStagedPage2);
  const auto page0 = words + static_cast<std::ptrdiff_t>(kStagedPage0);
  constexpr auto kPage = static_cast<std::ptrdiff_t>(kPageWords);
  std::copy(page2, page2 + kPage, words + base + static_cast<std::ptrdiff_t>(kConfigPage2Offset));
  std::copy(page0, page0 + kPage, words + base);
}

void RefreshImage(ImageHeld& image) {
  const std::size_t imageWords = AreaWords(image.imageLengthWords);
  const std::size_t projectWords = AreaWords(image.projectLengthWords);
  // The whole area behind the image is erased flash, not only up to the project's end: the last
  // packet of a run reaches past the image, and must not carry words of an earlier, longer one.
  FillErased(image.imageWords, imageWords, kImageAreaWords);
  PlaceConfigPages(image);
  // Taken after the pages are placed: an image reaching into the configuration area is
  // checksummed with the placed page words.
  image.fileChecksum = Crc16Words(image.imageWords.data(), imageWords);
  image.projectChecksum = Crc16Words(image.imageWords.data(), projectWords);
}

std::vector<std::uint32_t> BuiltConfigWords(const ImageHeld& image) {
  const auto page2 =
      image.imageWords.begin() + static_cast<std::ptrdiff_t>(kStagedPage2 + kPage2FirstBuiltWord);
  const auto page0 =
      image.imageWords.begin() + static_cast<std::ptrdiff_t>(kStagedPage0 + kPage0FirstBuiltWord);
  std::vector<std::uint32_t> words(
      page2, page2 + static_cast<std::ptrdiff_t>(kPageWords - kPage2FirstBuiltWord));
  words.insert(words.end(), page0,
               page0 + static_cast<std::ptrdiff_t>(kPageWords - kPage0FirstBuiltWord));
  return words;
}

ImageRecord ImageForRun(const ImageHeld& image) {
  return {image.imageWords, image.imageLengthWords,   image.fileChecksum,
          image.configBase, image.projectLengthWords, image.projectChecksum};
}

}  // namespace pgm
