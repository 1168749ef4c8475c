#pragma once

#include <CLI/CLI.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "app/device_source.h"
#include "common/link_keys.h"

namespace pgm::app {

// The options by which every front end (pgm, PgmConsole, PgmFwUpdate) finds its box and its keys.
struct DeviceOptions {
  std::string simDir;     // use the simulated devices in this folder instead of USB
  bool simulate = false;  // start a simulated box of the program's own
  std::string keysFile;   // key file of the handshake and the ID write
  std::string device;     // --device SLOT|ID=N|PATH: the one box to use (empty: the first found)
  // Seconds a reply of the box is awaited before the request counts as not answered; 0 waits
  // for ever.
  double replyTimeoutSeconds = 10;
};

void AddDeviceOptions(CLI::App& app, DeviceOptions& options);

// The reply limit that --reply-timeout gives (ReplyWaiter::kNoLimit for 0).
std::chrono::milliseconds ReplyLimit(const DeviceOptions& options);

// The device source that the options choose, narrowed to the box --device selects (a programmer
// ID is read with `keys`); `embeddedMode` is the mode of the box that --simulate starts. Null, with
// `error` set, when the simulated box cannot be started.
std::unique_ptr<DeviceSource> OpenDeviceSource(const DeviceOptions& options,
                                               sim::BoxMode embeddedMode, const LinkKeys& keys,
                                               std::string& error);

}  // namespace pgm::app
