/*
 * Packs a local time into 32 bits and steps by one when that repeats the last number.
 */
#include "target/serial_number.h"

namespace pgm {

std::uint32_t EncodeSerialNumber(const LocalDateTime& when) {
  auto field = [](int value, int shift, std::uint32_t mask) {
    return (static_cast<std::uint32_t>(value) << shift) & mask;
  };
  int year = when.year % 100;
  // Six bits hold at most 63, so year 64 becomes 1 and 99 becomes 36.
  if (year > 63) {
    year -= 63;
  }
  return field(year, 26, 0xFC000000U) + field(when.month, 22, 0x03C00000U) +
         field(when.day, 17, 0x003E0000U) + field(when.hour, 12, 0x0001F000U) +
         field(when.minute, 6, 0x00000FC0U) + field(when.second, 0, 0x0000003FU);
}

std::uint32_t NextSerialNumber(const LocalDateTime& when, std::uint32_t last) {
  const std::uint32_t value = EncodeSerialNumber(when);
  return value == last ? value + 1 : value;
}

}  // namespace pgm
