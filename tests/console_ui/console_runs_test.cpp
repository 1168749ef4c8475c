// The console's window against simulated boxes: the three runs, a scan, the exit button and the
// frame during a silent box, a live window during a run, and a box process unplugged and back.
#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <functional>

#include "console_ui_fixture.h"
#include "link/box_protocol.h"
#include "link/device_monitor.h"
#include "link/programmer_report.h"
#include "link/sim_device_name.h"
#include "qtview/qt_text.h"
#include "support/box_host.h"
#include "tests/support/files.h"

namespace pgm::console::ui::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qtview::ToQString;

// Counts the times a memo's document lost text: a view that draws the whole text again on every
// append loses it each time; one that appends loses it only when the model cleared the area. A
// line drawn in another colour keeps its text.
class RemovalCounter {
 public:
  explicit RemovalCounter(QPlainTextEdit& memo) : shown_(memo.toPlainText()) {
    connection_ = QObject::connect(memo.document(), &QTextDocument::contentsChange, [this, &memo] {
      QString now = memo.toPlainText();
      removals += now.startsWith(shown_) ? 0 : 1;
      shown_ = std::move(now);
    });
  }
  ~RemovalCounter() { QObject::disconnect(connection_); }
  int removals = 0;

 private:
  QString shown_;
  QMetaObject::Connection connection_;
};

TEST_F(ConsoleWindowTest, ProgramsAndDownloadsThroughTheButtons) {
  const struct {
    const char* name;
    int port;
    ButtonId button;
    form::Operation operation;
    const char* success;
    std::function<std::vector<std::uint32_t>(sim::BoxFirmware&)> held;
  } cases[] = {
      {"multi-wire", 0, ButtonId::BtnPRG, form::Operation::MultiWireRun, "All is OK!",
       [](sim::BoxFirmware& f) { return f.Target().mainFlash; }},
      {"SWD", 1, ButtonId::BtnSWD, form::Operation::SwdRun, "Program Pass",
       [](sim::BoxFirmware& f) { return f.Contents().swd.flash; }},
      {"download", 0, ButtonId::BtnDOWN, form::Operation::Download, "Download is OK!",
       [](sim::BoxFirmware& f) { return f.Contents().store.words; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window_.reset();
    ASSERT_TRUE(OpenBox());
    TForm1& w = MakeWindow();
    ASSERT_TRUE(Connected());
    const std::vector<std::uint8_t> bytes = WriteImage("firmware.bin", 300);
    Click(w.button(ButtonId::BtnINPUT));
    Click(w.radioItem(c.port));
    ASSERT_TRUE(w.button(c.button).isEnabled());

    RemovalCounter removals(w.memo2());
    const std::uint64_t resetsBefore = w.model().controls().memo2Resets;
    ASSERT_TRUE(ClickAndWait(w.button(c.button), c.operation));
    EXPECT_TRUE(log_.Last(c.operation)->passed) << log_.Last(c.operation)->codeName;
    const QString memo = w.memo2().toPlainText();
    EXPECT_TRUE(memo.split(u'\n').contains(QString::fromUtf8(c.success))) << memo.toStdString();
    EXPECT_EQ(memo, ToQString(w.model().controls().memo2).remove(u'\r'));
    EXPECT_LE(removals.removals, static_cast<int>(w.model().controls().memo2Resets - resetsBefore));
    EXPECT_EQ(w.edit(EditId::EditPNUM).text(), "1200");
    EXPECT_TRUE(Holds(c.held(firmware()), Words(bytes)));
    EXPECT_TRUE(w.button(ButtonId::BtnINPUT).isEnabled());
    for (const std::string& text : boxes_.texts()) {
      EXPECT_EQ(text, "Open fail!");  // only the missing settings file
    }
  }
}

TEST_F(ConsoleWindowTest, ScannedCodeStartsAMultiWireRun) {
  TForm1& w = MakeWindow();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  ASSERT_TRUE(Connected());
  const std::vector<std::uint8_t> bytes = WriteImage("firmware.bin", 300);
  Click(w.button(ButtonId::BtnINPUT));
  Click(w.checkBox(CheckBoxId::ChkBoxInputVezad));
  ASSERT_TRUE(w.model().controls()[CheckBoxId::ChkBoxInputVezad].checked);

  QLineEdit& code = w.edit(EditId::EditRFID);
  code.setFocus();
  QTest::keyClicks(&code, "SN:12ab-34CD-56");
  EXPECT_EQ(log_.Count(form::Operation::MultiWireRun), 0);  // not before the scanner pauses
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return log_.Count(form::Operation::MultiWireRun) > 0; }, 10000));

  EXPECT_TRUE(log_.Last(form::Operation::MultiWireRun)->passed);
  const QStringList lines = w.memo2().toPlainText().split(u'\n');
  EXPECT_TRUE(lines.contains("McuSeries: 0x12AB34CD"));
  EXPECT_TRUE(lines.contains("All is OK!"));
  const sim::TargetMcu target = firmware().Target();
  EXPECT_TRUE(Holds(target.mainFlash, Words(bytes)));
  EXPECT_EQ(target.userInfoBlock[protocol::kInfoBlockSerialWord], 0x12AB34CDU);
  // Ready for the next scan.
  EXPECT_EQ(code.text(), "");
  EXPECT_TRUE(code.isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), &code);
}

