/*
 * Connects a box session and reports the result as the exit status, with a stop signal cutting the
 * session short.
 */
#include "app/stop_signal_watcher.h"
#include "cli/box_session.h"
#include "cli/console_commands.h"
#include "cli/exit_status.h"
#include "cli/link_commands.h"

namespace pgm::cli {

InfoCommand::InfoCommand(CLI::App& app)
    : command_(app.add_subcommand(
          "info", "find the box, run the three handshakes and print the connection lines")) {}

int InfoCommand::Run(const CommandEnv& env) const {
  const LinkContext& link = *env.link;
  BoxSession session(link);
  // Declared after the session so that it is destroyed first: its callback holds a reference to
  // the session.
  const app::StopSignalWatcher watcher([&session] { session.Stop(); });
  return StatusAfterStop(watcher, session.Connect() ? kExitSuccess : kExitFailure);
}

}  // namespace pgm::cli
