// The configuration option table and everything built from it: the dialog's boxes, the
// configuration words, the settings file and the project file each know every option.
#include <gtest/gtest.h>

#include "console/codecs/settings_file.h"
#include "image/project_file.h"
#include "target/config_words.h"
#include "tests/console/console_fixture.h"

namespace pgm::console::testing {
namespace {

// The switches with the one of `option` on, and any it forces on too.
ConfigChoices OnlyOption(const ConfigOption& option) {
  ConfigChoices choices;
  choices.*option.field = true;
  if (option.implies != nullptr) {
    choices.*option.implies = true;
  }
  return choices;
}

TEST(ConfigOptionTable, EveryOptionByItsOwnTexts) {
  struct Row {
    bool ConfigChoices::*field;
    const char* settingsKey;
    const char* levelSettingsKey;
    const char* caption;
    const char* flag;
    bool designChecked;
  };
  // The dialog's order; the keys and captions byte for byte.
  const Row expected[] = {
      {&ConfigChoices::disableXtal, "DISEXTERNAL:", "", "禁止外部晶振 ", "--xtal-off", true},
      {&ConfigChoices::disableRstout, "DISRSTOUT:", "", "禁止RSTOUT", "--rstout-off", true},
      {&ConfigChoices::disableClkout, "DISCLKOUT:", "", "禁止CLKOUT", "--clkout-off", true},
      {&ConfigChoices::disableSwd, "DISSWD:", "", "禁止SWD", "--swd-off", false},
      {&ConfigChoices::pvdEnable, "PVDRESET:", "PVDVOLTAGE:", "低电复位使能   ", "--pvd", false},
      {&ConfigChoices::otp, "USEROTP:", "", "固化配置位   ", "--otp", false},
  };
  const auto table = ConfigOptionTable();
  ASSERT_EQ(table.size(), std::size(expected));
  const ConsoleControls designed = DesignedControls();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Row& row = expected[i];
    EXPECT_TRUE(table[i].field == row.field) << i;
    EXPECT_EQ(table[i].settingsKey, row.settingsKey) << i;
    EXPECT_EQ(table[i].levelSettingsKey, row.levelSettingsKey) << i;
    EXPECT_EQ(table[i].flag, row.flag) << i;
    EXPECT_FALSE(table[i].flagHelp.empty()) << i;
    // The dialog's box, as designed.
    EXPECT_EQ(designed[DialogBoxOf(i)].caption, row.caption) << i;
    EXPECT_EQ(designed[DialogBoxOf(i)].checked, row.designChecked) << i;
  }
}

TEST(ConfigOptionTable, EachOptionReachesTheWordsAndBothFiles) {
  const ConfigWords none = BuildConfigWordValues({}, kDefaultPvdCode, true);
  const std::size_t firstDigit = 0x25;
  for (const ConfigOption& option : ConfigOptionTable()) {
    SCOPED_TRACE(std::string(option.settingsKey));
    const ConfigChoices only = OnlyOption(option);

    // Words: the option changes some, on the first model at least.
    const ConfigWords words = BuildConfigWordValues(only, kDefaultPvdCode, true);
    EXPECT_TRUE(words.page2Tail != none.page2Tail || words.page0Tail != none.page0Tail);

    // Settings file: a line of its own that says 1, read back as the same switches.
    ConsoleSettings settings;
    settings.config = only;
    const std::string text = FormatSettingsFile(settings);
    EXPECT_NE(text.find("\r\n" + std::string(option.settingsKey) + " 1\r\n"), std::string::npos)
        << text;
    EXPECT_EQ(ParseSettingsFile(text).settings.config, only);

    // Project file: its digit says 1 where the header keeps it, and reads back the same.
    ProjectFileContent content;
    content.config = only;
    content.pvdCode = 5;
    const std::vector<std::uint8_t> file = EncodeProjectFile(content);
    EXPECT_EQ(file[firstDigit + option.projectDigit], '1');
    if (option.hasLevel()) {
      EXPECT_EQ(file[firstDigit + option.projectDigit + 1], '5');
    }
    ProjectFileContent decoded;
    ProjectChecksumCheck checksum;
    ASSERT_EQ(DecodeProjectFile(file, decoded, checksum), ProjectDecodeResult::Ok);
    EXPECT_EQ(decoded.config, only);
  }
}

class ConfigOptionDialogTest : public ConsoleModelTest {};

// Each dialog box builds its own option's words, and a project saved then holds its switch.
TEST_F(ConfigOptionDialogTest, EachBoxBuildsItsOption) {
  const auto table = ConfigOptionTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(std::string(table[i].caption));
    for (std::size_t box = 0; box < table.size(); ++box) {
      model.SetChecked(DialogBoxOf(box), false);
    }
    model.SetChecked(DialogBoxOf(i), true);
    model.BtnOKClick();
    const ConfigChoices only = OnlyOption(table[i]);
    EXPECT_EQ(model.state().builtConfig, only);
    const ConfigWords words = BuildConfigWordValues(only, model.state().cfgPvdLevel, true);
    for (std::size_t w = 0; w < words.page2Tail.size(); ++w) {
      EXPECT_EQ(Word(kStagedPage2 + kPage2FirstBuiltWord + w), words.page2Tail[w]) << w;
    }
    for (std::size_t w = 0; w < words.page0Tail.size(); ++w) {
      EXPECT_EQ(Word(kStagedPage0 + kPage0FirstBuiltWord + w), words.page0Tail[w]) << w;
    }
  }
}

}  // namespace
}  // namespace pgm::console::testing
