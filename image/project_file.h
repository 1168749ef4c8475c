#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "target/config_option_table.h"
#include "target/image_layout.h"
#include "target/programming_port.h"

namespace pgm {

// A project file: a 256-byte header, then the image words and nothing after them. The header
// holds the lengths (the image's in bytes and in words, which agree) and checksums, the model,
// port, configuration and serial choices, the tail of staged page 2 and a CRC-16 over the whole
// file.
constexpr std::size_t kProjectHeaderBytes = 256;
constexpr std::size_t kProjectMaxBytes = kProjectHeaderBytes + kImageAreaBytes;
// Staged page 2 words from this index on are stored in the header.
constexpr std::size_t kProjectPage2FirstWord = 96;
constexpr std::size_t kProjectPage2Words = kPageWords - kProjectPage2FirstWord;

// The choices but the model are stored as digits ("0" + value): a switch reads as on for "1"
// alone, the threshold code as the digit's value, whatever it is.
struct ProjectFileContent {
  std::uint8_t mcuType = 0;  // as stored: a loader takes one outside the table as the first
  ProgrammingPort port = ProgrammingPort::MultiWire;
  ConfigChoices config;
  std::uint8_t pvdCode = 0;
  bool programSerial = false;
  bool autoMakeId = false;
  std::int32_t projectLengthWords = 0;
  std::int32_t projectChecksum = 0;
  std::int32_t fileChecksum = 0;
  std::uint32_t serialNumber = 0;
  std::array<std::uint32_t, kProjectPage2Words> page2Words{};  // staged page 2 words 96..127
  std::vector<std::uint32_t> imageWords;  // image words 0 .. imageLengthWords-1

  friend bool operator==(const ProjectFileContent&, const ProjectFileContent&) = default;
};

// The model a project is taken for: its own, or the first for one outside the model table.
int ModelOfProject(const ProjectFileContent& content);

// The whole file, its checksum bytes filled in.
std::vector<std::uint8_t> EncodeProjectFile(const ProjectFileContent& content);

// CRC-16 over the whole file with its two checksum bytes taken as filler.
std::uint16_t ProjectFileChecksum(std::span<const std::uint8_t> file);

enum class ProjectDecodeResult {
  Ok,
  TooShort,         // shorter than the header
  BadLengths,       // a stored length is negative or beyond the image area
  Truncated,        // shorter than the header plus its stored image
  LengthsDisagree,  // the image's byte and word counts disagree, or bytes follow the image
};

struct ProjectChecksumCheck {
  std::uint16_t stored = 0;
  std::uint16_t computed = 0;
  bool matches() const { return stored == computed; }
};

// Checks the lengths before anything is taken; `content` and `checksum` are written only on Ok.
// The checksum is reported, not judged: a project with a wrong checksum still loads.
[[nodiscard]] ProjectDecodeResult DecodeProjectFile(std::span<const std::uint8_t> file,
                                                    ProjectFileContent& content,
                                                    ProjectChecksumCheck& checksum);

}  // namespace pgm
