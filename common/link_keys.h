#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace pgm {

// The values the box's firmware expects of a console: the handshake's host and device keys and
// challenge offsets, and the guard pattern of the programmer-ID write. The console and the
// simulated box read the same key file, so both sides agree.
struct LinkKeys {
  std::array<std::uint8_t, 8> hostKey{};
  std::array<std::uint8_t, 8> deviceKey{};
  std::array<std::uint16_t, 3> challengeOffsets{};
  std::array<std::uint32_t, 14> idGuard{};

  friend bool operator==(const LinkKeys&, const LinkKeys&) = default;
};

// The built-in values, used when there is no key file.
LinkKeys DefaultLinkKeys();

// Where the console looks for its key file, below the current folder.
inline const std::filesystem::path kDefaultLinkKeysPath =
    std::filesystem::path("user") / "link.ini";

enum class [[nodiscard]] LinkKeysResult{
    Ok,
    Unreadable,  // the file exists (or was named) but cannot be read
    Malformed,   // an entry is wrong or missing; `error` names file, key and fault
};

// Parses a whole key file: lines "KEY: value" (HOSTKEY, DEVICEKEY: 16 hex digits; CHALLENGE1..3:
// 4 hex digits; IDGUARD: 14 words of 8 hex digits separated by blanks), every key exactly once.
// A UTF-8 byte-order mark, blank lines and lines starting with '#' are allowed. On any fault
// `keys` is left untouched, so nothing is half replaced; bytes that cannot be shown are escaped
// in `error`.
LinkKeysResult ParseLinkKeys(std::string_view text, std::string_view fileName, LinkKeys& keys,
                             std::string& error);

// Reads the key file. A missing file is no fault, and leaves `keys` as they are, unless it was
// named by the operator (`mustExist`), in which case the defaults would hide a typing mistake.
LinkKeysResult LoadLinkKeys(const std::filesystem::path& path, bool mustExist, LinkKeys& keys,
                            std::string& error);

}  // namespace pgm
