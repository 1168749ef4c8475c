#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pgm {

constexpr std::size_t kReportSize = 65;
constexpr std::size_t kParamWordCount = 15;  // protocol::kPacketWords

using ReportBytes = std::array<std::uint8_t, kReportSize>;
using ParamWords = std::array<std::uint32_t, kParamWordCount>;

// One request or reply: report ID 0, the command (or status) word, fifteen parameter words.
// Packed and unpacked byte by byte, least significant byte first, whatever the host's order.
struct ProgrammerReport {
  std::uint32_t commandWord = 0;
  ParamWords paramWords{};

  ReportBytes Pack() const;
  // `bytes` must hold kReportSize bytes; byte 0 (the report ID) is ignored.
  static ProgrammerReport Unpack(const std::uint8_t* bytes);

  friend bool operator==(const ProgrammerReport&, const ProgrammerReport&) = default;
};

inline std::uint32_t ReadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void WriteLe32(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value & 0xFFU);
  p[1] = static_cast<std::uint8_t>((value >> 8) & 0xFFU);
  p[2] = static_cast<std::uint8_t>((value >> 16) & 0xFFU);
  p[3] = static_cast<std::uint8_t>(value >> 24);
}

}  // namespace pgm
