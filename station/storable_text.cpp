/*
 * Makes text fit for a store by copying well-formed UTF-8 sequences whole and spelling out the
 * bytes that belong to none. StorableText walks the input, asking SequenceLength at each position;
 * StorableRecord applies it to the listed fields of a copy. Escapes are plain ASCII, so a second
 * pass changes nothing.
 */
#include "station/storable_text.h"

#include <cstdint>

namespace pgm::station {
namespace {

// The length of the valid UTF-8 sequence that starts at `at`, or 0.
std::size_t SequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  if (lead >= 0x01 && lead <= 0x7F) {
    return 1;
  }
  std::size_t length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  // 0xC0 and 0xC1 could only begin overlong forms, so they are refused below.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong form
    high = lead == 0xED ? 0x9F : 0xBF;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  // The length is tested first, so a sequence cut off by the end of the text is refused before its
  // missing bytes are read.
  if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string StorableText(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (const std::size_t length = SequenceLength(text, at); length > 0) {
      kept.append(text.substr(at, length));
      at += length;
      continue;
    }
    // Only one byte is consumed, so a valid character right after it survives: 0xE9 followed by
    // "t" becomes "\xE9t".
    const auto byte = static_cast<std::uint8_t>(text[at++]);
    kept += "\\x";
    kept += kDigits[byte >> 4];
    kept += kDigits[byte & 0x0F];
  }
  return kept;
}

AttemptRecord StorableRecord(const AttemptRecord& record) {
  AttemptRecord kept = record;
  // A text field left out of this list would be stored unescaped.
  for (std::string* text :
       {&kept.started, &kept.ended, &kept.station, &kept.boxPath, &kept.slot, &kept.slotLabel,
        &kept.operation, &kept.port, &kept.model, &kept.fileName, &kept.imageSha256,
        &kept.configWords, &kept.result, &kept.lines}) {
    *text = StorableText(*text);
  }
  return kept;
}

}  // namespace pgm::station
