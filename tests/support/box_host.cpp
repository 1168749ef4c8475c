/*
 * Runs simulated boxes for tests, either as a SimBox inside the test process or as a boxsim child
 * process, behind the one BoxHost interface. Both kinds work out their socket path from folder,
 * mode and name, so a test connects the same way to either. Applied faults are counted by a
 * callback in one kind and by the lines of a log file in the other, and WaitFor polls that count.
 * Child processes are started through SpawnBoxsim and reaped by StopProcess, which also marks
 * their ID as gone.
 */
#include "support/box_host.h"
#include "link/box_protocol.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "link/hid_sim.h"
#include "link/sim_device_name.h"
#include "support/spawn.h"

namespace pgm::test {
namespace {

// Must give the path the box itself binds: ProcessBox::Start waits for this very file to appear.
std::string ExpectedSocket(const std::string& folder, sim::BoxMode mode, const std::string& name) {
  return (std::filesystem::path(folder) / SimDeviceFileName(protocol::kVendorId,
                                                            mode == sim::BoxMode::Normal
                                                                ? protocol::kNormalProductId
                                                                : protocol::kUpdateProductId,
                                                            name))
      .string();
}

// The fault handler captures `this`, so the object must stay where it was built. `box_` is
// declared last and so destroyed first, while the counter the handler uses still exists.
class InProcessBox final : public BoxHost {
 public:
  InProcessBox(std::string folder, sim::BoxMode mode, std::vector<std::string> faults,
               std::chrono::microseconds latency)
      : faults_(std::move(faults)) {
    options_.folder = std::move(folder);
    options_.name = "inproc";
    options_.mode = mode;
    options_.latency = latency;
    options_.onFault = [this](const sim::FaultRule&, const ProgrammerReport&) {
      faultsApplied_.fetch_add(1);
    };
  }

  // A fault text that does not parse fails the start before a box is made.
  bool Start() override {
    for (const std::string& text : faults_) {
      const auto rule = sim::ParseFaultRule(text);
      if (!rule) {
        return false;
      }
      options_.faults.push_back(*rule);
    }
    box_ = std::make_unique<sim::SimBox>(options_);
    return box_->Plug() == 0;
  }
  void Stop() override { box_.reset(); }
  std::string SocketPath() const override {
    return ExpectedSocket(options_.folder, options_.mode, options_.name);
  }
  bool WaitForFaults(std::size_t count, int timeoutMs) override {
    return WaitFor([this, count] { return faultsApplied_.load() >= count; }, timeoutMs);
  }

 private:
  // Atomic because the box may apply a fault on its own thread while the test's thread polls the
  // count.
  std::atomic<std::size_t> faultsApplied_{0};
  sim::SimBox::Options options_;
  std::vector<std::string> faults_;
  std::unique_ptr<sim::SimBox> box_;
};

// Passes the whole set-up to boxsim on its command line. `pid_` is set before the wait for the
// socket, so the destructor ends the process even when Start gave up on it.
class ProcessBox final : public BoxHost {
 public:
  // `latencyArguments`: boxsim's latency option and its value.
  ProcessBox(std::string folder, sim::BoxMode mode, std::vector<std::string> faults,
             std::vector<std::string> latencyArguments)
      : folder_(std::move(folder)),
        mode_(mode),
        faults_(std::move(faults)),
        latencyArguments_(std::move(latencyArguments)) {}
  ~ProcessBox() override { Stop(); }

  bool Start() override {
    std::vector<std::string> args = {
        "--dir",   folder_,       "--name",
        "proc",    "--mode",      mode_ == sim::BoxMode::Normal ? "normal" : "update",
        "--plain", "--fault-log", FaultLog()};
    args.insert(args.end(), latencyArguments_.begin(), latencyArguments_.end());
    for (const std::string& fault : faults_) {
      args.push_back("--fault");
      args.push_back(fault);
    }
    pid_ = SpawnBoxsim(args);
    // A failed spawn returns at once instead of waiting out the five seconds.
    return pid_ > 0 && WaitFor([this] { return std::filesystem::exists(SocketPath()); }, 5000);
  }

  // StopProcess sets `pid_` to -1, so the destructor does nothing more after an explicit Stop.
  void Stop() override { StopProcess(pid_); }

  std::string SocketPath() const override { return ExpectedSocket(folder_, mode_, "proc"); }
  bool WaitForFaults(std::size_t count, int timeoutMs) override {
    return WaitFor(
        [this, count] {
          // Opened afresh on each try, so lines added meanwhile are seen; a log that does not
          // exist yet counts as zero lines.
          std::ifstream log(FaultLog());
          std::size_t lines = 0;
          for (std::string line; std::getline(log, line);) {
            ++lines;
          }
          return lines >= count;
        },
        timeoutMs);
  }

