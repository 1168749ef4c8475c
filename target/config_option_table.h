#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pgm {

// The configuration dialog's switches. The threshold code of the low-voltage reset is kept beside
// them, since it outlives the switch.
struct ConfigChoices {
  bool disableXtal = false;
  bool disableRstout = false;
  bool disableClkout = false;
  bool disableSwd = false;
  bool pvdEnable = false;  // the low-voltage reset
  bool otp = false;        // the configuration made permanent

  friend bool operator==(const ConfigChoices&, const ConfigChoices&) = default;
};

// The threshold code taken wherever none is given, or one outside 0..7.
constexpr std::uint8_t kDefaultPvdCode = 3;
constexpr std::uint8_t PvdCodeOf(int code) {
  return code < 0 || code > 7 ? kDefaultPvdCode : static_cast<std::uint8_t>(code);
}

enum class ConfigPage { Page2, Page0 };

// A word of a staged configuration page that a switch changes when it is on:
// word := (word AND keep) OR set, and for the switch with a threshold code, the code in the four
// bits from `levelShift` up.
struct ConfigWordChange {
  ConfigPage page;
  std::size_t word;  // within the page
  std::uint32_t keep;
  std::uint32_t set;
  int levelShift = -1;  // none
};

// One configuration option, as every part of the console and pgm that knows it takes it.
struct ConfigOption {
  bool ConfigChoices::*field;
  std::string_view settingsKey;
  std::string_view levelSettingsKey;  // the threshold code's key, for the option that has one
  std::size_t projectDigit;           // its place among the project header's digits; the code's
                                      // digit, if any, follows it
  std::string_view flag;              // pgm's; the option with a threshold code takes the code
  std::string_view flagHelp;
  std::string_view caption;  // the dialog's check box, byte for byte
  bool designChecked;        // as the dialog is designed
  bool firstModelOnly;       // its words are written for the first model alone
  bool permanent;            // cannot be undone on the target: the dialog draws it as a warning
  // A switch that this one forces on (the dialog checks and locks it), or none.
  bool ConfigChoices::*implies = nullptr;
  std::span<const ConfigWordChange> words;

  bool hasLevel() const { return !levelSettingsKey.empty(); }
};

constexpr std::size_t kConfigOptionCount = 6;

// Every option, in the order of the dialog's check boxes.
std::span<const ConfigOption, kConfigOptionCount> ConfigOptionTable();

// The place of the option that `field` is the switch of.
std::size_t ConfigOptionIndexOf(bool ConfigChoices::*field);

}  // namespace pgm
