// Project files: everything a station needs to program a target, saved and loaded as one file.
#include <algorithm>
#include <filesystem>

#include "common/atomic_file_writer.h"
#include "common/file_access.h"
#include "common/hex_format.h"
#include "console/codecs/project_file.h"
#include "console/model/console_messages.h"
#include "console/model/console_model.h"

namespace pgm::console {
namespace {

// An image of this many words or fewer is not worth a project.
constexpr std::int32_t kMinimumSavedWords = 16;

}  // namespace

SaveResult ConsoleModel::BtnSavePRJClick() {
  const SaveResult result = SaveProject();
  Publish(MakeOutcome(form::Operation::Save, result, result == SaveResult::Saved));
  return result;
}

SaveResult ConsoleModel::SaveProject() {
  lastFileFailure_.reset();
  if (state_.imageLengthWords <= kMinimumSavedWords) {
    services_.messageBoxes.ShowMessage("There aren't enough message to save!");
    return SaveResult::TooLittle;
  }
  // The saved file would carry a fresh, valid checksum over whatever the damage left.
  if (!ConfirmDamagedProject(kDamagedProjectSaveQuestion)) {
    return SaveResult::Declined;
  }
  // The dialog starts from the pattern; a name still holding it means the dialog was cancelled.
  const FileDialogState pattern{"*.qxprj", "*.qxprj"};
  if (controls_.saveDialog1 != pattern) {
    controls_.saveDialog1 = pattern;
    Notify(WindowPart::SaveDialog1);
  }
  std::string name = RunFileDialog(FileDialogKind::Save);
  if (name.empty()) {
    services_.messageBoxes.ShowMessage("Error file's name");
    return SaveResult::NoFileName;
  }
  if (name.find("*.qxprj") != std::string::npos) {
    return SaveResult::Cancelled;
  }
  // Only the file's own name counts: a folder called "v1.qxprj.d" gives its files no extension.
  if (std::filesystem::path(name).filename().string().find(".qxprj") == std::string::npos) {
    name += ".qxprj";
  }

  AtomicFileWriter writer(name);
  if (const FileWriteResult created = writer.Create(); !created.ok()) {
    ReportFileFailure("open Creat file error!\n", FileFailure{name, created.reason()});
    return SaveResult::CreateFailed;
  }
  // The port and the serial options are saved as the window shows them now, the configuration
  // as the staged pages were last built from it.
  ProjectFileContent content;
  // A model index of -1 (none selected) is stored as its low byte, as it always was.
  content.mcuType = static_cast<std::uint8_t>(state_.mcuIndex);
  content.port = PortAt(controls_.radioGroup1.itemIndex);
  content.config = state_.builtConfig;
  content.pvdCode = state_.cfgPvdLevel;
  content.programSerial = Checked(CheckBoxId::ChkBoxVadSeries);
  content.autoMakeId = Checked(CheckBoxId::ChkBoxAutoMakeID);
  content.projectLengthWords = state_.projectLengthWords;
  content.projectChecksum = state_.projectChecksum;
  content.fileChecksum = state_.fileChecksum;
  content.serialNumber = state_.serialNumber;
  AppendLine(MemoArea::Memo2, "MCU:" + Decimal(content.mcuType));
  const auto words = state_.imageWords.begin();
  const auto page2 = words + static_cast<std::ptrdiff_t>(kStagedPage2 + kProjectPage2FirstWord);
  std::copy(page2, page2 + static_cast<std::ptrdiff_t>(kProjectPage2Words),
            content.page2Words.begin());
  content.imageWords.assign(words, words + state_.imageLengthWords);

  const std::vector<std::uint8_t> file = EncodeProjectFile(content);
  FileWriteResult written = writer.Write(file);
  if (written.ok()) {
    written = writer.Commit();
  }
  if (!written.ok()) {
    ReportFileFailure(writer.replacesFile() ? kWriteFailedMessage : kWriteFailedNoOldFileMessage,
                      FileFailure{name, written.reason()});
    return SaveResult::WriteFailed;
  }
  return SaveResult::Saved;
}

LoadResult ConsoleModel::LoadProjectFile(const std::string& path) {
  lastFileFailure_.reset();
  std::vector<std::uint8_t> file;
  const FileReadResult read = ReadWholeFile(path, kProjectMaxBytes, file);
  switch (read.status) {
    case FileReadStatus::Ok:
      break;
    case FileReadStatus::TooLarge:
      services_.messageBoxes.ShowMessage(kProjectTooLongMessage);
      return LoadResult::TooLong;
    case FileReadStatus::Unreadable:
      ReportFileFailure("打开文件失败!", FileFailure{path, read.reason});
      return LoadResult::Unreadable;
  }
  // The lengths are checked before anything is taken from the file.
  ProjectFileContent content;
  ProjectChecksumCheck checksum;
  switch (DecodeProjectFile(file, content, checksum)) {
    case ProjectDecodeResult::Ok:
      break;
    case ProjectDecodeResult::TooShort:
      services_.messageBoxes.ShowMessage(kProjectTooShortMessage);
      return LoadResult::ProjectTooShort;
    case ProjectDecodeResult::BadLengths:
      services_.messageBoxes.ShowMessage(kProjectBadLengthsMessage);
      return LoadResult::ProjectBadLengths;
    case ProjectDecodeResult::Truncated:
      services_.messageBoxes.ShowMessage(kProjectTruncatedMessage);
      return LoadResult::ProjectTruncated;
    case ProjectDecodeResult::LengthsDisagree:
      services_.messageBoxes.ShowMessage(kProjectLengthsDisagreeMessage);
      return LoadResult::ProjectLengthsDisagree;
  }
  // The image must fit the firmware area of the project's own model (a model beyond the table
  // is taken as the first, as the option applier does).
  const int model = content.mcuType > 2 ? 0 : content.mcuType;
  if (!ImageFitsModel(content.imageWords.size() * 4, model)) {
    return LoadResult::ImageTooLongForModel;
  }
  // A damaged project is reported but loaded all the same.
  const bool damaged = !checksum.matches();
  if (damaged) {
    services_.messageBoxes.ShowMessage("CheckSum error!");
    AppendLine(MemoArea::Memo2, "CheckSum=0x" + Hex4(checksum.computed) + ",it should be 0x" +
                                    Hex4(checksum.stored));
  }

  state_.projectLengthWords = content.projectLengthWords;
  state_.projectChecksum = content.projectChecksum;
  state_.imageLengthWords = static_cast<std::int32_t>(content.imageWords.size());
  state_.fileChecksum = content.fileChecksum;
  state_.serialNumber = content.serialNumber;
  const auto words = state_.imageWords.begin();
  std::copy(content.page2Words.begin(), content.page2Words.end(),
            words + static_cast<std::ptrdiff_t>(kStagedPage2 + kProjectPage2FirstWord));
  std::copy(content.imageWords.begin(), content.imageWords.end(), words);

  // The boxes that a project does not hold are set as the settings file set them at start.
  ConsoleSettings settings = state_.settingsRead;
  settings.model = model;
  settings.port = content.port;
  settings.config = content.config;
  settings.pvdCode = content.pvdCode;
  settings.programSerial = content.programSerial;
  settings.autoMakeId = content.autoMakeId;
  // The stored checksums and project length give way to the ones of the project's own model.
  // It is applied: the image was found to fit it above.
  ApplyOptionsToWindow(settings);
  static_cast<void>(ApplyModel());
  BuildConfigWords();
  RefreshImage();
  ShowImageDump();
  return damaged ? LoadResult::ChecksumMismatch : LoadResult::Loaded;
}

bool ConsoleModel::ConfirmDamagedProject(std::string_view question) {
  return state_.projectDamaged == 0 || services_.messageBoxes.AskYesNo(question) == Answer::Yes;
}

}  // namespace pgm::console
