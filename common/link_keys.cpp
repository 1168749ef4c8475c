/*
 * Turns the text of a key file into LinkKeys, or into one message that names the file and the
 * fault. LoadLinkKeys reads the bytes and hands them to ParseLinkKeys, which walks the lines,
 * looks each name up in kKeyNames and passes the value to ApplyValue. Values collect in a copy of
 * the caller's keys, and the copy replaces them only after every line and the check for missing
 * keys have passed. Unrecognised text and file names go through Shown or Quoted on their way into
 * a message.
 */
#include "common/link_keys.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "common/file_access.h"
#include "common/hex_format.h"

namespace pgm {
namespace {

// A settings file of a few hundred bytes; anything far larger is not a key file.
constexpr std::size_t kMaxKeyFileBytes = 64 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

enum class KeyKind { HostKey, DeviceKey, Challenge1, Challenge2, Challenge3, IdGuard };

struct KeyName {
  std::string_view name;
  KeyKind kind;
};

// A row's index here is also its index in seenOnLine in ParseLinkKeys. A new key needs a row, a
// larger array size, a case in ApplyValue and its name in the message that lists the keys.
constexpr std::array<KeyName, 6> kKeyNames = {{{"HOSTKEY", KeyKind::HostKey},
                                               {"DEVICEKEY", KeyKind::DeviceKey},
                                               {"CHALLENGE1", KeyKind::Challenge1},
                                               {"CHALLENGE2", KeyKind::Challenge2},
                                               {"CHALLENGE3", KeyKind::Challenge3},
                                               {"IDGUARD", KeyKind::IdGuard}}};

// CR counts as blank so that a line ending in CR LF, which is split at the LF, loses its CR in
// Trim.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// Shrinks the view without copying, so the result points into the caller's text; text of blanks
// alone comes back empty.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// Exactly `digits` hex digits, nothing else.
std::optional<std::uint64_t> ParseHex(std::string_view text, std::size_t digits) {
  // The exact length bounds the shifts below: callers ask for 4, 8 or 16 digits, so the value fits
  // 64 bits and the narrowing casts in ApplyValue drop nothing.
  if (text.size() != digits) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (char c : text) {
    const int nibble = HexDigit(c);
    if (nibble < 0) {
      return std::nullopt;
    }
    value = (value << 4) | static_cast<std::uint64_t>(nibble);
  }
  return value;
}

// Text from a file or a command line as a message may show it: bytes outside printable ASCII
// become \xNN, so a message never carries control bytes to a terminal.
std::string Shown(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, so a literally typed \x09 cannot be mistaken for an escaped
    // tab.
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      shown += c;
    } else {
      shown += "\\x" + Hex2(byte);
    }
  }
  return shown;
}

std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted += Shown(text);
  quoted += '"';
  return quoted;
}

// Applies one value; returns the fault, or an empty string.
std::string ApplyValue(KeyKind kind, std::string_view value, LinkKeys& keys) {
  switch (kind) {
    case KeyKind::HostKey:
    case KeyKind::DeviceKey: {
      const auto parsed = ParseHex(value, 16);
      if (!parsed) {
        return "expected 16 hex digits, found " + Quoted(value);
      }
      auto& key = kind == KeyKind::HostKey ? keys.hostKey : keys.deviceKey;
      // The first two digits are the first key byte.
      for (std::size_t i = 0; i < key.size(); ++i) {
        // For 0102030405060708, i = 0 shifts by 56 and gives 0x01, and i = 7 shifts by 0 and gives
        // 0x08.
        key[i] = static_cast<std::uint8_t>((*parsed >> (8 * (7 - i))) & 0xFFU);
      }
      return {};
    }
    case KeyKind::Challenge1:
    case KeyKind::Challenge2:
    case KeyKind::Challenge3: {
      const auto parsed = ParseHex(value, 4);
      if (!parsed) {
        return "expected 4 hex digits, found " + Quoted(value);
      }
      const std::size_t index = kind == KeyKind::Challenge1   ? 0
                                : kind == KeyKind::Challenge2 ? 1
                                                              : 2;
      keys.challengeOffsets[index] = static_cast<std::uint16_t>(*parsed);
      return {};
    }
    case KeyKind::IdGuard: {
      std::vector<std::string_view> words;
      std::size_t pos = 0;
      while (pos < value.size()) {
        while (pos < value.size() && IsBlank(value[pos])) {
          ++pos;
        }
        const std::size_t start = pos;
        while (pos < value.size() && !IsBlank(value[pos])) {
          ++pos;
        }
        if (pos > start) {
          words.push_back(value.substr(start, pos - start));
        }
      }
      // The count must match before the loop below, which uses the word index on idGuard.
      if (words.size() != keys.idGuard.size()) {
        return "expected 14 words of 8 hex digits, found " + std::to_string(words.size()) +
               " words";
      }
      for (std::size_t i = 0; i < words.size(); ++i) {
        const auto parsed = ParseHex(words[i], 8);
        if (!parsed) {
          return "word " + std::to_string(i + 1) + " is not 8 hex digits: " + Quoted(words[i]);
        }
        // Words before a bad one are already stored when it is found; ParseLinkKeys passes its
        // copy, so the caller's keys never see them.
        keys.idGuard[i] = static_cast<std::uint32_t>(*parsed);
      }
      return {};
    }
  }
  // Reached only when kind holds no enumerator, since each case above returns.
  return "unknown key";
}

}  // namespace

