// One box, one program: real pgm processes against boxsim processes. A second program finds a
// held box in use (and says by whom), takes another box of the folder when there is one, and a
// box whose holder was killed is free at once. A box that cannot be opened is named with the
// system's reason.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "link/box_protocol.h"
#include "link/sim_device_name.h"
#include "sim/target_mcu.h"
#include "support/box_host.h"
#include "support/dead_socket.h"
#include "support/pgm_process.h"
#include "support/temp_folder.h"
#include "tests/support/files.h"

namespace pgm {
namespace {

using test::PgmOutcome;

// A folder of boxsim processes, each dumping what its target holds, and pgm's working folder.
class ClaimBench {
 public:
  ~ClaimBench() {
    for (pid_t& pid : boxes_) {
      test::StopProcess(pid);
    }
  }

  // A box named `name` answering after `latencyMs`, so a run lasts long enough to be overlapped.
  bool StartBox(const std::string& name, int latencyMs) {
    boxes_.push_back(test::SpawnBoxsim({"--dir", devices_.path(), "--name", name, "--dump",
                                        Dump(name), "--latency-ms", std::to_string(latencyMs)}));
    const std::string socket = Socket(name);
    return boxes_.back() > 0 && test::WaitFor([&socket] { return test::Accepts(socket); }, 5000);
  }

  std::string Socket(const std::string& name) const {
    return (std::filesystem::path(devices_.path()) /
            SimDeviceFileName(protocol::kVendorId, protocol::kNormalProductId, name))
        .string();
  }
  const std::string& devices() const { return devices_.path(); }

  // An image of `words` words, each telling its image (`seed`) and its index.
  std::string WriteImage(const std::string& name, std::uint32_t seed, std::size_t words) {
    std::vector<std::uint32_t>& image = images_[name];
    std::string bytes;
    for (std::uint32_t i = 0; i < words; ++i) {
      const std::uint32_t word = seed << 24 | i;
      image.push_back(word);
      for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<char>((word >> shift) & 0xFFU));
      }
    }
    const std::string path = files_.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  const std::vector<std::uint32_t>& Image(const std::string& name) { return images_[name]; }

  test::PgmProcess Start(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"--sim-dir", devices_.path()});
    return test::PgmProcess(arguments, work_.path());
  }
  PgmOutcome Pgm(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"--sim-dir", devices_.path()});
    return test::RunPgm(arguments, work_.path());
  }

  // What the target of box `name` holds after its last completed run.
  std::optional<sim::TargetMcu> Target(const std::string& name) const {
    const std::string text = test::ReadText(Dump(name));
    sim::TargetMcu target;
    if (text.empty() || !sim::ParseTargetDump(text, target)) {
      return std::nullopt;
    }
    return target;
  }

 private:
  std::string Dump(const std::string& name) const { return files_.path() + "/" + name + ".dump"; }

  test::TempFolder work_;
  test::TempFolder devices_;
  test::TempFolder files_;
  std::vector<pid_t> boxes_;
  std::map<std::string, std::vector<std::uint32_t>> images_;
};

constexpr std::size_t kWords = 1024;

// The target holds exactly `image` from its first word, after exactly one completed run.
void ExpectHolds(const std::optional<sim::TargetMcu>& target,
                 const std::vector<std::uint32_t>& image) {
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(target->endRequests, 1);
  ASSERT_GE(target->mainFlash.size(), image.size());
  const std::vector<std::uint32_t> held(target->mainFlash.begin(),
                                        target->mainFlash.begin() + image.size());
  EXPECT_EQ(held, image);
}

