#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/codecs/console_settings.h"
#include "console/codecs/settings_lines.h"

namespace pgm::console {

// A key whose value was not taken as it stands, and why: the key's default, or for the page
// addresses the nearest value, was taken instead.
struct SettingNote {
  std::string_view key;
  SettingStatus status = SettingStatus::Missing;

  friend bool operator==(const SettingNote&, const SettingNote&) = default;
};

struct ParsedSettings {
  ConsoleSettings settings;
  std::vector<SettingNote> notes;  // in the order of the written file
};

// The settings of a file's lines (SplitSettingsLines), or of its whole text. Every key is looked
// up on its own, wherever it stands; one that is missing or not taken leaves its default. The
// threshold code is read only while the low-voltage reset is on, and a switch that forces another
// on (the permanent configuration forces SWD off) does so here too, as the dialog would.
[[nodiscard]] ParsedSettings ParseSettingsLines(const std::vector<std::string>& lines);
[[nodiscard]] ParsedSettings ParseSettingsFile(std::string_view fileText);

// The whole file text, every line ending in CR LF, under the same keys. The programmer-ID service
// switch is always written off, so a hand-set service value lasts one run; a model outside the
// table is written as the first.
std::string FormatSettingsFile(const ConsoleSettings& settings);

}  // namespace pgm::console
