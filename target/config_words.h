#pragma once

#include <array>
#include <cstdint>

#include "target/config_option_table.h"

namespace pgm {

// Staged page 2 words from this index to the end of the page are written by the builder.
constexpr std::size_t kPage2FirstBuiltWord = 115;
// Staged page 0 words from this index to the end of the page are written by the builder.
constexpr std::size_t kPage0FirstBuiltWord = 126;

struct ConfigWords {
  std::array<std::uint32_t, 128 - kPage2FirstBuiltWord> page2Tail{};  // page 2 words 115..127
  std::array<std::uint32_t, 128 - kPage0FirstBuiltWord> page0Tail{};  // page 0 words 126..127
};

// The words for the switches that are on, each as the option table says, with the threshold code
// `pvdCode` (0..7) for the low-voltage reset. The options that act on the first model alone are
// left out for the others.
ConfigWords BuildConfigWordValues(const ConfigChoices& choices, std::uint8_t pvdCode,
                                  bool firstModel);

}  // namespace pgm
