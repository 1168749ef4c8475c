// The Qt pieces both windows share.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "link/device_monitor.h"
#include "qtview/device_change_bridge.h"
#include "qtview/memo_view.h"
#include "qtview/qt_file_chooser.h"
#include "qtview/qt_worker.h"
#include "sim/sim_box.h"
#include "support/temp_folder.h"

namespace pgm::qtview {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(QtNameFilter, TurnsDialogFiltersIntoQtFilters) {
  const struct {
    const char* filter;
    const char* expected;
  } cases[] = {
      {"*.bin|*.bin", "*.bin (*.bin)"},
      {"Images|*.bin;*.hex", "Images (*.bin *.hex)"},
      {"Projects (*.qxprj)|*.qxprj|All files|*.*", "Projects (*.qxprj);;All files (*.*)"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QtNameFilter(c.filter).toStdString(), c.expected) << c.filter;
  }
}

TEST(MemoView, AppendsOnlyTheNewTailWhileTheResetCountStands) {
  QPlainTextEdit edit;
  MemoView view(edit);
  int removedOnAppend = 0;
  bool appending = false;
  QObject::connect(edit.document(), &QTextDocument::contentsChange,
                   [&](int, int removed, int) { removedOnAppend += appending ? removed : 0; });

  const struct {
    std::string text;
    std::uint64_t resets;
    QString shown;
  } steps[] = {
      {"Opening  succeed.\r\n", 1, "Opening  succeed.\n"},
      {"Find a update device!\r\n", 2, "Find a update device!\n"},
      {"Find a update device!\r\nConnect is OK!\r", 2, "Find a update device!\nConnect is OK!"},
      {"Find a update device!\r\nConnect is OK!\r\n", 2, "Find a update device!\nConnect is OK!\n"},
      // A character split between two appends.
      {"Find a update device!\r\nConnect is OK!\r\n\xE4\xB8", 2,
       "Find a update device!\nConnect is OK!\n"},
      {"Find a update device!\r\nConnect is OK!\r\n\xE4\xB8\xAD\r\n", 2,
       QString::fromUtf8("Find a update device!\nConnect is OK!\n\xE4\xB8\xAD\n")},
      {"MCU reset ok!", 3, "MCU reset ok!"},
      {"MCU reset ok!Reset ......\r\n", 3, "MCU reset ok!Reset ......\n"},
      {"MCU reset ok!Reset ......\r\n", 4, "MCU reset ok!Reset ......\n"},
  };
  std::optional<std::uint64_t> lastResets;
  for (const auto& step : steps) {
    appending = lastResets == step.resets;
    view.Show(step.text, step.resets);
    lastResets = step.resets;
    EXPECT_EQ(edit.toPlainText(), step.shown) << step.text;
  }
  EXPECT_EQ(removedOnAppend, 0) << "an append drew the text again";
  EXPECT_TRUE(edit.isReadOnly());
}

// An operation's events run on the UI thread in the order posted, its end last, while the UI
// thread goes on with its own events: it never waits for the operation.
TEST(QtWorker, RunsWhatAnOperationPostsOnTheUiThreadInOrderWhileTheWindowLives) {
  QtWorker worker;
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(5);
  std::vector<int> order;
  std::vector<QThread*> threads;
  std::thread::id workThread;
  bool done = false;
  worker.Start(
      [&](std::stop_token) {
        workThread = std::this_thread::get_id();
        for (int i = 0; i < 20; ++i) {
          worker.Post([&, i] {
            order.push_back(i);
            threads.push_back(QThread::currentThread());
          });
          std::this_thread::sleep_for(5ms);
        }
      },
      [&] {
        order.push_back(-1);
        done = true;
      });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
  std::vector<int> expected(20);
  std::iota(expected.begin(), expected.end(), 0);
  expected.push_back(-1);
  EXPECT_EQ(order, expected);
  for (QThread* thread : threads) {
    EXPECT_EQ(thread, QApplication::instance()->thread());
  }
  EXPECT_NE(workThread, std::this_thread::get_id());
  EXPECT_GE(ticks, 5) << "the UI thread waited for the operation";
}

// A run reports every packet; the UI thread takes such a burst up about once a display frame, not
// once a report (each wake-up costs the run time on a two-core PC), and a call the operation waits
// for still comes at once and in its place.
TEST(QtWorker, ABurstOfReportsWakesTheUiThreadAboutOnceAFrameInOrder) {
  class CountWakeUps final : public QObject {
   public:
    int count = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::MetaCall) {
        ++count;
      }
      return QObject::eventFilter(watched, event);
    }
  } wakeUps;
  QCoreApplication::instance()->installEventFilter(&wakeUps);
  QtWorker worker;
  constexpr int kReports = 1000;
  std::vector<int> order;
  std::vector<int> expected;
  bool done = false;
  const auto start = Clock::now();
  worker.Start(
      [&](std::stop_token) {
        for (int i = 0; i < kReports; ++i) {
          worker.Post([&, i] { order.push_back(i); });
          if (i % 100 == 99) {
            EXPECT_TRUE(worker.Call([&, i] { order.push_back(-i); }));
          }
          std::this_thread::sleep_for(100us);
        }
      },
      [&] { done = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
  const auto took = Clock::now() - start;
  QCoreApplication::instance()->removeEventFilter(&wakeUps);
  for (int i = 0; i < kReports; ++i) {
    expected.push_back(i);
    if (i % 100 == 99) {
      expected.push_back(-i);
    }
  }
  EXPECT_EQ(order, expected);
  const auto frames = static_cast<int>(took / QtWorker::kFrame) + 1;
  // A frame's wake-up and its timer's, the ten calls, the end.
  EXPECT_LE(wakeUps.count, 2 * frames + 11) << "over " << frames << " frames";
}

// A call waits for its task on the UI thread, whatever moment the task ends at, and brings its
// result back.
TEST(QtWorker, ACallReturnsOnceItsTaskHasRunOnTheUiThread) {
  QtWorker worker;
  std::mt19937 random(20240601);
  int rounds = 0;
  bool done = false;
  std::vector<int> answers;
  worker.Start(
      [&](std::stop_token) {
        for (int round = 0; round < 200; ++round) {
          const auto delay = std::chrono::microseconds(random() % 400);
          int answer = -1;
          if (!worker.Call([&, round, delay] {
                std::this_thread::sleep_for(delay);
                answer = round;
              })) {
            return;
          }
          answers.push_back(answer);
          ++rounds;
        }
      },
      [&] { done = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
  ASSERT_EQ(rounds, 200);
  for (int round = 0; round < 200; ++round) {
    ASSERT_EQ(answers[static_cast<std::size_t>(round)], round);
  }
}

// Shutting down (a window closing) stops the operation through its token, waits for it, and runs
// what it posted, its end included, before it returns; nothing posted later runs.
TEST(QtWorker, ShutdownStopsTheOperationAndDeliversItsEndBeforeReturning) {
  QtWorker worker;
  std::atomic<bool> started{false};
  bool stopped = false;
  bool callAnswered = true;
  std::vector<std::string> shown;
  worker.Start(
      [&](std::stop_token stop) {
        worker.Post([&] { shown.emplace_back("line"); });
        started = true;
        while (!stop.stop_requested()) {
          std::this_thread::sleep_for(1ms);
        }
        // A message that would wait for the operator is not shown to a closed window.
        callAnswered = worker.Call([&] { shown.emplace_back("message"); });
        stopped = true;
        worker.Post([&] { shown.emplace_back("stopped"); });
      },
      [&] { shown.emplace_back("end"); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 5000));
  const auto start = Clock::now();
  worker.Shutdown();
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(callAnswered);
  EXPECT_EQ(shown, (std::vector<std::string>{"line", "stopped", "end"}));
  worker.Post([&] { shown.emplace_back("late"); });
  QTest::qWait(20);
  EXPECT_EQ(shown.size(), 3U);
}

TEST(DeviceChangeBridge, HandsEveryChangeToTheUiThreadAndNoneOnceDestroyed) {
  test::TempFolder folder;
  std::vector<QThread*> threads;
  auto bridge = std::make_unique<DeviceChangeBridge>(
      MakeSimFolderMonitor(folder.path()),
      [&threads] { threads.push_back(QThread::currentThread()); });
  ASSERT_TRUE(bridge->Start());

  sim::SimBox box({.folder = folder.path()});
  ASSERT_EQ(box.Plug(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !threads.empty(); }, 2000));
  const std::size_t afterPlug = threads.size();
  box.Unplug();
  ASSERT_TRUE(QTest::qWaitFor([&] { return threads.size() > afterPlug; }, 2000));
  for (QThread* thread : threads) {
    EXPECT_EQ(thread, QApplication::instance()->thread());
  }

  // A change posted but not yet handled when the bridge goes is dropped with it.
  ASSERT_EQ(box.Plug(), 0);
  std::this_thread::sleep_for(100ms);
  const std::size_t beforeDestruction = threads.size();
  bridge.reset();
  QTest::qWait(50);
  EXPECT_EQ(threads.size(), beforeDestruction);
}

}  // namespace
}  // namespace pgm::qtview
