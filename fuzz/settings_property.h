#pragma once

#include <cstdint>
#include <span>

#include "fuzz/property_verdict.h"

namespace pgm::fuzz {

// A console starts with `input` as its settings file and closes, writing the file anew; a second
// console starts from what the first wrote and closes too. Whatever the input, every choice the
// first console read lies within what its controls offer (a model, port and threshold of the
// lists, 0 or 1 for every switch, a programmer ID of 0 or more); the second reads the same choices
// and writes the same file.
Verdict CheckSettingsRoundTrip(std::span<const std::uint8_t> input);

}  // namespace pgm::fuzz
