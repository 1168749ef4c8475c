#include "cli/config_options.h"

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

}  // namespace

void AddConfigOptions(CLI::App& command, ConfigOptions& options) {
  command.add_option("--model", options.model, "MCU model")
      ->check(CLI::IsMember({"Q5F11", "Q5F12", "Q5G12"}));
  command.add_flag("--fuse", options.fuse, "write the fuse (configuration) block");
  command.add_option("--serial", options.serial, "serial number: auto (generated) or HEX")
      ->check(CLI::Validator(CheckSerial, "auto|HEX"));
  command.add_flag("--power", options.power, "power-on programming");
  command.add_flag("--xtal-off", options.xtalOff, "disable the external crystal");
  command.add_flag("--rstout-off", options.rstoutOff, "disable the RSTOUT pin");
  command.add_flag("--clkout-off", options.clkoutOff, "disable the CLKOUT pin");
  command.add_flag("--swd-off", options.swdOff, "disable SWD");
  command.add_option("--pvd", options.pvd, "enable the low-voltage reset at threshold CODE")
      ->check(CLI::Range(0, 7));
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
