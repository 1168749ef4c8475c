#include "app/stop_signal_watcher.h"
#include "cli/console_commands.h"
#include "cli/headless_console.h"
#include "cli/link_commands.h"

namespace pgm::cli {

InfoCommand::InfoCommand(CLI::App& app)
    : command_(app.add_subcommand(
          "info", "find the box, run the three handshakes and print the connection lines")) {}

int InfoCommand::Run(const LinkContext& link) const {
  HeadlessConsole console(&link.devices, link.keys, link.replyLimit);
  const app::StopSignalWatcher watcher([&console] { console.Abort(); });
  return StatusAfterStop(watcher, console.Connect(link.boxPlace) ? kExitSuccess : kExitFailure);
}

}  // namespace pgm::cli
