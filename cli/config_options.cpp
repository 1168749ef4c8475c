#include "cli/config_options.h"

#include "console/codecs/config_option_table.h"
#include "console/codecs/console_settings.h"
#include "console/codecs/mcu_models.h"

namespace pgm::cli {
namespace {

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
  return console::McuModelAt(console::ConsoleSettings{}.model).settingsName;
}

// Each model's threshold codes with their voltages, one model a line.
std::string PvdHelp() {
  std::string help;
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
  for (const console::ConfigOption& option : console::ConfigOptionTable()) {
    const std::string flag(option.flag);
    if (option.hasLevel()) {
      command
          .add_option_function<int>(
              flag,
              [&options, field = option.field](int code) {
                options.config.*field = true;
                options.pvdCode = static_cast<std::uint8_t>(code);
              },
              std::string(option.flagHelp) + PvdHelp())
          ->check(CLI::Range(0, 7));
    } else {
      command.add_flag(flag, options.config.*option.field, std::string(option.flagHelp));
    }
  }
}

std::vector<std::string> ConfigOptionFlags() {
  std::vector<std::string> flags;
  for (const console::ConfigOption& option : console::ConfigOptionTable()) {
    flags.emplace_back(option.flag);
  }
  return flags;
}

}  // namespace pgm::cli
