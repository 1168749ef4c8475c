#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pgm::console {

// Results of GetSettingInt besides a value of 0 or more. Every key treats a negative result as
// "not given" and takes its default.
constexpr std::int32_t kSettingMissing = -2;    // no line holds the key
constexpr std::int32_t kSettingEmpty = -1;      // the ":" ends the line
constexpr std::int32_t kSettingMalformed = -3;  // no digit at all, or too many for 32 bits

// The longest line the reader keeps, after TAB expansion.
constexpr std::size_t kMaxSettingLine = 1024;

// Splits the file at LF. A TAB becomes eight blanks, every other byte (a CR included) is kept,
// a line is cut after kMaxSettingLine characters, an empty line becomes a single blank, and text
// after the last LF is a last line.
std::vector<std::string> SplitSettingsLines(std::string_view fileText);

// Both lookups take the first line that contains `key` (with its colon) anywhere and read the
// text after that line's first ":".
// The digits 0..9 after the ":", in order, as one decimal number; other characters are skipped.
std::int32_t GetSettingInt(const std::vector<std::string>& lines, std::string_view key);
// The characters 0x21..0x7F after the ":"; "ERROR-2" without the key, "ERROR-1" when the ":"
// ends the line.
std::string GetSettingText(const std::vector<std::string>& lines, std::string_view key);

// "Q5F11" 0, "Q5F12" 1, "Q5G12" 2, compared exactly; anything else 0.
int ModelIndexOfName(std::string_view name);

}  // namespace pgm::console