// The box never answers: the first tick's handshake waits until the exit button or the frame
// closes the window; the wait and the application end at once and the settings are written to
// user/user.ini below the current folder. The 3 s limit only keeps a broken close from hanging.
TEST_F(ConsoleWindowTest, ClosingDuringASilentBoxEndsTheWaitAndWritesTheSettings) {
  const struct {
    const char* how;
    std::function<void(TForm1&)> close;
  } cases[] = {
      {"exit button", [](TForm1& w) { Click(w.button(ButtonId::BtnClose)); }},
      {"frame", [](TForm1& w) { w.windowHandle()->close(); }},
  };
  const std::filesystem::path before = std::filesystem::current_path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    test::TempFolder folder;
    std::filesystem::create_directories(std::filesystem::path(folder.path()) / "user");
    std::filesystem::current_path(folder.path());
    window_.reset();
    ASSERT_TRUE(OpenBox());
    box().SetFaults({sim::FaultRule{.kind = sim::FaultKind::NoReply}});
    TForm1& w = MakeWindow(3s, ".");

    std::optional<Clock::time_point> closedAt;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (!closedAt && box().requestCount() >= 1 && w.model().link().state().waitingReply()) {
        closedAt = Clock::now();
        c.close(w);
      }
    });
    closer.start(10);
    // As in PgmConsole, the application's loop runs until its window has closed.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(6000);
    const int exitCode = QApplication::exec();
    closer.stop();
    std::filesystem::current_path(before);

    EXPECT_EQ(exitCode, 0) << "the application did not end";
    ASSERT_TRUE(closedAt);
    ASSERT_TRUE(log_.Last(form::Operation::Connection).has_value());
    EXPECT_FALSE(log_.Last(form::Operation::Connection)->passed);
    EXPECT_LT(log_.outcomes.back().at - *closedAt, 1s);
    EXPECT_FALSE(w.isVisible());
    const std::string text =
        test::ReadText(std::filesystem::path(folder.path()) / "user" / "user.ini");
    EXPECT_NE(text.find("VAD_IF:"), std::string::npos) << text;
  }
}

