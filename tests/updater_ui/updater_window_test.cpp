// The updater's window against the embedded update-mode box, as PgmFwUpdate --simulate runs it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "app/device_source.h"
#include "common/crc16.h"
#include "common/hex_format.h"
#include "link/box_protocol.h"
#include "link/device_monitor.h"
#include "memo_colour.h"
#include "support/equal_advances.h"
#include "support/temp_folder.h"
#include "support/unprivileged.h"
#include "ui_doubles.h"
#include "updater/ui/application_title.h"
#include "updater/ui/updater_window.h"

namespace pgm::updater::ui {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::LineColour;

// The name that the X server holds for `window`, as a window manager shows it.
std::string XWindowName(xcb_connection_t& connection, xcb_window_t window) {
  const auto atom = [&](const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(&connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(&connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  };
  const xcb_get_property_cookie_t cookie =
      xcb_get_property(&connection, 0, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 256);
  const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(&connection, cookie, nullptr), &std::free);
  if (!reply) {
    return {};
  }
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

class UpdaterWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(OpenBox()); }

  // A fresh embedded box, as --simulate starts one.
  bool OpenBox() {
    std::string error;
    source_ = app::DeviceSource::Embedded(sim::BoxMode::Update, error);
    EXPECT_TRUE(source_) << error;
    return source_ != nullptr;
  }

  // `replyLimit` only bounds a test whose wait would otherwise never end.
  std::unique_ptr<UpdaterWindow> MakeWindow(
      std::chrono::milliseconds replyLimit = ReplyWaiter::kNoLimit) {
    auto window = std::make_unique<UpdaterWindow>(
        source_->enumerator(),
        UpdaterWindow::Setup{
            .model = {.replyLimit = replyLimit}, .messageBoxes = &boxes_, .files = &files_});
    window->show();
    return window;
  }

  sim::SimBox& box() { return *source_->embeddedBox(); }

  std::unique_ptr<app::DeviceSource> source_;
  test::ScriptedFileChooser files_;
  test::RecordedMessageBoxes boxes_;
};

// Records when the operations end.
class OutcomeLog final : public form::OperationObserver {
 public:
  void OperationEnded(const form::OperationOutcome& outcome) override {
    outcomes.push_back({outcome, Clock::now()});
  }
  void ProgressMade(const form::ProgressEvent&) override {}

  struct Entry {
    form::OperationOutcome outcome;
    Clock::time_point at;
  };
  std::vector<Entry> outcomes;
};

// Presses "Update Flash" and lets the window run until the update has ended: false when it did
// not end within `limitMs`.
bool UpdateAndWait(UpdaterWindow& window, int limitMs = 20000) {
  OutcomeLog log;
  window.model().AddOperationObserver(log);
  QTest::mouseClick(&window.button(ButtonId::BtnVAD), Qt::LeftButton);
  const bool ended = QTest::qWaitFor(
      [&] {
        return std::any_of(log.outcomes.begin(), log.outcomes.end(), [](const auto& entry) {
          return entry.outcome.operation == form::Operation::FirmwareUpdate;
        });
      },
      limitMs);
  window.model().RemoveOperationObserver(log);
  return ended;
}

TEST_F(UpdaterWindowTest, DrawsTheDesignedWindow) {
  auto window = MakeWindow();
  EXPECT_EQ(window->windowTitle(), "VEZAD FW Update V3.0");
  EXPECT_EQ(window->minimumSize(), QSize(716, 544));
  EXPECT_EQ(window->maximumSize(), QSize(716, 544));
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);

  EXPECT_EQ(window->groupBox1().title(), "Control");
  EXPECT_EQ(window->groupBox2().title(), "Message");
  EXPECT_EQ(window->groupBox1().width(), 217);
  EXPECT_GT(window->groupBox1().x(), window->groupBox2().x() + window->groupBox2().width() - 1);
  for (QGroupBox* group : {&window->groupBox1(), &window->groupBox2()}) {
    EXPECT_EQ(group->palette().color(QPalette::Window), QColor(166, 202, 240));
  }

