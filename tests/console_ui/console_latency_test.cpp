// The window's event loop while a slow box is programmed: a timer on the UI thread notes how late
// each of its ticks comes, from the press of the button until the run has ended.
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>

#include "console_ui_fixture.h"

namespace pgm::console::ui::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Under a sanitizer the figure swings with the machine's load (on two processors shared with
// three busy threads, 1 to 23 ms of the window's own, against under 2 ms without): it is shown
// there, and judged in the plain build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr auto kTick = 10ms;
constexpr auto kBoxLatency = 20ms;
constexpr std::size_t kPacketWords = 15;
constexpr std::size_t kPackets = 100;

// How long the calling thread has been ready to run but waited for a processor (the kernel's
// scheduler statistics), when the system tells.
std::optional<Clock::duration> RunQueueWait() {
  std::ifstream stats("/proc/thread-self/schedstat");
  long long onCpu = 0;
  long long waiting = 0;
  if (!(stats >> onCpu >> waiting)) {
    return std::nullopt;
  }
  return std::chrono::nanoseconds(waiting);
}

TEST_F(ConsoleWindowTest, EventLoopStaysPromptThroughARunAgainstASlowBox) {
  TForm1& w = MakeWindow();
  ASSERT_TRUE(Connected());
  const std::vector<std::uint8_t> bytes = WriteImage("firmware.bin", kPackets * kPacketWords);
  Click(w.button(ButtonId::BtnINPUT));
  box().SetLatency(kBoxLatency);

  // The window's own loop runs the whole time: the press comes from it, and it ends once the
  // run's outcome is published. On a machine with more runnable threads than processors a tick
  // also comes late because the UI thread waited for a processor; that share is the machine's,
  // not the window's, and is taken off what is judged.
  QEventLoop loop;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  Clock::duration worst{};
  Clock::duration worstOwn{};
  Clock::time_point due;
  std::optional<Clock::duration> waited;
  int ticks = 0;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const Clock::time_point now = Clock::now();
    const std::optional<Clock::duration> waitedNow = RunQueueWait();
    const Clock::duration late = now - due;
    worst = std::max(worst, late);
    worstOwn = std::max(worstOwn, waited && waitedNow ? late - (*waitedNow - *waited) : late);
    waited = waitedNow;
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
  waited = RunQueueWait();
  probe.start(kTick);
  loop.exec();
  probe.stop();
  const Clock::duration run = Clock::now() - pressed;

  ASSERT_EQ(log_.Count(form::Operation::MultiWireRun), 1) << "the run did not end within 30 s";
  EXPECT_TRUE(log_.Last(form::Operation::MultiWireRun)->passed);
  EXPECT_TRUE(Holds(firmware().Target().mainFlash, Words(bytes)));
  // Every packet waited for the box: the ticks were measured over a run of that length.
  EXPECT_GE(run, kPackets * kBoxLatency);
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  std::printf(
      "worst lateness of a %lld ms timer: %.1f ms; without the UI thread's waits for a processor: "
      "%s%.1f ms; %d ticks in a run of %.2f s\n",
      static_cast<long long>(kTick.count()), ms(worst), waited ? "" : "(no scheduler statistics) ",
      ms(worstOwn), ticks, std::chrono::duration<double>(run).count());
  if (kSanitized) {
    GTEST_SKIP() << "built with a sanitizer: the lateness is shown above, not judged";
  }
  EXPECT_LT(worstOwn, 30ms) << "worst lateness " << ms(worstOwn) << " ms";
}

}  // namespace
}  // namespace pgm::console::ui::testing
