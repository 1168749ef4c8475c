#pragma once

#include <cstdint>

#include "common/clock.h"

namespace pgm::console {

// The time-stamp serial number: year (6 bits, the years from 2064 on counted again from 1),
// month (4), day (5), hour (5), minute (6), second (6), from the most significant bit down.
std::uint32_t EncodeSerialNumber(const LocalDateTime& when);

}  // namespace pgm::console