LinkKeys DefaultLinkKeys() {
  LinkKeys keys;
  keys.hostKey = {0x51, 0x58, 0x56, 0x5A, 0x2D, 0x48, 0x6B, 0x31};
  keys.deviceKey = {0x51, 0x58, 0x56, 0x5A, 0x2D, 0x44, 0x6B, 0x32};
  keys.challengeOffsets = {0x1357, 0x2468, 0x369C};
  keys.idGuard = {0x5AA55AA5, 0xA55AA55A, 0x00840081, 0x68A578FF, 0x12345678,
                  0x9ABCDEF0, 0x0F1E2D3C, 0x4B5A6978, 0x8796A5B4, 0xC3D2E1F0,
                  0x13579BDF, 0x2468ACE0, 0xFEDCBA98, 0x76543210};
  return keys;
}

LinkKeysResult ParseLinkKeys(std::string_view text, std::string_view fileName, LinkKeys& keys,
                             std::string& error) {
  LinkKeys parsed = keys;
  // Holds the line on which each key was found; 0 can mean "not seen" because lines count from 1.
  std::array<std::size_t, kKeyNames.size()> seenOnLine{};
  std::size_t lineNumber = 0;
  // Left in place, the mark would become part of the first line, so a key there would match no
  // name and a '#' would not start a comment.
  std::size_t pos = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  const std::string file = Shown(fileName);
  while (pos <= text.size()) {
    // After the last line feed, find gives npos and min turns it into the end of the text; pos
    // then becomes size + 1, which ends the loop. Empty text passes as one blank line and fails
    // the check for missing keys.
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    const std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNumber;
    if (line.empty() || line.front() == '#') {
      continue;
    }
    const std::size_t colon = line.find(':');
    // Without a colon, substr takes the whole line, so the message below can quote it.
    const std::string_view name = Trim(line.substr(0, colon));
    std::size_t keyIndex = kKeyNames.size();
    for (std::size_t i = 0; i < kKeyNames.size(); ++i) {
      if (kKeyNames[i].name == name) {
        keyIndex = i;
      }
    }
    if (colon == std::string_view::npos || keyIndex == kKeyNames.size()) {
      error = file + ": line " + std::to_string(lineNumber) + ": " + Quoted(name) +
              " is not one of HOSTKEY, DEVICEKEY, CHALLENGE1, CHALLENGE2, CHALLENGE3, IDGUARD "
              "followed by \":\"";
      return LinkKeysResult::Malformed;
    }
    if (seenOnLine[keyIndex] != 0) {
      error = file + ": " + std::string(name) + ": given twice (lines " +
              std::to_string(seenOnLine[keyIndex]) + " and " + std::to_string(lineNumber) + ")";
      return LinkKeysResult::Malformed;
    }
    seenOnLine[keyIndex] = lineNumber;
    const std::string fault =
        ApplyValue(kKeyNames[keyIndex].kind, Trim(line.substr(colon + 1)), parsed);
    if (!fault.empty()) {
      error = file + ": " + std::string(name) + ": " + fault;
      return LinkKeysResult::Malformed;
    }
  }
  // A key left out would silently keep a value the box may not share.
  for (std::size_t i = 0; i < kKeyNames.size(); ++i) {
    if (seenOnLine[i] == 0) {
      error =
          file + ": " + std::string(kKeyNames[i].name) + ": missing; a key file gives every key";
      return LinkKeysResult::Malformed;
    }
  }
  keys = parsed;
  return LinkKeysResult::Ok;
}

LinkKeysResult LoadLinkKeys(const std::filesystem::path& path, bool mustExist, LinkKeys& keys,
                            std::string& error) {
  std::vector<std::uint8_t> bytes;
  const FileReadResult read = ReadWholeFile(path, kMaxKeyFileBytes, bytes);
  switch (read.status) {
    case FileReadStatus::Ok:
      break;
    case FileReadStatus::TooLarge:
      error = Shown(path.string()) + ": longer than " + std::to_string(kMaxKeyFileBytes) +
              " bytes, too long for a key file";
      return LinkKeysResult::Unreadable;
    case FileReadStatus::Unreadable:
      // Only the system's "no such file" is forgiven; another reason, such as denied permission,
      // is reported even for an optional file.
      if (!mustExist && read.reason == FileReason::System(ENOENT)) {
        return LinkKeysResult::Ok;
      }
      error = Shown(path.string()) + ": cannot be read: " + FileReasonText(read.reason);
      return LinkKeysResult::Unreadable;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return ParseLinkKeys(text, path.string(), keys, error);
}

}  // namespace pgm
