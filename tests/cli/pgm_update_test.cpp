// pgm update as a user runs it against a boxsim process in update mode: the output, the exit
// status, what the box's application area and record hold afterwards, and the box coming back
// in normal mode.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/crc16.h"
#include "link/box_protocol.h"
#include "link/sim_device_name.h"
#include "sim/box_dump.h"
#include "support/box_host.h"
#include "support/pgm_process.h"
#include "support/temp_folder.h"
#include "tests/support/files.h"

namespace pgm {
namespace {

using test::PgmOutcome;

// A folder of simulated devices with at most one boxsim process in update mode, pgm's working
// folder, and a folder for the firmware files and the box's dump.
class UpdateBench {
 public:
  ~UpdateBench() { test::StopProcess(pid_); }

  bool StartBox(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"--dir",  devices_.path(), "--name", "box",
                                     "--mode", "update",        "--dump", Dump()};
    args.insert(args.end(), options.begin(), options.end());
    pid_ = test::SpawnBoxsim(args);
    return pid_ > 0 && test::WaitFor([this] { return test::Accepts(Socket(true).string()); }, 5000);
  }

  std::filesystem::path Socket(bool updateMode) const {
    return std::filesystem::path(devices_.path()) /
           SimDeviceFileName(protocol::kVendorId,
                             updateMode ? protocol::kUpdateProductId : protocol::kNormalProductId,
                             "box");
  }

  PgmOutcome Pgm(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"--sim-dir", devices_.path()});
    return test::RunPgm(arguments, work_.path());
  }

  // A firmware file of `bytes` bytes (0, 7, 14, ... modulo 256) in a folder whose name has a dot.
  std::string WriteFirmware(const std::string& name, std::size_t bytes) {
    content_.assign(bytes, 0);
    for (std::size_t i = 0; i < bytes; ++i) {
      content_[i] = static_cast<std::uint8_t>(i * 7);
    }
    const auto path = std::filesystem::path(files_.path()) / "fw.new" / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content_.data()),
               static_cast<std::streamsize>(content_.size()));
    return path.string();
  }
  const std::vector<std::uint8_t>& content() const { return content_; }

  std::optional<sim::BoxContents> Contents() const {
    sim::BoxContents contents;
    if (!std::filesystem::exists(Dump()) || !sim::ParseBoxDump(test::ReadText(Dump()), contents)) {
      return std::nullopt;
    }
    return contents;
  }

 private:
  std::string Dump() const { return files_.path() + "/box.dump"; }

  test::TempFolder work_;
  test::TempFolder devices_;
  test::TempFolder files_;
  std::vector<std::uint8_t> content_;
  pid_t pid_ = -1;
};

std::uint32_t WordAt(const std::vector<std::uint8_t>& bytes, std::size_t word) {
  return static_cast<std::uint32_t>(bytes[4 * word]) | bytes[4 * word + 1] << 8 |
         bytes[4 * word + 2] << 16 | static_cast<std::uint32_t>(bytes[4 * word + 3]) << 24;
}

TEST(PgmUpdate, UpdateLeavesTheImageAndItsRecordInTheBoxWhichComesBackInNormalMode) {
  struct Case {
    const char* name;
    std::vector<std::string> box;
    std::size_t bytes;
    std::string bootSizeLine;
  };
  const Case cases[] = {
      {"small boot size, padded last block", {}, 1000, "BootSize = 32256 bytes\n"},
      {"large boot size", {"--size-code", "7"}, 30 * 4, "BootSize = 65024 bytes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateBench bench;
    ASSERT_TRUE(bench.StartBox(c.box));
    const PgmOutcome run = bench.Pgm({"update", bench.WriteFirmware("fw.bin", c.bytes)});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Connect is OK!\n" + c.bootSizeLine), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Check CRC is OK...\nUPDATE_CONFIG OK...\n"), std::string::npos);
    EXPECT_TRUE(run.out.ends_with("MCU reset ok!Reset ......\n")) << run.out;

    // The box restarts in normal mode: its update-mode device is gone.
    EXPECT_TRUE(test::WaitFor([&] { return test::Accepts(bench.Socket(false).string()); }, 5000));
    EXPECT_FALSE(std::filesystem::exists(bench.Socket(true)));
    const auto contents = bench.Contents();
    ASSERT_TRUE(contents.has_value());
    EXPECT_EQ(contents->mode, sim::BoxMode::Normal);
    const std::size_t words = c.bytes / 4;
    ASSERT_GE(contents->boot.area.size(), words);
    for (std::size_t i = 0; i < words; ++i) {
      ASSERT_EQ(contents->boot.area[i], WordAt(bench.content(), i)) << "word " << i;
    }
    // The padding of the last block is erased flash, written as such.
    for (std::size_t i = words; i < contents->boot.area.size() && i < (words + 14) / 15 * 15; ++i) {
      EXPECT_EQ(contents->boot.area[i], 0xFFFFFFFFU);
    }
    EXPECT_EQ(contents->boot.record.crc,
              Crc16Bytes(bench.content().data(), bench.content().size()));
    EXPECT_EQ(contents->boot.record.length, 4 * words);
    EXPECT_EQ(contents->boot.configWords, (sim::ConfigWords{0xF8FFFF78, 0x0000C000}));
  }
}

