/*
 * Words the place searched: a prefix for a device selector, then the first that applies of
 * --simulate, the simulation folder and the USB IDs.
 */
#include "cli/box_place.h"

#include "common/hex_format.h"
#include "link/box_protocol.h"
#include "link/device_selection.h"

namespace pgm::cli {

std::string BoxPlace(const app::DeviceOptions& options, std::uint16_t productId) {
  std::string selected;
  // A selector that does not parse adds no prefix, and ignored is dropped.
  if (std::string ignored; !options.device.empty()) {
    if (const std::optional<DeviceSelector> selector =
            ParseDeviceSelector(options.device, ignored)) {
      selected = DescribeSelector(*selector) + " of ";
    }
  }
  if (options.simulate) {
    return selected + "the simulated box of --simulate";
  }
  if (!options.simDir.empty()) {
    return selected + "simulated boxes in " + options.simDir;
  }
  return selected + "USB " + Hex4(protocol::kVendorId) + ":" + Hex4(productId);
}

}  // namespace pgm::cli
