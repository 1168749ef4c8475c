// MCU models and the configuration dialog: the model table applied to the window, the
// configuration words built into the staged pages, and the dialog's handlers.
#include <algorithm>

#include "console/codecs/config_words.h"
#include "console/codecs/mcu_models.h"
#include "console/model/console_model.h"

namespace pgm::console {

ModelResult ConsoleModel::ApplyModel() {
  const int index = controls_[ComboBoxId::ComboBoxMCU].itemIndex;
  if (!ImageFitsModel(static_cast<std::uintmax_t>(state_.imageLengthWords) * 4, index)) {
    // The combo box shows the model that stays applied.
    SetComboBoxItemIndex(ComboBoxId::ComboBoxMCU, state_.mcuIndex);
    state_.mcuType = static_cast<std::uint8_t>(state_.mcuIndex);
    return ModelResult::ImageTooLong;
  }
  SetChecked(CheckBoxId::ChkBoxPower, controls_.radioGroup1.itemIndex == 1);
  state_.mcuIndex = index == 0 ? 0 : index;
  state_.configBase = McuModelAt(index).configBase;
  SetComboBoxItems(ComboBoxId::ComboBox1, PvdThresholdItems(index));
  SetComboBoxItemIndex(ComboBoxId::ComboBox1, state_.cfgPvdLevel);
  state_.mcuType = static_cast<std::uint8_t>(state_.mcuIndex);
  state_.projectLengthWords = state_.configBase + static_cast<std::int32_t>(kConfigAreaWords);
  return ModelResult::Applied;
}

void ConsoleModel::BuildConfigWords() {
  ConfigChoices choices;
  choices.modelZero = controls_[ComboBoxId::ComboBoxMCU].itemIndex <= 0;
  choices.disableXtal = Checked(CheckBoxId::CheckBox1);
  choices.disableRstout = Checked(CheckBoxId::CheckBox2);
  choices.disableClkout = Checked(CheckBoxId::CheckBox3);
  choices.disableSwd = Checked(CheckBoxId::ChkBoxDISSWD);
  choices.pvdEnable = Checked(CheckBoxId::CheckBoxENPVD);
  choices.pvdIndex = controls_[ComboBoxId::ComboBox1].itemIndex;
  choices.otp = Checked(CheckBoxId::ChkBoxOTP);
  const ConfigWords words = BuildConfigWordValues(choices);

  auto image = state_.imageWords.begin();
  std::copy(words.page2Tail.begin(), words.page2Tail.end(),
            image + static_cast<std::ptrdiff_t>(kStagedPage2 + kPage2FirstBuiltWord));
  std::copy(words.page0Tail.begin(), words.page0Tail.end(),
            image + static_cast<std::ptrdiff_t>(kStagedPage0 + kPage0FirstBuiltWord));

  state_.cfgDisableXtal = choices.disableXtal ? 1 : 0;
  if (choices.pvdEnable) {
    state_.cfgPvdEnable = 1;
    state_.cfgPvdLevel = static_cast<std::uint8_t>(words.pvdCode);
  } else {
    // The level is kept, so switching the reset back on restores the threshold.
    state_.cfgPvdEnable = 0;
  }
  state_.cfgDisableClkout = choices.disableClkout ? 1 : 0;
  state_.cfgDisableRstout = choices.disableRstout ? 1 : 0;
  state_.cfgDisableSwd = choices.disableSwd || choices.otp ? 1 : 0;
  state_.cfgOtp = choices.otp ? 1 : 0;
}

ModelResult ConsoleModel::ComboBoxMCUSelect() {
  if (ApplyModel() != ModelResult::Applied) {
    return ModelResult::ImageTooLong;
  }
  BuildConfigWords();
  PlaceConfigPages();
  RefreshImage();
  return ModelResult::Applied;
}

void ConsoleModel::BtnCFGClick() {
  SetForm2Visible(true);
}

void ConsoleModel::BtnOKClick() {
  if (OperationRunning()) {
    return;  // the dialog stays open; its words are built once the operation has ended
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
    state_.cfgDisableSwd = 1;
  } else {
    SetEnabled(CheckBoxId::ChkBoxDISSWD, true);
  }
}

void ConsoleModel::LoadDialogFromMirrors() {
  // A mirror above 1 is taken as 0.
  auto flag = [](std::uint8_t& mirror) {
    if (mirror > 1) {
      mirror = 0;
    }
    return mirror == 1;
  };
  SetChecked(CheckBoxId::CheckBox1, flag(state_.cfgDisableXtal));
  SetChecked(CheckBoxId::CheckBox2, flag(state_.cfgDisableRstout));
  SetChecked(CheckBoxId::CheckBox3, flag(state_.cfgDisableClkout));
  SetChecked(CheckBoxId::ChkBoxDISSWD, flag(state_.cfgDisableSwd));
  if (flag(state_.cfgPvdEnable)) {
    SetChecked(CheckBoxId::CheckBoxENPVD, true);
    if (state_.cfgPvdLevel > 7) {
      state_.cfgPvdLevel = 3;
    }
    SetComboBoxItemIndex(ComboBoxId::ComboBox1, state_.cfgPvdLevel);
  } else {
    SetChecked(CheckBoxId::CheckBoxENPVD, false);
    SetEnabled(ComboBoxId::ComboBox1, false);
    state_.cfgPvdLevel = 3;
  }
  if (flag(state_.cfgOtp)) {
    SetChecked(CheckBoxId::ChkBoxOTP, true);
    SetChecked(CheckBoxId::ChkBoxDISSWD, true);
    state_.cfgDisableSwd = 1;
  } else {
    SetChecked(CheckBoxId::ChkBoxOTP, false);
  }
}

}  // namespace pgm::console
