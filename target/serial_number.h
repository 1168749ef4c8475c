#pragma once

#include <cstdint>

#include "common/clock.h"

namespace pgm {

// The time-stamp serial number: year (6 bits, the years from 2064 on counted again from 1),
// month (4), day (5), hour (5), minute (6), second (6), from the most significant bit down.
std::uint32_t EncodeSerialNumber(const LocalDateTime& when);

// The next number drawn at `when` after `last`: two draws within one second still differ (only
// the number drawn last is compared).
std::uint32_t NextSerialNumber(const LocalDateTime& when, std::uint32_t last);

}  // namespace pgm
