#pragma once

#include <cstdint>
#include <vector>

#include "target/config_option_table.h"
#include "target/image_layout.h"

namespace pgm {

// The image a station holds for its runs: the image area, then staged configuration pages 2 and
// 0, the lengths and checksums, the model applied and the configuration the pages were built
// from. The console's window holds one under its own field names; pgm holds its own.
struct ImageHeld {
  std::vector<std::uint32_t> imageWords = std::vector<std::uint32_t>(kImageBufferWords, 0);
  std::int32_t configBase = 0;
  std::int32_t imageLengthWords = 0;
  std::int32_t fileChecksum = 0;
  std::int32_t projectLengthWords = 0;
  std::int32_t projectChecksum = 0;

  std::int32_t mcuIndex = 0;  // the model applied

  // The configuration dialog's switches that the staged pages were last built from: a project
  // saves them with the pages.
  ConfigChoices builtConfig;
  // The low-voltage reset's threshold code, kept while the reset is off; the threshold list is
  // selected from it whenever a model rebuilds the list.
  std::uint8_t cfgPvdLevel = 0;
};

}  // namespace pgm
