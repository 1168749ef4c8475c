#include "updater/model/controls.h"

namespace pgm::updater {

UpdaterControls DesignedControls() {
  UpdaterControls controls;
  controls.applicationTitle = "FlashLinkTool";
  controls.form1Caption = "VEZAD FW Update V3.0";
  controls.groupBox1Caption = "Control";
  controls.groupBox2Caption = "Message";
  controls[ButtonId::BtnInput].caption = "Input Files";
  controls[ButtonId::BtnVAD].caption = "Update Flash";
  controls[ButtonId::BtnClose].caption = "Close";
  controls[EditId::EditIC].label = "Device_ID:   ";
  controls[EditId::EditFW].label = "FW VER:   ";
  controls[EditId::EditVendor].label = "Vendor:     ";
  controls[EditId::EditCRC].label = "CheckSum:  ";
  controls[EditId::EditFLEN].label = "File Lenght:   ";
  // The file Update Flash sends, named: a refused load leaves the one loaded before.
  controls[EditId::EditFNAME].label = "File Name:   ";
  // The identity and file edits only show; nothing typed into them is read.
  for (EditState& edit : controls.edits) {
    edit.readOnly = true;
  }
  controls.timer1 = {false, 200};
  controls.openDialog1.filter = "*.bin|*.bin";
  return controls;
}

}  // namespace pgm::updater
