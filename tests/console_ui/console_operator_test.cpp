// The console as an operator at a bench meets it: scans typed into the box, the keyboard focus
// between units, a box pulled mid-run, the run's result kept and coloured, and the reply limit.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <functional>

#include "app/device_options.h"
#include "console/codecs/settings_file.h"
#include "console/model/console_messages.h"
#include "console_ui_fixture.h"
#include "link/box_protocol.h"
#include "link/programmer_link.h"
#include "updater_ui/memo_colour.h"

namespace pgm::console::ui::testing {
namespace {

using namespace std::chrono_literals;
using test::LineColour;

QStringList Lines(const QPlainTextEdit& memo) {
  QStringList lines = memo.toPlainText().split(u'\n');
  while (!lines.isEmpty() && lines.back().isEmpty()) {
    lines.pop_back();
  }
  return lines;
}

const QColor kPassColour(0, 230, 0);
const QColor kFailColour(255, 90, 90);

class ConsoleOperatorTest : public ConsoleWindowTest {
 protected:
  // The window shown and active, so the keyboard focus is real.
  TForm1& ActiveWindow() {
    TForm1& w = MakeWindow();
    w.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
    return w;
  }

  bool RunsEnded(int count, std::chrono::milliseconds limit = 10s) {
    return QTest::qWaitFor([&] { return log_.Count(form::Operation::MultiWireRun) >= count; },
                           static_cast<int>(limit.count()));
  }

  void WriteSettings(const ConsoleSettings& settings) {
    std::ofstream(File("user/user.ini"), std::ios::binary) << FormatSettingsFile(settings);
  }

  std::uint32_t ProgrammedSerial() {
    return firmware().Target().userInfoBlock[protocol::kInfoBlockSerialWord];
  }
};

// The handshake of the first tick draws serial numbers; with scan mode saved on, none of them may
// end up in front of the operator's scan.
TEST_F(ConsoleOperatorTest, ScanModeFromTheSettingsProgramsTheScannedSerial) {
  ConsoleSettings settings;
  settings.scanAutoProgram = true;
  WriteSettings(settings);
  TForm1& w = ActiveWindow();
  ASSERT_TRUE(Connected());
  ASSERT_TRUE(w.checkBox(CheckBoxId::ChkBoxInputVezad).isChecked());
  QLineEdit& code = w.edit(EditId::EditRFID);
  EXPECT_EQ(code.text(), "");

  WriteImage("sample.bin", 300);
  Click(w.button(ButtonId::BtnINPUT));
  EXPECT_EQ(code.text(), "");
  QTest::mouseClick(&code, Qt::LeftButton);
  QTest::keyClicks(&code, "SN:12ab34cd");
  QTest::keyClick(&code, Qt::Key_Return);
  ASSERT_TRUE(RunsEnded(1));

  EXPECT_TRUE(log_.Last(form::Operation::MultiWireRun)->passed);
  EXPECT_TRUE(Lines(w.memo2()).contains("McuSeries: 0x12AB34CD"));
  EXPECT_EQ(ProgrammedSerial(), 0x12AB34CDU);
}

// A key release that leaves no hexadecimal digit in the box starts no run; a scanner that sends
// its code and Enter in one burst programs once.
TEST_F(ConsoleOperatorTest, AScanWithoutASerialStartsNoRun) {
  TForm1& w = ActiveWindow();
  ASSERT_TRUE(Connected());
  WriteImage("sample.bin", 300);
  Click(w.button(ButtonId::BtnINPUT));
  Click(w.checkBox(CheckBoxId::ChkBoxInputVezad));
  QLineEdit& code = w.edit(EditId::EditRFID);

  const struct {
    const char* what;
    const char* typed;
    Qt::Key released;
  } strays[] = {
      {"Tab into the box", "", Qt::Key_Tab},
      {"a late Enter", "", Qt::Key_Return},
      {"a modifier", "", Qt::Key_Shift},
      {"no digit in the code", "-:-", Qt::Key_Return},
  };
  for (const auto& stray : strays) {
    SCOPED_TRACE(stray.what);
    code.setFocus();
    QTest::keyClicks(&code, stray.typed);
    QTest::keyRelease(&code, stray.released);
    QTest::qWait(400);
    EXPECT_EQ(log_.Count(form::Operation::MultiWireRun), 0);
    EXPECT_EQ(Lines(w.memo2()).back(),
              QStringLiteral("Scan ignored, no serial number in it: '") + stray.typed + "'");
    EXPECT_EQ(code.text(), "");
    EXPECT_TRUE(code.isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), &code);
  }
  const std::uint64_t requestsBefore = box().requestCount();

