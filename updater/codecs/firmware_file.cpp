#include "updater/codecs/firmware_file.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "common/crc16.h"
#include "common/file_access.h"
#include "common/hex_format.h"
#include "image/firmware_fit.h"

namespace pgm::updater {

std::string_view ResultName(LoadResult result) {
  switch (result) {
    case LoadResult::Busy:
      return "Busy";
    case LoadResult::NoFile:
      return "NoFile";
    case LoadResult::NoExtension:
      return "NoExtension";
    case LoadResult::Unreadable:
      return "Unreadable";
    case LoadResult::TooLarge:
      return "TooLarge";
    case LoadResult::HexRefused:
      return "HexRefused";
    case LoadResult::NotWholeWords:
      return "NotWholeWords";
    case LoadResult::LargerThanBoot:
      return "LargerThanBoot";
    case LoadResult::Loaded:
      return "Loaded";
  }
  return "?";
}

FirmwareFile ReadFirmwareFile(const std::string& path, std::optional<std::int32_t> bootSize) {
  FirmwareFile file;
  // The extension of the file's own name: a dot in a folder's name does not count.
  const std::string ownName = std::filesystem::path(path).filename().string();
  const std::size_t dot = ownName.rfind('.');
  if (dot == std::string::npos) {
    file.result = LoadResult::NoExtension;
    return file;
  }
  std::string extension = ownName.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });

  if (const FileReadResult read = ReadWholeFile(path, kImageBufferBytes, file.bytes);
      read.status != FileReadStatus::Ok) {
    file.failure = FileFailure{path, read.reason};
    if (read.status == FileReadStatus::TooLarge) {
      file.result = LoadResult::TooLarge;
      file.message = "The file is larger than " + Decimal(kImageBufferBytes) +
                     " bytes and does not fit the update buffer!";
    } else {
      file.result = LoadResult::Unreadable;
      file.message = "Open file error! " + FileReasonText(read.reason);
    }
    return file;
  }
  file.length = static_cast<std::int64_t>(file.bytes.size());
  // A ".hex" file is refused by its own message below.
  if (const FirmwareFitCheck fit = CheckFirmwareFit(file.length, bootSize);
      extension != "hex" && fit.fit != FirmwareFit::Fits) {
    file.result = fit.fit == FirmwareFit::NotWholeWords ? LoadResult::NotWholeWords
                                                        : LoadResult::LargerThanBoot;
    file.line = fit.why;
    file.bytes.clear();
    return file;
  }
  if (extension == "hex") {
    file.result = LoadResult::HexRefused;
    file.message = "Don't support this file(*.hex)";
    file.bytes.clear();
    return file;
  }

  file.words.resize(file.bytes.size() / 4);
  for (std::size_t i = 0; i < file.words.size(); ++i) {
    file.words[i] = static_cast<std::uint32_t>(file.bytes[4 * i]) |
                    static_cast<std::uint32_t>(file.bytes[4 * i + 1]) << 8 |
                    static_cast<std::uint32_t>(file.bytes[4 * i + 2]) << 16 |
                    static_cast<std::uint32_t>(file.bytes[4 * i + 3]) << 24;
  }
  file.crc = Crc16Bytes(file.bytes.data(), file.bytes.size());
  file.result = LoadResult::Loaded;
  return file;
}

}  // namespace pgm::updater
