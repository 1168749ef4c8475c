#pragma once

#include <chrono>
#include <string>

#include "common/link_keys.h"
#include "link/discovery_result.h"
#include "link/hid.h"
#include "ops/connect.h"

namespace pgm::ops {

// What a box in normal mode says of itself, and why it said nothing when it did not.
struct Identity {
  Connection connection;      // Connected: its programmer ID, firmware version and default port
  DiscoveryResult discovery;  // a box passed over names why (in use, not to be opened)
};

// Connects the box at `path` on a link of its own, quietly (no lines), and releases it again.
[[nodiscard]] Identity IdentifyBox(HidEnumerator& devices, const std::string& path,
                                   const LinkKeys& keys, std::chrono::milliseconds replyLimit);

}  // namespace pgm::ops
