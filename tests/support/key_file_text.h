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
  std::string text =
      "HOSTKEY: " + bytes(keys.hostKey) + "\nDEVICEKEY: " + bytes(keys.deviceKey) + "\n";
  for (std::size_t i = 0; i < keys.challengeOffsets.size(); ++i) {
    text += "CHALLENGE" + std::to_string(i + 1) + ": " + Hex4(keys.challengeOffsets[i]) + "\n";
  }
  text += "IDGUARD:";
  for (const std::uint32_t word : keys.idGuard) {
    text += " " + Hex8(word);
  }
  return text + "\n";
}

}  // namespace pgm::test