 private:
  // Next to the box's socket: no device, so no discovery takes it.
  std::string FaultLog() const { return folder_ + "/proc-faults.log"; }

  std::string folder_;
  sim::BoxMode mode_;
  std::vector<std::string> faults_;
  std::vector<std::string> latencyArguments_;
  pid_t pid_ = -1;
};

}  // namespace

// A latency of 5 reaches InProcessBox as 5000 microseconds and boxsim as "--latency-ms 5".
std::unique_ptr<BoxHost> BoxHost::Make(Kind kind, std::string folder, sim::BoxMode mode,
                                       std::vector<std::string> faults, int latencyMs) {
  if (kind == Kind::InProcess) {
    return std::make_unique<InProcessBox>(std::move(folder), mode, std::move(faults),
                                          std::chrono::milliseconds(latencyMs));
  }
  return std::make_unique<ProcessBox>(
      std::move(folder), mode, std::move(faults),
      std::vector<std::string>{"--latency-ms", std::to_string(latencyMs)});
}

std::unique_ptr<BoxHost> BoxHost::Make(Kind kind, std::string folder, sim::BoxMode mode,
                                       std::vector<std::string> faults,
                                       std::chrono::microseconds latency) {
  if (kind == Kind::InProcess) {
    return std::make_unique<InProcessBox>(std::move(folder), mode, std::move(faults), latency);
  }
  return std::make_unique<ProcessBox>(
      std::move(folder), mode, std::move(faults),
      std::vector<std::string>{"--latency-us", std::to_string(latency.count())});
}

pid_t SpawnBoxsim(const std::vector<std::string>& arguments) {
  return SpawnProgram(BOXSIM_PATH, arguments);
}

// An ID of 0 or -1 must not reach kill, which would take it for a whole group of processes. The
// wait has no time limit and lasts until the child has ended; then the ID is cleared, as the
// system may give it to another process.
void StopProcess(pid_t& pid) {
  if (pid <= 0) {
    return;
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  pid = -1;
}

const char* KindName(BoxHost::Kind kind) {
  return kind == BoxHost::Kind::InProcess ? "InProcess" : "Process";
}

// One request, one reply, each a whole report. A failed send, a timeout, a closed connection and a
// short reply all give nothing.
std::optional<ProgrammerReport> AskBox(int fd, const ProgrammerReport& request, int timeoutMs) {
  const ReportBytes bytes = request.Pack();
  // MSG_NOSIGNAL lets a send to a box that has gone fail here; otherwise SIGPIPE would end the
  // test process.
  if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
    return std::nullopt;
  }
  pollfd ready{fd, POLLIN, 0};
  ReportBytes reply{};
  if (::poll(&ready, 1, timeoutMs) != 1 ||
      ::recv(fd, reply.data(), reply.size(), 0) != static_cast<ssize_t>(reply.size())) {
    return std::nullopt;
  }
  return ProgrammerReport::Unpack(reply.data());
}

// The predicate is tested before the deadline, so it runs at least once even with a timeout of 0,
// and once more after the last sleep. A slow predicate can overrun the timeout, as it is not
// interrupted.
bool WaitFor(const std::function<bool()>& predicate, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace pgm::test

namespace pgm::test {

bool Accepts(const std::string& socketPath) {
  const int fd = ConnectSimSocket(socketPath);
  if (fd < 0) {
    return false;
  }
  ::close(fd);
  return true;
}

// When the box does not answer in time `up_` stays false, but `pid_` is kept so that the
// destructor still ends the process.
BoxsimProcess::BoxsimProcess(const std::string& folder, const std::vector<std::string>& options) {
  const std::string socket =
      (std::filesystem::path(folder) /
       SimDeviceFileName(protocol::kVendorId, protocol::kNormalProductId, "bench"))
          .string();
  std::vector<std::string> arguments = {"--dir", folder, "--name", "bench"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  pid_ = SpawnBoxsim(arguments);
  up_ = pid_ > 0 && WaitFor([&socket] { return Accepts(socket); }, 5000);
}

void BoxsimProcess::Kill() {
  ::kill(pid_, SIGKILL);
  // Called for the wait: the SIGTERM it sends changes nothing for a process already killed, and
  // clearing `pid_` leaves the destructor nothing to do.
  StopProcess(pid_);
}

}  // namespace pgm::test
