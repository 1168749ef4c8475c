// Loading the new box firmware: a ".bin" file into the image buffer, its CRC and its dump.
#include <algorithm>
#include <filesystem>
#include <vector>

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

void UpdaterModel::SayHeldFile() {
  if (!heldName_.empty()) {
    AppendMemo2("Update Flash sends " + heldName_ + ": " + Decimal(imageBytes_) + " bytes, CRC 0x" +
                Hex4(static_cast<std::uint32_t>(state_.fileCrc)) + "\r\n");
  }
}

FirmwareLoadResult UpdaterModel::BtnInputClick() {
  if (OperationRunning()) {
    return FirmwareLoadResult::Busy;  // the image stays as the running update found it
  }
  const FirmwareLoadResult result = [this] {
    keepLog_ = false;
    SetMemo2({});
    // A cancelled dialog keeps the name chosen last, which is then loaded again.
    if (auto chosen = services_.files.ChooseFile(form::FileDialogKind::Open, controls_.openDialog1);
        chosen && form::Change(controls_.openDialog1.fileName, std::move(*chosen))) {
      Notify(WindowPart::OpenDialog1);
    }
    const std::string& name = controls_.openDialog1.fileName;
    if (name.empty()) {
      return FirmwareLoadResult::NoFile;
    }
    FirmwareFile file =
        ReadFirmwareFile(name, bootSizeReported_ ? std::optional(state_.bootSize) : std::nullopt);
    // A name that is not read leaves the last failure as it was.
    if (file.result != FirmwareLoadResult::NoExtension) {
      lastFileFailure_ = std::move(file.failure);
    }
    // A refused file leaves the held image as it was, its length and checksum shown included: a
    // box and a line say why, and the line after it which file stays.
    switch (file.result) {
      case FirmwareLoadResult::NotWholeWords:
      case FirmwareLoadResult::LargerThanBoot:
        AppendMemo2(file.line + "\r\n");
        SayHeldFile();
        services_.messageBoxes.ShowMessage(file.line);
        return file.result;
      case FirmwareLoadResult::HexRefused:
      case FirmwareLoadResult::TooLittleData:
      case FirmwareLoadResult::Unreadable:
      case FirmwareLoadResult::TooLarge:
        SayHeldFile();
        services_.messageBoxes.ShowMessage(file.message);
        return file.result;
      case FirmwareLoadResult::Loaded:
        break;
      case FirmwareLoadResult::Busy:
      case FirmwareLoadResult::NoFile:
      case FirmwareLoadResult::NoExtension:
        return file.result;
    }
    SetEditText(EditId::EditFLEN, Decimal(file.length));
    std::copy(file.words.begin(), file.words.end(), state_.imageWords.begin());
    state_.imageWordCount = static_cast<std::int32_t>(file.words.size());
    imageBytes_ = file.length;
    heldName_ = std::filesystem::path(name).filename().string();
    SetEditText(EditId::EditFNAME, heldName_);
    state_.fileCrc = static_cast<std::int32_t>(file.crc);
    SetEditText(EditId::EditCRC, "0x" + Hex4(file.crc));
    SetMemo2(FormatFileDump(file.bytes));
    SetButtonEnabled(ButtonId::BtnVAD, true);
    return FirmwareLoadResult::Loaded;
  }();
  Publish(MakeOutcome(form::Operation::Load, result, result == FirmwareLoadResult::Loaded));
  return result;
}

}  // namespace pgm::updater
