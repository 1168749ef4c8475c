// The settings file's text: splitting into lines, the two lookups, and the written layout.
#include <gtest/gtest.h>

#include "console/codecs/settings_reader.h"
#include "console/codecs/settings_writer.h"

namespace pgm::console {
namespace {

TEST(SettingsLines, SplitAtLfWithTabsExpandedAndLongLinesCut) {
  const std::string longLine(1030, 'x');
  EXPECT_EQ(SplitSettingsLines("a\r\n\nb\tc\n" + longLine + "\nlast"),
            (std::vector<std::string>{"a\r", " ", "b        c", std::string(1024, 'x'), "last"}));
  EXPECT_EQ(SplitSettingsLines("only\n"), std::vector<std::string>{"only"});
  EXPECT_TRUE(SplitSettingsLines("").empty());
  // A TAB that crosses the limit is cut with the line.
  const auto cut = SplitSettingsLines(std::string(1020, 'y') + "\tz");
  ASSERT_EQ(cut.size(), 1U);
  EXPECT_EQ(cut[0], std::string(1020, 'y') + "    ");
}

TEST(SettingsLookups, IntegerValues) {
  const std::vector<std::string> lines = {
      "[USER]\r",        "VAD_IF: 1\r",      "DISSWD:\t0   \r",        "PMGERID: 1x2",
      "PVDRESET:",       "PAGESADDR: abc\r", "PAGEEADDR: 99999999999", "ProgramAPP: 2147483647",
      "xxHIDMonitor: 1", "HIDMonitor: 0",
  };
  struct Case {
    const char* key;
    std::int32_t value;
  };
  const Case cases[] = {
      {"VAD_IF:", 1},
      {"DISSWD:", 0},
      {"PMGERID:", 12},  // every other character is skipped
      {"PVDRESET:", kSettingEmpty},
      {"PAGESADDR:", kSettingMalformed},  // no digit at all
      {"PAGEEADDR:", kSettingMalformed},  // more than 32 bits hold
      {"ProgramAPP:", 2147483647},
      {"HIDMonitor:", 1},  // found inside a longer line, and the first occurrence wins
      {"USEROTP:", kSettingMissing},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetSettingInt(lines, c.key), c.value) << c.key;
  }
}

TEST(SettingsLookups, TextValuesAndModelNames) {
  const std::vector<std::string> lines = {"NOTE: MCU is below", "x:MCU: Q5F12 \r", "VAD_IF:"};
  // The text is read after the line's first colon.
  EXPECT_EQ(GetSettingText(lines, "MCU:"), "MCU:Q5F12");
  EXPECT_EQ(GetSettingText({"MCU: \tQ5G12\r"}, "MCU:"), "Q5G12");
  EXPECT_EQ(GetSettingText({"MCU: Q5F\xC3\xA9"
                            "11"},
                           "MCU:"),
            "Q5F11");
  EXPECT_EQ(GetSettingText(lines, "VAD_IF:"), "ERROR-1");
  EXPECT_EQ(GetSettingText(lines, "PMGERID:"), "ERROR-2");

  struct Case {
    const char* name;
    int index;
  };
  const Case cases[] = {{"Q5F11", 0}, {"Q5F12", 1},   {"Q5G12", 2},   {"Q5G12_R828", 0},
                        {"q5f12", 0}, {"ERROR-2", 0}, {"ERROR-1", 0}, {"", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(ModelIndexOfName(c.name), c.index) << c.name;
  }
}

TEST(SettingsWriter, WholeFileLayout) {
  SettingsRecord record;
  record.mcuType = 2;
  record.programmerId = -7;
  record.portIndex = 1;
  record.cfgDisableXtal = 1;
  record.cfgDisableClkout = 1;
  record.cfgPvdEnable = 1;
  record.cfgPvdLevel = 6;
  record.pageStartAddr = 255;
  record.pageEndAddr = 17;
  record.optAutoMakeId = 1;
  record.optProgramConfig = 1;
  record.hidMonitor = true;
  EXPECT_EQ(FormatSettingsFile(record),
            "[DEVICE]\r\nMCU: Q5G12\r\n\r\n[USER]\r\nPMGERIDEN: 0\r\nPMGERID: -7\r\n"
            "VAD_IF: 1\r\nDISEXTERNAL: 1\r\nDISRSTOUT: 0\r\nDISCLKOUT: 1\r\nDISSWD: 0\r\n"
            "PVDRESET: 1\r\nPVDVOLTAGE: 6\r\nUSEROTP: 0\r\nPAGENOTRD: 0\r\nPAGESADDR: 255\r\n"
            "PAGEEADDR: 17\r\nVadSeriesIndex: 0\r\nAutoSeriesIndex: 1\r\nScan&AutoVad: 0\r\n"
            "ProgramAPP: 0\r\nProgramPara: 1\r\nHIDMonitor: 1\r\n");
  record.mcuType = 0xFF;  // nothing selected at close
  EXPECT_EQ(FormatSettingsFile(record).substr(0, 21), "[DEVICE]\r\nMCU: Q5F11\r");
}

}  // namespace
}  // namespace pgm::console
