// The port rule: the programming port decides which start button and which options are usable.
#include "console/model/console_model.h"

namespace pgm::console {

void ConsoleModel::ApplyPortSelection(int index, PowerBoxRule power) {
  // Only index 1 is SWD; nothing selected counts as the multi-wire port.
  const bool swd = index == 1;
  if (power == PowerBoxRule::FollowPort) {
    SetChecked(CheckBoxId::ChkBoxPower, swd);
  }
  SetEnabled(ButtonId::BtnSWD, swd);
  SetEnabled(ButtonId::BtnPRG, !swd);
  SetEnabled(ButtonId::BtnCFG, !swd);
  for (const CheckBoxId box :
       {CheckBoxId::ChkBoxPAPP, CheckBoxId::ChkBoxPPara, CheckBoxId::ChkBoxVadSeries,
        CheckBoxId::ChkBoxAutoMakeID, CheckBoxId::ChkBoxInputVezad}) {
    SetEnabled(box, !swd);
  }
  SetEnabled(EditId::EditRFID, !swd);
}

void ConsoleModel::RadioGroup1Click() {
  ApplyPortSelection(controls_.radioGroup1.itemIndex);
}

}  // namespace pgm::console
