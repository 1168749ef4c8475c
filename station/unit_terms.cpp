/*
 * Works out what a unit gets beyond the common image and writes it there. TermsOf takes the limit
 * and patches from a manifest, FillUnitValues makes the serial and random values of a reservation,
 * and PatchImage lays a list of values over the image words. Values travel as little-endian bytes,
 * while text forms put the most significant digit first.
 */
#include "station/unit_terms.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>

#include "common/crc16.h"
#include "common/hex_format.h"
#include "station/sha256.h"
#include "target/image_layout.h"

namespace pgm::station {

bool UnitTerms::WritesSerial() const {
  return std::any_of(patches.begin(), patches.end(), [](const JobPatch& patch) {
    return patch.source == JobPatch::Source::Serial;
  });
}

bool UnitTerms::DrawsFromStore() const {
  return std::any_of(patches.begin(), patches.end(), [](const JobPatch& patch) {
    return patch.source == JobPatch::Source::Counter || patch.source == JobPatch::Source::List;
  });
}

std::optional<UnitTerms> TermsOf(const std::string& jobId, const JobManifest& manifest) {
  // The limit is tested for presence, not size: a limit of 0 still yields terms.
  if (!manifest.countLimit && manifest.patches.empty()) {
    return std::nullopt;
  }
  return UnitTerms{jobId, manifest.name, manifest.countLimit, manifest.patches};
}

bool LittleEndian(std::uint64_t number, std::uint32_t length, std::vector<std::uint8_t>& bytes) {
  bytes.assign(length, 0);
  // Stopping at 8 keeps the shift below the 64 bits of `number`; further bytes stay 0.
  for (std::uint32_t i = 0; i < length && i < 8; ++i) {
    bytes[i] = static_cast<std::uint8_t>(number >> (8 * i));
  }
  // The length test comes first because a shift by 64 or more is undefined. With 0x1234 and length
  // 1, 0x12 is left over, so the result is false while `bytes` holds 0x34.
  return length >= 8 || number >> (8 * length) == 0;
}

bool ListValueBytes(const std::string& hex, std::uint32_t length, std::vector<std::uint8_t>& bytes,
                    std::string& normalized) {
  std::string digits = hex;
  std::transform(digits.begin(), digits.end(), digits.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Leading zeros go first so that only significant digits count against the length. For an empty
  // or all-zero text the search gives npos, which min turns into the full size, so the value
  // becomes zero.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  if (digits.size() > 2 * static_cast<std::size_t>(length) ||
      !std::all_of(digits.begin(), digits.end(),
                   [](unsigned char c) { return std::isxdigit(c) != 0; })) {
    return false;
  }
  // Padding gives equal values one spelling: "1FF" at length 4 becomes "000001ff", and its bytes
  // FF 01 00 00.
  normalized = std::string(2 * static_cast<std::size_t>(length) - digits.size(), '0') + digits;
  bytes.assign(length, 0);
  for (std::uint32_t i = 0; i < length; ++i) {
    // Byte i is the pair of digits i places from the end.
    const std::size_t at = normalized.size() - 2 * (i + 1);
    bytes[i] = static_cast<std::uint8_t>(std::stoul(normalized.substr(at, 2), nullptr, 16));
  }
  return true;
}

std::string RecordedHex(std::span<const std::uint8_t> littleEndian) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (auto byte = littleEndian.rbegin(); byte != littleEndian.rend(); ++byte) {
    text += kDigits[*byte >> 4];
    text += kDigits[*byte & 0xF];
  }
  return text;
}

