#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "link/box_protocol.h"
#include "link/sim_device_name.h"
#include "sim/target_mcu.h"
#include "support/box_host.h"
#include "support/pgm_process.h"
#include "support/temp_folder.h"
#include "support/unprivileged.h"
#include "tests/support/files.h"

namespace pgm::test {

// A bench of boxsim processes in one folder, with images to program and pgm to run in a working
// folder of its own; what each box's target holds is read from its dump.
class BoxBench {
 public:
  BoxBench() = default;
  ~BoxBench() {
    for (auto& [name, pid] : boxes_) {
      if (pid > 0) {
        StopProcess(pid);
      }
    }
  }
  BoxBench(const BoxBench&) = delete;
  BoxBench& operator=(const BoxBench&) = delete;

  // A box named `name` answering after `latencyMs`, so a run lasts long enough to be overlapped;
  // `more` are further boxsim options.
  bool StartBox(const std::string& name, int latencyMs, std::vector<std::string> more = {}) {
    std::vector<std::string> arguments = {
        "--dir",  devices_.path(), "--name",       name,
        "--dump", Dump(name),      "--latency-ms", std::to_string(latencyMs)};
    arguments.insert(arguments.end(), more.begin(), more.end());
    pid_t& pid = boxes_.try_emplace(name, -1).first->second;
    if (pid > 0) {
      StopProcess(pid);
    }
    pid = SpawnBoxsim(arguments);
    const bool update = std::find(more.begin(), more.end(), "update") != more.end();
    const std::string socket = update ? UpdateSocket(name) : Socket(name);
    return pid > 0 && WaitFor([&socket] { return Accepts(socket); }, 5000);
  }
  // The box is pulled: its process ends at once, as power does, and its node goes, as the
  // system takes a USB device's away.
  void PullBox(const std::string& name) {
    pid_t& pid = boxes_.try_emplace(name, -1).first->second;
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
    std::error_code ignored;
    std::filesystem::remove(Socket(name), ignored);
  }

  std::string Socket(const std::string& name) const {
    return (std::filesystem::path(devices_.path()) /
            SimDeviceFileName(protocol::kVendorId, protocol::kNormalProductId, name))
        .string();
  }
  std::string UpdateSocket(const std::string& name) const {
    return (std::filesystem::path(devices_.path()) /
            SimDeviceFileName(protocol::kVendorId, protocol::kUpdateProductId, name))
        .string();
  }
  const std::string& devices() const { return devices_.path(); }
  // The bench's folders become an unprivileged user's, for a pgm run as that user.
  void GiveAllToUnprivileged() const {
    for (const TempFolder* folder : {&work_, &devices_, &files_}) {
      test::GiveToUnprivileged(folder->path());
    }
  }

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

  PgmProcess Start(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"--sim-dir", devices_.path()});
    return PgmProcess(arguments, work_.path());
  }
  PgmOutcome Pgm(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"--sim-dir", devices_.path()});
    return RunPgm(arguments, work_.path());
  }
  // A command without a box (records, serials), in the same working folder.
  PgmOutcome PgmWithoutBoxes(const std::vector<std::string>& arguments) const {
    return RunPgm(arguments, work_.path());
  }

  // What the target of box `name` holds after its last completed run.
  std::optional<sim::TargetMcu> Target(const std::string& name) const {
    const std::string text = ReadText(Dump(name));
    sim::TargetMcu target;
    if (text.empty() || !sim::ParseTargetDump(text, target)) {
      return std::nullopt;
    }
    return target;
  }

  // Where box `name` writes what it holds.
  std::string Dump(const std::string& name) const { return files_.path() + "/" + name + ".dump"; }
  const std::string& work() const { return work_.path(); }

 private:
  TempFolder work_;
  TempFolder devices_;
  TempFolder files_;
  std::map<std::string, pid_t> boxes_;
  std::map<std::string, std::vector<std::uint32_t>> images_;
};

// The target holds exactly `image` from its first word, after exactly one completed run.
inline void ExpectHolds(const std::optional<sim::TargetMcu>& target,
                        const std::vector<std::uint32_t>& image) {
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(target->endRequests, 1);
  ASSERT_GE(target->mainFlash.size(), image.size());
  const std::vector<std::uint32_t> held(target->mainFlash.begin(),
                                        target->mainFlash.begin() + image.size());
  EXPECT_EQ(held, image);
}

}  // namespace pgm::test
