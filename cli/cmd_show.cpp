#include <iostream>

#include "cli/console_commands.h"
#include "cli/headless_console.h"
#include "console/codecs/mcu_models.h"
#include "console/codecs/settings_lines.h"

namespace pgm::cli {

ShowCommand::ShowCommand(CLI::App& app)
    : command_(app.add_subcommand(
          "show", "show the lengths and both checksums of an image (.bin) or project (.qxprj)")) {
  command_->add_option("FILE", file_, "image or project file")->required();
  AddModelOption(*command_, model_, "MCU model for an image; a project names its own");
}

int ShowCommand::Run() const {
  HeadlessConsole console;
  console::ConsoleModel& model = console.model();
  if (!model_.empty()) {
    model.SelectComboBoxItem(console::ComboBoxId::ComboBoxMCU, console::ModelIndexOfName(model_));
  }
  const console::LoadResult loaded = console.Open(file_);
  if (!console::IsLoaded(loaded)) {
    return kExitUnusable;
  }
  const console::StateRecord& state = model.state();
  const console::ConsoleControls& controls = model.controls();
  std::cout << "file: " << file_ << "\n"
            << "model: " << console::McuModelAt(state.mcuIndex).settingsName << "\n"
            << "image length: " << controls[console::EditId::EditFLEN].text << " bytes\n"
            << "project length: " << static_cast<std::int64_t>(state.projectLengthWords) * 4
            << " bytes\n"
            << "file checksum: " << controls[console::EditId::EditTextCRC].text << "\n"
            << "project checksum: " << controls[console::EditId::EditPRJCRC].text << "\n";
  // A project whose own checksum is wrong is shown, but the run is not a success.
  return loaded == console::LoadResult::Loaded ? kExitSuccess : kExitFailure;
}

}  // namespace pgm::cli
