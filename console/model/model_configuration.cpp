// MCU models and the configuration dialog: the model table applied to the window, the
// configuration words built into the staged pages, and the dialog's handlers.
#include "console/model/console_model.h"
#include "image/image_placing.h"
#include "target/mcu_models.h"

namespace pgm::console {

ModelResult ConsoleModel::ApplyModel() {
  const int index = controls_[ComboBoxId::ComboBoxMCU].itemIndex;
  if (!ImageFitsModel(static_cast<std::uintmax_t>(state_.imageLengthWords) * 4, index,
                      fileReport_)) {
    // The combo box shows the model that stays applied.
    SetComboBoxItemIndex(ComboBoxId::ComboBoxMCU, state_.mcuIndex);
    return ModelResult::ImageTooLong;
  }
  SetChecked(CheckBoxId::ChkBoxPower, controls_.radioGroup1.itemIndex == 1);
  ApplyModelToImage(state_, index);
  SetComboBoxItems(ComboBoxId::ComboBox1, PvdThresholdItems(index));
  SetComboBoxItemIndex(ComboBoxId::ComboBox1, state_.cfgPvdLevel);
  return ModelResult::Applied;
}

ConfigChoices ConsoleModel::DialogChoices() const {
  ConfigChoices choices;
  const auto options = ConfigOptionTable();
  for (std::size_t option = 0; option < options.size(); ++option) {
    choices.*options[option].field = Checked(DialogBoxOf(option));
  }
  return choices;
}

void ConsoleModel::BuildConfigWords() {
  pgm::BuildConfigWords(state_, DialogChoices(),
                        PvdCodeOf(controls_[ComboBoxId::ComboBox1].itemIndex),
                        controls_[ComboBoxId::ComboBoxMCU].itemIndex <= 0);
}

ModelResult ConsoleModel::ComboBoxMCUSelect() {
  if (ApplyModel() != ModelResult::Applied) {
    return ModelResult::ImageTooLong;
  }
  BuildConfigWords();
  RefreshImage();
  return ModelResult::Applied;
}

void ConsoleModel::BtnCFGClick() {
  if (RefuseLocked(ButtonId::BtnCFG, "The configuration")) {
    return;
  }
  SetForm2Visible(true);
}

void ConsoleModel::BtnOKClick() {
  if (OperationRunning()) {
    return;  // the dialog stays open; its words are built once the operation has ended
  }
  if (RefuseLocked(ButtonId::BtnOK, "The configuration")) {
    SetForm2Visible(false);  // nothing built: the job's words stay
    return;
  }
  BuildConfigWords();
  RefreshImage();
  SetForm2Visible(false);
}

void ConsoleModel::Form2Close() {
  // Nothing is built: the staged pages, the image and the checksums stay as they are.
  SetForm2Visible(false);
}

void ConsoleModel::CheckBoxENPVDClick() {
  SetEnabled(ComboBoxId::ComboBox1, Checked(CheckBoxId::CheckBoxENPVD));
}

void ConsoleModel::ChkBoxOTPClick() {
  // A permanent configuration always disables SWD; unchecking it frees the box but keeps its
  // check.
  if (Checked(CheckBoxId::ChkBoxOTP)) {
    SetChecked(CheckBoxId::ChkBoxDISSWD, true);
    SetEnabled(CheckBoxId::ChkBoxDISSWD, false);
  } else {
    SetEnabled(CheckBoxId::ChkBoxDISSWD, true);
  }
}

void ConsoleModel::LoadDialog(const ConfigChoices& choices, std::uint8_t pvdCode) {
  const auto options = ConfigOptionTable();
  for (std::size_t option = 0; option < options.size(); ++option) {
    const ConfigOption& row = options[option];
    const bool on = choices.*row.field;
    SetChecked(DialogBoxOf(option), on);
    if (row.hasLevel()) {
      // The threshold list follows its switch; the code is dropped while the switch is off.
      if (on) {
        state_.cfgPvdLevel = PvdCodeOf(pvdCode);
        SetComboBoxItemIndex(ComboBoxId::ComboBox1, state_.cfgPvdLevel);
      } else {
        SetEnabled(ComboBoxId::ComboBox1, false);
        state_.cfgPvdLevel = kDefaultPvdCode;
      }
    }
    if (row.implies != nullptr && on) {
      const CheckBoxId implied = DialogBoxOf(ConfigOptionIndexOf(row.implies));
      SetChecked(implied, true);
      SetEnabled(implied, false);
    }
  }
}

}  // namespace pgm::console