  QTest::keyClicks(&code, "00C0FFEE");
  QTest::keyClick(&code, Qt::Key_Return);
  ASSERT_TRUE(RunsEnded(1));
  QTest::qWait(400);
  EXPECT_EQ(log_.Count(form::Operation::MultiWireRun), 1);
  EXPECT_TRUE(log_.Last(form::Operation::MultiWireRun)->passed);
  EXPECT_EQ(ProgrammedSerial(), 0x00C0FFEEU);
  EXPECT_GT(box().requestCount(), requestsBefore);
}

// Checking scan mode puts the keyboard in the box, and every scan run, passed or failed, leaves
// it there.
TEST_F(ConsoleOperatorTest, ScanModeKeepsTheKeyboardInTheScanBox) {
  TForm1& w = ActiveWindow();
  ASSERT_TRUE(Connected());
  WriteImage("sample.bin", 300);
  Click(w.button(ButtonId::BtnINPUT));
  QLineEdit& code = w.edit(EditId::EditRFID);
  w.button(ButtonId::BtnPRG).setFocus();
  Click(w.checkBox(CheckBoxId::ChkBoxInputVezad));
  EXPECT_EQ(QApplication::focusWidget(), &code);

  const struct {
    const char* what;
    std::vector<sim::FaultRule> faults;
    bool passes;
  } runs[] = {
      {"a passing run", {}, true},
      {"a failing run",
       {{.kind = sim::FaultKind::Status, .opcode = protocol::op::kFirstPacket, .value = 1}},
       false},
  };
  int count = 0;
  for (const auto& run : runs) {
    SCOPED_TRACE(run.what);
    box().SetFaults(run.faults);
    QTest::keyClicks(QApplication::focusWidget(), "1234");
    ASSERT_TRUE(RunsEnded(++count));
    EXPECT_EQ(log_.Last(form::Operation::MultiWireRun)->passed, run.passes);
    EXPECT_EQ(QApplication::focusWidget(), &code);
  }
}

// In scan mode a scanner's keys reach the scan box wherever the focus is: on a button they neither
// press it nor get lost, and a scanner's Enter ends the scan when the settings say so.
TEST_F(ConsoleOperatorTest, ScanKeysTypedOnAButtonGoToTheScanBox) {
  ConsoleSettings settings;
  settings.scanAutoProgram = true;
  settings.scanEndsWithEnter = true;
  WriteSettings(settings);
  TForm1& w = ActiveWindow();
  ASSERT_TRUE(Connected());
  WriteImage("sample.bin", 300);
  Click(w.button(ButtonId::BtnINPUT));
  ASSERT_TRUE(w.checkBox(CheckBoxId::ChkBoxInputVezad).isChecked());
  QPushButton& download = w.button(ButtonId::BtnDOWN);
  download.setFocus();
  ASSERT_EQ(QApplication::focusWidget(), &download);
  QTest::keyClicks(&download, "CAFE0005");
  QTest::qWait(300);
  EXPECT_EQ(log_.Count(form::Operation::MultiWireRun), 0) << "no pause ends a scan here";
  EXPECT_EQ(w.edit(EditId::EditRFID).text(), QStringLiteral("CAFE0005"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(RunsEnded(1));
  EXPECT_TRUE(log_.Last(form::Operation::MultiWireRun)->passed);
  EXPECT_EQ(ProgrammedSerial(), 0xCAFE0005U);
  EXPECT_EQ(log_.Count(form::Operation::Download), 0) << "the keys pressed the focused button";
}

// Buttons are disabled during a run, which moves the focus on; after the run it is back on the
// button that started it, so the operator's next Space starts the next unit instead of pressing
// the exit button.
TEST_F(ConsoleOperatorTest, SpaceAfterARunStartsTheNextRun) {
  const struct {
    const char* name;
    int port;
    ButtonId button;
    form::Operation operation;
  } cases[] = {
      {"multi-wire", 0, ButtonId::BtnPRG, form::Operation::MultiWireRun},
      {"SWD", 1, ButtonId::BtnSWD, form::Operation::SwdRun},
      {"download", 0, ButtonId::BtnDOWN, form::Operation::Download},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window_.reset();
    ASSERT_TRUE(OpenBox());
    TForm1& w = ActiveWindow();
    ASSERT_TRUE(Connected());
    WriteImage("sample.bin", 300);
    Click(w.button(ButtonId::BtnINPUT));
    Click(w.radioItem(c.port));
    QPushButton& start = w.button(c.button);
    start.setFocus();
    for (int unit = 1; unit <= 2; ++unit) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
      ASSERT_TRUE(QTest::qWaitFor([&] { return log_.Count(c.operation) == unit; }, 10000));
      EXPECT_TRUE(log_.Last(c.operation)->passed);
      EXPECT_EQ(QApplication::focusWidget(), &start);
    }
    EXPECT_TRUE(w.isVisible());
  }
}

// The closing line of a run is drawn green when it passed and red when it failed; the lines
// around it keep the plain format, and the text is unchanged.
TEST_F(ConsoleOperatorTest, TheClosingLineShowsPassOrFail) {
  TForm1& w = MakeWindow();
  ASSERT_TRUE(Connected());
  WriteImage("sample.bin", 300);
  Click(w.button(ButtonId::BtnINPUT));

  ASSERT_TRUE(ClickAndWait(w.button(ButtonId::BtnPRG), form::Operation::MultiWireRun));
  ASSERT_TRUE(log_.Last(form::Operation::MultiWireRun)->passed);
  EXPECT_EQ(LineColour(w.memo2(), "All is OK!"), kPassColour);
  EXPECT_EQ(LineColour(w.memo2(), "MainFlash is OK!"), std::nullopt);
  EXPECT_EQ(LineColour(w.memo2(), Lines(w.memo2()).back()), std::nullopt);  // the time line

  box().SetFaults({{.kind = sim::FaultKind::Status, .opcode = protocol::op::kFirstPacket}});
  ASSERT_TRUE(ClickAndWait(w.button(ButtonId::BtnPRG), form::Operation::MultiWireRun));
  ASSERT_FALSE(log_.Last(form::Operation::MultiWireRun)->passed);
  EXPECT_EQ(Lines(w.memo2()).back(), "Fail to connect to MCU!");
  EXPECT_EQ(LineColour(w.memo2(), "Fail to connect to MCU!"), kFailColour);
  EXPECT_EQ(LineColour(w.memo2(), "Start to program......."), std::nullopt);
}

// A box pulled mid-run ends the press at once: no further attempt, no message box per attempt,
// and the last line says why; so does every later press while no box is there.
TEST_F(ConsoleOperatorTest, ABoxGoneMidRunEndsThePressWithItsCause) {
  TForm1& w = MakeWindow();
  ASSERT_TRUE(Connected());
  WriteImage("sample.bin", 300);
  Click(w.button(ButtonId::BtnINPUT));
  box().SetFaults(
      {{.kind = sim::FaultKind::Disconnect, .opcode = protocol::op::kNextPacket, .nth = 3}});
  const std::size_t boxesBefore = boxes_.texts().size();

  for (int press = 1; press <= 2; ++press) {
    SCOPED_TRACE(press);
    ASSERT_TRUE(ClickAndWait(w.button(ButtonId::BtnPRG), form::Operation::MultiWireRun));
    ASSERT_EQ(log_.Count(form::Operation::MultiWireRun), press);
    EXPECT_FALSE(log_.Last(form::Operation::MultiWireRun)->passed);
    // The cause, then (the monitor being off) how to connect a box again.
    const auto lines = Lines(w.memo2());
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[lines.size() - 2], "The box is gone (unplugged or switched off).");
    EXPECT_EQ(lines.back(), QString::fromUtf8(console::kReconnectLine.data(),
                                              static_cast<int>(console::kReconnectLine.size())));
    EXPECT_LE(boxes_.texts().size(), boxesBefore + static_cast<std::size_t>(press));
  }
  const std::vector<ProgrammerReport> requests = box().Requests();
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const ProgrammerReport& r) {
                            return protocol::OpcodeOf(r.commandWord) == protocol::op::kSetup;
                          }),
            1);
}

