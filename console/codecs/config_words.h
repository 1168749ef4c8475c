#pragma once

#include <array>
#include <cstdint>

namespace pgm::console {

// The configuration dialog's choices as BuildConfigWords reads them.
struct ConfigChoices {
  bool modelZero = false;  // the first model (ComboBoxMCU index 0 or less)
  bool disableXtal = false;
  bool disableRstout = false;
  bool disableClkout = false;
  bool disableSwd = false;
  bool pvdEnable = false;
  int pvdIndex = -1;  // selection of the threshold list; -1 when nothing is selected
  bool otp = false;
};

// Staged page 2 words from this index to the end of the page are written by the builder.
constexpr std::size_t kPage2FirstBuiltWord = 115;
// Staged page 0 words from this index to the end of the page are written by the builder.
constexpr std::size_t kPage0FirstBuiltWord = 126;

struct ConfigWords {
  std::array<std::uint32_t, 128 - kPage2FirstBuiltWord> page2Tail{};  // page 2 words 115..127
  std::array<std::uint32_t, 128 - kPage0FirstBuiltWord> page0Tail{};  // page 0 words 126..127
  int pvdCode = 3;  // the threshold code used (meaningful when the reset is enabled)
};

// A threshold selection outside 0..7 means the default code 3.
constexpr int PvdCodeOf(int pvdIndex) {
  return pvdIndex < 0 || pvdIndex > 7 ? 3 : pvdIndex;
}

ConfigWords BuildConfigWordValues(const ConfigChoices& choices);

}  // namespace pgm::console
