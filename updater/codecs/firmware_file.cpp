/*
 * Reads a firmware image for the updater and decides whether it can be sent to the box. The checks
 * run from the file's name through reading and fit to its shortest length, and the first that
 * fails sets the result and its text and returns. Only a file that passes them all gets its words
 * and CRC.
 */
#include "updater/codecs/firmware_file.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "common/crc16.h"
#include "common/file_access.h"
#include "common/hex_format.h"
#include "common/result_rows.h"
#include "image/firmware_fit.h"

namespace pgm::updater {

namespace {

// The firmware file's results have names only: the updater shows no code for them.
constexpr std::array kFirmwareLoadRows = std::to_array<ResultRow<FirmwareLoadResult>>({
    {FirmwareLoadResult::Busy, "Busy", 0},
    {FirmwareLoadResult::NoFile, "NoFile", 0},
    {FirmwareLoadResult::NoExtension, "NoExtension", 0},
    {FirmwareLoadResult::Unreadable, "Unreadable", 0},
    {FirmwareLoadResult::TooLarge, "TooLarge", 0},
    {FirmwareLoadResult::HexRefused, "HexRefused", 0},
    {FirmwareLoadResult::TooLittleData, "TooLittleData", 0},
    {FirmwareLoadResult::NotWholeWords, "NotWholeWords", 0},
    {FirmwareLoadResult::LargerThanBoot, "LargerThanBoot", 0},
    {FirmwareLoadResult::Loaded, "Loaded", 0},
});
// An enumerator added without a row stops the build here.
static_assert(CoversEveryEnumerator(kFirmwareLoadRows));

}  // namespace

std::string_view ResultName(FirmwareLoadResult result) {
  return NameIn(kFirmwareLoadRows, result);
}

FirmwareFile ReadFirmwareFile(const std::string& path, std::optional<std::int32_t> bootSize) {
  FirmwareFile file;
  // The extension of the file's own name: a dot in a folder's name does not count.
  const std::string ownName = std::filesystem::path(path).filename().string();
  // The last dot counts: "fw.v2.bin" gives "bin", and a file named just ".hex" gives "hex".
  const std::size_t dot = ownName.rfind('.');
  if (dot == std::string::npos) {
    file.result = FirmwareLoadResult::NoExtension;
    return file;
  }
  std::string extension = ownName.substr(dot + 1);
  // tolower takes an unsigned char value; a negative char from a non-ASCII name would be undefined
  // behaviour.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });

  // The limit is 4 * 131072 = 524288 bytes.
  if (const FileReadResult read = ReadWholeFile(path, kImageBufferBytes, file.bytes);
      read.status != FileReadStatus::Ok) {
    file.failure = FileFailure{path, read.reason};
    if (read.status == FileReadStatus::TooLarge) {
      file.result = FirmwareLoadResult::TooLarge;
      file.message = "The file is larger than " + Decimal(kImageBufferBytes) +
                     " bytes and does not fit the update buffer!";
    } else {
      file.result = FirmwareLoadResult::Unreadable;
      file.message = "Open file error! " + FileReasonText(read.reason);
    }
    return file;
  }
  // Kept in the result even where a later check clears the bytes, so the caller can still show the
  // length.
  file.length = static_cast<std::int64_t>(file.bytes.size());
  // A ".hex" file is refused by its own message below.
  if (const FirmwareFitCheck fit = CheckFirmwareFit(file.length, bootSize);
      extension != "hex" && fit.fit != FirmwareFit::Fits) {
    // The box's boot size matters only for the second result; a length that is no multiple of 4
    // has its own.
    file.result = fit.fit == FirmwareFit::NotWholeWords ? FirmwareLoadResult::NotWholeWords
                                                        : FirmwareLoadResult::LargerThanBoot;
    file.line = fit.why;
    file.bytes.clear();
    return file;
  }
  if (extension == "hex") {
    file.result = FirmwareLoadResult::HexRefused;
    file.message = "Don't support this file(*.hex)";
    file.bytes.clear();
    return file;
  }
  // Compared in whole words, as the minimum is given in words.
  if (file.bytes.size() / 4 < kShortestFirmwareWords) {
    file.result = FirmwareLoadResult::TooLittleData;
    file.message = kTooLittleFirmwareMessage;
    file.bytes.clear();
    return file;
  }

  // Assembled byte by byte, so the result does not depend on the host's byte order: 78 56 34 12
  // becomes 0x12345678.
  file.words.resize(file.bytes.size() / 4);
  for (std::size_t i = 0; i < file.words.size(); ++i) {
    file.words[i] = static_cast<std::uint32_t>(file.bytes[4 * i]) |
                    static_cast<std::uint32_t>(file.bytes[4 * i + 1]) << 8 |
                    static_cast<std::uint32_t>(file.bytes[4 * i + 2]) << 16 |
                    static_cast<std::uint32_t>(file.bytes[4 * i + 3]) << 24;
  }
  // Taken over the bytes in file order, not over the words.
  file.crc = Crc16Bytes(file.bytes.data(), file.bytes.size());
  file.result = FirmwareLoadResult::Loaded;
  return file;
}

}  // namespace pgm::updater