TEST_F(ConsoleOperatorTest, APressWithNoBoxSaysSoOnce) {
  box().Unplug();
  TForm1& w = MakeWindow();
  ASSERT_FALSE(Connected());
  WriteImage("sample.bin", 300);
  Click(w.button(ButtonId::BtnINPUT));
  const std::size_t boxesBefore = boxes_.texts().size();
  ASSERT_TRUE(ClickAndWait(w.button(ButtonId::BtnPRG), form::Operation::MultiWireRun));
  EXPECT_FALSE(log_.Last(form::Operation::MultiWireRun)->passed);
  const auto lines = Lines(w.memo2());
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines[lines.size() - 2], "Remove a programmer!");
  EXPECT_EQ(lines.back(), QString::fromUtf8(console::kReconnectLine.data(),
                                            static_cast<int>(console::kReconnectLine.size())));
  EXPECT_LE(boxes_.texts().size(), boxesBefore + 1);
}

// A plug event during a scan run is taken up after it: the reconnection's lines go below the
// run's, which stay with their colour.
TEST_F(ConsoleOperatorTest, AReconnectionAfterARunKeepsItsLines) {
  TForm1& w = ActiveWindow();
  ASSERT_TRUE(Connected());
  WriteImage("sample.bin", 300);
  Click(w.button(ButtonId::BtnINPUT));
  Click(w.checkBox(CheckBoxId::ChkBoxHIDMonitor));
  Click(w.checkBox(CheckBoxId::ChkBoxInputVezad));
  box().SetLatency(5ms);

  bool plugged = false;
  QTimer plug;
  QObject::connect(&plug, &QTimer::timeout, [&] {
    if (!plugged && w.model().link().state().waitingReply()) {
      plugged = true;
      w.model().OnDeviceChange();
    }
  });
  plug.start(2);
  QTest::keyClicks(&w.edit(EditId::EditRFID), "12AB34CD");
  ASSERT_TRUE(RunsEnded(1));
  plug.stop();
  ASSERT_TRUE(plugged);
  ASSERT_TRUE(log_.Last(form::Operation::MultiWireRun)->passed);
  ASSERT_TRUE(QTest::qWaitFor([&] { return log_.Count(form::Operation::Connection) == 2; }, 6000));

  const QStringList lines = Lines(w.memo2());
  const qsizetype passLine = lines.indexOf("All is OK!");
  ASSERT_GE(passLine, 0) << w.memo2().toPlainText().toStdString();
  EXPECT_GT(lines.indexOf("Find a programmer! "), passLine);
  EXPECT_EQ(LineColour(w.memo2(), "All is OK!"), kPassColour);
  EXPECT_EQ(LineColour(w.memo2(), "Find a programmer! "), std::nullopt);
}

