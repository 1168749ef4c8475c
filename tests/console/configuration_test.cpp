// MCU models and the configuration words that the dialog builds into the staged pages.
#include <gtest/gtest.h>

#include "target/config_words.h"
#include "tests/console/console_fixture.h"

namespace pgm::console::testing {
namespace {

// The words of the table: page 2 words 119, 125, 126, 127 and page 0 word 127.
struct Built {
  std::uint32_t xtal;
  std::uint32_t pvd;
  std::uint32_t pins;
  std::uint32_t protection;
  std::uint32_t page0Swd;
  friend bool operator==(const Built&, const Built&) = default;
};

std::ostream& operator<<(std::ostream& out, const Built& b) {
  return out << std::hex << b.xtal << " " << b.pvd << " " << b.pins << " " << b.protection << " "
             << b.page0Swd;
}

TEST(ConfigWordValues, TableOfChoices) {
  // The builder's input: the switches, the threshold code and whether the first model is chosen.
  struct Input {
    ConfigChoices choices;
    std::uint8_t pvdCode = kDefaultPvdCode;
    bool modelZero = false;
  };
  Input designDefaults;
  designDefaults.modelZero = true;
  designDefaults.choices.disableXtal = designDefaults.choices.disableRstout =
      designDefaults.choices.disableClkout = true;
  auto with = [](Input c, auto change) {
    change(c);
    return c;
  };
  struct Case {
    const char* name;
    Input choices;
    Built words;
  };
  const Case cases[] = {
      {"nothing chosen", {}, {0xFFFFFFFF, 0xFFFFFF92, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
      {"design defaults, model 0",
       designDefaults,
       {0x8234FFFF, 0xFFFFFF92, 0xFF89C39B, 0xFFFFFFFF, 0xFFFFFFFF}},
      {"design defaults, larger model",
       with(designDefaults, [](auto& c) { c.modelZero = false; }),
       {0xFFFFFFFF, 0xFFFFFF92, 0xFFFFC39B, 0xFFFFFFFF, 0xFFFFFFFF}},
      {"reset on, the default threshold",
       with({}, [](auto& c) { c.choices.pvdEnable = true; }),
       {0xFFFFFFFF, 0xC36DFF92, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
      {"reset on, code 0",
       with({}, [](auto& c) { c.choices.pvdEnable = true, c.pvdCode = 0; }),
       {0xFFFFFFFF, 0xC06DFF92, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
      {"reset on, code 7",
       with({}, [](auto& c) { c.choices.pvdEnable = true, c.pvdCode = 7; }),
       {0xFFFFFFFF, 0xC76DFF92, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
      {"threshold off, code kept out",
       with({}, [](auto& c) { c.pvdCode = 5; }),
       {0xFFFFFFFF, 0xFFFFFF92, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
      {"SWD off",
       with({}, [](auto& c) { c.choices.disableSwd = true; }),
       {0xFFFFFFFF, 0xFFFFFF92, 0xFFFFFFFF, 0xFFD2FFFF, 0xFFD2FFFF}},
      {"permanent with SWD off",
       with({}, [](auto& c) { c.choices.disableSwd = c.choices.otp = true; }),
       {0xFFFFFFFF, 0xFFFFFF92, 0xFFFFFFFF, 0xFFD2B3A8, 0xFFD2FFFF}},
      {"crystal off alone",
       with({}, [](auto& c) { c.modelZero = c.choices.disableXtal = true; }),
       {0x8234FFFF, 0xFFFFFF92, 0xFF89FFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
  };
  for (const Case& c : cases) {
    const ConfigWords w =
        BuildConfigWordValues(c.choices.choices, c.choices.pvdCode, c.choices.modelZero);
    const Built built{w.page2Tail[119 - 115], w.page2Tail[125 - 115], w.page2Tail[126 - 115],
                      w.page2Tail[127 - 115], w.page0Tail[1]};
    EXPECT_EQ(built, c.words) << c.name;
    for (std::size_t word : {115, 116, 117, 118, 120, 121, 122, 123, 124}) {
      EXPECT_EQ(w.page2Tail[word - 115], 0xFFFFFFFFU) << c.name << " word " << word;
    }
    EXPECT_EQ(w.page0Tail[0], 0xFFFFFFFFU) << c.name;
  }
}

class ConfigurationTest : public ConsoleModelTest {
 protected:
  Built Staged() const {
    return {Word(kStagedPage2 + 119), Word(kStagedPage2 + 125), Word(kStagedPage2 + 126),
            Word(kStagedPage2 + 127), Word(kStagedPage0 + 127)};
  }
  Built Placed() const {
    const auto base = static_cast<std::size_t>(model.state().configBase);
    return {Word(base + 256 + 119), Word(base + 256 + 125), Word(base + 256 + 126),
            Word(base + 256 + 127), Word(base + 127)};
  }
};

TEST_F(ConfigurationTest, DesignDefaultsForEachModel) {
  struct Case {
    int model;
    std::int32_t configBase;
    Built words;
    const char* code2;
  };
  const Case cases[] = {
      {0, 0x2000, {0x8234FFFF, 0xFFFFFF92, 0xFF89C39B, 0xFFFFFFFF, 0xFFFFFFFF}, "2.09V"},
      {1, 0x4000, {0xFFFFFFFF, 0xFFFFFF92, 0xFFFFC39B, 0xFFFFFFFF, 0xFFFFFFFF}, "2.48V"},
      {2, 0x4000, {0xFFFFFFFF, 0xFFFFFF92, 0xFFFFC39B, 0xFFFFFFFF, 0xFFFFFFFF}, "2.48V"},
  };
  WriteBytes(File("fw.bin"), CountingBytes(512));
  ASSERT_EQ(Load(File("fw.bin")), LoadResult::Loaded);
  StateOf(model).cfgPvdLevel = 2;
  for (const Case& c : cases) {
    model.SelectComboBoxItem(ComboBoxId::ComboBoxMCU, c.model);
    EXPECT_EQ(model.state().mcuIndex, c.model);
    EXPECT_EQ(model.state().configBase, c.configBase);
    EXPECT_EQ(model.state().projectLengthWords, c.configBase + 384);
    EXPECT_EQ(Staged(), c.words) << "model " << c.model;
    EXPECT_EQ(Placed(), c.words) << "model " << c.model;
    // The threshold code is kept across models; its text follows the model.
    const ComboBoxState& thresholds = model.controls()[ComboBoxId::ComboBox1];
    ASSERT_EQ(thresholds.itemIndex, 2);
    EXPECT_EQ(thresholds.items[2], c.code2);
  }
  // The crystal box is recorded for every model, though it acts on model 0 only.
  EXPECT_TRUE(model.state().builtConfig.disableXtal);
}

TEST_F(ConfigurationTest, ResetOnWithNoThresholdUsesCodeThree) {
  WriteBytes(File("fw.bin"), CountingBytes(512));
  ASSERT_EQ(Load(File("fw.bin")), LoadResult::Loaded);
  model.BtnCFGClick();
  EXPECT_TRUE(model.controls().form2Visible);
  model.SetChecked(CheckBoxId::CheckBoxENPVD, true);
  EXPECT_TRUE(model.controls()[ComboBoxId::ComboBox1].enabled);
  model.SetComboBoxItemIndex(ComboBoxId::ComboBox1, -1);
  model.BtnOKClick();
  EXPECT_FALSE(model.controls().form2Visible);
  EXPECT_EQ(Staged().pvd, 0xC36DFF92U);
  EXPECT_EQ(Placed().pvd, 0xC36DFF92U);
  EXPECT_TRUE(model.state().builtConfig.pvdEnable);
  EXPECT_EQ(model.state().cfgPvdLevel, 3);

  model.SetChecked(CheckBoxId::CheckBoxENPVD, false);
  EXPECT_FALSE(model.controls()[ComboBoxId::ComboBox1].enabled);
}

TEST_F(ConfigurationTest, PermanentConfigurationDisablesSwdAndReleasesIt) {
  model.SetChecked(CheckBoxId::ChkBoxOTP, true);
  EXPECT_TRUE(Checked(CheckBoxId::ChkBoxDISSWD));
  EXPECT_FALSE(Enabled(CheckBoxId::ChkBoxDISSWD));
  model.BtnOKClick();
  EXPECT_EQ(Staged().protection, 0xFFD2B3A8U);
  EXPECT_EQ(Staged().page0Swd, 0xFFD2FFFFU);
  EXPECT_TRUE(model.state().builtConfig.otp);
  EXPECT_TRUE(model.state().builtConfig.disableSwd);

  model.SetChecked(CheckBoxId::ChkBoxOTP, false);
  EXPECT_TRUE(Enabled(CheckBoxId::ChkBoxDISSWD));
  EXPECT_TRUE(Checked(CheckBoxId::ChkBoxDISSWD)) << "the box keeps its check";
  model.BtnOKClick();
  EXPECT_EQ(Staged().protection, 0xFFD2FFFFU);
  EXPECT_FALSE(model.state().builtConfig.otp);
}

TEST_F(ConfigurationTest, DialogClosedWithoutOkBuildsNothing) {
  WriteBytes(File("fw.bin"), CountingBytes(512));
  ASSERT_EQ(Load(File("fw.bin")), LoadResult::Loaded);
  const StateRecord before = model.state();
  model.BtnCFGClick();
  model.SetChecked(CheckBoxId::ChkBoxDISSWD, true);
  model.SetChecked(CheckBoxId::CheckBox3, false);
  EXPECT_EQ(model.state().imageWords, before.imageWords);
  EXPECT_EQ(model.state().projectChecksum, before.projectChecksum);
  EXPECT_EQ(model.state().builtConfig, before.builtConfig);
}

TEST_F(ConfigurationTest, SelectingTheModelByProgramRunsNoHandler) {
  WriteBytes(File("fw.bin"), CountingBytes(512));
  ASSERT_EQ(Load(File("fw.bin")), LoadResult::Loaded);
  model.SetComboBoxItemIndex(ComboBoxId::ComboBoxMCU, 2);
  EXPECT_EQ(model.state().configBase, 0x2000);
  EXPECT_EQ(model.state().mcuIndex, 0);
}

}  // namespace
}  // namespace pgm::console::testing