  const struct {
    EditId id;
    const char* label;
    const char* text;
  } edits[] = {
      {EditId::EditIC, "Device_ID:   ", ""},      {EditId::EditFW, "FW VER:   ", ""},
      {EditId::EditVendor, "Vendor:     ", ""},   {EditId::EditCRC, "CheckSum:  ", "0"},
      {EditId::EditFLEN, "File Lenght:   ", "0"}, {EditId::EditFNAME, "File Name:   ", ""},
  };
  for (const auto& e : edits) {
    EXPECT_EQ(window->label(e.id).text(), e.label);
    EXPECT_EQ(window->edit(e.id).text(), e.text) << e.label;
    EXPECT_TRUE(window->edit(e.id).isReadOnly()) << e.label;
  }
  const struct {
    ButtonId id;
    const char* caption;
    bool enabled;
  } buttons[] = {
      {ButtonId::BtnInput, "Input Files", true},
      {ButtonId::BtnVAD, "Update Flash", false},  // nothing to update before a connect
      {ButtonId::BtnClose, "Close", true},
  };
  for (const auto& b : buttons) {
    EXPECT_EQ(window->button(b.id).text(), b.caption);
    EXPECT_EQ(window->button(b.id).isEnabled(), b.enabled) << b.caption;
  }

  const QPlainTextEdit& memo = window->memo2();
  EXPECT_EQ(memo.palette().color(QPalette::Base), QColor(Qt::black));
  EXPECT_EQ(memo.palette().color(QPalette::Text), QColor(0x00, 0xFF, 0xFF));
  EXPECT_EQ(memo.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(memo.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_TRUE(test::AsciiEquallyWide(memo.font()));
  EXPECT_EQ(window->progressBar1().minimum(), 0);
  EXPECT_EQ(window->progressBar1().maximum(), 100);
}

// The caption as the screen shows it, where Qt would append an application display name: exactly
// the designed one, while the application's title still names message boxes. On X only (ctest
// runs it under Xvfb too).
TEST_F(UpdaterWindowTest, TheScreenShowsTheCaptionAsDesigned) {
  auto* x11 = QGuiApplication::platformName() == "xcb"
                  ? qApp->nativeInterface<QNativeInterface::QX11Application>()
                  : nullptr;
  if (x11 == nullptr || x11->connection() == nullptr) {
    GTEST_SKIP() << "no X server: the caption is shown by none";
  }
  const QString name = QApplication::applicationName();
  SetApplicationTitle();
  auto window = MakeWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  EXPECT_EQ(XWindowName(*x11->connection(), static_cast<xcb_window_t>(window->winId())),
            "VEZAD FW Update V3.0");
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), "FlashLinkTool");
  QApplication::setApplicationName(name);
}

