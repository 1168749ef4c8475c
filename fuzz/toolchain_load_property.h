#pragma once

#include <cstdint>
#include <span>

#include "fuzz/property_verdict.h"

namespace pgm::fuzz {

// The console, holding an image, loads `input` as an Intel HEX file (`.hex`) or as a Motorola
// S-record file (`.s19`); the format is told by the content. A refused input leaves the image, its
// lengths and its checksums as they were; an accepted one holds the placed data within the
// firmware area, with a length field that matches it.
Verdict CheckIntelHexLoad(std::span<const std::uint8_t> input);
Verdict CheckSRecordLoad(std::span<const std::uint8_t> input);

}  // namespace pgm::fuzz
