#include "cli/config_options.h"

#include "console/codecs/config_record.h"
#include "console/codecs/mcu_models.h"
#include "console/codecs/scan_text.h"
#include "console/codecs/settings_reader.h"

namespace pgm::cli {
namespace {

using console::CheckBoxId;

std::string CheckSerial(const std::string& value) {
  if (value == "auto") {
    return {};
  }
  if (value.empty() || value.size() > 8 ||
      value.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return "--serial takes auto or 1 to 8 hex digits";
  }
  return {};
}

std::vector<std::string> ModelNames() {
  std::vector<std::string> names;
  for (int index = 0; index < console::kMcuModelCount; ++index) {
    names.emplace_back(console::McuModelAt(index).settingsName);
  }
  return names;
}

// The model of a console that has read no settings, as pgm starts.
std::string_view DefaultModelName() {
  return console::McuModelAt(console::ConfigRecord{}.mcuType).settingsName;
}

// Each model's threshold codes with their voltages, one model a line.
std::string PvdHelp() {
  std::string help = "enable the low-voltage reset at threshold CODE of the model:";
  for (int index = 0; index < console::kMcuModelCount; ++index) {
    const console::McuModel& model = console::McuModelAt(index);
    help += "\n  ";
    help += model.settingsName;
    help += ":";
    for (std::size_t code = 0; code < model.pvdThresholds.size(); ++code) {
      help += " " + std::to_string(code) + "=" + std::string(model.pvdThresholds[code]);
    }
  }
  return help;
}

}  // namespace

CLI::Option* AddModelOption(CLI::App& command, std::string& model, std::string_view help) {
  return command
      .add_option("--model", model,
                  std::string(help) + " (default " + std::string(DefaultModelName()) + ")")
      ->check(CLI::IsMember(ModelNames()));
}

void AddConfigOptions(CLI::App& command, ConfigOptions& options) {
  AddModelOption(command, options.model, "MCU model; a project names its own");
  command.add_flag("--fuse", options.fuse, "write the fuse (configuration) block");
  command.add_option("--serial", options.serial, "serial number: auto (generated) or HEX")
      ->check(CLI::Validator(CheckSerial, "auto|HEX"));
  command.add_flag("--power", options.power, "power-on programming");
  command.add_flag("--xtal-off", options.xtalOff, "disable the external crystal");
  command.add_flag("--rstout-off", options.rstoutOff, "disable the RSTOUT pin");
  command.add_flag("--clkout-off", options.clkoutOff, "disable the CLKOUT pin");
  command.add_flag("--swd-off", options.swdOff, "disable SWD");
  command.add_option("--pvd", options.pvd, PvdHelp())->check(CLI::Range(0, 7));
  command.add_flag("--otp", options.otp, "make the configuration permanent (disables SWD)");
}

bool SelectConfigModel(const ConfigOptions& options, console::ConsoleModel& model) {
  return options.model.empty() ||
         model.SelectComboBoxItem(console::ComboBoxId::ComboBoxMCU,
                                  console::ModelIndexOfName(options.model)) ==
             console::SelectResult::Selected;
}

bool ApplyConfigOptions(const ConfigOptions& options, console::ConsoleModel& model) {
  if (!SelectConfigModel(options, model)) {
    return false;
  }
  const std::pair<bool, CheckBoxId> dialogBoxes[] = {
      {options.xtalOff, CheckBoxId::CheckBox1},   {options.rstoutOff, CheckBoxId::CheckBox2},
      {options.clkoutOff, CheckBoxId::CheckBox3}, {options.swdOff, CheckBoxId::ChkBoxDISSWD},
      {options.otp, CheckBoxId::ChkBoxOTP},
  };
  for (const auto& [on, box] : dialogBoxes) {
    if (on) {
      model.SetChecked(box, true);
    }
  }
  if (options.pvd) {
    model.SetChecked(CheckBoxId::CheckBoxENPVD, true);
    model.SetComboBoxItemIndex(console::ComboBoxId::ComboBox1, *options.pvd);
  }
  model.BtnOKClick();

  if (options.fuse) {
    model.SetChecked(CheckBoxId::ChkBoxPPara, true);
  }
  if (options.power) {
    model.SetChecked(CheckBoxId::ChkBoxPower, true);
  }
  if (options.serial == "auto") {
    model.SetChecked(CheckBoxId::ChkBoxVadSeries, true);
    model.SetChecked(CheckBoxId::ChkBoxAutoMakeID, true);
  } else if (!options.serial.empty()) {
    // A fixed number for every target, read as the scan reader reads a scanned code; CheckSerial
    // let only hex digits through, so there is one.
    model.UseFixedSerialNumber(console::ReadScannedSerial(options.serial).value_or(0));
  }
  return true;
}

}  // namespace pgm::cli
