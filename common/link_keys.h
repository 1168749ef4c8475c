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

// The built-in values, used for every key that the key file does not give.
LinkKeys DefaultLinkKeys();

// Where the console looks for its key file, below the current folder.
inline const std::filesystem::path kDefaultLinkKeysPath =
    std::filesystem::path("user") / "link.ini";

constexpr int kLinkKeysOk = 0;
constexpr int kLinkKeysUnreadable = 1;  // the file exists (or was named) but cannot be read
constexpr int kLinkKeysMalformed = 2;   // an entry is wrong; `error` names file, key and fault

// Parses lines "KEY: value" (HOSTKEY, DEVICEKEY: 16 hex digits; CHALLENGE1..3: 4 hex digits;
// IDGUARD: 14 words of 8 hex digits separated by blanks). Keys not given keep the value that
// `keys` holds. On any fault `keys` is left untouched, so nothing is half replaced.
int ParseLinkKeys(std::string_view text, std::string_view fileName, LinkKeys& keys,
                  std::string& error);

// Reads the key file over the defaults. A missing file is no fault unless it was named by the
// operator (`mustExist`), in which case the defaults would hide a typing mistake.
int LoadLinkKeys(const std::filesystem::path& path, bool mustExist, LinkKeys& keys,
                 std::string& error);

}  // namespace pgm
