#pragma once

#include <cstdint>

namespace pgm {

// The port a target is programmed through; the console's RadioGroup1 lists them in this order.
enum class ProgrammingPort : std::uint8_t { MultiWire, Swd };

// The item `index` of that list as a port: the second item is SWD, anything else the first.
constexpr ProgrammingPort PortAt(int index) {
  return index == 1 ? ProgrammingPort::Swd : ProgrammingPort::MultiWire;
}

}  // namespace pgm
