/*
 * Turns the command-line options for finding a box into a DeviceSource. AddDeviceOptions binds
 * each option to a field of DeviceOptions, so that object must outlive the parse. After parsing,
 * OpenDeviceSource picks the kind of source from those fields and, when a device was named,
 * narrows it with a selector that can ask a box for its programmer ID.
 */
#include "app/device_options.h"

#include "link/device_selection.h"
#include "ops/identify.h"

namespace pgm::app {

void AddDeviceOptions(CLI::App& app, DeviceOptions& options) {
  auto* simDir = app.add_option("--sim-dir", options.simDir,
                                "use the simulated devices in this folder instead of USB");
  auto* simulate = app.add_flag("--simulate", options.simulate,
                                "start a simulated box of its own in a private folder and use it");
  // CLI11 rejects a command line that gives both, so after a parse the order of the tests in
  // OpenDeviceSource decides nothing.
  simDir->excludes(simulate);
  app.add_option("--keys", options.keysFile,
                 "key file of the handshake and the ID write (default: user/link.ini when it "
                 "exists)");
  app.add_option("--device", options.device,
                 "use only this box: its slot (as pgm devices lists it), ID=N (its programmer ID), "
                 "or its device path")
      ->check([](const std::string& text) {
        std::string error;
        // CLI11 takes an empty string from a check as accepted and other text as the reason for
        // refusal.
        return ParseDeviceSelector(text, error) ? std::string() : error;
      });
  app.add_option("--reply-timeout", options.replyTimeoutSeconds,
                 "seconds a reply of the box is awaited before the request counts as not "
                 "answered; 0 waits for ever (default 10)")
      ->check(CLI::Range(0.0, 86400.0));
}

// Adding 0.5 before the cast, which truncates, does the rounding: 0.25 s gives 250 ms, while
// 0.0004 s becomes 0.9 and so 0.
std::chrono::milliseconds ReplyLimit(const DeviceOptions& options) {
  // Rounded to the millisecond; a limit below half a millisecond is no limit, as 0 is.
  return std::chrono::milliseconds(
      static_cast<std::int64_t>(options.replyTimeoutSeconds * 1000.0 + 0.5));
}

std::unique_ptr<DeviceSource> OpenDeviceSource(const DeviceOptions& options,
                                               sim::BoxMode embeddedMode, const LinkKeys& keys,
                                               std::string& error) {
  std::unique_ptr<DeviceSource> source =
      options.simulate          ? DeviceSource::Embedded(embeddedMode, error)
      : !options.simDir.empty() ? DeviceSource::SimFolder(options.simDir)
                                : DeviceSource::Hardware();
  if (source && !options.device.empty()) {
    std::string ignored;  // checked when the options were parsed
    if (const std::optional<DeviceSelector> selector =
            ParseDeviceSelector(options.device, ignored)) {
      const std::chrono::milliseconds replyLimit = ReplyLimit(options);
      // The lambda may run after this function has returned, so it copies the keys and the limit.
      // It refers to the unnarrowed enumerator, which the source owns along with the selection, so
      // identifying a box does not pass through the selection itself.
      source->Select(
          *selector,
          [&devices = source->allDevices(), keys,
           replyLimit](const std::string& path) -> std::optional<std::int32_t> {
            return ops::IdentifyBox(devices, path, keys, replyLimit).connection.programmerId;
          });
    }
  }
  return source;
}

}  // namespace pgm::app
