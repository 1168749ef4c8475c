/*
 * Converts between ProjectFileContent and the bytes of a project file, without touching the disk.
 * Encoding lays out the header and image first and adds the checksum last, since it covers all the
 * other bytes. Decoding checks the sizes before it reads the fields they bound, then hands back
 * the content together with the stored and the computed checksum. Both directions share the
 * offsets, the digit order and ProjectFileChecksum, so a layout change has to be made for both.
 */
#include "image/project_file.h"

#include <algorithm>

#include "common/crc16.h"
#include "target/mcu_models.h"

namespace pgm {
namespace {

// Byte offsets in the header. The ten digits fill 0x25 to 0x2E, filler runs from 0x2F to 0x7F with
// the checksum in its last two bytes, and the page 2 tail of 32 words fills 0x80 to 0xFF, right up
// to the image.
constexpr std::size_t kProjectLengthAt = 0x00;
constexpr std::size_t kProjectChecksumAt = 0x04;
constexpr std::size_t kImageBytesAt = 0x08;
constexpr std::size_t kMarkerAt = 0x0C;
constexpr std::size_t kImageLengthAt = 0x10;
constexpr std::size_t kFileChecksumAt = 0x14;
constexpr std::size_t kVersionAt = 0x18;
constexpr std::size_t kSerialAt = 0x20;
constexpr std::size_t kMcuTypeAt = 0x24;
constexpr std::size_t kDigitsAt = 0x25;
constexpr std::size_t kFillerAt = 0x2F;
constexpr std::size_t kCrcAt = 0x7E;
constexpr std::size_t kPage2At = 0x80;
constexpr std::uint8_t kFiller = 0x5A;
constexpr std::uint8_t kDigitZero = 0x30;

constexpr std::array<std::uint8_t, 4> kMarker = {0x68, 0xA5, 0x78, 0xFF};
constexpr std::array<std::uint8_t, 8> kVersion = {0x30, 0x30, 0x38, 0x34, 0x30, 0x30, 0x38, 0x31};

// Low byte first; the caller must have checked that four bytes are there. Each byte is widened
// before its shift, so a high byte of 0x80 or more never lands in a signed int's sign bit.
std::uint32_t Get32(std::span<const std::uint8_t> file, std::size_t at) {
  return static_cast<std::uint32_t>(file[at]) | (static_cast<std::uint32_t>(file[at + 1]) << 8) |
         (static_cast<std::uint32_t>(file[at + 2]) << 16) |
         (static_cast<std::uint32_t>(file[at + 3]) << 24);
}

void Put32(std::vector<std::uint8_t>& file, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    file[at + i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFFU);
  }
}

// The choices' digits after the model, in their stored order: the port, the configuration
// options where the option table places them, the serial options.
constexpr std::size_t kDigitCount = 10;
constexpr std::size_t kPortDigit = 0;
constexpr std::size_t kProgramSerialDigit = 7;
constexpr std::size_t kAutoMakeIdDigit = 8;

std::array<std::uint8_t, kDigitCount> DigitsOf(const ProjectFileContent& c) {
  std::array<std::uint8_t, kDigitCount> digits{};
  digits[kPortDigit] = static_cast<std::uint8_t>(c.port);
  // The table decides which digit an option uses. An option with a level also takes the next
  // digit, so both must stay below kDigitCount and clear of the port and serial digits.
  for (const ConfigOption& option : ConfigOptionTable()) {
    digits[option.projectDigit] = c.config.*option.field ? 1 : 0;
    if (option.hasLevel()) {
      digits[option.projectDigit + 1] = c.pvdCode;
    }
  }
  digits[kProgramSerialDigit] = c.programSerial ? 1 : 0;
  digits[kAutoMakeIdDigit] = c.autoMakeId ? 1 : 0;
  return digits;
}

void TakeDigits(const std::array<std::uint8_t, kDigitCount>& digits, ProjectFileContent& c) {
  // DigitsOf stores the enum's own value, so Swd has to remain 1 for the port to survive a save
  // and a load.
  c.port = digits[kPortDigit] == 1 ? ProgrammingPort::Swd : ProgrammingPort::MultiWire;
  for (const ConfigOption& option : ConfigOptionTable()) {
    c.config.*option.field = digits[option.projectDigit] == 1;
    if (option.hasLevel()) {
      c.pvdCode = digits[option.projectDigit + 1];
    }
  }
  c.programSerial = digits[kProgramSerialDigit] == 1;
  c.autoMakeId = digits[kAutoMakeIdDigit] == 1;
}

// The limit itself is allowed. A stored 0xFFFFFFFF arrives as -1 and is refused.
bool LengthFits(std::int32_t words) {
  return words >= 0 && static_cast<std::size_t>(words) <= kImageAreaWords;
}

}  // namespace

int ModelOfProject(const ProjectFileContent& content) {
  return content.mcuType < kMcuModelCount ? content.mcuType : 0;
}