// --reply-timeout: the windows bound a reply wait as pgm does.
TEST(WindowOptions, ReplyTimeoutBoundsEveryWait) {
  const struct {
    std::vector<std::string> arguments;
    std::chrono::milliseconds limit;
  } cases[] = {
      {{}, 10s},
      {{"--reply-timeout", "1.5"}, 1500ms},
      {{"--reply-timeout", "0"}, ReplyWaiter::kNoLimit},
  };
  for (const auto& c : cases) {
    CLI::App cli;
    app::DeviceOptions options;
    app::AddDeviceOptions(cli, options);
    std::vector<std::string> reversed(c.arguments.rbegin(), c.arguments.rend());
    cli.parse(reversed);
    EXPECT_EQ(app::ReplyLimit(options), c.limit);
  }
}

TEST_F(ConsoleOperatorTest, AnUnansweredRequestEndsTheRunWithTheLimit) {
  TForm1& w = MakeWindow(1s);
  ASSERT_TRUE(Connected());
  WriteImage("sample.bin", 300);
  Click(w.button(ButtonId::BtnINPUT));
  box().SetFaults({{.kind = sim::FaultKind::NoReply, .opcode = protocol::op::kNextPacket}});
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(ClickAndWait(w.button(ButtonId::BtnPRG), form::Operation::MultiWireRun));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
  EXPECT_FALSE(log_.Last(form::Operation::MultiWireRun)->passed);
  EXPECT_TRUE(Lines(w.memo2()).contains("No reply from the box within 1 s."));
}

