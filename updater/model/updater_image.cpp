// Loading the new box firmware: a ".bin" file into the image buffer, its CRC and its dump.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "common/crc16.h"
#include "common/file_access.h"
#include "common/hex_format.h"
#include "updater/model/updater_model.h"

namespace pgm::updater {
namespace {

// Every byte as two hex digits and a blank, sixteen to a line.
std::string FormatFileDump(const std::vector<std::uint8_t>& bytes) {
  std::string dump;
  dump.reserve(bytes.size() * 3 + bytes.size() / 8);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    dump += Hex2(bytes[i]);
    dump += ' ';
    if (i % 16 == 15) {
      dump += "\r\n";
    }
  }
  return dump;
}

}  // namespace

LoadResult UpdaterModel::BtnInputClick() {
  if (OperationRunning()) {
    return LoadResult::Busy;  // the image stays as the running update found it
  }
  const LoadResult result = [this] {
    keepLog_ = false;
    SetMemo2({});
    // A cancelled dialog keeps the name chosen last, which is then loaded again.
    if (auto chosen = services_.files.ChooseFile(form::FileDialogKind::Open, controls_.openDialog1);
        chosen && form::Change(controls_.openDialog1.fileName, std::move(*chosen))) {
      Notify(WindowPart::OpenDialog1);
    }
    const std::string& name = controls_.openDialog1.fileName;
    if (name.empty()) {
      return LoadResult::NoFile;
    }
    // The extension of the file's own name: a dot in a folder's name does not count.
    const std::string ownName = std::filesystem::path(name).filename().string();
    const std::size_t dot = ownName.rfind('.');
    if (dot == std::string::npos) {
      return LoadResult::NoExtension;
    }
    std::string extension = ownName.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });

    std::vector<std::uint8_t> bytes;
    lastFileFailure_.reset();
    if (const FileReadResult read = ReadWholeFile(name, kImageBufferBytes, bytes);
        read.status != FileReadStatus::Ok) {
      lastFileFailure_ = FileFailure{name, read.reason};
      if (read.status == FileReadStatus::TooLarge) {
        services_.messageBoxes.ShowMessage("The file is larger than " + Decimal(kImageBufferBytes) +
                                           " bytes and does not fit the update buffer!");
        return LoadResult::TooLarge;
      }
      services_.messageBoxes.ShowMessage("Open file error! " + FileReasonText(read.reason));
      return LoadResult::Unreadable;
    }
    const auto length = static_cast<std::int64_t>(bytes.size());
    // The held image stays as it was, its length shown included; the line says why this one is
    // not taken. (A ".hex" file is refused by its own message below.)
    const ops::FirmwareFitCheck fit = ops::CheckFirmwareFit(
        length, bootSizeReported_ ? std::optional(state_.bootSize) : std::nullopt);
    if (extension != "hex" && fit.fit != ops::FirmwareFit::Fits) {
      AppendMemo2(fit.why + "\r\n");
      return fit.fit == ops::FirmwareFit::NotWholeWords ? LoadResult::NotWholeWords
                                                        : LoadResult::LargerThanBoot;
    }
    SetEditText(EditId::EditFLEN, Decimal(length));
    if (extension == "hex") {
      services_.messageBoxes.ShowMessage("Don't support this file(*.hex)");
      return LoadResult::HexRefused;
    }

    const std::size_t words = bytes.size() / 4;
    for (std::size_t i = 0; i < words; ++i) {
      state_.imageWords[i] = static_cast<std::uint32_t>(bytes[4 * i]) |
                             static_cast<std::uint32_t>(bytes[4 * i + 1]) << 8 |
                             static_cast<std::uint32_t>(bytes[4 * i + 2]) << 16 |
                             static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24;
    }
    state_.imageWordCount = static_cast<std::int32_t>(words);
    imageBytes_ = length;
    state_.fileCrc = Crc16Bytes(bytes.data(), bytes.size());
    SetEditText(EditId::EditCRC, "0x" + Hex4(static_cast<std::uint32_t>(state_.fileCrc)));
    SetMemo2(FormatFileDump(bytes));
    SetButtonEnabled(ButtonId::BtnVAD, true);
    return LoadResult::Loaded;
  }();
  Publish(MakeOutcome(form::Operation::Load, result, result == LoadResult::Loaded));
  return result;
}

}  // namespace pgm::updater