void FillUnitValues(const UnitTerms& terms, std::optional<std::uint32_t> serial,
                    UnitReservation& reservation) {
  // Resizing keeps the entries already there, and the loop sets only the address of counter and
  // list patches, so bytes drawn for them earlier survive.
  reservation.values.resize(terms.patches.size());
  for (std::size_t i = 0; i < terms.patches.size(); ++i) {
    const JobPatch& patch = terms.patches[i];
    PatchValue& value = reservation.values[i];
    value.address = patch.address;
    if (patch.source == JobPatch::Source::Serial && serial) {
      static_cast<void>(LittleEndian(*serial, patch.length, value.bytes));
      value.recorded = RecordedHex(value.bytes);
    } else if (patch.source == JobPatch::Source::Random) {
      value.bytes.assign(patch.length, 0);
      // sodium_init returns 1 when it has already run, so calling it for every random patch is
      // fine; only a negative result is a failure.
      if (sodium_init() < 0) {
        // No random source: the unit is not given a value that is not random.
        value.bytes.clear();
        continue;
      }
      randombytes_buf(value.bytes.data(), value.bytes.size());
      // The digest covers the bytes in the order they are written, not the reversed order of
      // RecordedHex.
      value.recorded = "sha256:" + Sha256Hex(value.bytes);
    }
  }
}

std::string PatchesText(const std::vector<PatchValue>& values) {
  std::string text;
  for (const PatchValue& value : values) {
    // Appended piece by piece: GCC 12 takes a literal put before a temporary for an overlap.
    text += text.empty() ? "0x" : " 0x";
    text += Hex8(value.address);
    text += '=';
    text += value.recorded;
  }
  return text;
}

namespace {

// The words an image must hold for a value of `length` bytes at `address` (its first word at
// `flashBase`).
std::int32_t EndWords(std::uint64_t address, std::uint64_t length, std::uint32_t flashBase) {
  // Adding 3 rounds up to a whole word: 4 bytes at offset 0x1002 touch words 0x400 and 0x401, so
  // 1026 words are needed. The 64-bit sum does not wrap near the top of the address space.
  return static_cast<std::int32_t>((address + length - flashBase + 3) / 4);
}

}  // namespace

std::int32_t PatchedLengthWords(std::int32_t lengthWords, std::uint32_t flashBase,
                                const std::vector<JobPatch>& patches) {
  for (const JobPatch& patch : patches) {
    // Below flashBase the unsigned subtraction in EndWords would wrap to a huge length.
    if (patch.address >= flashBase) {
      lengthWords = std::max(lengthWords, EndWords(patch.address, patch.length, flashBase));
    }
  }
  return lengthWords;
}

bool PatchImage(ImageRecord& image, std::uint32_t flashBase,
                const std::vector<PatchValue>& values) {
  constexpr std::uint64_t kAreaBytes = kImageAreaBytes;
  std::int32_t lengthWords = image.lengthWords;
  // Every value is checked before the first word is written, so a refusal leaves the image
  // unchanged. A value whose bytes were never filled is refused here too.
  for (const PatchValue& value : values) {
    const std::uint64_t end = static_cast<std::uint64_t>(value.address) + value.bytes.size();
    if (value.address < flashBase || end - flashBase > kAreaBytes || value.bytes.empty() ||
        image.words.size() < kImageAreaWords) {
      return false;
    }
    lengthWords = std::max(lengthWords, EndWords(value.address, value.bytes.size(), flashBase));
  }
  for (const PatchValue& value : values) {
    std::uint64_t at = value.address - flashBase;
    for (const std::uint8_t byte : value.bytes) {
      std::uint32_t& word = image.words[at / 4];
      const unsigned shift = 8 * (at % 4);
      // Clears one byte lane and sets it anew, so neighbouring bytes stay: offset 6 is bits 16 to
      // 23 of word 1.
      word = (word & ~(0xFFu << shift)) | (static_cast<std::uint32_t>(byte) << shift);
      ++at;
    }
  }
  // The new length has to be stored first, since the image checksum runs over it. The project's
  // length stays as it was, even when a patch grows the image.
  image.lengthWords = lengthWords;
  image.checksum = Crc16Words(image.words.data(), static_cast<std::size_t>(image.lengthWords));
  image.projectChecksum =
      Crc16Words(image.words.data(), static_cast<std::size_t>(image.projectLengthWords));
  return true;
}

}  // namespace pgm::station
