#pragma once

#include <string>

#include "common/hex_format.h"
#include "common/link_keys.h"

namespace pgm::test {

// A complete key file holding `keys`, as an operator would write one.
inline std::string KeyFileText(const LinkKeys& keys) {
  const auto bytes = [](const auto& key) {
    std::string text;
    for (const auto byte : key) {
      text += Hex2(byte);
    }
    return text;
  };
  // Appended piece by piece: GCC 12 misreads a literal prepended to a temporary string.
  std::string text = "HOSTKEY: ";
  text += bytes(keys.hostKey);
  text += "\nDEVICEKEY: ";
  text += bytes(keys.deviceKey);
  text += '\n';
  for (std::size_t i = 0; i < keys.challengeOffsets.size(); ++i) {
    text += "CHALLENGE";
    text += std::to_string(i + 1);
    text += ": ";
    text += Hex4(keys.challengeOffsets[i]);
    text += '\n';
  }
  text += "IDGUARD:";
  for (const std::uint32_t word : keys.idGuard) {
    text += ' ';
    text += Hex8(word);
  }
  text += '\n';
  return text;
}

}  // namespace pgm::test
