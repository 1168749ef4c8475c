/*
 * Moves images between files and the ImageHeld of the caller. A binary load goes from bytes
 * through format recognition and placing to the length checks, and only then writes to the held
 * image. A project is read in two stages: ReadProjectFile returns decoded content with a result,
 * and TakeProjectImage copies that content into the image once the caller accepts it. Saving runs
 * the other way, with ProjectContentOf gathering what is encoded and written through a temporary
 * file.
 */
#include "image/image_files.h"

#include <algorithm>
#include <filesystem>

#include "common/atomic_file_writer.h"
#include "common/file_access.h"
#include "common/hex_format.h"
#include "image/file_messages.h"
#include "image/image_placing.h"
#include "image/toolchain_image.h"
#include "target/image_layout.h"
#include "target/image_packing.h"
#include "target/mcu_models.h"

namespace pgm {
namespace {

// An image of this many words or fewer is not worth a project.
constexpr std::int32_t kMinimumSavedWords = 16;
// A toolchain file holds more than its image (text records, an ELF's sections and symbols).
constexpr std::size_t kToolchainFileMaxBytes = 64 << 20;

}  // namespace

LoadResult LoadBinaryImage(ImageHeld& image, const std::string& path, const DataBase& base,
                           FileReport& report, RawNames rawNames) {
  // The .bin test is case-sensitive. It matters only for content in no toolchain format and for a
  // file over the size limit.
  const bool raw = rawNames == RawNames::Any || path.ends_with(".bin");
  std::vector<std::uint8_t> bytes;
  const FileReadResult read = ReadWholeFile(path, kToolchainFileMaxBytes, bytes);
  switch (read.status) {
    case FileReadStatus::Ok:
      break;
    case FileReadStatus::TooLarge:
      if (!raw) {
        report.FileUnreadable("打开文件失败!", FileFailure{path, read.reason});
        return LoadResult::TooLong;
      }
      // A raw file is all image, so one over 64 MiB is refused as too long for the model; other
      // names get the file error above.
      RefuseTooLongImage(read.fileBytes, image.mcuIndex, report);
      return LoadResult::ImageTooLongForModel;
    case FileReadStatus::Unreadable:
      report.FileUnreadable("打开文件失败!", FileFailure{path, read.reason});
      return LoadResult::Unreadable;
  }
  // Content decides before the name does: a .bin file that holds a toolchain format is placed by
  // its addresses, not taken as raw.
  if (const std::optional<ToolchainFormat> format = ToolchainFormatOf(bytes)) {
    const std::uint32_t from = base.address.value_or(McuModelAt(image.mcuIndex).flashBase);
    PlacedImage placed = PlaceToolchainImage(bytes, *format, from, kImageAreaBytes);
    const std::string_view name = ToolchainFormatName(*format);
    switch (placed.result) {
      case PlaceResult::Placed:
        bytes = std::move(placed.bytes);
        break;
      case PlaceResult::Malformed:
        report.ShowMessage(ImageMalformedMessage(name, placed.why));
        return LoadResult::ImageMalformed;
      case PlaceResult::NoData:
        report.ShowMessage(ImageNoDataMessage(name));
        return LoadResult::ImageNoData;
      case PlaceResult::BelowBase:
        report.ShowMessage(ImageBelowBaseMessage(placed.address, from));
        return LoadResult::ImageBelowBase;
      case PlaceResult::BeyondArea: {
        std::string message = ImageBeyondAreaMessage(placed.address, from, kImageAreaBytes);
        // The hint needs both: data that would fit from its lowest address, and an option name to
        // show the user.
        if (placed.fitsFrom && !base.option.empty()) {
          message += ImageBaseHint(base.option, *placed.fitsFrom);
        }
        report.ShowMessage(message);
        return LoadResult::ImageBeyondArea;
      }
      case PlaceResult::Overlap:
        report.ShowMessage(ImageOverlapMessage(placed.address));
        return LoadResult::ImageOverlap;
    }
  } else if (!raw) {
    report.ShowMessage("Can't support this file format!");
    return LoadResult::UnsupportedFormat;
  }
  // 260 bytes make 65 words and pass; 256 bytes make 64 and are refused.
  if (ImageWordCount(bytes.size()) < kShortestImageWords) {
    report.ShowMessage(ImageTooShortMessage(bytes.size()));
    return LoadResult::ImageTooShort;
  }
  // Behind the firmware lies the configuration area of the model applied: a longer image would
  // be overwritten by its pages.
  if (!ImageFitsModel(bytes.size(), image.mcuIndex, report)) {
    return LoadResult::ImageTooLongForModel;
  }
  // Nothing above writes to image, so a refusal keeps the old one whole. RefreshImage comes last
  // so that it gets the image with its new length and words.
  image.imageLengthWords = static_cast<std::int32_t>(ImageWordCount(bytes.size()));
  PackImageBytes(bytes, image.imageWords);
  RefreshImage(image);
  return LoadResult::Loaded;
}

ProjectRead ReadProjectFile(const std::string& path, FileReport& report) {
  ProjectRead project;
  std::vector<std::uint8_t> file;
  const FileReadResult read = ReadWholeFile(path, kProjectMaxBytes, file);
  switch (read.status) {
    case FileReadStatus::Ok:
      break;
    case FileReadStatus::TooLarge:
      report.ShowMessage(kProjectTooLongMessage);
      project.result = LoadResult::TooLong;
      return project;
    case FileReadStatus::Unreadable:
      report.FileUnreadable("打开文件失败!", FileFailure{path, read.reason});
      project.result = LoadResult::Unreadable;
      return project;
  }
  return ReadProjectBytes(file, report);
}

ProjectRead ReadProjectBytes(std::span<const std::uint8_t> file, FileReport& report) {
  ProjectRead project;
  // The lengths are checked before anything is taken from the file.
  ProjectChecksumCheck checksum;
  // Returns a copy of project. A refusal after decoding leaves project.content filled, so callers
  // must go by the result and not by the content.
  const auto refuse = [&](std::string_view message, LoadResult result) {
    report.ShowMessage(message);
    project.result = result;
    return project;
  };
  switch (DecodeProjectFile(file, project.content, checksum)) {
    case ProjectDecodeResult::Ok:
      break;
    case ProjectDecodeResult::TooShort:
      return refuse(kProjectTooShortMessage, LoadResult::ProjectTooShort);
    case ProjectDecodeResult::BadLengths:
      return refuse(kProjectBadLengthsMessage, LoadResult::ProjectBadLengths);
    case ProjectDecodeResult::Truncated:
      return refuse(kProjectTruncatedMessage, LoadResult::ProjectTruncated);
    case ProjectDecodeResult::LengthsDisagree:
      return refuse(kProjectLengthsDisagreeMessage, LoadResult::ProjectLengthsDisagree);
  }
  if (project.content.imageWords.size() < kShortestImageWords) {
    return refuse(ImageTooShortMessage(project.content.imageWords.size() * 4),
                  LoadResult::ImageTooShort);
  }
  // The image must fit the firmware area of the project's own model.
  project.model = ModelOfProject(project.content);
  if (!ImageFitsModel(project.content.imageWords.size() * 4, project.model, report)) {
    project.result = LoadResult::ImageTooLongForModel;
    return project;
  }
  // A damaged project is reported but read all the same.
  project.result = LoadResult::Loaded;
  // Loaded stands only until this test. A mismatch changes the result but leaves content and model
  // filled, so the caller can still take the image.
  if (!checksum.matches()) {
    report.ShowMessage("CheckSum error!");
    report.AppendLine("CheckSum=0x" + Hex4(checksum.computed) + ",it should be 0x" +
                      Hex4(checksum.stored));
    project.result = LoadResult::ChecksumMismatch;
  }
  return project;
}

// Expects imageWords to reach past both target ranges already, since std::copy does not grow it.
// Words outside those ranges keep their old values, and mcuIndex is left to the caller.
void TakeProjectImage(ImageHeld& image, const ProjectFileContent& content) {
  image.projectLengthWords = content.projectLengthWords;
  image.projectChecksum = content.projectChecksum;
  image.imageLengthWords = static_cast<std::int32_t>(content.imageWords.size());
  image.fileChecksum = content.fileChecksum;
  const auto words = image.imageWords.begin();
  std::copy(content.page2Words.begin(), content.page2Words.end(),
            words + static_cast<std::ptrdiff_t>(kStagedPage2 + kProjectPage2FirstWord));
  // Copied last, so if the two ranges ever met, the image words would win.
  std::copy(content.imageWords.begin(), content.imageWords.end(), words);
}

SaveResult CheckWorthSaving(const ImageHeld& image, FileReport& report) {
  // 16 words are refused and 17 pass. Saved only means go ahead here, and SaveProjectFile does not
  // repeat the test.
  if (image.imageLengthWords <= kMinimumSavedWords) {
    report.ShowMessage("There aren't enough message to save!");
    return SaveResult::TooLittle;
  }
  return SaveResult::Saved;
}

ProjectFileContent ProjectContentOf(const ImageHeld& image, const ProjectChoices& choices) {
  ProjectFileContent content;
  // A model index of -1 (none selected) is stored as its low byte, as it always was.
  content.mcuType = static_cast<std::uint8_t>(image.mcuIndex);
  content.port = choices.port;
  content.config = image.builtConfig;
  content.pvdCode = image.cfgPvdLevel;
  content.programSerial = choices.programSerial;
  content.autoMakeId = choices.autoMakeId;
  content.projectLengthWords = image.projectLengthWords;
  content.projectChecksum = image.projectChecksum;
  content.fileChecksum = image.fileChecksum;
  content.serialNumber = choices.serialNumber;
  const auto words = image.imageWords.begin();
  // The same offset as in TakeProjectImage; the two must change together, or saved page 2 words
  // come back in another place.
  const auto page2 = words + static_cast<std::ptrdiff_t>(kStagedPage2 + kProjectPage2FirstWord);
  std::copy(page2, page2 + static_cast<std::ptrdiff_t>(kProjectPage2Words),
            content.page2Words.begin());
  // imageLengthWords must be neither negative nor beyond imageWords, as it sets the end of the
  // copied range.
  content.imageWords.assign(words, words + image.imageLengthWords);
  return content;
}

SaveResult SaveProjectFile(const ImageHeld& image, const ProjectChoices& choices, std::string name,
                           FileReport& report, std::string* savedAs) {
  if (name.empty()) {
    report.ShowMessage("Error file's name");
    return SaveResult::NoFileName;
  }
  // A name that still holds the pattern is taken as a cancelled save, without a message. This must
  // come before the extension test, which such a name would pass.
  if (name.find("*.qxprj") != std::string::npos) {
    return SaveResult::Cancelled;
  }
  // Only the file's own name counts: a folder called "v1.qxprj.d" gives its files no extension.
  if (std::filesystem::path(name).filename().string().find(".qxprj") == std::string::npos) {
    // v1.qxprj.d/box becomes v1.qxprj.d/box.qxprj, while box.qxprj.bak keeps its name because the
    // extension may stand anywhere in it.
    name += ".qxprj";
  }

  AtomicFileWriter writer(name);
  if (const FileWriteResult created = writer.Create(); !created.ok()) {
    ReportFileFailure(report, "open Creat file error!\n", FileFailure{name, created.reason()});
    return SaveResult::CreateFailed;
  }
  const ProjectFileContent content = ProjectContentOf(image, choices);
  // Shows the stored byte, so with no model selected (-1) the line reads MCU:255.
  report.AppendLine("MCU:" + Decimal(content.mcuType));
  const std::vector<std::uint8_t> file = EncodeProjectFile(content);
  FileWriteResult written = writer.Write(file);
  // Commit runs only after a successful write, and written keeps the first failure, so one test
  // below covers both steps.
  if (written.ok()) {
    written = writer.Commit();
  }
  if (!written.ok()) {
    ReportFileFailure(report,
                      writer.replacesFile() ? kWriteFailedMessage : kWriteFailedNoOldFileMessage,
                      FileFailure{name, written.reason()});
    return SaveResult::WriteFailed;
  }
  // Callers that pass a pointer learn the name with its extension, and only after a successful
  // save.
  if (savedAs != nullptr) {
    *savedAs = name;
  }
  return SaveResult::Saved;
}

}  // namespace pgm
