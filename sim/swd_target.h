#pragma once

#include <cstdint>
#include <vector>

namespace pgm::sim {

// What the target MCU on the box's SWD port holds, as the box last wrote it. A set-up of the SWD
// port with another model is another chip: it arrives erased.
struct SwdTarget {
  int model = -1;  // the model of the last SWD set-up; -1 before any
  std::vector<std::uint32_t> flash;
  int erases = 0;  // erases of the whole flash since the chip arrived
};

}  // namespace pgm::sim
