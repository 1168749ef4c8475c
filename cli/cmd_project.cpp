#include <iostream>

#include "cli/console_commands.h"
#include "cli/headless_console.h"

namespace pgm::cli {
namespace {

// The console refuses to save an image of this many words or fewer.
constexpr std::int32_t kMinimumSavedWords = 16;

}  // namespace

ProjectCommand::ProjectCommand(CLI::App& app)
    : command_(app.add_subcommand(
          "project", "build a project file (.qxprj) from an image (or another project)")) {
  command_->add_option("FILE", file_, "image (.bin) or project (.qxprj) to start from")->required();
  command_->add_option("-o,--output", output_, "project file to write (.qxprj is appended)")
      ->required();
  AddConfigOptions(*command_, options_);
}

int ProjectCommand::Run() const {
  HeadlessConsole console;
  if (console.Open(file_) != 0) {
    return kExitUnusable;
  }
  ApplyConfigOptions(options_, console.model());
  if (console.SaveAs(output_) != 0) {
    if (console.model().state().imageLengthWords <= kMinimumSavedWords) {
      return kExitUnusable;
    }
    if (!console.messageShown()) {
      std::cerr << "pgm: " << output_ << ": not a usable project file name\n";
    }
    return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace pgm::cli
