#include <filesystem>
#include <iostream>
#include <system_error>

#include "app/stop_signal_watcher.h"
#include "cli/box_session.h"
#include "cli/exit_status.h"
#include "cli/link_commands.h"
#include "link/box_protocol.h"
#include "ops/firmware_update.h"
#include "updater/codecs/firmware_file.h"

namespace pgm::cli {

UpdateCommand::UpdateCommand(CLI::App& app)
    : command_(app.add_subcommand("update",
                                  "update the firmware of a box in update mode from a .bin file")) {
  command_->add_option("FILE", file_, "the new firmware (.bin)")->required();
}

int UpdateCommand::Run(const CommandEnv& env) const {
  const LinkContext& link = *env.link;
  BoxSession session(link, LinkMode::Update);
  const app::StopSignalWatcher watcher([&session] { session.Stop(); });
  return StatusAfterStop(watcher, RunOn(session, link));
}

int UpdateCommand::RunOn(BoxSession& session, const LinkContext& link) const {
  // The file first: a file that cannot be used needs no box. No box has reported its boot size
  // yet; the update checks the file against it.
  if (std::error_code ignored; std::filesystem::is_directory(file_, ignored)) {
    std::cerr << "pgm: " << file_ << ": is a folder\n";
    return kExitUnusable;
  }
  const updater::FirmwareFile file = updater::ReadFirmwareFile(file_, std::nullopt);
  if (!file.message.empty()) {
    session.events().ShowMessage(file.message);
  }
  if (!file.line.empty()) {
    session.events().AppendLine(ops::Area::Info, file.line);
  }
  if (file.result == updater::FirmwareLoadResult::NoExtension) {
    std::cerr << "pgm: " << file_ << ": the name has no extension\n";
  }
  if (file.failure) {
    std::cerr << "pgm: " << file.failure->path.string() << ": "
              << FileReasonText(file.failure->reason) << "\n";
  }
  if (file.result != updater::FirmwareLoadResult::Loaded) {
    return kExitUnusable;
  }

  // Without a box the sequence still runs, as the window's button does, and stops at its first
  // request.
  const ops::UpdateConnection connection = session.ConnectUpdateDevice();
  const ops::FirmwareUpdate update{
      .words = file.words,
      .fileBytes = file.length,
      .fileCrc = file.crc,
      .bootSize = connection.device ? connection.device->bootSize
                                    : static_cast<std::int32_t>(protocol::kSmallBootSize),
      .configWords = {protocol::kConfigWordA, protocol::kConfigWordB}};
  const ops::FirmwareUpdateResult result = ops::RunFirmwareUpdate(session.context(), update);
  if (result == ops::FirmwareUpdateResult::TooLittleData ||
      result == ops::FirmwareUpdateResult::NotWholeWords ||
      result == ops::FirmwareUpdateResult::LargerThanBoot) {
    return kExitUnusable;
  }
  // After the sequence's own failure line, what was looked for.
  if (connection.result == ops::UpdateConnectionResult::NotFound) {
    std::cerr << "pgm: no programmer box in update mode found (" << link.boxPlace << ")\n";
  }
  return result == ops::FirmwareUpdateResult::Reset ? kExitSuccess : kExitFailure;
}

}  // namespace pgm::cli
