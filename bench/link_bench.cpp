// Round trips per second through the link against a box that answers at once, with the receive
// thread handing the reply over and with the requester reading it itself, next to the floor of
// this machine (a bare ping-pong over the same kind of socket) and the old sleep-and-poll wait.
// Prints the three figures and the two ratios; exits 1 when the link misses its bars.
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "bench/sleep_poll_waiter.h"
#include "link/box_protocol.h"
#include "link/hid_sim.h"
#include "link/programmer_link.h"
#include "sim/sim_box.h"

namespace {

using Clock = std::chrono::steady_clock;

class NullEvents final : public pgm::LinkEvents {
 public:
  void Report(const pgm::LinkEvent&) override {}
};

using pgm::bench::SleepPollWaiter;

// Runs `trip` for about `seconds` and returns trips per second; 0 when a trip fails.
double Rate(double seconds, const std::function<bool()>& trip) {
  for (int i = 0; i < 200 && seconds > 0.5; ++i) {
    if (!trip()) {
      return 0;  // warm-up
    }
  }
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  long trips = 0;
  while (Clock::now() < end) {
    if (!trip()) {
      return 0;
    }
    ++trips;
  }
  return trips / std::chrono::duration<double>(Clock::now() - start).count();
}

double LinkRate(const std::string& folder, pgm::ReplyWaiter& waiter, double seconds) {
  pgm::SimHidEnumerator enumerator(folder);
  NullEvents events;
  pgm::ProgrammerLink link({}, enumerator, events, waiter);
  if (!link.FindProgrammer().found()) {
    return 0;
  }
  link.state().deviceOpen = 1;
  std::uint32_t operand = 0;
  return Rate(seconds, [&] {
    operand = (operand + 1) & 0xFFFFFF;
    return link.SendRequest(pgm::protocol::CommandWord(pgm::protocol::op::kNextPacket, operand),
                            {}) == pgm::RequestResult::Passed;
  });
}

// Receives one report; with `watch`, polls the socket for up to 200 us before blocking, as the
// link's waiter watches its flag.
bool ReceiveReply(int fd, pgm::ReportBytes& reply, bool watch) {
  if (watch) {
    const auto until = Clock::now() + std::chrono::microseconds(200);
    do {
      const ssize_t got = ::recv(fd, reply.data(), reply.size(), MSG_DONTWAIT);
      if (got >= 0) {
        return got == static_cast<ssize_t>(reply.size());
      }
    } while (Clock::now() < until);
  }
  return ::recv(fd, reply.data(), reply.size(), 0) == static_cast<ssize_t>(reply.size());
}

double BareRate(const std::string& socketPath, double seconds, bool watch) {
  const int fd = pgm::ConnectSimSocket(socketPath);
  if (fd < 0) {
    return 0;
  }
  const pgm::ReportBytes request =
      pgm::ProgrammerReport{pgm::protocol::CommandWord(pgm::protocol::op::kNextPacket), {}}.Pack();
  pgm::ReportBytes reply{};
  const double rate = Rate(seconds, [&] {
    return ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(request.size()) &&
           ReceiveReply(fd, reply, watch);
  });
  ::close(fd);
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  std::string folder = (std::filesystem::temp_directory_path() / "pgm-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  int status = 0;
  {
    pgm::sim::SimBox box({.folder = folder, .name = "bench"});
    if (box.Plug() != 0) {
      std::fprintf(stderr, "cannot start the simulated box\n");
      return 2;
    }
    pgm::BlockingReplyWaiter eventWaiter;
    pgm::RequesterReadWaiter readingWaiter;
    pgm::BlockingReplyWaiter sleepingWaiter(std::chrono::microseconds(0));
    SleepPollWaiter pollWaiter;
    const double link = LinkRate(folder, eventWaiter, seconds);
    const double unspun = LinkRate(folder, sleepingWaiter, seconds);
    const double reading = LinkRate(folder, readingWaiter, seconds);
    const double bareBlocking = BareRate(box.SocketPath(), seconds, false);
    const double bareWatching = BareRate(box.SocketPath(), seconds, true);
    const double bare = std::max(bareBlocking, bareWatching);
    const double polled = LinkRate(folder, pollWaiter, std::min(seconds, 1.0));
    const double toBare = bare > 0 ? link / bare : 0;
    const double toPolled = polled > 0 ? link / polled : 0;
    std::printf("(a) link, receive thread and event-driven wait: %10.0f round trips/s\n", link);
    std::printf("(b) bare ping-pong, two threads, same socket:   %10.0f round trips/s\n", bare);
    std::printf(
        "    (the better of a blocking client, %.0f/s, and one that watches first, %.0f/s)\n",
        bareBlocking, bareWatching);
    std::printf("(c) link with the old 5 ms sleep-and-poll wait: %10.0f round trips/s\n", polled);
    std::printf("    for comparison, (a) without watching the flag before sleeping: %.0f/s\n",
                unspun);
    std::printf("(d) link, the requester reading the reply itself (pgm): %.0f round trips/s\n",
                reading);
    const double readingToBare = bare > 0 ? reading / bare : 0;
    const double readingToPolled = polled > 0 ? reading / polled : 0;
    std::printf("(a)/(b) = %.2f (bar 0.60)   (a)/(c) = %.0f (bar 50)\n", toBare, toPolled);
    std::printf("(d)/(b) = %.2f (bar 0.60)   (d)/(c) = %.0f (bar 50)\n", readingToBare,
                readingToPolled);
    if (std::min(toBare, readingToBare) < 0.6 || std::min(toPolled, readingToPolled) < 50) {
      std::printf("the link misses a bar\n");
      status = 1;
    }
  }
  std::filesystem::remove_all(folder);
  return status;
}
