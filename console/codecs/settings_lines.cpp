/*
 * Turns settings text into lines and reads single values out of them by key. Both lookups go
 * through ValueOf, so they pick the same line for a key and differ in how they filter the text
 * after the colon. SplitSettingsLines has to run first to supply the lines.
 */
#include "console/codecs/settings_lines.h"

#include <limits>
#include <optional>

#include "target/mcu_models.h"

namespace pgm::console {
namespace {

// The text after the first ":" of the first line that holds the key; nullopt without the key.
std::optional<std::string_view> ValueOf(const std::vector<std::string>& lines,
                                        std::string_view key) {
  for (const std::string& line : lines) {
    // The colon in the key keeps "PMGERID:" from matching an earlier "PMGERIDEN: 0" line. The view
    // returned points into `lines`, which must outlive it.
    if (line.find(key) != std::string::npos) {
      const std::size_t colon = line.find(':');
      return std::string_view(line).substr(colon + 1);
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> SplitSettingsLines(std::string_view fileText) {
  std::vector<std::string> lines;
  std::string line;
  bool pending = false;
  auto finish = [&] {
    lines.push_back(line.empty() ? std::string(" ") : line);
    line.clear();
    pending = false;
  };
  for (char c : fileText) {
    if (c == '\n') {
      finish();
      continue;
    }
    pending = true;
    if (c == '\t') {
      line.append(8, ' ');
    } else {
      line.push_back(c);
    }
    // 1020 characters and a TAB make 1028, cut back to 1024 here.
    if (line.size() > kMaxSettingLine) {
      line.resize(kMaxSettingLine);
    }
  }
  if (pending) {
    finish();
  }
  return lines;
}

SettingNumber FindSettingNumber(const std::vector<std::string>& lines, std::string_view key) {
  const auto value = ValueOf(lines, key);
  if (!value) {
    return {SettingStatus::Missing, 0};
  }
  // In a CR LF file a key with nothing after it still leaves "\r", so it is not Empty but
  // Malformed here, and Found with an empty text in FindSettingText.
  if (value->empty()) {
    return {SettingStatus::Empty, 0};
  }
  std::int64_t number = 0;
  bool anyDigit = false;
  for (char c : *value) {
    if (c < '0' || c > '9') {
      continue;
    }
    anyDigit = true;
    number = number * 10 + (c - '0');
    // Testing after each digit keeps the sum far inside 64 bits: 2147483647 passes, 2147483648
    // ends as Malformed.
    if (number > std::numeric_limits<std::int32_t>::max()) {
      return {SettingStatus::Malformed, 0};
    }
  }
  if (!anyDigit) {
    return {SettingStatus::Malformed, 0};
  }
  return {SettingStatus::Found, static_cast<std::int32_t>(number)};
}

SettingText FindSettingText(const std::vector<std::string>& lines, std::string_view key) {
  const auto value = ValueOf(lines, key);
  if (!value) {
    return {SettingStatus::Missing, {}};
  }
  if (value->empty()) {
    return {SettingStatus::Empty, {}};
  }
  std::string text;
  for (char c : *value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x21 && byte <= 0x7F) {
      text.push_back(c);
    }
  }
  return {SettingStatus::Found, std::move(text)};
}

}  // namespace pgm::console
