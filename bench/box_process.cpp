/*
 * Runs the box simulator as a separate process and measures how fast it answers a client that
 * bypasses the link code. The constructor spawns the process and polls its socket until it
 * accepts; BareRoundTripSeconds then opens a connection of its own to that socket.
 */
#include "bench/box_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "link/box_protocol.h"
#include "link/hid_sim.h"
#include "link/programmer_report.h"
#include "link/sim_device_name.h"

namespace pgm::bench {

// The socket path is computed here, not reported by the child, so the name "bench" must match the
// --name argument below.
BoxProcess::BoxProcess(const std::string& folder, int latencyUs)
    : socket_((std::filesystem::path(folder) /
               SimDeviceFileName(protocol::kVendorId, protocol::kNormalProductId, "bench"))
                  .string()) {
  const std::string latency = std::to_string(latencyUs);
  std::vector<std::string> arguments = {BOXSIM_PATH, "--dir",          folder,
                                        "--name",    "bench",          "--latency-us",
                                        latency,     "--default-port", "3"};
  // These pointers refer into the strings of arguments, which must stay unchanged until the spawn;
  // the list ends with a null pointer, as posix_spawn requires.
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  if (::posix_spawn(&pid_, BOXSIM_PATH, nullptr, nullptr, argv.data(), environ) != 0) {
    pid_ = -1;
    return;
  }
  // Up to 500 tries with 10 ms pauses, about 5 s. Running out of tries is not reported here;
  // Accepts tells the caller.
  for (int i = 0; i < 500 && !Accepts(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Waiting after the signal reaps the child, so no zombie remains. A failed spawn left pid_ at -1,
// which must not reach kill, where it would address every process the user may signal.
BoxProcess::~BoxProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool BoxProcess::Accepts() const {
  const int fd = ConnectSimSocket(socket_);
  if (fd < 0) {
    return false;
  }
  ::close(fd);
  return true;
}

// Connecting and packing happen before the clock starts. A short send or receive gives up with 0.
// The result is a mean, so trips must be at least 1: 1000 trips in 0.25 s give 0.00025.
double BareRoundTripSeconds(const std::string& socket, int trips) {
  const int fd = ConnectSimSocket(socket);
  if (fd < 0) {
    return 0;
  }
  const ReportBytes request =
      ProgrammerReport{protocol::CommandWord(protocol::op::kHandshake), {}}.Pack();
  ReportBytes reply{};
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < trips; ++i) {
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size()) ||
        ::recv(fd, reply.data(), reply.size(), 0) != static_cast<ssize_t>(reply.size())) {
      ::close(fd);
      return 0;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(fd);
  return seconds / trips;
}

}  // namespace pgm::bench
