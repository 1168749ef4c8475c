#pragma once

#include <cstdint>
#include <span>

#include "fuzz/property_verdict.h"

namespace pgm::fuzz {

// Parses `input` as a key file. A refused file leaves the keys as they were and says why, in a
// text that holds no control character (bytes that cannot be shown are escaped); an accepted file
// parsed a second time, over other keys, gives the same keys.
Verdict CheckKeyFileParse(std::span<const std::uint8_t> input);

}  // namespace pgm::fuzz