// A box that takes the handshake and never answers: the information area says at once that the
// box is being waited for and why, and the two later handshakes are not waited out as well.
TEST_F(ConsoleOperatorTest, ABoxThatNeverAnswersIsSaidToBeWaitedForAndAskedOnce) {
  box().SetFaults({{.kind = sim::FaultKind::NoReply, .opcode = protocol::op::kHandshake}});
  std::ofstream(File("user/user.ini")) << "";  // no line about a missing file above
  const auto started = std::chrono::steady_clock::now();
  TForm1& w = MakeWindow(1s);
  const QStringList waiting = {"Find a programmer! ",
                               "Handshake: waiting for the box to answer (up to 1 s)..."};
  // Said while the box is being waited for, not once the wait is over.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return w.model().link().state().waitingReply() && Lines(w.memo2()) == waiting; }, 5000))
      << w.memo2().toPlainText().toStdString();
  EXPECT_EQ(log_.Count(form::Operation::Connection), 0);

  ASSERT_TRUE(QTest::qWaitFor([&] { return log_.Count(form::Operation::Connection) == 1; }, 5000));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
  EXPECT_FALSE(log_.Last(form::Operation::Connection)->passed);
  const QStringList ended =
      waiting + QStringList{"No reply from the box within 1 s.", "Connect error! "};
  EXPECT_EQ(Lines(w.memo2()), ended);
  const std::vector<ProgrammerReport> requests = box().Requests();
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const ProgrammerReport& r) {
                            return protocol::OpcodeOf(r.commandWord) == protocol::op::kHandshake;
                          }),
            1);
}

