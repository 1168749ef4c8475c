/*
 * Builds and takes apart socket file names that carry two IDs as fixed-width hex, so each field
 * sits at a known position. The parser checks length, dashes and suffix before it reads a digit,
 * and returns either a complete result or nothing.
 */
#include "link/sim_device_name.h"

#include "common/hex_format.h"

namespace pgm {
namespace {

// The caller must make sure that four characters follow `at`, since the index is not checked here.
std::optional<std::uint16_t> ParseHex4(const std::string& text, std::size_t at) {
  std::uint16_t value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0) {
      return std::nullopt;
    }
    value = static_cast<std::uint16_t>((value << 4) | digit);
  }
  return value;
}

}  // namespace

std::string SimDeviceFileName(std::uint16_t vendorId, std::uint16_t productId,
                              const std::string& name) {
  return Hex4(vendorId) + "-" + Hex4(productId) + "-" + name + ".sock";
}

std::optional<SimDeviceIds> ParseSimDeviceFileName(const std::string& fileName) {
  static const std::string kSuffix = ".sock";
  // "VVVV-PPPP-" plus at least the suffix.
  if (fileName.size() < 10 + kSuffix.size() || fileName[4] != '-' || fileName[9] != '-' ||
      fileName.compare(fileName.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
    return std::nullopt;
  }
  const auto vendor = ParseHex4(fileName, 0);
  const auto product = ParseHex4(fileName, 5);
  if (!vendor || !product) {
    return std::nullopt;
  }
  // The name may be empty: "1234-ABCD-.sock" has 15 characters, which leaves 15 - 10 - 5 = 0.
  return SimDeviceIds{*vendor, *product,
                      fileName.substr(10, fileName.size() - 10 - kSuffix.size())};
}

}  // namespace pgm
