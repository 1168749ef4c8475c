#include "cli/box_place.h"

#include "common/hex_format.h"
#include "link/box_protocol.h"

namespace pgm::cli {

std::string BoxPlace(const app::DeviceOptions& options, std::uint16_t productId) {
  if (options.simulate) {
    return "the simulated box of --simulate";
  }
  if (!options.simDir.empty()) {
    return "simulated boxes in " + options.simDir;
  }
  return "USB " + Hex4(protocol::kVendorId) + ":" + Hex4(productId);
}

}  // namespace pgm::cli