// The serial box shows the number the next run writes and takes typing in scan mode only: typed
// outside it, a number would be shown but never written.
TEST_F(ConsoleOperatorTest, TheSerialBoxTakesTypingInScanModeOnly) {
  TForm1& w = ActiveWindow();
  ASSERT_TRUE(Connected());
  WriteImage("sample.bin", 300);
  Click(w.button(ButtonId::BtnINPUT));
  QLineEdit& serial = w.edit(EditId::EditRFID);

  const struct {
    const char* what;
    std::function<void()> mode;
    bool takesTyping;
  } modes[] = {
      {"a fixed number", [] {}, false},
      {"generated numbers", [&] { Click(w.checkBox(CheckBoxId::ChkBoxVadSeries)); }, false},
      {"scan mode", [&] { Click(w.checkBox(CheckBoxId::ChkBoxInputVezad)); }, true},
      {"scan mode left", [&] { Click(w.checkBox(CheckBoxId::ChkBoxInputVezad)); }, false},
  };
  for (const auto& m : modes) {
    SCOPED_TRACE(m.what);
    m.mode();
    EXPECT_EQ(serial.isReadOnly(), !m.takesTyping);
    const QString shown = serial.text();
    serial.setFocus();
    serial.end(false);
    QTest::keyClicks(&serial, "12345678");
    EXPECT_EQ(serial.text(), m.takesTyping ? shown + "12345678" : shown);
    const int runs = log_.Count(form::Operation::MultiWireRun);
    if (m.takesTyping) {
      ASSERT_TRUE(RunsEnded(runs + 1));  // the scan
      EXPECT_EQ(ProgrammedSerial(), 0x12345678U);
      continue;
    }
    // What the box shows is what the next run writes.
    ASSERT_TRUE(ClickAndWait(w.button(ButtonId::BtnPRG), form::Operation::MultiWireRun));
    ASSERT_EQ(log_.Count(form::Operation::MultiWireRun), runs + 1);
    EXPECT_TRUE(log_.Last(form::Operation::MultiWireRun)->passed);
    EXPECT_EQ(ProgrammedSerial(), shown.toUInt(nullptr, 16));
  }
}

// In scan mode no button or box takes the keyboard focus: after a button's dialog is dismissed
// the focus is in the scan box, and a scanned code with a blank presses nothing; leaving scan
// mode gives the controls their focus back.
TEST_F(ConsoleOperatorTest, ScanKeysNeverPressAButton) {
  TForm1& w = ActiveWindow();
  ASSERT_TRUE(Connected());
  WriteImage("sample.bin", 300);
  Click(w.button(ButtonId::BtnINPUT));
  Click(w.checkBox(CheckBoxId::ChkBoxInputVezad));
  QLineEdit& code = w.edit(EditId::EditRFID);
  const std::vector<QWidget*> controls = {&w.button(ButtonId::BtnINPUT),
                                          &w.button(ButtonId::BtnPRG),
                                          &w.button(ButtonId::BtnClose),
                                          &w.checkBox(CheckBoxId::ChkBoxPPara),
                                          &w.checkBox(CheckBoxId::ChkBoxInputVezad),
                                          &w.radioItem(1),
                                          &w.comboBox(ComboBoxId::ComboBoxMCU),
                                          &w.edit(EditId::EditPMGID)};
  for (QWidget* control : controls) {
    EXPECT_EQ(control->focusPolicy(), Qt::NoFocus) << control->metaObject()->className();
  }

  // 导入文件, its dialog dismissed (as Esc does), then a scan with a blank in it.
  files_.answer.reset();
  const int loads = log_.Count(form::Operation::Load);
  Click(w.button(ButtonId::BtnINPUT));
  ASSERT_EQ(log_.Count(form::Operation::Load), loads + 1);
  EXPECT_EQ(QApplication::focusWidget(), &code);
  QTest::keyClicks(QApplication::focusWidget(), "AB 12");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), &code) << "Tab took the focus to a control";
  QTest::keyClicks(QApplication::focusWidget(), " 34");
  ASSERT_TRUE(RunsEnded(1));
  EXPECT_EQ(ProgrammedSerial(), 0xAB1234U);
  QTest::qWait(300);
  EXPECT_EQ(log_.Count(form::Operation::Load), loads + 1) << "a blank pressed the button again";
  EXPECT_EQ(log_.Count(form::Operation::MultiWireRun), 1);

  Click(w.checkBox(CheckBoxId::ChkBoxInputVezad));
  for (QWidget* control : controls) {
    EXPECT_NE(control->focusPolicy(), Qt::NoFocus) << control->metaObject()->className();
  }
}

}  // namespace
}  // namespace pgm::console::ui::testing
