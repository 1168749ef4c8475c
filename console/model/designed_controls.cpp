#include "console/model/controls.h"

#include "target/mcu_models.h"

namespace pgm::console {
ConsoleControls DesignedControls() {
  ConsoleControls c;
  c.form1Caption = "QX32xx_VEZAD_ V3.22";
  c.groupBox1Caption = "代码区";
  c.groupBox3Caption = "信息区";
  c.form2Caption = "MCU配置";
  c.form2GroupCaption = "常用配置";
  c.form2Note = "注意：固化配置位默认禁止SWD，一旦固化，不能通过烧录恢复   ";

  c[CheckBoxId::ChkBoxHIDMonitor].caption = "烧录器连接监控   ";
  c[CheckBoxId::ChkBoxPower].caption = "上电烧录  ";
  c[CheckBoxId::CheckBoxReload].caption = "烧录前重载文件";
  c[CheckBoxId::ChkBoxPPara].caption = "烧录配置位        ";
  c[CheckBoxId::ChkBoxVadSeries].caption = "烧录序列号";
  c[CheckBoxId::ChkBoxAutoMakeID].caption = "自动产生序列号";
  c[CheckBoxId::ChkBoxInputVezad].caption = "扫描输入自动烧录    ";
  c[CheckBoxId::ChkBoxPAPP] = {"烧录程序     ", true, true, false};
  const auto options = ConfigOptionTable();
  for (std::size_t option = 0; option < options.size(); ++option) {
    CheckBoxState& box = c[DialogBoxOf(option)];
    box.caption = options[option].caption;
    box.checked = options[option].designChecked;
  }

  c[ButtonId::BtnINPUT].caption = "导入文件";
  c[ButtonId::BtnPRG].caption = "多线烧录";
  c[ButtonId::BtnSWD].caption = "SWD烧录";
  c[ButtonId::BtnDOWN].caption = "脱机烧录";
  c[ButtonId::BtnCFG].caption = "MCU配置设定";
  c[ButtonId::BtnSavePRJ].caption = "保存工程";
  c[ButtonId::BtnClose].caption = "退  出";
  c[ButtonId::BtnSetVadID].caption = "设置烧录器ID号";
  c[ButtonId::Button1] = {"飞控参数", true, false};
  c[ButtonId::Button3] = {"Button3", true, false};
  c[ButtonId::BtnOK].caption = "确  定";

  c[EditId::EditPRJCRC] = {"工程校验和：    ", "0", true, true, false};
  c[EditId::EditTextCRC] = {"文件校验和：    ", "0", true, false, false};
  c[EditId::EditFLEN] = {"写入长度(byte)：     ", "0", true, true, false};
  c[EditId::EditPNUM] = {"烧录进度：    ", "0", true, false, false};
  c[EditId::EditPMGID] = {"烧录器ID号：        ", "1", true, false, true};
  // It shows the number the next run writes and takes typing in scan mode only (unchecked in
  // the design): a number typed there would be shown but never written.
  c[EditId::EditRFID] = {"4bytes序列号(0x)：    ", "", true, true, false};

  c[ComboBoxId::ComboBoxMCU].label = "MCU型号：     ";
  for (int model = 0; model < kMcuModelCount; ++model) {
    c[ComboBoxId::ComboBoxMCU].items.emplace_back(McuModelAt(model).comboItem);
  }
  c[ComboBoxId::ComboBoxMCU].itemIndex = 0;
  // The dialog is designed with the first model's thresholds, the highest selected.
  c[ComboBoxId::ComboBox1].items = PvdThresholdItems(0);
  c[ComboBoxId::ComboBox1].itemIndex = 7;

  c.radioGroup1 = {"烧录口选择", {"多线烧录", "SWD烧录"}, 1};
  c.timer1 = {false, 600};
  c.timer2 = {false, 100};
  // The toolchains' files (told apart by their content when loaded) beside raw images, projects
  // and signed jobs; "All" lists every kind the others do, so that it hides none.
  c.openDialog1.filter =
      "All(*.bin;*.qxprj;*.hex;*.ihx;*.s19;*.s28;*.s37;*.srec;*.elf;*.axf;*.pgmjob)|"
      "*.bin;*.qxprj;*.hex;*.ihx;*.s19;*.s28;*.s37;*.srec;*.elf;*.axf;*.pgmjob|BIN文件|*.bin|"
      "QXPRJ文件|*.qxprj|HEX文件|*.hex;*.ihx|S-record文件|*.s19;*.s28;*.s37;*.srec|"
      "ELF文件|*.elf;*.axf|PGMJOB文件|*.pgmjob";
  return c;
}

}  // namespace pgm::console
