#pragma once

#include <cstdint>
#include <span>

#include "fuzz/property_verdict.h"

namespace pgm::fuzz {

// Decodes `input` as a project file. An accepted file reports the checksum computed over it, and
// its content encoded and decoded again is the same content; a refused file leaves the content
// and the checksum report as they were.
Verdict CheckProjectDecode(std::span<const std::uint8_t> input);

}  // namespace pgm::fuzz
