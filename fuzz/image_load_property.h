#pragma once

#include <cstdint>
#include <span>

#include "fuzz/property_verdict.h"

namespace pgm::fuzz {

// The console loads `input` as a .bin file. An input that fits the image area loads: its words
// are its bytes packed little-endian (missing lanes of a last partial word read 0xFF), the rest of
// the area is erased flash except the placed configuration pages, and the length and checksum
// fields match. A longer input, whether it meets a fresh console or one that holds an image, is
// refused and leaves the image, its lengths and its checksums as they were.
Verdict CheckImageLoad(std::span<const std::uint8_t> input);

}  // namespace pgm::fuzz
