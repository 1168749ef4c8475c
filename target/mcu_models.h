#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pgm {

// One MCU model of the family: where its configuration area begins and which low-voltage reset
// thresholds it offers (codes 0..7).
struct McuModel {
  std::string_view comboItem;     // item of ComboBoxMCU
  std::string_view settingsName;  // name in the settings file
  int configBase;                 // main flash size in words
  std::span<const std::string_view, 8> pvdThresholds;
  std::uint32_t flashBase;  // where its flash lies in a toolchain file's address space
};

constexpr int kMcuModelCount = 3;

// Model `index` (0..2). Any other index is treated as a model other than the first, as the
// configuration area and threshold list of the larger models apply to it.
const McuModel& McuModelAt(int index);

// The model whose settings name is `name`; none for any other name.
std::optional<int> ModelNamed(std::string_view name);
// As ModelNamed, with the first model for any other name.
int ModelIndexOfName(std::string_view name);

// The threshold list of model `index` as the dialog's combo box shows it.
std::vector<std::string> PvdThresholdItems(int index);

}  // namespace pgm
