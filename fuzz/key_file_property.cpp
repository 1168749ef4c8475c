#include "fuzz/key_file_property.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/hex_format.h"
#include "common/link_keys.h"

namespace pgm::fuzz {
namespace {

constexpr std::string_view kFileName = "keys.ini";

// Keys that no parser makes up by itself, so any write to them shows.
LinkKeys Untouched() {
  LinkKeys keys;
  keys.hostKey.fill(0xA5);
  keys.deviceKey.fill(0x5A);
  keys.challengeOffsets = {0x0101, 0x0202, 0x0303};
  keys.idGuard.fill(0xC3C3C3C3);
  return keys;
}

bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

}  // namespace

Verdict CheckKeyFileParse(std::span<const std::uint8_t> input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  LinkKeys keys = Untouched();
  std::string error;
  if (ParseLinkKeys(text, kFileName, keys, error) != LinkKeysResult::Ok) {
    if (keys != Untouched()) {
      return {InputFate::Refused, "a refused file changed the keys"};
    }
    if (error.empty()) {
      return {InputFate::Refused, "a refused file gave no error text"};
    }
    const auto control = std::find_if(error.begin(), error.end(), IsControl);
    if (control != error.end()) {
      return {InputFate::Refused, "the error text holds the control byte 0x" +
                                      Hex2(static_cast<unsigned char>(*control)) + ": " + error};
    }
    return {InputFate::Refused, {}};
  }
  // A key file gives every key, so what it yields does not depend on the keys it is read over.
  LinkKeys again = DefaultLinkKeys();
  std::string againError;
  if (ParseLinkKeys(text, kFileName, again, againError) != LinkKeysResult::Ok) {
    return {InputFate::Accepted, "a second parse refused the file: " + againError};
  }
  if (again != keys) {
    return {InputFate::Accepted, "a second parse, over other keys, gave other keys"};
  }
  return {InputFate::Accepted, {}};
}

}  // namespace pgm::fuzz
