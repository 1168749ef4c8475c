// pgm on the files a firmware build makes: the same firmware as .bin, Intel HEX, S-record and a
// linked ARM ELF gives the same lengths and checksums, and puts the same words into the target (a
// multi-wire and an SWD run) and into the box's store (a download); --base places a file's data
// from another address; a file whose data cannot be placed is refused with its address, and data
// linked for another base with the --base that places it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "box_bench.h"
#include "sim/box_dump.h"
#include "support/toolchain_files.h"

namespace pgm {
namespace {

using test::BoxBench;
using test::PgmOutcome;

class PgmToolchain : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = bench_.WriteImage("fw.bin", 0x3C, 1500);
    files_ = {{"bin", bin_},
              {"hex", tools_.Hex(bin_, "fw.hex")},
              {"s19", tools_.SRecord(bin_, "fw.s19")},
              {"elf", tools_.Elf(bin_, "fw.elf")}};
    for (const auto& [kind, file] : files_) {
      ASSERT_FALSE(file.empty()) << "the toolchain could not make the " << kind << " file";
    }
  }

  BoxBench bench_;
  test::TempFolder made_;
  test::ToolchainFiles tools_{made_.path()};
  std::string bin_;
  std::map<std::string, std::string> files_;
};

TEST_F(PgmToolchain, EveryFormatShowsTheSameFigures) {
  std::map<std::string, std::string> shown;
  for (const auto& [kind, file] : files_) {
    const PgmOutcome run = bench_.PgmWithoutBoxes({"show", file, "--model", "Q5F12"});
    ASSERT_EQ(run.status, 0) << kind << ": " << run.err;
    // Every line but the file's name.
    shown[kind] = run.out.substr(run.out.find('\n') + 1);
  }
  EXPECT_NE(shown["bin"].find("image length: 6000 bytes\n"), std::string::npos) << shown["bin"];
  for (const auto& [kind, figures] : shown) {
    EXPECT_EQ(figures, shown["bin"]) << kind;
  }
}

TEST_F(PgmToolchain, EveryFormatProgramsAndStoresTheSameWords) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> operations = {
      {"multi-wire", {"program", "--model", "Q5F12"}},
      {"SWD", {"program", "--model", "Q5F12", "--port", "swd"}},
      {"download", {"download", "--model", "Q5F12"}},
  };
  for (const auto& [operation, arguments] : operations) {
    std::map<std::string, std::vector<std::uint32_t>> held;
    for (const auto& [kind, file] : files_) {
      SCOPED_TRACE(operation + ", " + kind);
      const std::string box = operation.substr(0, 3) + "-" + kind;
      ASSERT_TRUE(bench_.StartBox(box, 0));
      std::vector<std::string> command = {"--device", box, arguments[0], file};
      command.insert(command.end(), arguments.begin() + 1, arguments.end());
      command.insert(command.end(), {"--records", "none"});
      const PgmOutcome run = bench_.Pgm(command);
      ASSERT_EQ(run.status, 0) << run.out << run.err;
      sim::BoxContents contents;
      ASSERT_TRUE(sim::ParseBoxDump(test::ReadText(bench_.Dump(box)), contents));
      held[kind] = operation == "multi-wire" ? contents.target.mainFlash
                   : operation == "SWD"      ? contents.swd.flash
                                             : contents.store.words;
      ASSERT_FALSE(held[kind].empty());
    }
    for (const auto& [kind, words] : held) {
      EXPECT_EQ(words, held["bin"]) << operation << ", " << kind;
    }
  }
}

TEST_F(PgmToolchain, BaseMovesWhereTheDataIsPlacedFromAndRefusalsNameTheAddressAndTheBase) {
  const std::string high = tools_.Hex(bin_, "high.hex", 0x08000000);
  const std::string linked = tools_.Elf(bin_, "linked.elf", 0x08000000);
  const std::string straddling = tools_.Hex(bin_, "straddling.hex", 0x00020000);
  const PgmOutcome plain = bench_.PgmWithoutBoxes({"show", bin_});
  const PgmOutcome based = bench_.PgmWithoutBoxes({"show", high, "--base", "0x08000000"});
  ASSERT_EQ(based.status, 0) << based.err;
  EXPECT_EQ(based.out.substr(based.out.find('\n')), plain.out.substr(plain.out.find('\n')));

  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // Records that disagree: the image's records, then another image's for the same addresses.
  std::string clash = test::ReadText(files_["hex"]);
  clash.erase(clash.find(":00000001FF"));
  clash += test::ReadText(tools_.Hex(bench_.WriteImage("other.bin", 0x77, 16), "other.hex"));
  const std::string clashing = made_.path() + "/clash.hex";
  std::ofstream(clashing) << clash;
  const std::string empty = made_.path() + "/empty.s19";
  std::ofstream(empty) << "S00F000068656C6C6F202020202000003C\nS9030000FC\n";
  const std::string damaged = made_.path() + "/damaged.hex";
  std::ofstream(damaged) << ":10000000030A11181F262D343B424950575E656C79\n:00000001FF\n";
  const Case cases[] = {
      // Data linked for another base: the refusal ends with the base that places it.
      {{"show", high},
       "Data at 0x08000000 lies beyond the image area (0x00000000 to 0x000205FF). To place the "
       "file's data from its lowest address, use --base 0x08000000.\n"},
      {{"project", linked, "-o", made_.path() + "/linked"},
       "Data at 0x08000000 lies beyond the image area (0x00000000 to 0x000205FF). To place the "
       "file's data from its lowest address, use --base 0x08000000.\n"},
      {{"show", high, "--base", "0x1000"},
       "Data at 0x08000000 lies beyond the image area (0x00001000 to 0x000215FF). To place the "
       "file's data from its lowest address, use --base 0x08000000.\n"},
      // Data that begins in the area is not moved by another base: no base is named.
      {{"show", straddling},
       "Data at 0x00020600 lies beyond the image area (0x00000000 to 0x000205FF).\n"},
      {{"show", clashing}, "Records give 0x00000003 different bytes."},  // each word's top byte
      {{"show", empty}, "The S-record file holds no data to program."},
      {{"show", damaged}, "Not a valid Intel HEX file: line 1: checksum mismatch"},
      {{"show", files_["hex"], "--base", "0x100"},
       "Data at 0x00000000 lies below the flash base 0x00000100."},
      {{"show", files_["elf"], "--base", "4294967296"}, "--base"},
  };
  for (const Case& c : cases) {
    const PgmOutcome refused = bench_.PgmWithoutBoxes(c.arguments);
    EXPECT_EQ(refused.status, 2) << refused.out;
    EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
  }
}

}  // namespace
}  // namespace pgm