TEST(PgmBoxClaim, ASecondProgramFindsTheHeldBoxInUseAndTheTargetGetsOneWholeImage) {
  ClaimBench bench;
  ASSERT_TRUE(bench.StartBox("bench", 3));
  const std::string a = bench.WriteImage("a.bin", 0xA1, kWords);
  const std::string b = bench.WriteImage("b.bin", 0xB2, kWords);

  test::PgmProcess first = bench.Start({"program", a});
  ASSERT_TRUE(first.WaitForOutput("Start to program", 10000)) << first.outcome().err;
  const pid_t holder = first.pid();
  const PgmOutcome second = bench.Pgm({"program", b});
  const PgmOutcome firstEnd = first.Finish();

  EXPECT_EQ(second.status, 1) << second.out << second.err;
  EXPECT_NE(
      second.err.find("pgm: every programmer box is in use (PID " + std::to_string(holder) + ")\n"),
      std::string::npos)
      << second.err;
  EXPECT_EQ(second.out.find("Start to program"), std::string::npos) << second.out;
  EXPECT_EQ(firstEnd.status, 0) << firstEnd.out << firstEnd.err;
  EXPECT_NE(firstEnd.out.find("\nAll is OK!\n"), std::string::npos) << firstEnd.out;
  ExpectHolds(bench.Target("bench"), bench.Image("a.bin"));
}

TEST(PgmBoxClaim, TwoParallelRunsInAFolderOfTwoBoxesTakeOneBoxEach) {
  ClaimBench bench;
  ASSERT_TRUE(bench.StartBox("a", 2));
  ASSERT_TRUE(bench.StartBox("b", 2));
  const std::string a = bench.WriteImage("a.bin", 0xA1, kWords);
  const std::string b = bench.WriteImage("b.bin", 0xB2, kWords);

  test::PgmProcess first = bench.Start({"program", a});
  ASSERT_TRUE(first.WaitForOutput("Start to program", 10000)) << first.outcome().err;
  const PgmOutcome second = bench.Pgm({"program", b});
  const PgmOutcome firstEnd = first.Finish();

  EXPECT_EQ(firstEnd.status, 0) << firstEnd.out << firstEnd.err;
  EXPECT_EQ(second.status, 0) << second.out << second.err;
  // The first run took the first box in name order; the second passed it over.
  ExpectHolds(bench.Target("a"), bench.Image("a.bin"));
  ExpectHolds(bench.Target("b"), bench.Image("b.bin"));
}

TEST(PgmBoxClaim, ABoxWhoseHolderWasKilledIsFreeAtOnce) {
  ClaimBench bench;
  ASSERT_TRUE(bench.StartBox("bench", 20));
  const std::string a = bench.WriteImage("a.bin", 0xA1, kWords);
  const std::string b = bench.WriteImage("b.bin", 0xB2, kWords);

  test::PgmProcess killed = bench.Start({"program", a});
  ASSERT_TRUE(killed.WaitForOutput("Start to program", 10000)) << killed.outcome().err;
  killed.Signal(SIGKILL);
  EXPECT_NE(killed.Finish().status, 0);

  const PgmOutcome next = bench.Pgm({"program", b});
  EXPECT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_EQ(next.err.find("in use"), std::string::npos) << next.err;
  ExpectHolds(bench.Target("bench"), bench.Image("b.bin"));
}

// A box whose device the system will not open gets a line naming it and the reason after the
// system's line, instead of "Remove a programmer!" alone.
TEST(PgmBoxClaim, ABoxThatCannotBeOpenedIsNamedWithTheSystemsReason) {
  enum class Fault { NobodyServes, NoPermission };
  struct Case {
    const char* name;
    Fault fault;
    const char* reason;
  };
  const Case cases[] = {
      {"socket nobody serves", Fault::NobodyServes, "Connection refused"},
      {"socket without permission", Fault::NoPermission, "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fault == Fault::NoPermission && ::geteuid() == 0) {
      continue;  // root passes every permission check
    }
    ClaimBench bench;
    std::string socket;
    if (c.fault == Fault::NobodyServes) {
      socket = bench.Socket("dead");
      ASSERT_TRUE(test::LeaveDeadSocket(socket));
    } else {
      ASSERT_TRUE(bench.StartBox("bench", 0));
      socket = bench.Socket("bench");
      ASSERT_EQ(::chmod(socket.c_str(), 0), 0);
    }
    const PgmOutcome info = bench.Pgm({"info"});
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(info.out, "Remove a programmer!\nCannot open " + socket + ": " + c.reason + "\n");
  }
}

}  // namespace
}  // namespace pgm