TEST(PgmUpdate, FailuresStopTheSequenceWithTheirLineAndExit1) {
  struct Case {
    const char* name;
    std::vector<std::string> box;  // empty name: no box at all
    bool noBox;
    std::size_t bytes;
    std::vector<std::string> options;
    std::string lastLine;
  };
  const Case cases[] = {
      {"no box", {}, true, 200, {}, ".USB responsed 1 error!\n"},
      {"second block refused",
       {"--boot-fault", "block#2"},
       false,
       200,
       {},
       "UPDATE_FLASH NG, Addr : 0x0000003C\n"},
      {"check fails", {"--boot-fault", "check"}, false, 200, {}, "Check CRC is NG...\n"},
      {"a block never answered",
       {"--fault", "no-reply@C1#3"},
       false,
       200,
       {"--reply-timeout", "0.3"},
       "No reply from the box within 0.3 s.\nUPDATE_FLASH NG, Addr : 0x00000078\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateBench bench;
    if (!c.noBox) {
      ASSERT_TRUE(bench.StartBox(c.box));
    }
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"update", bench.WriteFirmware("fw.bin", c.bytes)});
    const PgmOutcome run = bench.Pgm(args);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(run.out.ends_with(c.lastLine)) << run.out;
    EXPECT_EQ(run.out.find("MCU reset ok!"), std::string::npos);
    if (!c.noBox) {
      EXPECT_TRUE(std::filesystem::exists(bench.Socket(true))) << "the box was reset";
    }
  }
}

TEST(PgmUpdate, FilesThatCannotBeUpdatedAreRefusedBeforeTheSequenceStarts) {
  struct Case {
    const char* name;
    std::string file;
    std::size_t bytes;
    std::string err;
    std::string out;  // how standard output ends
  };
  const Case cases[] = {
      {"7 words", "short.bin", 28, "There aren't any datas to update!\n", ""},
      {"hex in a folder with a dot", "fw.hex", 400, "Don't support this file(*.hex)\n", ""},
      {"no extension", "firmware", 400, ": the name has no extension\n", ""},
      // The box's check covers whole words only: such a file could never pass it.
      {"no whole number of words", "fw.bin", 10001, "",
       "The file is 10001 bytes long, not a whole number of 4-byte words: it is not updated.\n"},
      // The file is read before the box is asked for its boot size: the check before the
      // erase refuses it.
      {"larger than the boot size", "fw.bin", 32260, "",
       "BootSize = 32256 bytes\nThe file is 32260 bytes long, more than the box's boot size of "
       "32256 bytes: it is not updated.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateBench bench;
    ASSERT_TRUE(bench.StartBox({}));
    const PgmOutcome run = bench.Pgm({"update", bench.WriteFirmware(c.file, c.bytes)});
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_TRUE(run.err.ends_with(c.err)) << run.err;
    EXPECT_TRUE(run.out.ends_with(c.out)) << run.out;
    EXPECT_EQ(run.out.find("Erase"), std::string::npos) << run.out;
    // Nothing was erased: the box has written no dump and is still in update mode.
    EXPECT_FALSE(bench.Contents().has_value());
    EXPECT_TRUE(std::filesystem::exists(bench.Socket(true)));
  }
}

}  // namespace
}  // namespace pgm