TEST_F(UpdaterWindowTest, ConnectsLoadsAndUpdatesWhileTheWindowStaysLive) {
  test::TempFolder folder;
  const std::string file = folder.path() + "/firmware.bin";
  std::vector<std::uint8_t> bytes(1000);  // 250 words: 16 full blocks and 10 words more
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));

  auto window = MakeWindow();
  // The first tick, 200 ms after the window was made, finds the box and connects.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window->memo2().toPlainText().contains("Connect is OK!"); }, 5000));
  const sim::BootLoaderConfig loader;
  EXPECT_EQ(window->edit(EditId::EditIC).text().toStdString(), "0x" + Hex8(loader.deviceId));
  EXPECT_EQ(window->edit(EditId::EditFW).text().toStdString(), "0x" + Hex8(loader.firmwareVersion));
  EXPECT_EQ(window->edit(EditId::EditVendor).text(), "QX");
  EXPECT_TRUE(window->button(ButtonId::BtnVAD).isEnabled());

  files_.answer = file;
  QTest::mouseClick(&window->button(ButtonId::BtnInput), Qt::LeftButton);
  EXPECT_EQ(window->edit(EditId::EditFLEN).text(), "1000");
  const auto crc = static_cast<std::uint32_t>(Crc16Bytes(bytes.data(), bytes.size()));
  EXPECT_EQ(window->edit(EditId::EditCRC).text().toStdString(), "0x" + Hex4(crc));
  EXPECT_TRUE(window->memo2().toPlainText().startsWith("03 0A 11 18 "));

  // The sequence runs on the worker: the press returns at once, and ticks while it runs prove the
  // window live; while it runs only Close may be used.
  // 20 ms a request keeps the sequence long enough that even a loaded, instrumented build ticks
  // many times; a blocked window would tick not at all.
  box().SetLatency(20ms);
  int liveTicks = 0;
  bool wrongButtons = false;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (!window->model().OperationRunning()) {
      return;
    }
    ++liveTicks;
    wrongButtons = wrongButtons || window->button(ButtonId::BtnVAD).isEnabled() ||
                   window->button(ButtonId::BtnInput).isEnabled() ||
                   !window->button(ButtonId::BtnClose).isEnabled();
  });
  probe.start(2);
  OutcomeLog log;
  window->model().AddOperationObserver(log);
  QTest::mouseClick(&window->button(ButtonId::BtnVAD), Qt::LeftButton);
  EXPECT_TRUE(window->model().OperationRunning()) << "the press waited for the update";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !log.outcomes.empty(); }, 20000));
  probe.stop();
  window->model().RemoveOperationObserver(log);
  EXPECT_EQ(log.outcomes.front().outcome.operation, form::Operation::FirmwareUpdate);
  EXPECT_TRUE(log.outcomes.front().outcome.passed);

  EXPECT_EQ(window->progressBar1().value(), 100);
  EXPECT_EQ(window->memo2().toPlainText(), "MCU reset ok!Reset ......\n");
  EXPECT_GE(liveTicks, 5);
  EXPECT_FALSE(wrongButtons);
  EXPECT_TRUE(window->button(ButtonId::BtnInput).isEnabled());
  EXPECT_TRUE(boxes_.texts().empty());

  // What the box's boot loader holds now: the image, its record and the configuration words.
  const sim::BootMemory memory = source_->embeddedBootLoader()->Memory();
  ASSERT_GE(memory.area.size(), 255u);
  for (std::size_t i = 0; i < 255; ++i) {
    const std::uint32_t expected = i < 250 ? ReadLe32(bytes.data() + 4 * i) : 0xFFFFFFFF;
    ASSERT_EQ(memory.area[i], expected) << "word " << i;
  }
  EXPECT_EQ(memory.record, (sim::ImageRecord{crc, 1000}));
  EXPECT_EQ(memory.configWords, (sim::ConfigWords{protocol::kConfigWordA, protocol::kConfigWordB}));
}

// The box resets into normal mode at the end of an update, which the window sees as the update
// device going away: the sequence's lines stay and the removal line comes below them.
TEST_F(UpdaterWindowTest, TheResultOfAnUpdateStaysWhenTheBoxLeavesUpdateMode) {
  test::TempFolder folder;
  const std::string file = folder.path() + "/firmware.bin";
  std::ofstream(file, std::ios::binary) << std::string(400, '\x5A');
  auto window = std::make_unique<UpdaterWindow>(
      source_->enumerator(),
      UpdaterWindow::Setup{.messageBoxes = &boxes_,
                           .files = &files_,
                           .monitor = MakeSimFolderMonitor(
                               std::filesystem::path(box().SocketPath()).parent_path())});
  ASSERT_TRUE(window->monitoring());
  window->show();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window->memo2().toPlainText().contains("Connect is OK!"); }, 5000));

  files_.answer = file;
  QTest::mouseClick(&window->button(ButtonId::BtnInput), Qt::LeftButton);
  ASSERT_TRUE(UpdateAndWait(*window));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window->memo2().toPlainText().contains("Remove a update device!"); }, 5000));
  EXPECT_TRUE(window->memo2().toPlainText().startsWith(
      "MCU reset ok!Reset ......\nRemove a update device!\n"))
      << window->memo2().toPlainText().toStdString();
  EXPECT_EQ(box().mode(), sim::BoxMode::Normal);
  EXPECT_FALSE(window->button(ButtonId::BtnVAD).isEnabled());
  // The result in its colour, the removal line plain.
  EXPECT_EQ(LineColour(window->memo2(), "MCU reset ok!Reset ......"), QColor(0, 230, 0));
  EXPECT_EQ(LineColour(window->memo2(), "Remove a update device!"), std::nullopt);
}

