/*
 * Serves both the program and the download command, which differ in the kind, name and help chosen
 * by the constructor. Run prepares a plan from the options, then opens the record store if a
 * station is given, and only then lets RunPlanOn work with the session. Each return goes through
 * StatusAfterStop, which gets the watcher along with the status.
 */
#include "app/stop_signal_watcher.h"
#include "cli/box_session.h"
#include "cli/exit_status.h"
#include "cli/link_commands.h"
#include "cli/run_plan.h"

namespace pgm::cli {

RunCommand::RunCommand(CLI::App& app, Kind kind) {
  const bool program = kind == Kind::Program;
  options_.kind = program ? RunOptions::Kind::Program : RunOptions::Kind::Download;
  command_ = app.add_subcommand(program ? "program" : "download",
                                program ? "load an image (.bin, .hex, .s19, .elf) or project "
                                          "(.qxprj), connect the box and program a target, "
                                          "with up to three attempts"
                                        : "load an image (.bin, .hex, .s19, .elf) or project "
                                          "(.qxprj), connect the box and store the project "
                                          "in it for stand-alone programming");
  AddRunOptions(*command_, options_);
}

int RunCommand::Run(const CommandEnv& env) const {
  const LinkContext& link = *env.link;
  BoxSession session(link);
  const app::StopSignalWatcher watcher([&session] { session.Stop(); });
  // Passed on to PrepareRun, and the exit status when no plan comes back.
  int status = kExitUnusable;
  // The image's numbers and the handshake's challenges come from one generator.
  const std::optional<RunPlan> plan =
      PrepareRun(*command_, options_, link.output, session.serials(), status);
  if (!plan) {
    return StatusAfterStop(watcher, status);
  }
  // The store before the box: a run that could not be recorded sends nothing.
  const SystemClock clock;
  // Stays null when the options name no station, and RunPlanOn then gets a null store.
  std::unique_ptr<station::RecordStore> store;
  if (!options_.station.none()) {
    store = OpenStore(options_.station, clock);
    if (!store) {
      return StatusAfterStop(watcher, kExitRecords);
    }
  }
  return StatusAfterStop(watcher, RunPlanOn(session, *plan, store.get()).status);
}

}  // namespace pgm::cli
