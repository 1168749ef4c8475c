/*
 * Opens a file with a JobLoader that lives for one call and hands the lengths and checksums of the
 * held image to the event output. No box takes part. A file that cannot be loaded ends the command
 * before anything is shown.
 */
#include <iostream>

#include "app/stop_signal_watcher.h"
#include "cli/console_commands.h"
#include "cli/job_loader.h"
#include "cli/time_serials.h"
#include "common/hex_format.h"
#include "target/mcu_models.h"

namespace pgm::cli {

ShowCommand::ShowCommand(CLI::App& app)
    : command_(app.add_subcommand("show",
                                  "show the lengths and both checksums of an image (.bin, .hex, "
                                  ".s19, .elf) or project (.qxprj)")) {
  command_->add_option("FILE", file_, "image or project file")->required();
  AddModelOption(*command_, model_, "MCU model for an image; a project names its own");
  AddBaseOption(*command_, base_);
}

int ShowCommand::Run(const CommandEnv& env) const {
  const app::StopSignalWatcher watcher;
  return StatusAfterStop(watcher, Show(env.output));
}

int ShowCommand::Show(EventOutput& output) const {
  const SystemClock clock;
  TimeSerials serials(clock);
  JobLoader loader(output, serials);
  // Nothing is held yet, so no model is refused.
  if (!model_.empty()) {
    // Has to come before Open: an image is measured against the selected model, while a project
    // brings its own.
    static_cast<void>(loader.SelectModel(model_));
  }
  const LoadResult loaded = loader.Open(file_, base_);
  if (!IsLoaded(loaded)) {
    return kExitUnusable;
  }
  const ImageHeld& image = loader.job().image;
  // Lengths are held in words of four bytes, and widening to 64 bits before the multiplication
  // keeps it from overflowing: 1024 words give 4096 bytes. The casts keep the low 16 bits of each
  // checksum, so 0x12345 would be shown as 0x2345.
  output.Image({.file = file_,
                .model = std::string(McuModelAt(image.mcuIndex).settingsName),
                .imageBytes = static_cast<std::int64_t>(image.imageLengthWords) * 4,
                .projectBytes = static_cast<std::int64_t>(image.projectLengthWords) * 4,
                .fileChecksum = static_cast<std::uint16_t>(image.fileChecksum),
                .projectChecksum = static_cast<std::uint16_t>(image.projectChecksum)});
  // A project whose own checksum is wrong is shown, but the run is not a success.
  return loaded == LoadResult::Loaded ? kExitSuccess : kExitFailure;
}

}  // namespace pgm::cli
