// The settings file's text: splitting into lines, the two lookups, the written layout, and the
// one key table that reads and writes it.
#include <gtest/gtest.h>

#include <algorithm>

#include "console/codecs/settings_file.h"
#include "target/mcu_models.h"

namespace pgm::console {
namespace {

// A CR stays at the end of its line, since only LF splits. An empty line becomes one space, a TAB
// eight spaces, and the 1030 characters are cut to 1024. A final LF adds no line, so the text may
// end with or without it.
TEST(SettingsLines, SplitAtLfWithTabsExpandedAndLongLinesCut) {
  const std::string longLine(1030, 'x');
  EXPECT_EQ(SplitSettingsLines("a\r\n\nb\tc\n" + longLine + "\nlast"),
            (std::vector<std::string>{"a\r", " ", "b        c", std::string(1024, 'x'), "last"}));
  EXPECT_EQ(SplitSettingsLines("only\n"), std::vector<std::string>{"only"});
  EXPECT_TRUE(SplitSettingsLines("").empty());
  // A TAB that crosses the limit is cut with the line.
  const auto cut = SplitSettingsLines(std::string(1020, 'y') + "\tz");
  // 1020 characters leave room for 4 of the TAB's 8 spaces; the z behind them is lost.
  ASSERT_EQ(cut.size(), 1U);
  EXPECT_EQ(cut[0], std::string(1020, 'y') + "    ");
}

TEST(SettingsLookups, NumbersAndWhyNoneWasFound) {
  // These lines reach the lookup without passing through SplitSettingsLines, so it has to skip raw
  // TABs and CRs itself.
  const std::vector<std::string> lines = {
      "[USER]\r",        "VAD_IF: 1\r",      "DISSWD:\t0   \r",        "PMGERID: 1x2",
      "PVDRESET:",       "PAGESADDR: abc\r", "PAGEEADDR: 99999999999", "ProgramAPP: 2147483647",
      "xxHIDMonitor: 1", "HIDMonitor: 0",
  };
  struct Case {
    const char* key;
    SettingStatus status;
    std::int32_t value;
  };
  // Empty means that nothing follows the key, Malformed that something does but gives no usable
  // number. 2147483647 is the largest signed 32-bit value and is still found.
  const Case cases[] = {
      {"VAD_IF:", SettingStatus::Found, 1},
      {"DISSWD:", SettingStatus::Found, 0},
      {"PMGERID:", SettingStatus::Found, 12},  // every other character is skipped
      {"PVDRESET:", SettingStatus::Empty, 0},
      {"PAGESADDR:", SettingStatus::Malformed, 0},  // no digit at all
      {"PAGEEADDR:", SettingStatus::Malformed, 0},  // more than 32 bits hold
      {"ProgramAPP:", SettingStatus::Found, 2147483647},
      {"HIDMonitor:", SettingStatus::Found, 1},  // found inside a longer line, the first one wins
      {"USEROTP:", SettingStatus::Missing, 0},
  };
  for (const Case& c : cases) {
    const SettingNumber found = FindSettingNumber(lines, c.key);
    EXPECT_EQ(found.status, c.status) << c.key;
    EXPECT_EQ(found.value, c.value) << c.key;
  }
}

TEST(SettingsLookups, TextValuesAndModelNames) {
  // The first line holds MCU but not the key with its colon, so it is passed over. The second
  // matches, and reading starts after the colon of x:, which leaves MCU: in the value once the
  // blanks and the CR are gone.
  const std::vector<std::string> lines = {"NOTE: MCU is below", "x:MCU: Q5F12 \r", "VAD_IF:"};
  struct Case {
    std::vector<std::string> lines;
    const char* key;
    SettingStatus status;
    const char* value;
  };
  // A value of blanks alone is Found with empty text; Empty needs a line that ends at the colon.
  // The two bytes of a non-ASCII letter are dropped from the name. That literal is split because
  // the hex escape would otherwise take in the digits 11.
  const Case cases[] = {
      // The text is read after the line's first colon.
      {lines, "MCU:", SettingStatus::Found, "MCU:Q5F12"},
      {{"MCU: \tQ5G12\r"}, "MCU:", SettingStatus::Found, "Q5G12"},
      {{"MCU: Q5F\xC3\xA9"
        "11"},
       "MCU:",
       SettingStatus::Found,
       "Q5F11"},
      {{"MCU: \r"}, "MCU:", SettingStatus::Found, ""},
      {lines, "VAD_IF:", SettingStatus::Empty, ""},
      {lines, "PMGERID:", SettingStatus::Missing, ""},
  };
  for (const Case& c : cases) {
    const SettingText found = FindSettingText(c.lines, c.key);
    EXPECT_EQ(found.status, c.status) << c.key << " in " << c.lines[0];
    EXPECT_EQ(found.value, c.value) << c.key << " in " << c.lines[0];
  }

  struct Name {
    const char* name;
    std::optional<int> index;
  };
  const Name names[] = {{"Q5F11", 0},
                        {"Q5F12", 1},
                        {"Q5G12", 2},
                        {"Q5G12_R828", std::nullopt},
                        {"q5f12", std::nullopt},
                        {"", std::nullopt}};
  // Names match whole and in exact case. ModelNamed tells an unknown name apart, while
  // ModelIndexOfName gives 0 for it, the same as for Q5F11.
  for (const Name& n : names) {
    EXPECT_EQ(ModelNamed(n.name), n.index) << n.name;
    EXPECT_EQ(ModelIndexOfName(n.name), n.index.value_or(0)) << n.name;
  }
}

// The bytes the console writes for these settings, as it always wrote them.
ConsoleSettings SampleSettings() {
  // Switches are mixed on and off so that a key written from the wrong field can show up in the
  // text. The negative ID is written with its minus but does not read back, so tests that parse
  // the sample replace it.
  ConsoleSettings settings;
  settings.model = 2;
  settings.programmerId = -7;
  settings.port = ProgrammingPort::Swd;
  settings.config.disableXtal = true;
  settings.config.disableClkout = true;
  settings.config.pvdEnable = true;
  settings.pvdCode = 6;
  settings.pageStartAddr = 255;
  settings.pageEndAddr = 17;
  settings.autoMakeId = true;
  settings.programConfig = true;
  settings.hidMonitor = true;
  return settings;
}
constexpr std::string_view kSampleFile =
    "[DEVICE]\r\nMCU: Q5G12\r\n\r\n[USER]\r\nPMGERIDEN: 0\r\nPMGERID: -7\r\n"
    "VAD_IF: 1\r\nDISEXTERNAL: 1\r\nDISRSTOUT: 0\r\nDISCLKOUT: 1\r\nDISSWD: 0\r\n"
    "PVDRESET: 1\r\nPVDVOLTAGE: 6\r\nUSEROTP: 0\r\nPAGENOTRD: 0\r\nPAGESADDR: 255\r\n"
    "PAGEEADDR: 17\r\nVadSeriesIndex: 0\r\nAutoSeriesIndex: 1\r\nScan&AutoVad: 0\r\n"
    "ProgramAPP: 0\r\nProgramPara: 1\r\nHIDMonitor: 1\r\n";

TEST(SettingsWriter, WholeFileLayout) {
  EXPECT_EQ(FormatSettingsFile(SampleSettings()), kSampleFile);
  ConsoleSettings settings = SampleSettings();
  settings.model = -1;                  // nothing selected at close
  settings.programmerIdService = true;  // never written on
  const std::string text = FormatSettingsFile(settings);
  // The 21 characters are [DEVICE] with its CRLF (10) and MCU: Q5F11 with its CR (11). Including
  // the CR makes a longer name with the same start fail.
  EXPECT_EQ(text.substr(0, 21), "[DEVICE]\r\nMCU: Q5F11\r");
  EXPECT_NE(text.find("\r\nPMGERIDEN: 0\r\n"), std::string::npos) << text;
}

TEST(SettingsFile, WhatIsWrittenReadsBackTheSame) {
  auto with = [](auto change) {
    ConsoleSettings settings;
    change(settings);
    return settings;
  };
  struct Case {
    const char* name;
    ConsoleSettings settings;
  };
  // Values that change on the way are left out: a negative ID, no selected model and the service
  // ID.
  const Case cases[] = {
      {"no file's defaults", {}},
      {"as written at a close", with([](ConsoleSettings& s) {
         s = SampleSettings();
         s.programmerId = 4711;
       })},
      {"every switch on, highest code", with([](ConsoleSettings& s) {
         s.model = 1;
         // A permanent configuration reads back with SWD off, so otp can only return unchanged
         // here because disableSwd is on as well.
         s.config = {true, true, true, true, true, true};
         s.pvdCode = 7;
         s.programSerial = s.autoMakeId = s.scanAutoProgram = s.programApp = s.programConfig =
             s.hidMonitor = true;
       })},
      {"lowest code, ID 0, pages 0", with([](ConsoleSettings& s) {
         // The threshold is read only while the reset is on, so code 0 would go untested without
         // this line.
         s.config.pvdEnable = true;
         s.pvdCode = 0;
         s.programmerId = 0;
         s.pageEndAddr = 1;
       })},
      {"largest ID", with([](ConsoleSettings& s) { s.programmerId = 2147483647; })},
      {"scans that end with Enter", with([](ConsoleSettings& s) { s.scanEndsWithEnter = true; })},
  };
  for (const Case& c : cases) {
    const ParsedSettings parsed = ParseSettingsFile(FormatSettingsFile(c.settings));
    EXPECT_EQ(parsed.settings, c.settings) << c.name;
    EXPECT_EQ(parsed.notes, std::vector<SettingNote>{}) << c.name;
  }
}

TEST(SettingsFile, FilesOfEarlierRunsReadAsTheyAlwaysDid) {
  // A file the console wrote, and the same one with LF line ends and tabs. The ID's minus is no
  // digit: -7 reads as 7.
  ConsoleSettings sample = SampleSettings();
  sample.programmerId = 7;
  EXPECT_EQ(ParseSettingsFile(kSampleFile).settings, sample);
  // Every space becomes a TAB and every CR is dropped, leaving the LF alone to end a line.
  std::string handEdited;
  for (char c : kSampleFile) {
    if (c == ' ') {
      handEdited += '\t';
    } else if (c != '\r') {
      handEdited += c;
    }
  }
  EXPECT_EQ(ParseSettingsFile(handEdited).settings, sample);

  // The service value, a permanent configuration that forces SWD off, and a key inside a longer
  // line that no earlier line holds.
  const ParsedSettings parsed = ParseSettingsFile(
      "PMGERIDEN: 613\r\nDISSWD: 0\r\nUSEROTP: 1\r\nnoteMCU: Q5F12\r\nMCU: Q5G12\r\n");
  // 613 switches the service ID on, USEROTP: 1 overrules DISSWD: 0, and the model is 1 because the
  // noteMCU: line comes first. Only the settings are compared, as the absent keys also produce
  // notes.
  ConsoleSettings expected;
  expected.programmerIdService = true;
  expected.config.disableSwd = expected.config.otp = true;
  expected.model = 1;
  EXPECT_EQ(parsed.settings, expected);
}

TEST(SettingsFile, ValuesNotTakenAreNamedAndTakeTheirDefault) {
  struct Case {
    std::string text;
    SettingNote note;
    ConsoleSettings settings;  // every other key missing
  };
  auto with = [](auto change) {
    ConsoleSettings settings;
    change(settings);
    return settings;
  };
  // A rejected value leaves the settings as if its key were missing, except for the start page,
  // where 300 reads as 255. PVDVOLTAGE: is paired with PVDRESET: 1 because it is not looked up
  // otherwise.
  const Case cases[] = {
      {"PMGERID: x\n", {"PMGERID:", SettingStatus::Malformed}, {}},
      {"PMGERID: 99999999999\n", {"PMGERID:", SettingStatus::Malformed}, {}},
      {"PMGERID:\n", {"PMGERID:", SettingStatus::Empty}, {}},
      {"PMGERIDEN: on\n", {"PMGERIDEN:", SettingStatus::Malformed}, {}},
      {"MCU: Q5G12_R828\n", {"MCU:", SettingStatus::OutOfRange}, {}},
      {"ProgramAPP: 2\n", {"ProgramAPP:", SettingStatus::OutOfRange}, {}},
      {"VAD_IF: 2\n", {"VAD_IF:", SettingStatus::OutOfRange}, {}},
      {"PVDRESET: 1\nPVDVOLTAGE: 9\n",
       {"PVDVOLTAGE:", SettingStatus::OutOfRange},
       with([](ConsoleSettings& s) { s.config.pvdEnable = true; })},
      {"PAGESADDR: 300\n", {"PAGESADDR:", SettingStatus::OutOfRange}, with([](ConsoleSettings& s) {
         s.pageStartAddr = 255;
       })},
      {"PAGEEADDR: x\n", {"PAGEEADDR:", SettingStatus::Malformed}, {}},
      {"ScanEnd: tab\n", {"ScanEnd:", SettingStatus::OutOfRange}, {}},
  };
  for (const Case& c : cases) {
    const ParsedSettings parsed = ParseSettingsFile(c.text);
    EXPECT_EQ(parsed.settings, c.settings) << c.text;
    // The notes also name the keys this short text lacks, so the expected one is searched for
    // instead of comparing the whole list.
    EXPECT_NE(std::find(parsed.notes.begin(), parsed.notes.end(), c.note), parsed.notes.end())
        << c.text;
    // One note per key: a rejected value must not be reported as Missing as well.
    EXPECT_EQ(std::count_if(parsed.notes.begin(), parsed.notes.end(),
                            [&](const SettingNote& n) { return n.key == c.note.key; }),
              1)
        << c.text;
  }

  // An empty file: every key that is read is missing, and nothing else is said.
  const ParsedSettings empty = ParseSettingsFile("");
  EXPECT_EQ(empty.settings, ConsoleSettings{});
  // Collected in the order of the notes, so the comparison below fixes that order too. ScanEnd: is
  // read as well, but its absence gives no note, which lets files without that line read back with
  // none.
  std::vector<std::string_view> missing;
  for (const SettingNote& note : empty.notes) {
    EXPECT_EQ(note.status, SettingStatus::Missing) << note.key;
    missing.push_back(note.key);
  }
  // The threshold is not looked up while the reset is off; PAGENOTRD is never read.
  EXPECT_EQ(
      missing,
      (std::vector<std::string_view>{
          "MCU:", "PMGERIDEN:", "PMGERID:", "VAD_IF:", "DISEXTERNAL:", "DISRSTOUT:", "DISCLKOUT:",
          "DISSWD:", "PVDRESET:", "USEROTP:", "PAGESADDR:", "PAGEEADDR:", "VadSeriesIndex:",
          "AutoSeriesIndex:", "Scan&AutoVad:", "ProgramAPP:", "ProgramPara:", "HIDMonitor:"}));
}

}  // namespace
}  // namespace pgm::console
