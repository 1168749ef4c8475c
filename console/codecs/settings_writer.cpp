/*
 * Builds the settings file in memory as one string; storing it is left to the caller. Each line
 * goes through one helper that adds the line end, and the numeric fields pass through a second one
 * that joins key, blank and decimal value.
 */
#include "console/codecs/settings_writer.h"

#include "console/codecs/mcu_models.h"

namespace pgm::console {

std::string FormatSettingsFile(const SettingsRecord& record) {
  std::string text;
  auto line = [&text](const std::string& content) {
    text += content;
    text += "\r\n";
  };
  // The key brings its own colon, so "PAGESADDR:" with 12 gives "PAGESADDR: 12".
  auto number = [&line](const char* key, std::int64_t value) {
    line(std::string(key) + " " + std::to_string(value));
  };
  // Any model index outside the table is written as the first model.
  const int model = record.mcuType < kMcuModelCount ? record.mcuType : 0;
  // Headings and the empty line just group the text. A lookup by key ignores sections and takes
  // the first match, so a key must stay unique across the file.
  line("[DEVICE]");
  line("MCU: " + std::string(McuModelAt(model).settingsName));
  line("");
  line("[USER]");
  line("PMGERIDEN: 0");
  number("PMGERID:", record.programmerId);
  number("VAD_IF:", record.portIndex);
  number("DISEXTERNAL:", record.cfgDisableXtal);
  number("DISRSTOUT:", record.cfgDisableRstout);
  number("DISCLKOUT:", record.cfgDisableClkout);
  number("DISSWD:", record.cfgDisableSwd);
  number("PVDRESET:", record.cfgPvdEnable);
  number("PVDVOLTAGE:", record.cfgPvdLevel);
  number("USEROTP:", record.cfgOtp);
  number("PAGENOTRD:", record.pageNotRead);
  number("PAGESADDR:", record.pageStartAddr);
  number("PAGEEADDR:", record.pageEndAddr);
  number("VadSeriesIndex:", record.optProgramSerial);
  number("AutoSeriesIndex:", record.optAutoMakeId);
  number("Scan&AutoVad:", record.optScanAutoProgram);
  number("ProgramAPP:", record.optProgramApp);
  number("ProgramPara:", record.optProgramConfig);
  line(record.hidMonitor ? "HIDMonitor: 1" : "HIDMonitor: 0");
  return text;
}

}  // namespace pgm::console
