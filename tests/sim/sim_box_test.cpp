// Who owns a box's socket file: a live box keeps it, a dead one's is taken over, and a box that
// stops removes only its own; and what a box keeps of the requests it served.
#include "sim/sim_box.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/hex_format.h"
#include "common/scoped_fd.h"
#include "link/box_protocol.h"
#include "link/hid_sim.h"
#include "sim/box_dump.h"
#include "support/box_host.h"
#include "support/dead_socket.h"
#include "support/spawn.h"
#include "support/temp_folder.h"
#include "tests/support/files.h"

namespace pgm::sim {
namespace {

// For tests that need an answer but no particular one. The reply repeats the command word, which
// is enough to recognise it.
const ProgrammerReport kRequest{protocol::CommandWord(protocol::op::kSetup), {}};

// A connection to a box, closed when it goes out of scope.
class Connection {
 public:
  // A failed connect is not reported here but leaves a negative `fd()`, which callers have to
  // test. The descriptor stays owned by this object, and closing it is what lets the box serve the
  // next program.
  explicit Connection(const std::string& path) : fd_(ConnectSimSocket(path)) {}
  int fd() const { return fd_.get(); }

 private:
  ScopedFd fd_;
};

// Sends one request on a fresh connection to `path`; the reply, or nothing within two seconds.
std::optional<ProgrammerReport> Exchange(const std::string& path) {
  // Closed again on return, so an exchange does not keep a box busy: it serves one program at a
  // time.
  const Connection connection(path);
  if (connection.fd() < 0) {
    return std::nullopt;
  }
  return test::AskBox(connection.fd(), kRequest);
}

// The name is fixed, so two boxes made for the same folder compete for one socket path, while
// tests with their own folders do not meet.
SimBox::Options BoxIn(const std::string& folder) {
  SimBox::Options options;
  options.folder = folder;
  options.name = "twin";
  return options;
}

TEST(SimBox, PlugTakesOverOnlyAFileNobodyServes) {
  enum class Occupant { LiveBox, DeadSocket, LeftOverFile };
  struct Case {
    const char* name;
    Occupant occupant;
    // What `Plug` returns: 0 when the box got the name, otherwise an errno value.
    int plugResult;
  };
  const Case cases[] = {
      {"live box", Occupant::LiveBox, EADDRINUSE},
      {"socket of a dead box", Occupant::DeadSocket, 0},
      {"left-over file", Occupant::LeftOverFile, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the boxes, so it is destroyed after them and its path stays valid while they
    // stop.
    test::TempFolder folder;
    // Plugged only in the live-box case; in the other two it just supplies the path both boxes
    // share.
    SimBox first(BoxIn(folder.path()));
    const std::string path = first.SocketPath();
    switch (c.occupant) {
      case Occupant::LiveBox:
        ASSERT_EQ(first.Plug(), 0);
        break;
      case Occupant::DeadSocket:
        ASSERT_TRUE(test::LeaveDeadSocket(path));
        break;
      case Occupant::LeftOverFile:
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the second box looks at it.
        std::ofstream(path) << "left over\n";
        break;
    }

    SimBox second(BoxIn(folder.path()));
    EXPECT_EQ(second.Plug(), c.plugResult);
    EXPECT_EQ(second.plugged(), c.plugResult == 0);
    // Whoever holds the name answers on it.
    const auto reply = Exchange(path);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->commandWord, kRequest.commandWord);
    const SimBox& serving = c.occupant == Occupant::LiveBox ? first : second;
    // One request exactly: it proves which box answered, and that the second box's attempt to plug
    // did not count as a request on the live one.
    EXPECT_EQ(serving.requestCount(), 1U);
  }
}

TEST(SimBox, ABoxThatStopsLeavesTheFileOfTheBoxThatTookItsName) {
  test::TempFolder folder;
  SimBox first(BoxIn(folder.path()));
  ASSERT_EQ(first.Plug(), 0);
  const std::string path = first.SocketPath();
  // With the file gone the second box can create its own under the same path, while the first
  // still runs and knows nothing of it. Its `Unplug` therefore has to tell the two files apart,
  // not just go by the path.
  std::filesystem::remove(path);
  SimBox second(BoxIn(folder.path()));
  ASSERT_EQ(second.Plug(), 0);

  first.Unplug();
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(Exchange(path));
  EXPECT_EQ(second.requestCount(), 1U);
  second.Unplug();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(SimBox, ServesOneProgramAtATime) {
  test::TempFolder folder;
  SimBox box(BoxIn(folder.path()));
  ASSERT_EQ(box.Plug(), 0);
  // Held by pointer so that the test can close it midway, while `second` is still in scope.
  auto first = std::make_unique<Connection>(box.SocketPath());
  ASSERT_TRUE(test::AskBox(first->fd(), kRequest));

  // A second connection while the first is open is closed unanswered; the first goes on.
  const Connection second(box.SocketPath());
  // The connect itself succeeds; the box turns the program away only afterwards, by closing the
  // connection.
  ASSERT_GE(second.fd(), 0);
  EXPECT_FALSE(test::AskBox(second.fd(), kRequest));
  ReportBytes bytes{};
  // A result of 0 means the other end closed the connection. A box that merely stayed silent would
  // not give it, so this tells a refusal from a missing reply.
  EXPECT_EQ(::recv(second.fd(), bytes.data(), bytes.size(), 0), 0) << "not closed by the box";
  EXPECT_TRUE(test::AskBox(first->fd(), kRequest));

  // Once the first program has let go, the next is served at once.
  first.reset();
  const Connection third(box.SocketPath());
  EXPECT_TRUE(test::AskBox(third.fd(), kRequest));
  // Two requests on the first connection and one on the third; the one sent on the second was
  // never served.
  EXPECT_EQ(box.requestCount(), 3U);
}

// posix_spawn file actions that send one of the child's outputs (`fd`) to a file.
class OutputToFile {
 public:
  // The file is opened in the child when it is spawned, not here, so the object has to live until
  // the spawn call has returned.
  OutputToFile(int fd, const std::string& path) {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawn_file_actions_addopen(&actions_, fd, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
  }
  ~OutputToFile() { ::posix_spawn_file_actions_destroy(&actions_); }
  // A copy would destroy the same file actions a second time.
  OutputToFile(const OutputToFile&) = delete;
  OutputToFile& operator=(const OutputToFile&) = delete;
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// A boxsim process, ended as by Ctrl-C when it goes out of scope unless it was reaped.
struct Boxsim {
  // A test that reaps the child itself must set this back to -1, because the system may give the
  // old number to another process. Do not copy a `Boxsim`: each copy would stop the same process.
  pid_t pid = -1;
  ~Boxsim() { test::StopProcess(pid); }
};

TEST(SimBox, ASecondBoxsimOnALiveBoxsNameExitsWithAMessage) {
  test::TempFolder folder;
  const std::vector<std::string> arguments = {"--dir", folder.path(), "--name", "twin", "--plain"};
  // This box is never plugged; it only works out the path and is gone before boxsim starts.
  const std::string path = SimBox(BoxIn(folder.path())).SocketPath();
  const Boxsim first{test::SpawnBoxsim(arguments)};
  ASSERT_GT(first.pid, 0);
  // The second boxsim may start only once the first has its socket file, or the two would race for
  // the name.
  ASSERT_TRUE(test::WaitFor([&] { return std::filesystem::exists(path); }, 5000));

  const std::string errors = folder.path() + "/second.err";
  const OutputToFile redirect(STDERR_FILENO, errors);
  Boxsim second{test::SpawnProgram(BOXSIM_PATH, arguments, redirect.get())};
  ASSERT_GT(second.pid, 0);
  int status = 0;
  // WNOHANG makes waitpid return 0 while the child runs, so a boxsim that does not exit fails the
  // test instead of blocking it. The destructor then stops it.
  ASSERT_TRUE(
      test::WaitFor([&] { return ::waitpid(second.pid, &status, WNOHANG) == second.pid; }, 5000));
  second.pid = -1;  // reaped
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string message = test::ReadText(errors);
  EXPECT_NE(message.find(path), std::string::npos) << message;
  EXPECT_NE(message.find("another box serves it"), std::string::npos) << message;

  // The first box still answers, so the second neither removed nor replaced its socket file on the
  // way out.
  EXPECT_TRUE(Exchange(path));
}

// The man page and the package take boxsim's version from here, as pgm's.
TEST(SimBox, BoxsimVersionIsTheProjectsVersion) {
  for (const char* flag : {"--version", "-V"}) {
    SCOPED_TRACE(flag);
    test::TempFolder folder;
    const std::string output = folder.path() + "/version.out";
    const OutputToFile redirect(STDOUT_FILENO, output);
    Boxsim boxsim{test::SpawnProgram(BOXSIM_PATH, {flag}, redirect.get())};
    ASSERT_GT(boxsim.pid, 0);
    int status = 0;
    ASSERT_TRUE(
        test::WaitFor([&] { return ::waitpid(boxsim.pid, &status, WNOHANG) == boxsim.pid; }, 5000));
    boxsim.pid = -1;  // reaped
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The macro is a string literal joined to its neighbours at compile time. The whole output is
    // compared, so an additional line would fail as well.
    EXPECT_EQ(test::ReadText(output), "boxsim " PGM_VERSION "\n");
  }
}

TEST(SimBox, RepliesAfterItsLatencyInMicroseconds) {
  // Not a whole number of milliseconds on purpose of the check: a latency cut to 1 ms could answer
  // below the lower bound, and 1500 taken as milliseconds would exceed the upper one.
  constexpr auto kLatency = std::chrono::microseconds(1500);
  for (const auto kind : {test::BoxHost::Kind::InProcess, test::BoxHost::Kind::Process}) {
    SCOPED_TRACE(test::KindName(kind));
    test::TempFolder folder;
    const auto box = test::BoxHost::Make(kind, folder.path(), BoxMode::Normal, {}, kLatency);
    ASSERT_TRUE(box->Start());
    const Connection connection(box->SocketPath());
    ASSERT_GE(connection.fd(), 0);
    // The fastest of a few replies, so a busy machine does not decide the upper bound.
    auto fastest = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 5; ++i) {
      const auto start = std::chrono::steady_clock::now();
      ASSERT_TRUE(test::AskBox(connection.fd(), kRequest));
      fastest = std::min(fastest, std::chrono::steady_clock::now() - start);
    }
    // If the fastest of the five took at least 1.5 ms, all of them did. The upper bound is then
    // 21.5 ms.
    EXPECT_GE(fastest, kLatency);
    EXPECT_LT(fastest, kLatency + std::chrono::milliseconds(20));
  }
}

TEST(SimBox, BoxsimDumpsAfterEveryRequestThatChangesWhatTheBoxHolds) {
  namespace op = protocol::op;
  using protocol::CommandWord;
  struct Step {
    ProgrammerReport request;
    bool dumps;
  };
  // The order matters: connect, mini run and erase build on each other, and the set-up for the
  // stand-alone port has to come before the description. The last step must be one that dumps,
  // since the file is parsed after the loop.
  const Step steps[] = {
      {{CommandWord(op::kSetup), {protocol::kPortSwd, 0}}, false},
      {{CommandWord(op::kSwdConnect), {protocol::kSwdSelectWord}}, false},
      {{CommandWord(op::kSwdMiniRun), {protocol::kSwdSelectWord}}, false},
      {{CommandWord(op::kSwdEraseFlash), {}}, true},
      {{CommandWord(op::kSwdCheckImage), {}}, true},
      {{CommandWord(op::kSetup), {protocol::kPortStandAlone, 0}}, false},
      {{CommandWord(op::kDownloadDescription), {0, 0xFFFF0000}}, true},  // an empty project
  };
  struct Case {
    std::vector<std::string> options;
    int erases;
  };
  // With the erase fault the count stays 0, yet the same steps are expected to dump, the failed
  // erase included.
  const Case cases[] = {{{}, 1}, {{"--target-fault", "erase"}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.erases);
    test::TempFolder folder;
    const std::string dump = folder.path() + "/box.dump";
    std::vector<std::string> arguments = {"--dir", folder.path(), "--name", "twin", "--dump", dump};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const std::string path = SimBox(BoxIn(folder.path())).SocketPath();
    const Boxsim boxsim{test::SpawnBoxsim(arguments)};
    ASSERT_GT(boxsim.pid, 0);
    ASSERT_TRUE(test::WaitFor([&] { return std::filesystem::exists(path); }, 5000));
    const Connection connection(path);
    for (const Step& step : steps) {
      // Removing the old dump first means that a file found afterwards was written by this step.
      // Removing a file that is not there is no error. The look comes right after the reply, so
      // the test relies on the dump being in place before the box answers.
      std::filesystem::remove(dump);
      ASSERT_TRUE(test::AskBox(connection.fd(), step.request));
      EXPECT_EQ(std::filesystem::exists(dump), step.dumps) << Hex8(step.request.commandWord);
    }
    BoxContents contents;
    ASSERT_TRUE(ParseBoxDump(test::ReadText(dump), contents));
    // One dump holds both sides: the SWD erase count from the early steps and the description from
    // the last one, so changing the port did not lose the former.
    EXPECT_EQ(contents.swd.erases, c.erases);
    EXPECT_TRUE(contents.store.description);
  }
}

// A dump that cannot be written (its name is a folder) leaves nothing beside it.
TEST(SimBox, ADumpThatCannotBeWrittenLeavesNothingBehind) {
  test::TempFolder folder;
  const std::string dump = folder.path() + "/box.dump";
  // A folder under the dump's name makes the write fail whatever the permissions are, even for
  // root.
  std::filesystem::create_directory(dump);
  const std::string path = SimBox(BoxIn(folder.path())).SocketPath();
  const Boxsim boxsim{
      test::SpawnBoxsim({"--dir", folder.path(), "--name", "twin", "--dump", dump})};
  ASSERT_GT(boxsim.pid, 0);
  ASSERT_TRUE(test::WaitFor([&] { return test::Accepts(path); }, 5000));
  const Connection connection(path);
  // The reply is still required: a dump that fails must not keep the box from answering.
  ASSERT_TRUE(
      test::AskBox(connection.fd(), {protocol::CommandWord(protocol::op::kEndOfProgramming), {}}));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename().string());
  }
  // A folder is listed in no particular order, so the names are sorted before they are compared. A
  // temporary file left by the dump would appear as a third name.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"0416-A319-twin.sock", "box.dump"}));
  EXPECT_TRUE(std::filesystem::is_directory(dump));
}

TEST(SimBox, KeepsOnlyTheLatestRequestsAndCountsThemAll) {
  test::TempFolder folder;
  SimBox::Options options = BoxIn(folder.path());
  options.requestsKept = 3;
  SimBox box(options);
  ASSERT_EQ(box.Plug(), 0);
  const Connection connection(box.SocketPath());
  // The parameter numbers the requests. Of 0..4 the box keeps the last three, oldest first, while
  // its count still includes the two it dropped.
  for (std::uint32_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(test::AskBox(connection.fd(), {protocol::CommandWord(protocol::op::kSetup), {i}}));
  }
  std::vector<std::uint32_t> kept;
  for (const ProgrammerReport& request : box.Requests()) {
    kept.push_back(request.paramWords[0]);
  }
  EXPECT_EQ(kept, (std::vector<std::uint32_t>{2, 3, 4}));
  EXPECT_EQ(box.requestCount(), 5U);
}

// The resident memory of a process, in KiB; 0 when it cannot be read.
long ResidentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      // Skips the six characters of the label; stol passes over the blanks and stops at the unit,
      // so "VmRSS:  1234 kB" gives 1234.
      return std::stol(line.substr(6));
    }
  }
  return 0;
}

