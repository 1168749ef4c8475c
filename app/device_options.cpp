#include "app/device_options.h"

namespace pgm::app {

void AddDeviceOptions(CLI::App& app, DeviceOptions& options) {
  auto* simDir = app.add_option("--sim-dir", options.simDir,
                                "use the simulated devices in this folder instead of USB");
  auto* simulate = app.add_flag("--simulate", options.simulate,
                                "start a simulated box of its own in a private folder and use it");
  simDir->excludes(simulate);
  app.add_option("--keys", options.keysFile,
                 "key file of the handshake and the ID write (default: user/link.ini when it "
                 "exists)");
  app.add_option("--reply-timeout", options.replyTimeoutSeconds,
                 "seconds a reply of the box is awaited before the request counts as not "
                 "answered; 0 waits for ever (default 10)")
      ->check(CLI::Range(0.0, 86400.0));
}

std::chrono::milliseconds ReplyLimit(const DeviceOptions& options) {
  // Rounded to the millisecond; a limit below half a millisecond is no limit, as 0 is.
  return std::chrono::milliseconds(
      static_cast<std::int64_t>(options.replyTimeoutSeconds * 1000.0 + 0.5));
}

std::unique_ptr<DeviceSource> OpenDeviceSource(const DeviceOptions& options,
                                               sim::BoxMode embeddedMode, std::string& error) {
  if (options.simulate) {
    return DeviceSource::Embedded(embeddedMode, error);
  }
  if (!options.simDir.empty()) {
    return DeviceSource::SimFolder(options.simDir);
  }
  return DeviceSource::Hardware();
}

}  // namespace pgm::app
