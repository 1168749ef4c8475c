#pragma once

#include <cstdint>
#include <vector>

#include "updater/codecs/firmware_file.h"

namespace pgm::updater {

// The updater window's own state; the link fields live in its ProgrammerLink.
struct StateRecord {
  std::uint32_t configWordA = 0;
  std::uint32_t configWordB = 0;
  // Word i holds file bytes 4i .. 4i+3, little-endian; only the first imageWordCount count.
  std::vector<std::uint32_t> imageWords = std::vector<std::uint32_t>(kImageBufferWords, 0);
  std::int32_t imageWordCount = 0;
  std::int32_t fileCrc = 0;  // CRC-16/ARC of every byte of the loaded file
  std::int32_t bootSize = 0;
};

}  // namespace pgm::updater
