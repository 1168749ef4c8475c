#pragma once

#include <cstdint>
#include <vector>

namespace pgm {

// The image an operation ships: the image buffer (the image, then the staged configuration
// pages), its length and checksum, and the project's (image and configuration together).
struct ImageRecord {
  std::vector<std::uint32_t> words;
  std::int32_t lengthWords = 0;
  std::int32_t checksum = 0;
  std::int32_t configBase = 0;  // where the configuration pages start, in words
  std::int32_t projectLengthWords = 0;
  std::int32_t projectChecksum = 0;
};

}  // namespace pgm
