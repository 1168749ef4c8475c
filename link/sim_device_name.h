#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pgm {

// A simulated device is a socket file named VVVV-PPPP-NAME.sock (vendor and product ID as four
// hex digits each). The IDs come from the name, so listing devices opens no connection.
struct SimDeviceIds {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string name;  // the NAME part: the simulated box's slot
};

std::string SimDeviceFileName(std::uint16_t vendorId, std::uint16_t productId,
                              const std::string& name);

// The IDs encoded in a file name (no folder), or nothing when the name does not follow the form.
std::optional<SimDeviceIds> ParseSimDeviceFileName(const std::string& fileName);

}  // namespace pgm
