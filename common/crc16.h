#pragma once

#include <cstddef>
#include <cstdint>

namespace pgm {

// CRC-16/ARC: reflected polynomial 0xA001, initial value 0, no final XOR.
// Shared by the image checksums, the project file, the handshake and the updater.
std::uint16_t Crc16Bytes(const std::uint8_t* bytes, std::size_t count);

// The same CRC over 32-bit words, each fed low byte first, so it equals Crc16Bytes over the
// little-endian byte image of the words whatever the host's byte order.
std::uint16_t Crc16Words(const std::uint32_t* words, std::size_t count);

// Entry i of the 256-entry table the routines use (exposed for tests of the table itself).
std::uint16_t Crc16TableEntry(std::uint8_t index);

}  // namespace pgm
