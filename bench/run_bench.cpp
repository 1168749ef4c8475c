// Whole runs against a box that answers after a latency, as a real box does (1 to 2 ms): a
// multi-wire run, an SWD run and a stand-alone download of the same 64 KB image, each (a) as pgm
// runs it, ops/ on its own thread, and (b) as the window runs it, through ConsoleModel with the
// operation on a QtWorker and its events applied in a Qt event loop; beside them one run with the
// old 5 ms sleep-and-poll wait. Each run is set against the box's own round trip, measured by a
// bare client on the same box: ratio = (seconds - the run's designed pauses) / (requests x round
// trip). Exits 1 when a run fails, (a) and (b) make different requests, or a ratio of (a) or (b)
// at 2 ms is above 1.05.
#include <stdlib.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/box_process.h"
#include "bench/run_figures.h"
#include "bench/sleep_poll_waiter.h"
#include "ops/swd_run.h"

namespace {

using pgm::bench::RunFigures;
using pgm::form::Operation;

constexpr std::size_t kImageBytes = 64 * 1024;
constexpr double kBarAt2Ms = 1.05;
// The box trip drifts by a few per cent from one second to the next on a shared machine: each
// run is set against trips measured just before and after it, and the median of the repeats
// is the figure.
constexpr int kRepeats = 3;
constexpr int kTrips = 200;

const char* RunName(Operation operation) {
  switch (operation) {
    case Operation::MultiWireRun:
      return "multi-wire run";
    case Operation::SwdRun:
      return "SWD run";
    default:
      return "download";
  }
}

// The time a run waits by design, whatever the box's latency: the SWD run's pause before its
// check. It is the same in any program that drives the box, so it is not set against the trips.
double DesignedPauseSeconds(Operation operation) {
  return operation == Operation::SwdRun
             ? std::chrono::duration<double>(pgm::ops::kSwdPauseBeforeCheck).count()
             : 0;
}

double Ratio(const RunFigures& run, double trip, Operation operation) {
  return run.requests > 0 && trip > 0 ? (run.seconds - DesignedPauseSeconds(operation)) /
                                            (static_cast<double>(run.requests) * trip)
                                      : 0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The values, times `scale`, three decimals each.
std::string Listed(const std::vector<double>& values, double scale = 1) {
  std::string text;
  for (const double value : values) {
    char item[32];
    std::snprintf(item, sizeof item, "%.3f", value * scale);
    if (!text.empty()) {
      text += ' ';
    }
    text += item;
  }
  return text;
}

// The repeats of one run at one latency.
struct Measured {
  std::vector<double> trips;  // seconds, the mean of before and after each run of (a) and (b)
  std::vector<double> pgmSeconds, pgmRatios, windowSeconds, windowRatios;
  std::uint64_t requests = 0;
  bool passed = true;
  bool sameRequests = true;
};

Measured Measure(const pgm::bench::BoxProcess& box, const std::string& devices,
                 const std::string& image, Operation operation) {
  Measured measured;
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    pgm::RequesterReadWaiter waiter;
    const double before = pgm::bench::BareRoundTripSeconds(box.socket(), kTrips);
    const RunFigures byPgm = pgm::bench::TimePgmRun(devices, image, operation, waiter);
    const double between = pgm::bench::BareRoundTripSeconds(box.socket(), kTrips);
    const RunFigures byWindow = pgm::bench::TimeWindowRun(devices, image, operation);
    const double after = pgm::bench::BareRoundTripSeconds(box.socket(), kTrips);
    const double pgmTrip = (before + between) / 2;
    const double windowTrip = (between + after) / 2;
    measured.trips.push_back((pgmTrip + windowTrip) / 2);
    measured.pgmSeconds.push_back(byPgm.seconds);
    measured.pgmRatios.push_back(Ratio(byPgm, pgmTrip, operation));
    measured.windowSeconds.push_back(byWindow.seconds);
    measured.windowRatios.push_back(Ratio(byWindow, windowTrip, operation));
    measured.passed = measured.passed && byPgm.passed && byWindow.passed;
    measured.sameRequests = measured.sameRequests && byPgm.requests == byWindow.requests;
    measured.requests = byPgm.requests;
  }
  return measured;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  std::string folder = (std::filesystem::temp_directory_path() / "pgm-run-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  const std::string image = folder + "/image.bin";
  {
    std::ofstream out(image, std::ios::binary);
    for (std::size_t i = 0; i < kImageBytes; ++i) {
      out.put(static_cast<char>((i * 7 + i / 256) & 0xFF));
    }
  }
  const std::string devices = folder + "/devices";
  std::filesystem::create_directory(devices);

  int status = 0;
  std::printf(
      "(a) pgm: the operation of ops/ on the calling thread, which reads its own replies\n"
      "(b) window: ConsoleModel's button handler, the operation on a QtWorker thread reading its\n"
      "    own replies, its events applied in a Qt event loop until the outcome is published\n"
      "Each %d times, (a) and (b) in turn, each set against the box trip measured just before and\n"
      "after it; ratio = (seconds - designed pauses) / (requests x box trip), and the median "
      "ratio\n"
      "is the figure. The SWD run's designed pause is the %lld ms before its check.\n",
      kRepeats, static_cast<long long>(pgm::ops::kSwdPauseBeforeCheck.count()));
  std::printf("%-15s %8s %8s %8s | %8s %6s | %8s %6s | %s\n", "run", "latency", "requests",
              "trip ms", "(a) s", "ratio", "(b) s", "ratio", "old 5 ms wait: s, ratio");
  for (const int latencyUs : {1000, 2000}) {
    const pgm::bench::BoxProcess box(devices, latencyUs);
    if (!box.Accepts()) {
      std::fprintf(stderr, "cannot start boxsim\n");
      status = 2;
      break;
    }
    for (const Operation operation :
         {Operation::MultiWireRun, Operation::SwdRun, Operation::Download}) {
      const Measured m = Measure(box, devices, image, operation);
      pgm::bench::SleepPollWaiter pollWaiter;
      const double oldTrip = pgm::bench::BareRoundTripSeconds(box.socket(), kTrips);
      const RunFigures old = pgm::bench::TimePgmRun(devices, image, operation, pollWaiter);
      const double pgmRatio = Median(m.pgmRatios);
      const double windowRatio = Median(m.windowRatios);
      std::printf("%-15s %5d us %8llu %8.3f | %8.3f %6.3f | %8.3f %6.3f | %.3f, %.3f%s%s\n",
                  RunName(operation), latencyUs, static_cast<unsigned long long>(m.requests),
                  Median(m.trips) * 1000, Median(m.pgmSeconds), pgmRatio, Median(m.windowSeconds),
                  windowRatio, old.seconds, Ratio(old, oldTrip, operation),
                  m.passed && old.passed ? "" : "   (a run FAILED)",
                  m.sameRequests ? "" : "   ((a) and (b) made different requests)");
      std::printf("%-15s repeats: trip ms %s; (a) %s; (b) %s\n", "", Listed(m.trips, 1000).c_str(),
                  Listed(m.pgmRatios).c_str(), Listed(m.windowRatios).c_str());
      if (!m.passed || !old.passed || !m.sameRequests ||
          (latencyUs == 2000 && std::max(pgmRatio, windowRatio) > kBarAt2Ms)) {
        status = 1;
      }
    }
  }
  std::filesystem::remove_all(folder);
  if (status == 1) {
    std::printf("a run failed, or a ratio at 2 ms is above %.2f\n", kBarAt2Ms);
  }
  return status;
}
