// Project files: everything a station needs to program a target, saved and loaded as one file.
#include "console/model/console_messages.h"
#include "console/model/console_model.h"
#include "image/image_files.h"

namespace pgm::console {

SaveResult ConsoleModel::BtnSavePRJClick() {
  if (RefuseLocked(ButtonId::BtnSavePRJ, "Saving a project")) {
    Publish(MakeOutcome(form::Operation::Save, SaveResult::LockedByJob, false));
    return SaveResult::LockedByJob;
  }
  const SaveResult result = SaveProject();
  Publish(MakeOutcome(form::Operation::Save, result, result == SaveResult::Saved));
  return result;
}

SaveResult ConsoleModel::SaveProject() {
  lastFileFailure_.reset();
  if (CheckWorthSaving(state_, fileReport_) != SaveResult::Saved) {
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
  // The port and the serial options are saved as the window shows them now, the configuration
  // as the staged pages were last built from it.
  std::string saved;
  const SaveResult result = SaveProjectFile(
      state_,
      {PortAt(controls_.radioGroup1.itemIndex), Checked(CheckBoxId::ChkBoxVadSeries),
       Checked(CheckBoxId::ChkBoxAutoMakeID), state_.serialNumber},
      RunFileDialog(FileDialogKind::Save), fileReport_, &saved);
  if (result == SaveResult::Saved) {
    // The dialog may have added the extension: the operator sees the name on the disk.
    AppendLine(MemoArea::Memo2, "Project saved: " + saved);
    // A damaged project's warning stays: what is held is still that project.
    if (state_.projectDamaged != 1) {
      SetStatusBar(controls_.statusBar1, "Project saved: " + saved);
    }
  }
  return result;
}

LoadResult ConsoleModel::LoadProjectFile(const std::string& path) {
  lastFileFailure_.reset();
  if (heldJob_) {
    return LoadResult::LockedByJob;  // only another signed job replaces a job
  }
  const ProjectRead project = ReadProjectFile(path, fileReport_);
  if (IsLoaded(project.result)) {
    TakeProject(project, state_.settingsRead.scanAutoProgram);
  }
  return project.result;
}

void ConsoleModel::TakeProject(const ProjectRead& project, bool scanMode) {
  TakeProjectImage(state_, project.content);
  state_.serialNumber = project.content.serialNumber;

  // The boxes that a project does not hold are set as the settings file set them at start.
  ConsoleSettings settings = state_.settingsRead;
  settings.model = project.model;
  settings.port = project.content.port;
  settings.config = project.content.config;
  settings.pvdCode = project.content.pvdCode;
  settings.programSerial = project.content.programSerial;
  settings.autoMakeId = project.content.autoMakeId;
  settings.scanAutoProgram = scanMode;
  // The stored checksums and project length give way to the ones of the project's own model.
  // It is applied: the image was found to fit it.
  ApplyOptionsToWindow(settings);
  static_cast<void>(ApplyModel());
  BuildConfigWords();
  RefreshImage();
  ShowImageDump();
}

bool ConsoleModel::ConfirmDamagedProject(std::string_view question) {
  return state_.projectDamaged == 0 || services_.messageBoxes.AskYesNo(question) == Answer::Yes;
}

}  // namespace pgm::console
