// The progress line of pgm: drawn on a terminal only, from the run's progress events.
#include "cli/progress_bar.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace pgm::cli {
namespace {

std::string Drain(int fd) {
  std::string text;
  char buffer[512];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) {
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

TEST(ProgressBar, DrawsBytesRateAndTimeLeftOnATerminal) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  std::FILE* stream = ::fdopen(slave, "w");
  ASSERT_NE(stream, nullptr);
  {
    ProgressBar bar(stream);
    bar.Draw({ops::Operation::MultiWireRun, 200, 400, std::chrono::seconds(1)});
    bar.Interrupt();
    bar.Interrupt();  // a second break without a drawing in between writes nothing
  }
  std::fclose(stream);
  const std::string shown = Drain(master);
  ::close(master);
  // The line is cleared for what comes next, not left behind.
  EXPECT_EQ(shown,
            "\rmulti-wire run [###############...............] 200 / 400 bytes, 0.2 KiB/s, "
            "1 s left\x1b[K\r\x1b[K");
}

TEST(ProgressBar, DrawsNothingIntoAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  std::FILE* stream = ::fdopen(fds[1], "w");
  ASSERT_NE(stream, nullptr);
  {
    ProgressBar bar(stream);
    bar.Draw({ops::Operation::MultiWireRun, 60, 400, std::chrono::milliseconds(5)});
    bar.Interrupt();
  }
  std::fclose(stream);
  EXPECT_EQ(Drain(fds[0]), "");
  ::close(fds[0]);
}

}  // namespace
}  // namespace pgm::cli
