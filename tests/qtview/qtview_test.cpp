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
#include <random>
#include <thread>

#include "link/device_monitor.h"
#include "qtview/device_change_bridge.h"
#include "qtview/memo_view.h"
#include "qtview/qt_file_chooser.h"
#include "qtview/qt_reply_waiter.h"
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

TEST(QtReplyWaiter, NoWakeIsLostWhateverMomentItComesAt) {
  QtReplyWaiter waiter;
  std::mt19937 random(20240601);
  for (int round = 0; round < 300; ++round) {
    std::atomic<bool> replied{false};
    const auto delay = std::chrono::microseconds(random() % 400);
    std::thread receiver([&] {
      std::this_thread::sleep_for(delay);
      replied.store(true);
      waiter.Wake();
    });
    const auto start = Clock::now();
    const bool ready = waiter.Wait([&] { return replied.load(); }, 3000ms);
    const auto waited = Clock::now() - start;
    receiver.join();
    ASSERT_TRUE(ready) << "round " << round;
    ASSERT_LT(waited, 1s) << "round " << round;
  }
}

TEST(QtReplyWaiter, LimitEndsAWaitThatNeverGetsReady) {
  QtReplyWaiter waiter;
  const auto start = Clock::now();
  EXPECT_FALSE(waiter.Wait([] { return false; }, 80ms));
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, 80ms);
  EXPECT_LT(waited, 1s);
}

// A handler that runs inside a wait may wait itself: the outer reply arrives while the inner wait
// runs, and the outer wait still ends as soon as the inner one returns. Timers tick meanwhile.
TEST(QtReplyWaiter, EventsRunDuringWaitsAndAnOuterWaitEndsAfterAnInnerOne) {
  QtReplyWaiter waiter;
  std::atomic<bool> outerReplied{false};
  std::atomic<bool> innerReplied{false};
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(5);

  std::thread receiver;
  bool innerReady = false;
  QTimer::singleShot(0, [&] {
    receiver = std::thread([&] {
      std::this_thread::sleep_for(30ms);
      outerReplied.store(true);
      waiter.Wake();
      std::this_thread::sleep_for(60ms);
      innerReplied.store(true);
      waiter.Wake();
    });
    innerReady = waiter.Wait([&] { return innerReplied.load(); }, 3000ms);
  });
  const auto start = Clock::now();
  const bool outerReady = waiter.Wait([&] { return outerReplied.load(); }, 3000ms);
  const auto waited = Clock::now() - start;
  receiver.join();

  EXPECT_TRUE(outerReady);
  EXPECT_TRUE(innerReady);
  EXPECT_LT(waited, 1s);
  EXPECT_GE(ticks, 5);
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
