#pragma once

#include <cstdint>
#include <string>

#include "app/device_options.h"

namespace pgm::cli {

// Where pgm looks for a box presenting `productId`, as the line after a search that found none
// names it: "USB 0416:A319", the folder of --sim-dir, or the box that --simulate starts.
std::string BoxPlace(const app::DeviceOptions& options, std::uint16_t productId);

}  // namespace pgm::cli
