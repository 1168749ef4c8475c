// The window's event loop while a slow box is programmed: a timer on the UI thread notes how late
// each of its ticks comes, from the press of the button until the run has ended.
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "console_ui_fixture.h"

namespace pgm::console::ui::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kTick = 10ms;
constexpr auto kBoxLatency = 20ms;
constexpr std::size_t kPacketWords = 15;
constexpr std::size_t kPackets = 100;

TEST_F(ConsoleWindowTest, EventLoopStaysPromptThroughARunAgainstASlowBox) {
  TForm1& w = MakeWindow();
  ASSERT_TRUE(Connected());
  const std::vector<std::uint8_t> bytes = WriteImage("firmware.bin", kPackets * kPacketWords);
  Click(w.button(ButtonId::BtnINPUT));
  box().SetLatency(kBoxLatency);

  // The window's own loop runs the whole time: the press comes from it, and it ends once the
  // run's outcome is published.
  QEventLoop loop;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  Clock::duration worst{};
  Clock::time_point due;
  int ticks = 0;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const Clock::time_point now = Clock::now();
    worst = std::max(worst, now - due);
    due = now + kTick;
    ++ticks;
    if (log_.Count(form::Operation::MultiWireRun) > 0) {
      loop.quit();
    }
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
  Clock::time_point pressed;
  QTimer::singleShot(0, [&] {
    pressed = Clock::now();
    Click(w.button(ButtonId::BtnPRG));
  });
  guard.start(30s);
  due = Clock::now() + kTick;
  probe.start(kTick);
  loop.exec();
  probe.stop();
  const Clock::duration run = Clock::now() - pressed;

  ASSERT_EQ(log_.Count(form::Operation::MultiWireRun), 1) << "the run did not end within 30 s";
  EXPECT_TRUE(log_.Last(form::Operation::MultiWireRun)->passed);
  EXPECT_TRUE(Holds(firmware().Target().mainFlash, Words(bytes)));
  // Every packet waited for the box: the ticks were measured over a run of that length.
  EXPECT_GE(run, kPackets * kBoxLatency);
  const double worstMs = std::chrono::duration<double, std::milli>(worst).count();
  std::printf("worst lateness of a %lld ms timer: %.1f ms over %d ticks in a run of %.2f s\n",
              static_cast<long long>(kTick.count()), worstMs, ticks,
              std::chrono::duration<double>(run).count());
  EXPECT_LT(worst, 30ms) << "worst lateness " << worstMs << " ms";
}

}  // namespace
}  // namespace pgm::console::ui::testing
