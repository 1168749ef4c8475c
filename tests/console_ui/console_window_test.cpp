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
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>
#include <functional>

#include "common/crc16.h"
#include "common/hex_format.h"
#include "console/ui/window_place.h"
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

// Where a dialog's construction puts it: left := (screen width - width) / 2, and so the top.
bool Centred(const QWidget& widget) {
  const QRect screen = widget.screen()->availableGeometry();
  return widget.pos() == screen.topLeft() + QPoint((screen.width() - widget.width()) / 2,
                                                   (screen.height() - widget.height()) / 2);
}

TEST_F(ConsoleWindowTest, DrawsTheDesignedWindow) {
  TForm1& w = MakeWindow();
  const ConsoleControls& c = w.model().controls();
  EXPECT_EQ(w.windowTitle(), "QX32xx_VEZAD_ V3.22");
  EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);

  // The designed layout at its designed size, the status bar below it: the column on the right,
  // the code area above the information area.
  EXPECT_EQ(w.body().size(), QSize(788, 647 - w.statusBar1().height()));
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
  EXPECT_EQ(w.statusBar1().geometry().bottom(), w.height() - 1);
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

// The window's place on screens of a bench PC: the designed size where there is room for it, else
// what there is room for with scroll bars; the frame always inside the free area, centred.
TEST(WindowPlace, TheDesignedSizeWhereItFitsElseScrolledInsideTheScreen) {
  const QSize designed(788, 647);
  const QMargins frame(4, 28, 4, 4);
  const int bar = 15;
  const struct {
    const char* screen;
    QRect available;
    QSize client;
    QPoint frameTopLeft;
  } cases[] = {
      {"1366x768 at scale 1, a panel of 30", {0, 0, 1366, 738}, {788, 647}, {285, 29}},
      {"1920x1080 on the right of another", {1920, 0, 1920, 1080}, {788, 647}, {2482, 200}},
      // 1366x768 at QT_SCALE_FACTOR=1.5 is 910x512: too low, wide enough for a scroll bar.
      {"1366x768 at scale 1.5", {0, 0, 910, 512}, {788 + bar, 480}, {49, 0}},
      {"too small both ways", {0, 24, 640, 480}, {632, 448}, {0, 24}},
      {"exactly the designed size with its frame", {0, 0, 796, 679}, {788, 647}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    const WindowPlace place = PlaceWindow(designed, c.available, frame, bar);
    EXPECT_EQ(place.client, c.client);
    EXPECT_EQ(place.frameTopLeft, c.frameTopLeft);
    EXPECT_TRUE(c.available.contains(QRect(place.frameTopLeft, place.client.grownBy(frame))));
  }
}

// On the screen the window opens on, whatever its size and scale: the window and its frame lie in
// the free area; the designed layout keeps its designed size, shown whole where there is room and
// scrolled where not, so that every control can be reached; the status bar is always in view.
TEST_F(ConsoleWindowTest, TheWindowFitsItsScreen) {
  TForm1& w = MakeWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const QRect available = w.screen()->availableGeometry();
  EXPECT_TRUE(available.contains(w.frameGeometry()))
      << "screen " << available.width() << "x" << available.height() << ", frame at "
      << w.frameGeometry().x() << "," << w.frameGeometry().y() << " " << w.frameGeometry().width()
      << "x" << w.frameGeometry().height();
  // The designed size, taller only where another scale's fonts need more.
  EXPECT_EQ(w.body().width(), 788);
  EXPECT_GE(w.body().height(), 647 - w.statusBar1().height());
  const QSize frame = w.frameGeometry().size() - w.size();
  const QSize designed = w.body().size() + QSize(0, w.statusBar1().height());
  if (available.width() >= designed.width() + frame.width() &&
      available.height() >= designed.height() + frame.height()) {
    EXPECT_EQ(w.size(), designed);
    EXPECT_FALSE(w.scrollArea().verticalScrollBar()->isVisible());
    EXPECT_FALSE(w.scrollArea().horizontalScrollBar()->isVisible());
  }
  EXPECT_TRUE(w.rect().contains(w.statusBar1().geometry()));
  const QWidget* viewport = w.scrollArea().viewport();
  for (QWidget* control : std::vector<QWidget*>{
           &w.edit(EditId::EditPRJCRC), &w.edit(EditId::EditRFID), &w.button(ButtonId::BtnClose),
           &w.checkBox(CheckBoxId::ChkBoxInputVezad), &w.radioItem(0)}) {
    const QRect inBody(control->mapTo(&w.body(), QPoint(0, 0)), control->size());
    EXPECT_TRUE(w.body().rect().contains(inBody))
        << control->metaObject()->className() << " cut off";
    // Scrolled as far as it takes to show its bottom right corner.
    QScrollBar& down = *w.scrollArea().verticalScrollBar();
    QScrollBar& across = *w.scrollArea().horizontalScrollBar();
    down.setValue(inBody.bottom() + 1 - viewport->height());
    across.setValue(inBody.right() + 1 - viewport->width());
    const QRect shown(control->mapTo(viewport, QPoint(0, 0)), control->size());
    EXPECT_TRUE(viewport->rect().contains(shown))
        << control->metaObject()->className() << " at " << shown.x() << "," << shown.y() << " "
        << shown.width() << "x" << shown.height() << " in " << viewport->width() << "x"
        << viewport->height();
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

namespace {

// Answers every message box the window shows with its OK button, keeping its text.
class MessageBoxAnswers {
 public:
  MessageBoxAnswers() {
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts.push_back(box->text().toStdString());
        box->accept();
      }
    });
    poll_.start(20);
  }
  std::vector<std::string> texts;

 private:
  QTimer poll_;
};

}  // namespace

// The settings cannot be written at close (user/ was made read-only meanwhile): the exit button
// and the window's frame (Alt+F4) both say so in the same message box, a real one, before the
// window goes. Run as root, the test runs itself again as an unprivileged user.
TEST_F(ConsoleWindowTest, BothWaysOfClosingTellTheSettingsCouldNotBeWritten) {
  if (const std::optional<int> rerun = test::RerunThisTestUnprivileged()) {
    EXPECT_EQ(*rerun, 0);
    return;
  }
  const std::filesystem::path user = std::filesystem::path(work_.path()) / "user";
  const struct {
    const char* what;
    std::function<void(TForm1&)> close;
  } ways[] = {
      {"the exit button", [](TForm1& w) { Click(w.button(ButtonId::BtnClose)); }},
      {"the window's frame", [](TForm1& w) { w.windowHandle()->close(); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    ASSERT_EQ(::chmod(user.c_str(), 0755), 0);
    std::ofstream(user / "user.ini") << "";
    MessageBoxAnswers answers;
    auto window = std::make_unique<TForm1>(
        source_->enumerator(),
        TForm1::Setup{.model = {.workFolder = work_.path(), .records = "none"}, .files = &files_});
    window->model().AddOperationObserver(log_);
    window->show();
    ASSERT_TRUE(Connected());
    log_.outcomes.clear();
    ASSERT_EQ(::chmod(user.c_str(), 0555), 0);
    way.close(*window);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
    EXPECT_EQ(answers.texts, std::vector<std::string>{"open Creat file error!\n"});
    window->model().RemoveOperationObserver(log_);
    window.reset();
  }
  ASSERT_EQ(::chmod(user.c_str(), 0755), 0);
}

}  // namespace pgm::console::ui::testing