TEST_F(UpdaterWindowTest, AFailedUpdateEndsWithItsLineInRed) {
  test::TempFolder folder;
  const std::string file = folder.path() + "/firmware.bin";
  std::ofstream(file, std::ios::binary) << std::string(400, '\x5A');
  auto window = MakeWindow();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window->memo2().toPlainText().contains("Connect is OK!"); }, 5000));
  files_.answer = file;
  QTest::mouseClick(&window->button(ButtonId::BtnInput), Qt::LeftButton);
  box().SetFaults({sim::FaultRule{
      .kind = sim::FaultKind::WrongEcho, .opcode = protocol::op::kWriteBlock, .nth = 2}});
  ASSERT_TRUE(UpdateAndWait(*window));
  const QStringList lines = window->memo2().toPlainText().split(u'\n', Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(lines.back().startsWith("UPDATE_FLASH NG")) << lines.back().toStdString();
  EXPECT_EQ(LineColour(window->memo2(), lines.back()), QColor(255, 90, 90))
      << lines.back().toStdString();
}

// A file the box could not check, or one longer than the boot size it reported, is refused at
// the load with a box and a line that say why; the held file stays, a line names it, and nothing
// reaches the box.
TEST_F(UpdaterWindowTest, AFileThatDoesNotFitTheBoxIsRefusedWithALine) {
  test::TempFolder folder;
  const struct {
    std::size_t bytes;
    const char* line;
  } cases[] = {
      {10001,
       "The file is 10001 bytes long, not a whole number of 4-byte words: it is not "
       "updated.\n"},
      {32260,
       "The file is 32260 bytes long, more than the box's boot size of 32256 bytes: it is "
       "not updated.\n"},
  };
  auto window = MakeWindow();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window->memo2().toPlainText().contains("Connect is OK!"); }, 5000));
  const std::string good = folder.path() + "/good.bin";
  std::ofstream(good, std::ios::binary) << std::string(400, '\x11');
  files_.answer = good;
  QTest::mouseClick(&window->button(ButtonId::BtnInput), Qt::LeftButton);
  const std::uint64_t requests = box().requestCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string file = folder.path() + "/fw.bin";
    std::ofstream(file, std::ios::binary) << std::string(c.bytes, '\x22');
    files_.answer = file;
    QTest::mouseClick(&window->button(ButtonId::BtnInput), Qt::LeftButton);
    // The line, then the file that Update Flash still sends; the refusal in a box too.
    const std::string memo = window->memo2().toPlainText().toStdString();
    EXPECT_TRUE(memo.starts_with(c.line)) << memo;
    EXPECT_NE(memo.find("\nUpdate Flash sends good.bin: 400 bytes, CRC 0x"), std::string::npos)
        << memo;
    EXPECT_EQ(window->edit(EditId::EditFLEN).text(), "400");
  }
  EXPECT_EQ(box().requestCount(), requests);
  EXPECT_EQ(boxes_.texts().size(), std::size(cases));
}

// The two ways an operator closes the window while the box works.
struct CloseWay {
  const char* how;
  std::function<void(UpdaterWindow&)> close;
};
const CloseWay kCloseWays[] = {
    {"Close button",
     [](UpdaterWindow& w) { QTest::mouseClick(&w.button(ButtonId::BtnClose), Qt::LeftButton); }},
    {"frame", [](UpdaterWindow& w) { w.windowHandle()->close(); }},
};

