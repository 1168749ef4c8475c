// The image buffer: loading a raw image, placing the configuration pages, the checksums and the
// listing in the code area.
#include <algorithm>

#include "common/crc16.h"
#include "common/file_access.h"
#include "common/hex_format.h"
#include "console/codecs/image_dump.h"
#include "console/codecs/image_packing.h"
#include "console/codecs/mcu_models.h"
#include "console/model/console_messages.h"
#include "console/model/console_model.h"

namespace pgm::console {
namespace {

// The firmware area of model `index`: its configuration area begins behind it.
std::size_t FirmwareAreaBytes(int index) {
  return static_cast<std::size_t>(McuModelAt(index).configBase) * 4;
}

// A stored length as a word count inside the image area.
std::size_t AreaWords(std::int32_t words) {
  return static_cast<std::size_t>(std::clamp<std::int32_t>(words, 0, kImageAreaWords));
}

}  // namespace

LoadResult ConsoleModel::BtnINPUTClick() {
  if (OperationRunning()) {
    return LoadResult::Busy;  // the image stays as the running operation found it
  }
  const LoadResult result = LoadChosenFile();
  Publish(MakeOutcome(form::Operation::Load, result, IsLoaded(result)));
  return result;
}

LoadResult ConsoleModel::LoadChosenFile() {
  lastFileFailure_.reset();
  Clear(MemoArea::Memo2);
  // The dialog's result is not consulted: a cancelled dialog keeps the name chosen last time,
  // and that file is loaded again.
  const std::string name = RunFileDialog(FileDialogKind::Open);
  const LoadResult result = [&] {
    if (name.empty() || name.find('.') == std::string::npos) {
      return LoadResult::NoFileName;
    }
    if (name.ends_with(".bin")) {
      return LoadBinaryImage(name);
    }
    if (name.ends_with(".qxprj")) {
      return LoadProjectFile(name);
    }
    services_.messageBoxes.ShowMessage("Can't support this file format!");
    return LoadResult::UnsupportedFormat;
  }();
  // The status bar, the code area and the name a run reloads keep describing the image held
  // until another file is loaded in its place.
  if (IsLoaded(result)) {
    state_.projectDamaged = result == LoadResult::ChecksumMismatch ? 1 : 0;
    SetStatusBar(name, state_.projectDamaged == 1 ? std::string(kDamagedProjectNote) : "");
  }
  return result;
}

bool ConsoleModel::ImageFitsModel(std::uintmax_t imageBytes, int index) {
  if (imageBytes <= FirmwareAreaBytes(index)) {
    return true;
  }
  RefuseTooLongImage(imageBytes, index);
  return false;
}

void ConsoleModel::RefuseTooLongImage(std::uintmax_t imageBytes, int index) {
  services_.messageBoxes.ShowMessage(
      ImageTooLongMessage(imageBytes, McuModelAt(index).settingsName, FirmwareAreaBytes(index)));
}

void ConsoleModel::ReportFileFailure(std::string_view message, FileFailure failure) {
  services_.messageBoxes.ShowMessage(message);
  AppendLine(MemoArea::Memo2, FileFailureLine(failure));
  lastFileFailure_ = std::move(failure);
}

LoadResult ConsoleModel::LoadBinaryImage(const std::string& path) {
  lastFileFailure_.reset();
  // Behind the firmware lies the configuration area of the model applied: a longer image would
  // be overwritten by its pages.
  std::vector<std::uint8_t> bytes;
  const FileReadResult read = ReadWholeFile(path, FirmwareAreaBytes(state_.mcuIndex), bytes);
  switch (read.status) {
    case FileReadStatus::Ok:
      break;
    case FileReadStatus::TooLarge:
      RefuseTooLongImage(read.fileBytes, state_.mcuIndex);
      return LoadResult::ImageTooLongForModel;
    case FileReadStatus::Unreadable:
      ReportFileFailure("打开文件失败!", FileFailure{path, read.reason});
      return LoadResult::Unreadable;
  }
  const std::size_t words = ImageWordCount(bytes.size());
  state_.imageLengthWords = static_cast<std::int32_t>(words);
  PackImageBytes(bytes, state_.imageWords);
  RefreshImage();
  ShowImageDump();
  return LoadResult::Loaded;
}

void ConsoleModel::RefreshImage() {
  const std::size_t imageWords = AreaWords(state_.imageLengthWords);
  const std::size_t projectWords = AreaWords(state_.projectLengthWords);
  // The whole area behind the image is erased flash, not only up to the project's end: the last
  // packet of a run reaches past the image, and must not carry words of an earlier, longer one.
  FillErased(state_.imageWords, imageWords, kImageAreaWords);
  PlaceConfigPages();
  // Taken after the pages are placed: an image reaching into the configuration area is
  // checksummed with the placed page words.
  state_.fileChecksum = Crc16Words(state_.imageWords.data(), imageWords);
  state_.projectChecksum = Crc16Words(state_.imageWords.data(), projectWords);
  SetEditText(EditId::EditPRJCRC, "0x" + Hex4(static_cast<std::uint32_t>(state_.projectChecksum)));
  SetEditText(EditId::EditTextCRC, "0x" + Hex4(static_cast<std::uint32_t>(state_.fileChecksum)));
  SetEditText(EditId::EditFLEN, Decimal(static_cast<std::int64_t>(state_.imageLengthWords) * 4));
}

void ConsoleModel::PlaceConfigPages() {
  const auto base = static_cast<std::ptrdiff_t>(
      std::min(AreaWords(state_.configBase), kImageAreaWords - kConfigAreaWords));
  auto words = state_.imageWords.begin();
  const auto page2 = words + static_cast<std::ptrdiff_t>(kStagedPage2);
  const auto page0 = words + static_cast<std::ptrdiff_t>(kStagedPage0);
  constexpr auto kPage = static_cast<std::ptrdiff_t>(kPageWords);
  std::copy(page2, page2 + kPage, words + base + static_cast<std::ptrdiff_t>(kConfigPage2Offset));
  std::copy(page0, page0 + kPage, words + base);
}

void ConsoleModel::ShowImageDump() {
  const std::span<const std::uint32_t> image(state_.imageWords.data(),
                                             AreaWords(state_.imageLengthWords));
  std::string text = FormatImageDump(image);
  if (controls_.memo1 != text) {
    controls_.memo1 = std::move(text);
    ++controls_.memo1Resets;
    Notify(WindowPart::Memo1);
  }
}

}  // namespace pgm::console