// A slow box: timers tick while the run waits for its replies, and meanwhile only the exit
// button, the monitor option and the edits can be used.
TEST_F(ConsoleWindowTest, WindowStaysLiveWhileARunWaits) {
  TForm1& w = MakeWindow();
  ASSERT_TRUE(Connected());
  WriteImage("firmware.bin", 300);
  Click(w.button(ButtonId::BtnINPUT));
  box().SetLatency(10ms);  // some 30 requests: a third of a second of waits

  int ticksInWaits = 0;
  std::vector<std::string> wrong;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (!w.model().link().state().waitingReply()) {
      return;
    }
    ++ticksInWaits;
    const struct {
      QWidget* widget;
      const char* name;
      bool enabled;
    } expected[] = {
        {&w.button(ButtonId::BtnPRG), "BtnPRG", false},
        {&w.button(ButtonId::BtnSWD), "BtnSWD", false},
        {&w.button(ButtonId::BtnDOWN), "BtnDOWN", false},
        {&w.button(ButtonId::BtnINPUT), "BtnINPUT", false},
        {&w.button(ButtonId::BtnCFG), "BtnCFG", false},
        {&w.button(ButtonId::BtnSavePRJ), "BtnSavePRJ", false},
        {&w.comboBox(ComboBoxId::ComboBoxMCU), "ComboBoxMCU", false},
        {&w.radioItem(1), "RadioGroup1", false},
        {&w.checkBox(CheckBoxId::ChkBoxPPara), "ChkBoxPPara", false},
        {&w.button(ButtonId::BtnClose), "BtnClose", true},
        {&w.checkBox(CheckBoxId::ChkBoxHIDMonitor), "ChkBoxHIDMonitor", true},
        {&w.edit(EditId::EditPMGID), "EditPMGID", true},
    };
    for (const auto& e : expected) {
      if (e.widget->isEnabled() != e.enabled) {
        wrong.push_back(e.name);
      }
    }
  });
  probe.start(2);
  ASSERT_TRUE(ClickAndWait(w.button(ButtonId::BtnPRG), form::Operation::MultiWireRun));
  probe.stop();

  EXPECT_TRUE(log_.Last(form::Operation::MultiWireRun)->passed);
  EXPECT_GE(ticksInWaits, 3);
  EXPECT_TRUE(wrong.empty()) << wrong.front();
  for (const ButtonId id : {ButtonId::BtnPRG, ButtonId::BtnINPUT, ButtonId::BtnCFG}) {
    EXPECT_TRUE(w.button(id).isEnabled()) << static_cast<int>(id);
  }
  EXPECT_TRUE(w.comboBox(ComboBoxId::ComboBoxMCU).isEnabled());
}

TEST_F(ConsoleWindowTest, MonitorFollowsABoxProcessUnpluggedAndPluggedAgain) {
  test::TempFolder devices;
  auto process = std::make_unique<test::BoxsimProcess>(devices.path());
  ASSERT_TRUE(process->up());
  std::unique_ptr<app::DeviceSource> folder = app::DeviceSource::SimFolder(devices.path());
  TForm1 w(folder->enumerator(), {.model = {.workFolder = work_.path()},
                                  .messageBoxes = &boxes_,
                                  .monitor = MakeSimFolderMonitor(devices.path())});
  w.model().AddOperationObserver(log_);
  w.show();
  ASSERT_TRUE(w.monitoring());
  ASSERT_TRUE(Connected());
  Click(w.checkBox(CheckBoxId::ChkBoxHIDMonitor));
  ASSERT_TRUE(w.model().controls()[CheckBoxId::ChkBoxHIDMonitor].checked);

  // The tick comes 3 s after the last change.
  process.reset();
  const auto unplugged = Clock::now();
  ASSERT_TRUE(QTest::qWaitFor([&] { return log_.Count(form::Operation::Connection) == 2; }, 8000));
  EXPECT_GT(Clock::now() - unplugged, 2500ms);
  EXPECT_EQ(w.memo2().toPlainText(), "Remove a programmer!\n");

  process = std::make_unique<test::BoxsimProcess>(devices.path());
  ASSERT_TRUE(process->up());
  ASSERT_TRUE(QTest::qWaitFor([&] { return log_.Count(form::Operation::Connection) == 3; }, 8000));
  EXPECT_TRUE(log_.Last(form::Operation::Connection)->passed);
  const QStringList lines = w.memo2().toPlainText().split(u'\n');
  ASSERT_GE(lines.size(), 4);
  EXPECT_EQ(lines[0], "Find a programmer! ");
  EXPECT_EQ(lines[1], "Handshake: waiting for the box to answer...");
  EXPECT_TRUE(lines[2].startsWith("Connect pass: ")) << lines[2].toStdString();
  EXPECT_TRUE(lines[3].startsWith("Default port: ")) << lines[3].toStdString();
  w.model().RemoveOperationObserver(log_);
  // The window's link goes before the box process and the device folder.
  w.close();
}

}  // namespace
}  // namespace pgm::console::ui::testing
