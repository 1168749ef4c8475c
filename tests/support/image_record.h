#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/crc16.h"
#include "ops/run_inputs.h"
#include "target/image_layout.h"
#include "target/mcu_models.h"

namespace pgm::test {

// The image record as the console builds it for a .bin programmed for `model`: the image, erased
// flash behind it, the model's configuration area and the file checksum over the image.
inline ops::ImageRecord ImageRecordOf(const std::vector<std::uint32_t>& image, int model) {
  ops::ImageRecord record;
  record.words.assign(kImageBufferWords, kErasedWord);
  std::copy(image.begin(), image.end(), record.words.begin());
  record.lengthWords = static_cast<std::int32_t>(image.size());
  record.checksum = Crc16Words(image.data(), image.size());
  record.configBase = McuModelAt(model).configBase;
  record.projectLengthWords = record.configBase + static_cast<std::int32_t>(kConfigAreaWords);
  return record;
}

}  // namespace pgm::test
