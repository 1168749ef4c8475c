#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "station/job.h"
#include "target/config_option_table.h"

namespace pgm::cli {

// The model, configuration and serial options shared by the commands that program or build a
// project.
struct ConfigOptions {
  std::string model;   // Q5F11, Q5F12 or Q5G12; empty keeps the current model
  bool fuse = false;   // write the fuse block
  std::string serial;  // "auto" or up to 8 hex digits; empty keeps the current serial options
  bool power = false;
  // The configuration options given: a flag of the option table each, the low-voltage reset's
  // with its threshold code.
  ConfigChoices config;
  std::uint8_t pvdCode = 0;
  // Where a toolchain file's data begins (--base); none: the model's flash base.
  std::optional<std::uint32_t> base;
};

// --base ADDR (hex after 0x, else decimal): the flash base a toolchain file's data is placed from.
void AddBaseOption(CLI::App& command, std::optional<std::uint32_t>& base);

// --model, its help (`help`) followed by the model pgm starts with.
CLI::Option* AddModelOption(CLI::App& command, std::string& model, std::string_view help);

void AddConfigOptions(CLI::App& command, ConfigOptions& options);

// The number of --serial HEX: 1 to 8 hex digits; none for anything else.
std::optional<std::uint32_t> SerialOptionNumber(std::string_view text);

// The job's choices the options give (the port is not among them).
station::JobChoices ChoicesOf(const ConfigOptions& options);

// The flags of the configuration options, as AddConfigOptions adds them.
std::vector<std::string> ConfigOptionFlags();

}  // namespace pgm::cli
