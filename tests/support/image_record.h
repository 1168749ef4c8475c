#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/crc16.h"
#include "console/codecs/image_layout.h"
#include "console/codecs/mcu_models.h"
#include "ops/run_inputs.h"

namespace pgm::test {

// The image record as the console builds it for a .bin programmed for `model`: the image, erased
// flash behind it, the model's configuration area and the file checksum over the image.
inline ops::ImageRecord ImageRecordOf(const std::vector<std::uint32_t>& image, int model) {
  ops::ImageRecord record;
  record.words.assign(console::kImageBufferWords, console::kErasedWord);
  std::copy(image.begin(), image.end(), record.words.begin());
  record.lengthWords = static_cast<std::int32_t>(image.size());
  record.checksum = Crc16Words(image.data(), image.size());
  record.configBase = console::McuModelAt(model).configBase;
  record.projectLengthWords =
      record.configBase + static_cast<std::int32_t>(console::kConfigAreaWords);
  return record;
}

}  // namespace pgm::test
