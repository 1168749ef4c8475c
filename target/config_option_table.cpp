/*
 * Holds, as constant data, the names, keys and word changes of each configuration switch.
 * ConfigOptionTable hands out the rows and ConfigOptionIndexOf finds one by its member pointer.
 * Row order carries meaning beyond display: several options change the same word, and
 * BuildConfigWordValues applies them from first to last.
 */
#include "target/config_option_table.h"

#include <array>

namespace pgm {
namespace {

// A keep of 0 replaces the whole word, wiping what an earlier option put there.
constexpr std::array kXtalWords = {
    ConfigWordChange{ConfigPage::Page2, 119, 0, 0x8234FFFF},
    ConfigWordChange{ConfigPage::Page2, 126, 0, 0xFF89FFFF},  // before the pin bytes below
};
// Changes bits 8 to 15 only, so it combines with the crystal's word: 0xFF89FFFF becomes
// 0xFF89C3FF.
constexpr std::array kRstoutWords = {ConfigWordChange{ConfigPage::Page2, 126, 0xFFFF00FF, 0xC300}};
// Changes the lowest byte only; with all three options on, word 126 ends as 0xFF89C39B.
constexpr std::array kClkoutWords = {ConfigWordChange{ConfigPage::Page2, 126, 0xFFFFFF00, 0x9B}};
constexpr std::array kSwdWords = {
    ConfigWordChange{ConfigPage::Page2, 127, 0, 0xFFD2FFFF},
    ConfigWordChange{ConfigPage::Page0, 127, 0, 0xFFD2FFFF},
};
// Keeps the low half of the word and leaves bits 24 to 27 clear for the threshold code. From the
// off value 0xFFFFFF92, code 3 gives 0xC36DFF92.
constexpr std::array kPvdWords = {
    ConfigWordChange{ConfigPage::Page2, 125, 0x0000FFFF, 0xC06D0000, 24}};
// After the SWD word, which it replaces.
constexpr std::array kOtpWords = {ConfigWordChange{ConfigPage::Page2, 127, 0, 0xFFD2B3A8}};

// The SWD row must stay before the OTP row: both replace word 127 of page 2, and the later one
// wins. Project digit 6 is skipped because the threshold code follows its switch at digit 5.
const std::array<ConfigOption, kConfigOptionCount> kOptions = {{
    {.field = &ConfigChoices::disableXtal,
     .settingsKey = "DISEXTERNAL:",
     .levelSettingsKey = "",
     .projectDigit = 1,
     .flag = "--xtal-off",
     .flagHelp = "disable the external crystal",
     .caption = "禁止外部晶振 ",
     .designChecked = true,
     .firstModelOnly = true,
     .permanent = false,
     .implies = nullptr,
     .words = kXtalWords},
    {.field = &ConfigChoices::disableRstout,
     .settingsKey = "DISRSTOUT:",
     .levelSettingsKey = "",
     .projectDigit = 2,
     .flag = "--rstout-off",
     .flagHelp = "disable the RSTOUT pin",
     .caption = "禁止RSTOUT",
     .designChecked = true,
     .firstModelOnly = false,
     .permanent = false,
     .implies = nullptr,
     .words = kRstoutWords},
    {.field = &ConfigChoices::disableClkout,
     .settingsKey = "DISCLKOUT:",
     .levelSettingsKey = "",
     .projectDigit = 3,
     .flag = "--clkout-off",
     .flagHelp = "disable the CLKOUT pin",
     .caption = "禁止CLKOUT",
     .designChecked = true,
     .firstModelOnly = false,
     .permanent = false,
     .implies = nullptr,
     .words = kClkoutWords},
    {.field = &ConfigChoices::disableSwd,
     .settingsKey = "DISSWD:",
     .levelSettingsKey = "",
     .projectDigit = 4,
     .flag = "--swd-off",
     .flagHelp = "disable SWD",
     .caption = "禁止SWD",
     .designChecked = false,
     .firstModelOnly = false,
     .permanent = false,
     .implies = nullptr,
     .words = kSwdWords},
    {.field = &ConfigChoices::pvdEnable,
     .settingsKey = "PVDRESET:",
     .levelSettingsKey = "PVDVOLTAGE:",
     .projectDigit = 5,
     .flag = "--pvd",
     .flagHelp = "enable the low-voltage reset at threshold CODE of the model:",
     .caption = "低电复位使能   ",
     .designChecked = false,
     .firstModelOnly = false,
     .permanent = false,
     .implies = nullptr,
     .words = kPvdWords},
    {.field = &ConfigChoices::otp,
     .settingsKey = "USEROTP:",
     .levelSettingsKey = "",
     .projectDigit = 9,
     .flag = "--otp",
     .flagHelp = "make the configuration permanent (disables SWD)",
     .caption = "固化配置位   ",
     .designChecked = false,
     .firstModelOnly = false,
     .permanent = true,
     .implies = &ConfigChoices::disableSwd,
     .words = kOtpWords},
}};

}  // namespace

// The span views static data, so it stays valid for as long as the program runs.
std::span<const ConfigOption, kConfigOptionCount> ConfigOptionTable() {
  return kOptions;
}

// Compares member pointers, so no ConfigChoices object is needed; pvdEnable gives 4. A switch
// added to ConfigChoices needs its row in kOptions before it is looked up here, since only a match
// stops the loop.
std::size_t ConfigOptionIndexOf(bool ConfigChoices::*field) {
  // Every switch of ConfigChoices is one option's: the search ends at it.
  std::size_t index = 0;
  while (kOptions[index].field != field) {
    ++index;
  }
  return index;
}

}  // namespace pgm