TEST(SimBox, BoxsimMemoryStaysFlatOverManyRequests) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory resident in its quarantine; the plain "
                  "build measures this";
#endif
  // The requests after the warm-up would add 4 MiB if each stayed in memory.
  constexpr int kWarmUp = 2000;
  constexpr int kMore = 60000;
  test::TempFolder folder;
  const std::string path = SimBox(BoxIn(folder.path())).SocketPath();
  const Boxsim boxsim{test::SpawnBoxsim({"--dir", folder.path(), "--name", "twin"})};
  ASSERT_GT(boxsim.pid, 0);
  ASSERT_TRUE(test::WaitFor([&] { return test::Accepts(path); }, 5000));
  const Connection connection(path);
  // Stops at the first request without a reply and returns false, so the caller's ASSERT can end
  // the whole test.
  const auto ask = [&](int count) {
    for (int i = 0; i < count; ++i) {
      if (!test::AskBox(connection.fd(), kRequest)) {
        return false;
      }
    }
    return true;
  };
  // One-time allocations should happen before the first reading, so that they do not count as
  // growth.
  ASSERT_TRUE(ask(kWarmUp));
  const long before = ResidentKib(boxsim.pid);
  ASSERT_GT(before, 0);
  ASSERT_TRUE(ask(kMore));
  const long after = ResidentKib(boxsim.pid);
  // A report of 16 words takes 64 bytes, so keeping 60000 of them would add 3750 KiB, over seven
  // times this limit. The margin leaves room for ordinary allocator noise.
  EXPECT_LT(after - before, 512) << before << " KiB, then " << after << " KiB";
}

}  // namespace
}  // namespace pgm::sim
