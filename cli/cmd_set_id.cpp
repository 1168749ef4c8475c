/*
 * Connects the box, looks at the ID it reported and writes the new one only if the box has none or
 * a change was allowed. RunOn takes these steps while the watcher set up by Run is active, so a
 * stop signal during them stops the session.
 */
#include <iostream>
#include <limits>
#include <string>

#include "app/stop_signal_watcher.h"
#include "cli/box_session.h"
#include "cli/console_commands.h"
#include "cli/exit_status.h"
#include "cli/link_commands.h"
#include "ops/programmer_id_write.h"

namespace pgm::cli {

SetIdCommand::SetIdCommand(CLI::App& app)
    : command_(app.add_subcommand("set-id", "write the programmer ID into the box")) {
  command_->add_option("N", id_, "the new programmer ID")
      ->required()
      ->check(CLI::Range(0, std::numeric_limits<std::int32_t>::max()));
  command_->add_flag("--allow-id-change", allowIdChange_,
                     "allow changing an ID the box already has, as the service setting does");
}

int SetIdCommand::Run(const CommandEnv& env) const {
  const LinkContext& link = *env.link;
  BoxSession session(link);
  const app::StopSignalWatcher watcher([&session] { session.Stop(); });
  return StatusAfterStop(watcher, RunOn(session, link));
}

int SetIdCommand::RunOn(BoxSession& session, const LinkContext& link) const {
  if (!session.Connect()) {
    return kExitFailure;
  }
  // The console offers the ID button only for a box without ID, or when the setting allows it.
  const std::int32_t current = session.connection().programmerId.value_or(0);
  // A missing ID and a reported 0 both count as no ID, so either lets the write go ahead without
  // the flag. A box that reports 7 is refused unless --allow-id-change is given.
  if (current != 0 && !allowIdChange_) {
    std::cerr << "pgm: the box has programmer ID " << current
              << "; changing it needs --allow-id-change\n";
    return kExitFailure;
  }
  return ops::WriteProgrammerId(session.context(), link.keys, {id_}) == ops::IdWriteResult::Written
             ? kExitSuccess
             : kExitFailure;
}

}  // namespace pgm::cli
