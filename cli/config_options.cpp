/*
 * Adds the shared options to a command and turns what was given into a station job's choices.
 * CLI11 checks each value while parsing and stores it through references into the caller's
 * variables, so these must still exist when the command line is parsed. ChoicesOf runs after that
 * and relies on the checks having passed. The configuration options come from one table, which
 * also feeds ConfigOptionFlags, so the two lists agree.
 */
#include "cli/config_options.h"

#include <charconv>

#include "target/config_option_table.h"
#include "target/mcu_models.h"

namespace pgm::cli {

std::optional<std::uint32_t> SerialOptionNumber(std::string_view text) {
  std::uint32_t number = 0;
  // Eight hex digits fill 32 bits exactly. Longer text is refused even when its value would fit:
  // 000000001 has nine digits and gives none.
  if (text.empty() || text.size() > 8) {
    return std::nullopt;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, 16);
  // from_chars stops at the first character that is not a hex digit, so parsing must have reached
  // the end of the text: 12G4 stops at G and is refused, and 0x12 stops at x.
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return number;
}

namespace {

// An address as --base takes it: hex after 0x, else decimal; nothing beyond 32 bits.
std::optional<std::uint32_t> ParseAddress(const std::string& text) {
  const bool hex = text.starts_with("0x") || text.starts_with("0X");
  const std::string digits = hex ? text.substr(2) : text;
  // The length limits keep the value well within 64 bits, so stoull below cannot throw for range.
  // The digit test keeps out signs and spaces, which stoull would accept.
  if (digits.empty() || digits.size() > (hex ? 8U : 10U) ||
      digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
          std::string::npos) {
    return std::nullopt;
  }
  const unsigned long long value = std::stoull(digits, nullptr, hex ? 16 : 10);
  // Only decimal text can exceed the limit here: 4294967295 passes, while 4294967296 also has ten
  // digits and is refused.
  if (value > 0xFFFFFFFFULL) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace
namespace {

// CLI11 takes an empty string from a check as a pass and any other text as the error to show.
std::string CheckSerial(const std::string& value) {
  return value == "auto" || SerialOptionNumber(value) ? std::string()
                                                      : "--serial takes auto or 1 to 8 hex digits";
}

std::vector<std::string> ModelNames() {
  std::vector<std::string> names;
  for (int index = 0; index < kMcuModelCount; ++index) {
    names.emplace_back(McuModelAt(index).settingsName);
  }
  return names;
}

// The model of a console that has read no settings, as pgm starts.
std::string_view DefaultModelName() {
  return McuModelAt(0).settingsName;
}

// Each model's threshold codes with their voltages, one model a line.
std::string PvdHelp() {
  std::string help;
  for (int index = 0; index < kMcuModelCount; ++index) {
    const McuModel& model = McuModelAt(index);
    help += "\n  ";
    help += model.settingsName;
    help += ":";
    for (std::size_t code = 0; code < model.pvdThresholds.size(); ++code) {
      help += ' ';
      help += std::to_string(code);
      help += '=';
      help += model.pvdThresholds[code];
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

// The text is parsed twice: the validator runs first and turns a bad address into an error, so the
// callback stores a number whenever it is reached. An empty base therefore means that the option
// was not given.
void AddBaseOption(CLI::App& command, std::optional<std::uint32_t>& base) {
  command
      .add_option_function<std::string>(
          "--base", [&base](const std::string& text) { base = ParseAddress(text); },
          "flash base address of an Intel HEX, S-record or ELF file's data (hex after 0x; "
          "default: the model's, 0x00000000)")
      ->check(CLI::Validator(
          [](const std::string& text) {
            return ParseAddress(text) ? std::string()
                                      : "--base takes an address from 0 to 0xFFFFFFFF";
          },
          "ADDR"));
}

void AddConfigOptions(CLI::App& command, ConfigOptions& options) {
  AddModelOption(command, options.model, "MCU model; a project names its own");
  AddBaseOption(command, options.base);
  command.add_flag("--fuse", options.fuse, "write the fuse (configuration) block");
  command.add_option("--serial", options.serial, "serial number: auto (generated) or HEX")
      ->check(CLI::Validator(CheckSerial, "auto|HEX"));
  command.add_flag("--power", options.power, "power-on programming");
  for (const ConfigOption& option : ConfigOptionTable()) {
    const std::string flag(option.flag);
    // An option with a level takes a threshold code and switches itself on; the others are plain
    // flags bound directly to their field in the configuration.
    if (option.hasLevel()) {
      std::string help(option.flagHelp);
      help += PvdHelp();
      command
          .add_option_function<int>(
              flag,
              [&options, field = option.field](int code) {
                // Giving the code is what turns the option on: 3 sets the field and stores 3, and
                // 0 is a valid code too. The range check keeps the code from 0 to 7, so the
                // narrowing cast loses nothing.
                options.config.*field = true;
                options.pvdCode = static_cast<std::uint8_t>(code);
              },
              help)
          ->check(CLI::Range(0, 7));
    } else {
      command.add_flag(flag, options.config.*option.field, std::string(option.flagHelp));
    }
  }
}

std::vector<std::string> ConfigOptionFlags() {
  std::vector<std::string> flags;
  for (const ConfigOption& option : ConfigOptionTable()) {
    flags.emplace_back(option.flag);
  }
  return flags;
}

station::JobChoices ChoicesOf(const ConfigOptions& options) {
  station::JobChoices choices;
  choices.model = options.model;
  choices.fuse = options.fuse;
  choices.power = options.power;
  // Without --serial neither branch runs, and the serial choice keeps the default of JobChoices.
  // The word auto cannot be mistaken for a number, as u is not a hex digit.
  if (options.serial == "auto") {
    choices.serial = station::SerialChoice::Generated;
  } else if (!options.serial.empty()) {
    // The option's check let 1 to 8 hex digits through.
    choices.serial = station::SerialChoice::Fixed;
    // Read as hex, so 1F becomes 31.
    choices.serialNumber = SerialOptionNumber(options.serial).value_or(0);
  }
  choices.config = options.config;
  choices.pvdCode = options.pvdCode;
  choices.base = options.base;
  return choices;
}

}  // namespace pgm::cli
