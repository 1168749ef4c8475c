// Whole runs against a box that answers after a latency, as a real box does (1 to 2 ms): a
// multi-wire run, an SWD run and a stand-alone download of the same 64 KB image, each with pgm's
// wait (the requester reads the reply itself) and with the old 5 ms sleep-and-poll wait. Each run
// is set against the box's own round trip, measured by a bare client on the same box: ratio =
// seconds / (requests x round trip). Exits 1 when a run fails or a ratio at 2 ms is above 1.05.
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/sleep_poll_waiter.h"
#include "common/clock.h"
#include "console/model/console_model.h"
#include "form/worker.h"
#include "link/box_protocol.h"
#include "link/hid_sim.h"
#include "link/sim_device_name.h"

namespace {

using Clock = std::chrono::steady_clock;
using pgm::form::Operation;

constexpr std::size_t kImageBytes = 64 * 1024;
constexpr int kModelWithRoom = 1;  // 0x4000 words of main flash: the 64 KB image fits
constexpr double kBarAt2Ms = 1.05;
// The box trip drifts by a few per cent from one second to the next on a shared machine: each
// run is set against trips measured just before and after it, and the median of the repeats
// is the figure.
constexpr int kRepeats = 3;
constexpr int kTrips = 200;

using pgm::bench::SleepPollWaiter;

// A console without a window whose services do nothing visible: the figures are the output.
class QuietConsole final : private pgm::MessageBoxes,
                           private pgm::console::FileChooser,
                           private pgm::console::WindowHost,
                           private pgm::form::OperationObserver {
 public:
  QuietConsole(pgm::HidEnumerator& devices, pgm::ReplyWaiter& waiter)
      : model_({*this, *this, *this, clock_, devices, waiter, worker_}, {}) {
    model_.AddOperationObserver(*this);
    model_.ApplyDefaultSettings();
  }
  ~QuietConsole() override { model_.RemoveOperationObserver(*this); }
  QuietConsole(const QuietConsole&) = delete;
  QuietConsole& operator=(const QuietConsole&) = delete;

  pgm::console::ConsoleModel& model() { return model_; }
  bool Load(const std::string& path) {
    name_ = path;
    return pgm::console::IsLoaded(model_.BtnINPUTClick());
  }
  bool Passed(Operation operation) const {
    const auto found = passed_.find(operation);
    return found != passed_.end() && found->second;
  }
  std::uint64_t Replies() const {
    const pgm::ReceiveThread* thread = model_.link().recvThread();
    return thread != nullptr ? thread->delivered.load() : 0;
  }

 private:
  void ShowMessage(std::string_view text, std::string_view) override {
    std::fprintf(stderr, "box message: %.*s\n", static_cast<int>(text.size()), text.data());
  }
  std::optional<std::string> ChooseFile(pgm::console::FileDialogKind,
                                        const pgm::console::FileDialogState&) override {
    return name_;
  }
  void CloseMainWindow() override {}
  void FocusEdit(pgm::console::EditId) override {}
  void FocusButton(pgm::console::ButtonId) override {}
  void OperationEnded(const pgm::form::OperationOutcome& outcome) override {
    passed_[outcome.operation] = outcome.passed;
  }
  void ProgressMade(const pgm::form::ProgressEvent&) override {}

  pgm::SystemClock clock_;
  pgm::form::InlineWorker worker_;
  std::string name_;
  std::map<Operation, bool> passed_;
  pgm::console::ConsoleModel model_;
};

// A boxsim process answering after `latencyUs`, stopped at the end.
class BoxProcess {
 public:
  BoxProcess(const std::string& folder, int latencyUs)
      : socket_((std::filesystem::path(folder) /
                 pgm::SimDeviceFileName(pgm::protocol::kVendorId, pgm::protocol::kNormalProductId,
                                        "bench"))
                    .string()) {
    const std::string latency = std::to_string(latencyUs);
    std::vector<std::string> arguments = {BOXSIM_PATH, "--dir",          folder,
                                          "--name",    "bench",          "--latency-us",
                                          latency,     "--default-port", "3"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
      argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, BOXSIM_PATH, nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
      return;
    }
    for (int i = 0; i < 500 && !Accepts(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~BoxProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  BoxProcess(const BoxProcess&) = delete;
  BoxProcess& operator=(const BoxProcess&) = delete;

  bool Accepts() const {
    const int fd = pgm::ConnectSimSocket(socket_);
    if (fd < 0) {
      return false;
    }
    ::close(fd);
    return true;
  }
  const std::string& socket() const { return socket_; }

 private:
  std::string socket_;
  pid_t pid_ = -1;
};

// The box's own round trip: a bare client, one request at a time, on the same box.
double BareRoundTripSeconds(const std::string& socket, int trips) {
  const int fd = pgm::ConnectSimSocket(socket);
  if (fd < 0) {
    return 0;
  }
  const pgm::ReportBytes request =
      pgm::ProgrammerReport{pgm::protocol::CommandWord(pgm::protocol::op::kHandshake), {}}.Pack();
  pgm::ReportBytes reply{};
  const auto start = Clock::now();
  for (int i = 0; i < trips; ++i) {
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size()) ||
        ::recv(fd, reply.data(), reply.size(), 0) != static_cast<ssize_t>(reply.size())) {
      ::close(fd);
      return 0;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  return seconds / trips;
}

struct RunFigures {
  bool passed = false;
  std::uint64_t requests = 0;
  double seconds = 0;
};

RunFigures TimeRun(const std::string& folder, const std::string& image, Operation operation,
                   pgm::ReplyWaiter& waiter) {
  pgm::SimHidEnumerator devices(folder);
  QuietConsole console(devices, waiter);
  pgm::console::ConsoleModel& model = console.model();
  model.SelectComboBoxItem(pgm::console::ComboBoxId::ComboBoxMCU, kModelWithRoom);
  model.SetRadioGroup1Index(operation == Operation::SwdRun ? 1 : 0);
  RunFigures figures;
  if (!console.Load(image)) {
    return figures;
  }
  model.Timer1Timer();
  if (!console.Passed(Operation::Connection)) {
    return figures;
  }
  const std::uint64_t before = console.Replies();
  const auto start = Clock::now();
  switch (operation) {
    case Operation::MultiWireRun:
      model.BtnPRGClick();
      break;
    case Operation::SwdRun:
      (void)model.BtnSWDClick();
      break;
    default:
      (void)model.BtnDOWNClick();
      break;
  }
  figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  figures.requests = console.Replies() - before;
  figures.passed = console.Passed(operation);
  return figures;
}

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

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

}  // namespace

int main() {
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
      "Each run %d times, set against the box trip measured just before and after it;\n"
      "ratio = seconds / (requests x box trip), and the median ratio is the figure.\n",
      kRepeats);
  std::printf("%-16s %8s %9s %22s %22s %7s   %s\n", "run", "latency", "requests", "seconds",
              "box trip ms", "ratio", "old 5 ms wait: seconds, ratio");
  for (const int latencyUs : {1000, 2000}) {
    const BoxProcess box(devices, latencyUs);
    if (!box.Accepts()) {
      std::fprintf(stderr, "cannot start boxsim\n");
      status = 2;
      break;
    }
    for (const Operation operation :
         {Operation::MultiWireRun, Operation::SwdRun, Operation::Download}) {
      std::vector<double> ratios;
      std::string seconds;
      std::string trips;
      bool passed = true;
      std::uint64_t requests = 0;
      for (int repeat = 0; repeat < kRepeats; ++repeat) {
        pgm::RequesterReadWaiter eventWaiter;
        const double before = BareRoundTripSeconds(box.socket(), kTrips);
        const RunFigures now = TimeRun(devices, image, operation, eventWaiter);
        const double trip = (before + BareRoundTripSeconds(box.socket(), kTrips)) / 2;
        passed = passed && now.passed;
        requests = now.requests;
        ratios.push_back(now.seconds / (static_cast<double>(now.requests) * trip));
        seconds += Fixed(now.seconds, 3) + (repeat + 1 < kRepeats ? " " : "");
        trips += Fixed(trip * 1000, 3) + (repeat + 1 < kRepeats ? " " : "");
      }
      SleepPollWaiter pollWaiter;
      const double oldTrip = BareRoundTripSeconds(box.socket(), kTrips);
      const RunFigures old = TimeRun(devices, image, operation, pollWaiter);
      const double oldRatio = old.seconds / (static_cast<double>(old.requests) * oldTrip);
      std::sort(ratios.begin(), ratios.end());
      const double median = ratios[ratios.size() / 2];
      std::printf("%-16s %6d us %9llu %22s %22s %7.3f   %.3f, %.3f%s\n", RunName(operation),
                  latencyUs, static_cast<unsigned long long>(requests), seconds.c_str(),
                  trips.c_str(), median, old.seconds, oldRatio,
                  passed && old.passed ? "" : "   (a run FAILED)");
      if (!passed || !old.passed || (latencyUs == 2000 && median > kBarAt2Ms)) {
        status = 1;
      }
    }
  }
  std::filesystem::remove_all(folder);
  if (status == 1) {
    std::printf("a run failed or a ratio at 2 ms is above %.2f\n", kBarAt2Ms);
  }
  return status;
}
