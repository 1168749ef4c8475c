// The console's window and dialog as designed, the load button, the port rule and the
// configuration dialog, driven through the real widgets.
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QWindow>

#include "common/crc16.h"
#include "common/hex_format.h"
#include "console_ui_fixture.h"
#include "link/programmer_report.h"
#include "qtview/qt_text.h"
#include "support/equal_advances.h"
#include "support/unprivileged.h"

namespace pgm::console::ui::testing {
namespace {

using qtview::ToQString;

QColor TextColour(const QWidget& widget) {
  return widget.palette().color(QPalette::WindowText);
}

// Where the window's construction puts it: left := (screen width - width) / 2, and so the top.
bool Centred(const QWidget& widget) {
  const QRect screen = widget.screen()->availableGeometry();
  return widget.pos() == screen.topLeft() + QPoint((screen.width() - widget.width()) / 2,
                                                   (screen.height() - widget.height()) / 2);
}

TEST_F(ConsoleWindowTest, DrawsTheDesignedWindow) {
  TForm1& w = MakeWindow();
  const ConsoleControls& c = w.model().controls();
  EXPECT_EQ(w.windowTitle(), "QX32xx_VEZAD_ V3.22");
  EXPECT_EQ(w.minimumSize(), QSize(788, 647));
  EXPECT_EQ(w.maximumSize(), QSize(788, 647));
  EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(Centred(w));

  // The column on the right, the code area above the information area, the status bar below.
  EXPECT_EQ(w.groupBox2().width(), 208);
  EXPECT_EQ(w.groupBox2().geometry().right(), 787);
  for (const QWidget* skyBlue : {static_cast<QWidget*>(&w.groupBox2()), &w.panel1()}) {
    EXPECT_EQ(skyBlue->palette().color(QPalette::Window), QColor(166, 202, 240));
    EXPECT_TRUE(skyBlue->autoFillBackground());
  }
  EXPECT_EQ(w.groupBox1().title(), "代码区");
  EXPECT_EQ(w.groupBox1().height(), 248);
  EXPECT_EQ(w.groupBox3().title(), "信息区");
  EXPECT_GT(w.groupBox3().y(), w.groupBox1().geometry().bottom());
  EXPECT_EQ(w.statusBar1().geometry().bottom(), 646);
  EXPECT_EQ(w.statusPanel().text(), "");

  // Every caption as the model has it, odd blanks kept; the invisible controls are there.
  for (std::size_t i = 0; i < kButtonCount; ++i) {
    const auto id = static_cast<ButtonId>(i);
    EXPECT_EQ(w.button(id).text(), ToQString(c[id].caption)) << i;
    if (id != ButtonId::BtnOK) {
      EXPECT_EQ(w.button(id).isVisibleTo(&w), c[id].visible) << i;
    }
  }
  for (std::size_t i = 0; i < kCheckBoxCount; ++i) {
    const auto id = static_cast<CheckBoxId>(i);
    EXPECT_EQ(w.checkBox(id).text(), ToQString(c[id].caption)) << i;
    EXPECT_EQ(w.checkBox(id).isChecked(), c[id].checked) << i;
  }
  for (std::size_t i = 0; i < kEditCount; ++i) {
    const auto id = static_cast<EditId>(i);
    EXPECT_EQ(w.label(id).text(), ToQString(c[id].label)) << i;
    EXPECT_EQ(w.edit(id).text(), ToQString(c[id].text)) << i;
    EXPECT_EQ(w.edit(id).isReadOnly(), c[id].readOnly) << i;
  }
  const struct {
    QString shown;
    const char* designed;
  } spotChecks[] = {
      {w.button(ButtonId::BtnClose).text(), "退  出"},
      {w.checkBox(CheckBoxId::ChkBoxHIDMonitor).text(), "烧录器连接监控   "},
      {w.checkBox(CheckBoxId::ChkBoxPPara).text(), "烧录配置位        "},
      {w.label(EditId::EditRFID).text(), "4bytes序列号(0x)：    "},
      {w.comboBoxMCULabel().text(), "MCU型号：     "},
      {w.radioGroup1().title(), "烧录口选择"},
      {w.radioItem(0).text(), "多线烧录"},
      {w.radioItem(1).text(), "SWD烧录"},
  };
  for (const auto& s : spotChecks) {
    EXPECT_EQ(s.shown, QString::fromUtf8(s.designed));
  }
  EXPECT_FALSE(w.checkBox(CheckBoxId::ChkBoxPAPP).isVisibleTo(&w));
  EXPECT_TRUE(w.checkBox(CheckBoxId::ChkBoxPAPP).isChecked());
  EXPECT_FALSE(w.button(ButtonId::Button1).isVisibleTo(&w));
  EXPECT_FALSE(w.button(ButtonId::Button3).isVisibleTo(&w));
  EXPECT_FALSE(w.listBox2().isVisibleTo(&w));
  EXPECT_FALSE(w.button(ButtonId::BtnPRG).isEnabled());
  EXPECT_FALSE(w.button(ButtonId::BtnSetVadID).isEnabled());
  EXPECT_TRUE(w.radioItem(1).isChecked());
  for (const EditId red : {EditId::EditPNUM, EditId::EditRFID}) {
    EXPECT_EQ(TextColour(w.label(red)), QColor(Qt::red));
  }
  EXPECT_NE(TextColour(w.label(EditId::EditFLEN)), QColor(Qt::red));

  const QComboBox& models = w.comboBox(ComboBoxId::ComboBoxMCU);
  ASSERT_EQ(models.count(), 3);
  EXPECT_EQ(models.itemText(0), "Q5F11_R816_R826");
  EXPECT_EQ(models.itemText(1), "Q5F12");
  EXPECT_EQ(models.itemText(2), "Q5G12_R828");
  EXPECT_EQ(models.currentIndex(), 0);

  const QPlainTextEdit& code = w.memo1();
  const QPlainTextEdit& info = w.memo2();
  EXPECT_EQ(code.palette().color(QPalette::Text), QColor(0, 0, 255));
  EXPECT_EQ(code.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(info.palette().color(QPalette::Text), QColor(0, 255, 255));
  EXPECT_LT(info.palette().color(QPalette::Base).lightness(), 64);
  EXPECT_EQ(info.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(info.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  for (const QPlainTextEdit* memo : {&code, &info}) {
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_TRUE(test::AsciiEquallyWide(memo->font()));
  }
}

TEST_F(ConsoleWindowTest, ProgrammerIdEditTakesDigitsOnly) {
  TForm1& w = MakeWindow();
  QLineEdit& id = w.edit(EditId::EditPMGID);
  id.setFocus();
  id.selectAll();
  QTest::keyClicks(&id, "4a2-b7");
  EXPECT_EQ(id.text(), "427");
  EXPECT_EQ(w.model().controls()[EditId::EditPMGID].text, "427");
}

TEST_F(ConsoleWindowTest, LoadsAnImageThroughTheDialog) {
  TForm1& w = MakeWindow();
  ASSERT_TRUE(Connected());
  const std::vector<std::uint8_t> bytes = WriteImage("firmware.bin", 300);
  Click(w.button(ButtonId::BtnINPUT));

  EXPECT_EQ(w.edit(EditId::EditFLEN).text(), "1200");
  const auto fileCrc = static_cast<std::uint32_t>(Crc16Bytes(bytes.data(), bytes.size()));
  EXPECT_EQ(w.edit(EditId::EditTextCRC).text().toStdString(), "0x" + Hex4(fileCrc));
  // The project reaches over the erased flash and the configuration area.
  EXPECT_EQ(w.edit(EditId::EditPRJCRC).text().toStdString(),
            "0x" + Hex4(static_cast<std::uint32_t>(w.model().state().projectChecksum)));
  EXPECT_NE(w.edit(EditId::EditPRJCRC).text(), w.edit(EditId::EditTextCRC).text());
  EXPECT_EQ(w.statusPanel().text(), ToQString(File("firmware.bin")));

  // The listing: four words a line, little-endian words of the file.
  const QStringList lines = w.memo1().toPlainText().split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 75);
  const std::uint32_t first = ReadLe32(bytes.data());
  const std::uint32_t last = ReadLe32(bytes.data() + bytes.size() - 4);
  EXPECT_TRUE(lines.front().startsWith(ToQString("0x" + Hex8(first) + ", ")))
      << lines.front().toStdString();
  EXPECT_TRUE(lines.back().contains(ToQString("0x" + Hex8(last)))) << lines.back().toStdString();
}

TEST_F(ConsoleWindowTest, PortsEnableTheButtonsAndOptionsAsThePortRuleSays) {
  TForm1& w = MakeWindow();
  ASSERT_TRUE(Connected());
  // Without a settings file the first tick chose the multi-wire port.
  ASSERT_TRUE(w.radioItem(0).isChecked());
  Click(w.checkBox(CheckBoxId::ChkBoxPPara));
  ASSERT_TRUE(w.model().controls()[CheckBoxId::ChkBoxPPara].checked);

  const CheckBoxId portOptions[] = {CheckBoxId::ChkBoxPAPP, CheckBoxId::ChkBoxPPara,
                                    CheckBoxId::ChkBoxVadSeries, CheckBoxId::ChkBoxAutoMakeID,
                                    CheckBoxId::ChkBoxInputVezad};
  for (const int port : {1, 0, 1}) {
    SCOPED_TRACE(port);
    Click(w.radioItem(port));
    const bool swd = port == 1;
    EXPECT_EQ(w.model().controls().radioGroup1.itemIndex, port);
    EXPECT_EQ(w.radioItem(port).isChecked(), true);
    EXPECT_EQ(w.checkBox(CheckBoxId::ChkBoxPower).isChecked(), swd);
    EXPECT_EQ(w.button(ButtonId::BtnSWD).isEnabled(), swd);
    EXPECT_EQ(w.button(ButtonId::BtnPRG).isEnabled(), !swd);
    EXPECT_EQ(w.button(ButtonId::BtnCFG).isEnabled(), !swd);
    for (const CheckBoxId option : portOptions) {
      EXPECT_EQ(w.checkBox(option).isEnabled(), !swd) << static_cast<int>(option);
    }
    EXPECT_EQ(w.edit(EditId::EditRFID).isEnabled(), !swd);
    // The fuse option keeps its check while it cannot be changed.
    EXPECT_TRUE(w.checkBox(CheckBoxId::ChkBoxPPara).isChecked());
    for (const ButtonId always :
         {ButtonId::BtnDOWN, ButtonId::BtnINPUT, ButtonId::BtnSavePRJ, ButtonId::BtnClose}) {
      EXPECT_TRUE(w.button(always).isEnabled()) << static_cast<int>(always);
    }
  }
}

TEST_F(ConsoleWindowTest, DialogChangesTheConfigurationOnlyWithOk) {
  TForm1& w = MakeWindow();
  ASSERT_TRUE(Connected());
  WriteImage("firmware.bin", 300);
  Click(w.button(ButtonId::BtnINPUT));
  const ConsoleModel& model = w.model();
  const std::size_t page2 = static_cast<std::size_t>(model.state().configBase) + 256;
  const QString projectCrc = w.edit(EditId::EditPRJCRC).text();
  const QString fileCrc = w.edit(EditId::EditTextCRC).text();
  TForm2& dialog = w.form2();
  ASSERT_FALSE(dialog.isVisible());

  Click(w.button(ButtonId::BtnCFG));
  ASSERT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.windowTitle(), "MCU配置");
  EXPECT_EQ(dialog.group().title(), "常用配置");
  EXPECT_EQ(dialog.note().text(), ToQString(model.controls().form2Note));
  EXPECT_TRUE(dialog.note().isVisible());
  EXPECT_EQ(TextColour(dialog.note()), QColor(Qt::red));
  EXPECT_EQ(TextColour(dialog.checkBox(CheckBoxId::ChkBoxOTP)), QColor(Qt::red));
  EXPECT_EQ(w.button(ButtonId::BtnOK).text(), "确  定");
  EXPECT_TRUE(Centred(dialog));
  // The boxes stand two a row in the dialog's order, the threshold list beside its box, the
  // permanent configuration on a row of its own below.
  auto at = [&dialog](CheckBoxId id) { return dialog.checkBox(id).geometry(); };
  EXPECT_EQ(at(CheckBoxId::CheckBox2).top(), at(CheckBoxId::CheckBox1).top());
  EXPECT_GT(at(CheckBoxId::CheckBox2).left(), at(CheckBoxId::CheckBox1).right());
  EXPECT_EQ(at(CheckBoxId::CheckBox3).left(), at(CheckBoxId::CheckBox1).left());
  EXPECT_GT(at(CheckBoxId::CheckBox3).top(), at(CheckBoxId::CheckBox1).bottom());
  EXPECT_EQ(at(CheckBoxId::ChkBoxDISSWD).top(), at(CheckBoxId::CheckBox3).top());
  EXPECT_EQ(at(CheckBoxId::ChkBoxDISSWD).left(), at(CheckBoxId::CheckBox2).left());
  const QRect pvd = at(CheckBoxId::CheckBoxENPVD);
  const QRect list = w.comboBox(ComboBoxId::ComboBox1).geometry();
  EXPECT_GT(pvd.top(), at(CheckBoxId::CheckBox3).bottom());
  EXPECT_EQ(list.left(), at(CheckBoxId::CheckBox2).left());
  EXPECT_TRUE(list.top() < pvd.bottom() && list.bottom() > pvd.top()) << "not beside its box";
  EXPECT_GT(at(CheckBoxId::ChkBoxOTP).top(), std::max(pvd.bottom(), list.bottom()));
  // The settings' defaults: nothing checked, no low-voltage reset, threshold code 3.
  QComboBox& thresholds = w.comboBox(ComboBoxId::ComboBox1);
  EXPECT_FALSE(thresholds.isEnabled());
  EXPECT_EQ(thresholds.currentText(), "2.19V");

  Click(w.checkBox(CheckBoxId::CheckBox1));
  Click(w.checkBox(CheckBoxId::CheckBoxENPVD));
  ASSERT_TRUE(thresholds.isEnabled());
  thresholds.setFocus();
  QTest::keyClick(&thresholds, Qt::Key_Down);
  EXPECT_EQ(thresholds.currentText(), "2.29V");
  // Nothing is built before OK.
  EXPECT_EQ(w.edit(EditId::EditPRJCRC).text(), projectCrc);
  Click(w.button(ButtonId::BtnOK));

  EXPECT_FALSE(dialog.isVisible());
  EXPECT_NE(w.edit(EditId::EditPRJCRC).text(), projectCrc);
  EXPECT_EQ(w.edit(EditId::EditPRJCRC).text().toStdString(),
            "0x" + Hex4(static_cast<std::uint32_t>(model.state().projectChecksum)));
  EXPECT_EQ(w.edit(EditId::EditTextCRC).text(), fileCrc);         // the image ends before the area
  EXPECT_EQ(model.state().imageWords[page2 + 119], 0x8234FFFFU);  // crystal off, model 0
  EXPECT_EQ(model.state().imageWords[page2 + 125], 0xC46DFF92U);  // reset on, code 4
  EXPECT_EQ(model.state().cfgPvdLevel, 4);

  // Changed and closed by the frame: nothing is built, and the button opens it again.
  const QString builtCrc = w.edit(EditId::EditPRJCRC).text();
  Click(w.button(ButtonId::BtnCFG));
  ASSERT_TRUE(dialog.isVisible());
  Click(w.checkBox(CheckBoxId::CheckBox2));
  Click(w.checkBox(CheckBoxId::ChkBoxOTP));
  EXPECT_FALSE(w.checkBox(CheckBoxId::ChkBoxDISSWD).isEnabled());  // a permanent one disables SWD
  dialog.windowHandle()->close();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(model.controls().form2Visible);
  EXPECT_EQ(w.edit(EditId::EditPRJCRC).text(), builtCrc);
  EXPECT_EQ(model.state().imageWords[page2 + 127], 0xFFFFFFFFU);
  EXPECT_FALSE(model.state().builtConfig.otp);
  Click(w.button(ButtonId::BtnCFG));
  EXPECT_TRUE(dialog.isVisible());
}

}  // namespace
}  // namespace pgm::console::ui::testing

namespace pgm::console::ui::testing {

// A box whose node this user may not open: Memo2 names the node, the reason and the fix under
// the system's line. Run as root, the test runs itself again as an unprivileged user.
TEST_F(ConsoleWindowTest, ABoxThisUserMayNotOpenIsNamedWithTheFixInMemo2) {
  if (const std::optional<int> rerun = test::RerunThisTestUnprivileged()) {
    EXPECT_EQ(*rerun, 0);
    return;
  }
  const std::string socket = box().SocketPath();
  ASSERT_EQ(::chmod(socket.c_str(), 0), 0);
  TForm1& w = MakeWindow();
  const QString expected = ToQString(
      "Remove a programmer!\nCannot open " + socket +
      ": Permission denied - this user may not use the box: install the udev rule "
      "/usr/lib/udev/rules.d/60-pgm-tools.rules (the pgm-tools package does) and replug the box");
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.memo2().toPlainText().contains(expected); }, 5000))
      << w.memo2().toPlainText().toStdString();
}

}  // namespace pgm::console::ui::testing
