#pragma once

#include <cstdint>
#include <optional>

#include "ops/context.h"
#include "ops/results.h"

namespace pgm::ops {

// The box in update mode as its connect reply describes it.
struct UpdateDevice {
  std::uint32_t deviceId = 0;
  std::uint32_t firmwareVersion = 0;
  std::int32_t bootSize = 0;  // the application area ends here; the image record lies here
};

// How a look for the box is told. The first look starts a fresh information area and names the
// box before its connect request; a look after a device change names the box after it, says when
// none is left, and starts afresh unless `keepLog` (the lines of an update stay through the
// device changes that follow it).
struct UpdateConnect {
  enum class Look { First, AfterDeviceChange };
  Look look = Look::First;
  bool keepLog = false;
};

struct UpdateConnection {
  UpdateConnectionResult result = UpdateConnectionResult::NotFound;
  std::optional<UpdateDevice> device;  // when Connected
};

// Discovery of a box in update mode and its connect request. Why discovery passed a box over is
// told a line each; what it found is the link's lastDiscovery().
[[nodiscard]] UpdateConnection ConnectUpdateDevice(Context& context, const UpdateConnect& connect);

}  // namespace pgm::ops
