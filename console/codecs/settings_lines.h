#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pgm::console {

// What a settings lookup found for its key.
enum class SettingStatus {
  Found,
  Missing,    // no line holds the key
  Empty,      // the ":" ends the line
  Malformed,  // a number with no digit at all, or too many for 32 bits
  OutOfRange  // a value the key does not take (a number beyond its range, an unknown model)
};

struct SettingNumber {
  SettingStatus status = SettingStatus::Missing;
  std::int32_t value = 0;  // 0 or more when Found
};

struct SettingText {
  SettingStatus status = SettingStatus::Missing;
  std::string value;  // when Found
};

// The longest line the reader keeps, after TAB expansion.
constexpr std::size_t kMaxSettingLine = 1024;

// Splits the file at LF. A TAB becomes eight blanks, every other byte (a CR included) is kept,
// a line is cut after kMaxSettingLine characters, an empty line becomes a single blank, and text
// after the last LF is a last line.
std::vector<std::string> SplitSettingsLines(std::string_view fileText);

// Both lookups take the first line that contains `key` (with its colon) anywhere and read the
// text after that line's first ":".
// The digits 0..9 after the ":", in order, as one decimal number; other characters are skipped.
[[nodiscard]] SettingNumber FindSettingNumber(const std::vector<std::string>& lines,
                                              std::string_view key);
// The characters 0x21..0x7F after the ":".
[[nodiscard]] SettingText FindSettingText(const std::vector<std::string>& lines,
                                          std::string_view key);

}  // namespace pgm::console