std::vector<std::uint8_t> EncodeProjectFile(const ProjectFileContent& content) {
  // Both stored image counts come from the vector's size, so they agree by construction: 3 words
  // give 12 bytes and a 268-byte file.
  const std::size_t imageWords = content.imageWords.size();
  std::vector<std::uint8_t> file(kProjectHeaderBytes + 4 * imageWords, 0);
  Put32(file, kProjectLengthAt, static_cast<std::uint32_t>(content.projectLengthWords));
  Put32(file, kProjectChecksumAt, static_cast<std::uint32_t>(content.projectChecksum));
  Put32(file, kImageBytesAt, static_cast<std::uint32_t>(imageWords * 4));
  std::copy(kMarker.begin(), kMarker.end(), file.begin() + kMarkerAt);
  Put32(file, kImageLengthAt, static_cast<std::uint32_t>(imageWords));
  Put32(file, kFileChecksumAt, static_cast<std::uint32_t>(content.fileChecksum));
  std::copy(kVersion.begin(), kVersion.end(), file.begin() + kVersionAt);
  Put32(file, kSerialAt, content.serialNumber);
  file[kMcuTypeAt] = content.mcuType;
  std::size_t at = kDigitsAt;
  for (const std::uint8_t digit : DigitsOf(content)) {
    file[at++] = static_cast<std::uint8_t>(digit + kDigitZero);
  }
  // The checksum bytes hold the filler while the checksum is computed.
  std::fill(file.begin() + kFillerAt, file.begin() + kPage2At, kFiller);
  for (std::size_t i = 0; i < kProjectPage2Words; ++i) {
    Put32(file, kPage2At + 4 * i, content.page2Words[i]);
  }
  for (std::size_t i = 0; i < imageWords; ++i) {
    Put32(file, kProjectHeaderBytes + 4 * i, content.imageWords[i]);
  }
  // Has to stay the last step, as any byte changed later would make the file mismatch. The low
  // byte goes first: 0x1234 is stored as 34 12.
  const std::uint16_t crc = ProjectFileChecksum(file);
  file[kCrcAt] = static_cast<std::uint8_t>(crc & 0xFFU);
  file[kCrcAt + 1] = static_cast<std::uint8_t>(crc >> 8);
  return file;
}

std::uint16_t ProjectFileChecksum(std::span<const std::uint8_t> file) {
  // Works on a copy with filler in the checksum's place, so the result is the same before and
  // after the checksum is written. Input too short to hold those bytes is summed as it is.
  std::vector<std::uint8_t> copy(file.begin(), file.end());
  if (copy.size() >= kCrcAt + 2) {
    copy[kCrcAt] = kFiller;
    copy[kCrcAt + 1] = kFiller;
  }
  return Crc16Bytes(copy.data(), copy.size());
}

ProjectDecodeResult DecodeProjectFile(std::span<const std::uint8_t> file,
                                      ProjectFileContent& content, ProjectChecksumCheck& checksum) {
  // Get32 does not check bounds, so this comes before any header field is read.
  if (file.size() < kProjectHeaderBytes) {
    return ProjectDecodeResult::TooShort;
  }
  const auto projectLength = static_cast<std::int32_t>(Get32(file, kProjectLengthAt));
  const auto imageLength = static_cast<std::int32_t>(Get32(file, kImageLengthAt));
  if (!LengthFits(projectLength) || !LengthFits(imageLength)) {
    return ProjectDecodeResult::BadLengths;
  }
  const std::size_t imageWords = static_cast<std::size_t>(imageLength);
  if (Get32(file, kImageBytesAt) != 4 * imageWords) {
    return ProjectDecodeResult::LengthsDisagree;
  }
  // With 3 image words the file must have exactly 268 bytes: 267 is Truncated, 269 is
  // LengthsDisagree.
  const std::size_t fileBytes = kProjectHeaderBytes + 4 * imageWords;
  if (file.size() < fileBytes) {
    return ProjectDecodeResult::Truncated;
  }
  if (file.size() > fileBytes) {
    return ProjectDecodeResult::LengthsDisagree;
  }

  checksum.stored = static_cast<std::uint16_t>(file[kCrcAt] | (file[kCrcAt + 1] << 8));
  checksum.computed = ProjectFileChecksum(file);

  // Filled apart and moved into `content` at the end, so the caller's content is replaced in one
  // step.
  ProjectFileContent loaded;
  loaded.projectLengthWords = projectLength;
  loaded.projectChecksum = static_cast<std::int32_t>(Get32(file, kProjectChecksumAt));
  loaded.fileChecksum = static_cast<std::int32_t>(Get32(file, kFileChecksumAt));
  loaded.serialNumber = Get32(file, kSerialAt);
  loaded.mcuType = file[kMcuTypeAt];
  std::array<std::uint8_t, kDigitCount> digits{};
  for (std::size_t i = 0; i < kDigitCount; ++i) {
    // A byte below "0" wraps: 0x2F becomes 255, which reads as off for a switch but is kept as the
    // threshold code. Encoding adds "0" back and gives 0x2F again.
    digits[i] = static_cast<std::uint8_t>(file[kDigitsAt + i] - kDigitZero);
  }
  TakeDigits(digits, loaded);
  for (std::size_t i = 0; i < kProjectPage2Words; ++i) {
    loaded.page2Words[i] = Get32(file, kPage2At + 4 * i);
  }
  loaded.imageWords.resize(imageWords);
  for (std::size_t i = 0; i < imageWords; ++i) {
    loaded.imageWords[i] = Get32(file, kProjectHeaderBytes + 4 * i);
  }
  content = std::move(loaded);
  return ProjectDecodeResult::Ok;
}

}  // namespace pgm
