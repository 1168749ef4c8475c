/*
 * Keeps the fixed table of models and finds them by index or settings name. The fallbacks differ:
 * McuModelAt answers an unknown index with the second model, while ModelIndexOfName answers an
 * unknown name with the index of the first.
 */
#include "target/mcu_models.h"

#include <array>

namespace pgm {
namespace {

// The position in the list is the threshold code: code 3 is 2.19V here and 2.64V in the large
// list.
constexpr std::array<std::string_view, 8> kSmallThresholds = {"1.89V", "1.99V", "2.09V", "2.19V",
                                                              "2.29V", "2.39V", "2.49V", "2.59V"};
constexpr std::array<std::string_view, 8> kLargeThresholds = {"2.16V", "2.32V", "2.48V", "2.64V",
                                                              "3.92V", "4.08V", "4.24V", "4.40V"};

constexpr std::array<McuModel, kMcuModelCount> kModels = {{
    {"Q5F11_R816_R826", "Q5F11", 0x2000, kSmallThresholds, 0x00000000},
    {"Q5F12", "Q5F12", 0x4000, kLargeThresholds, 0x00000000},
    {"Q5G12_R828", "Q5G12", 0x4000, kLargeThresholds, 0x00000000},
}};

}  // namespace

const McuModel& McuModelAt(int index) {
  if (index >= 0 && index < kMcuModelCount) {
    return kModels[static_cast<std::size_t>(index)];
  }
  return kModels[1];
}

std::optional<int> ModelNamed(std::string_view name) {
  for (int index = 0; index < kMcuModelCount; ++index) {
    if (McuModelAt(index).settingsName == name) {
      return index;
    }
  }
  return std::nullopt;
}

int ModelIndexOfName(std::string_view name) {
  return ModelNamed(name).value_or(0);
}

std::vector<std::string> PvdThresholdItems(int index) {
  const auto thresholds = McuModelAt(index).pvdThresholds;
  // Copies the views into strings that the caller owns.
  return {thresholds.begin(), thresholds.end()};
}

}  // namespace pgm