// The box never answers: the connect of the first tick waits until the window closes, by its
// Close button or by its frame; the wait, and the application, end at once (the 3 s limit only
// keeps a broken close from hanging the test).
TEST_F(UpdaterWindowTest, ClosingDuringAnUnansweredRequestEndsTheWaitAndTheApplication) {
  for (const CloseWay& c : kCloseWays) {
    SCOPED_TRACE(c.how);
    ASSERT_TRUE(OpenBox());
    box().SetFaults({sim::FaultRule{.kind = sim::FaultKind::NoReply}});
    auto window = MakeWindow(3s);
    OutcomeLog log;
    window->model().AddOperationObserver(log);

    std::optional<Clock::time_point> closedAt;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (!closedAt && box().requestCount() >= 1 && window->model().OperationRunning()) {
        closedAt = Clock::now();
        c.close(*window);
      }
    });
    closer.start(10);
    // As in PgmFwUpdate, the application's loop runs until its last window has closed.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(5000);
    EXPECT_EQ(QApplication::exec(), 0) << "the application did not end";
    closer.stop();

    ASSERT_TRUE(closedAt);
    ASSERT_FALSE(log.outcomes.empty());
    EXPECT_EQ(log.outcomes.front().outcome.codeName, "ConnectRefused");
    EXPECT_LT(log.outcomes.front().at - *closedAt, 500ms);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->model().OperationRunning());
    EXPECT_EQ(window->model().link().state().abortWait.load(), 1);
    window->model().RemoveOperationObserver(log);
  }
}

// The box never answers the third block: closing the window, by its Close button or its frame,
// ends the update at once; the update's failure line and its outcome come before the close
// returns, and nothing more reaches the box (the 3 s limit only keeps a broken close from hanging
// the test).
TEST_F(UpdaterWindowTest, ClosingDuringAnUpdateEndsItAndPublishesItsOutcome) {
  test::TempFolder folder;
  const std::string file = folder.path() + "/firmware.bin";
  std::ofstream(file, std::ios::binary) << std::string(400, '\x5A');
  for (const CloseWay& c : kCloseWays) {
    SCOPED_TRACE(c.how);
    ASSERT_TRUE(OpenBox());
    auto window = MakeWindow(3s);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->memo2().toPlainText().contains("Connect is OK!"); }, 5000));
    files_.answer = file;
    QTest::mouseClick(&window->button(ButtonId::BtnInput), Qt::LeftButton);
    box().SetFaults({sim::FaultRule{
        .kind = sim::FaultKind::NoReply, .opcode = protocol::op::kWriteBlock, .nth = 3}});
    OutcomeLog log;
    window->model().AddOperationObserver(log);
    const std::uint64_t before = box().requestCount();
    QTest::mouseClick(&window->button(ButtonId::BtnVAD), Qt::LeftButton);
    // The erase and three blocks have reached the box, which leaves the third unanswered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return box().requestCount() >= before + 4; }, 5000));
    ASSERT_TRUE(window->model().OperationRunning());
    ASSERT_TRUE(log.outcomes.empty());

    const auto closedAt = Clock::now();
    c.close(*window);
    ASSERT_EQ(log.outcomes.size(), 1U);
    EXPECT_EQ(log.outcomes.front().outcome.operation, form::Operation::FirmwareUpdate);
    EXPECT_FALSE(log.outcomes.front().outcome.passed);
    EXPECT_LT(log.outcomes.front().at - closedAt, 500ms);
    EXPECT_TRUE(window->memo2().toPlainText().endsWith("UPDATE_FLASH NG, Addr : 0x00000078\n"))
        << window->memo2().toPlainText().toStdString();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->model().OperationRunning());
    QTest::qWait(50);
    EXPECT_EQ(box().requestCount(), before + 4);
    window->model().RemoveOperationObserver(log);
  }
}

// A box in update mode whose node this user may not open: Memo2 names the node, the reason and the
// fix. Run as root, the test runs itself again as an unprivileged user.
TEST_F(UpdaterWindowTest, ABoxThisUserMayNotOpenIsNamedWithTheFixInMemo2) {
  if (const std::optional<int> rerun = test::RerunThisTestUnprivileged()) {
    EXPECT_EQ(*rerun, 0);
    return;
  }
  const std::string socket = box().SocketPath();
  ASSERT_EQ(::chmod(socket.c_str(), 0), 0);
  auto window = MakeWindow();
  const QString expected = QString::fromStdString(
      "Cannot open " + socket +
      ": Permission denied - this user may not use the box: install the udev rule "
      "/usr/lib/udev/rules.d/60-pgm-tools.rules (the pgm-tools package does) and replug the box");
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return window->memo2().toPlainText().contains(expected); }, 5000))
      << window->memo2().toPlainText().toStdString();
}

}  // namespace
}  // namespace pgm::updater::ui
