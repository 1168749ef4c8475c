// pgm show and pgm project as a user runs them: output, files and exit status.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/crc16.h"
#include "common/hex_format.h"
#include "console/codecs/project_file.h"
#include "support/pgm_process.h"
#include "tests/console/console_fixture.h"

namespace pgm::console::testing {
namespace {

using Outcome = test::PgmOutcome;

// Runs pgm as a process in a temporary folder and judges it by exit status, by the text of both
// output streams and by the project file it leaves. A test writes its inputs through Path, hands
// Run one command line and reads the outcome. Where project writes a file, the test decodes the
// bytes itself and then gives the same file to show, so the writer and the reader are held against
// each other.
class PgmConsoleCommands : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder.path() + "/" + name; }

  // pgm with blank-separated arguments (the test's paths hold no blanks), run in the folder.
  Outcome Run(const std::string& arguments) const {
    // Splitting at white space gives quotes no special meaning: "--pvd 2" becomes the two
    // arguments --pvd and 2.
    std::vector<std::string> split;
    std::istringstream words(arguments);
    for (std::string word; words >> word;) {
      split.push_back(word);
    }
    return test::RunPgm(split, folder.path());
  }

  test::TempFolder folder;
};

TEST_F(PgmConsoleCommands, ShowPrintsLengthsAndBothChecksums) {
  const auto bytes = CountingBytes(1000);
  WriteBytes(Path("fw.bin"), bytes);
  const Outcome shown = Run("show " + Path("fw.bin") + " --model Q5F12");
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("model: Q5F12\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("image length: 1000 bytes\n"), std::string::npos) << shown.out;
  // The project length does not follow the image: 0x4180 words of four bytes make 67072 bytes,
  // though the image has only 1000.
  EXPECT_NE(shown.out.find("project length: 67072 bytes\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("file checksum: 0x" + Hex4(Crc16Bytes(bytes.data(), bytes.size()))),
            std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("project checksum: 0x"), std::string::npos) << shown.out;
}

TEST_F(PgmConsoleCommands, ProjectIsBuiltWithTheOptionsAndShownAgain) {
  WriteBytes(Path("fw.bin"), CountingBytes(400));
  const Outcome built = Run("project " + Path("fw.bin") + " -o " + Path("job") +
                            " --model Q5G12 --xtal-off --clkout-off --pvd 2 --otp --serial 1a2B");
  // Everything below reads the written file, so a failed build ends the test here.
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_EQ(built.out, "MCU:2\r\n");

  ProjectFileContent content;
  ProjectChecksumCheck checksum;
  const auto file = ReadBytes(Path("job.qxprj"));
  ASSERT_EQ(DecodeProjectFile(file, content, checksum), kProjectOk);
  EXPECT_TRUE(checksum.matches());
  EXPECT_EQ(content.mcuType, 2);
  // The serial option is read as hexadecimal in either letter case: 1a2B becomes 0x1A2B.
  EXPECT_EQ(content.serialNumber, 0x1A2BU);
  EXPECT_EQ(content.cfgPvdEnable, 1);
  EXPECT_EQ(content.cfgPvdLevel, 2);
  EXPECT_EQ(content.cfgOtp, 1);
  EXPECT_EQ(content.cfgDisableSwd, 1);
  EXPECT_EQ(content.cfgDisableXtal, 1);
  EXPECT_EQ(content.cfgDisableRstout, 0);
  // page2Words keeps words 96 to 127 of its page, so word 125 of the page is element 29 here.
  EXPECT_EQ(content.page2Words[125 - 96], 0xC26DFF92U);
  EXPECT_EQ(content.page2Words[126 - 96], 0xFFFFFF9BU) << "no crystal words on this model";
  EXPECT_EQ(content.page2Words[127 - 96], 0xFFD2B3A8U);
  EXPECT_EQ(content.imageWords.size(), 100U);

  const Outcome shown = Run("show " + Path("job.qxprj"));
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("model: Q5G12\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("project checksum: 0x" +
                           Hex4(static_cast<std::uint32_t>(content.projectChecksum))),
            std::string::npos)
      << shown.out;
  EXPECT_FALSE(std::filesystem::exists(Path("user"))) << "pgm keeps no settings";
}

TEST_F(PgmConsoleCommands, UnusableInputAndFailures) {
  WriteBytes(Path("fw.hex"), CountingBytes(100));
  WriteBytes(Path("tiny.bin"), CountingBytes(64));
  WriteBytes(Path("fw.bin"), CountingBytes(400));
  auto damaged = CountingBytes(400);
  struct Case {
    std::string arguments;
    int status;
    std::string message;
  };
  // Status 2 stands for input or arguments that pgm refuses, status 1 for work that was accepted
  // and then failed, such as creating the output file. The serial 123456789 has nine hexadecimal
  // digits, one more than 32 bits can hold.
  const Case cases[] = {
      {"show " + Path("fw.hex"), 2, "Can't support this file format!"},
      {"show " + Path("absent.bin"), 2, "打开文件失败!"},
      {"project " + Path("tiny.bin") + " -o " + Path("t"), 2,
       "There aren't enough message to save!"},
      {"project " + Path("fw.bin") + " -o " + Path("x") + " --pvd 8", 2, "--pvd"},
      {"project " + Path("fw.bin") + " -o " + Path("x") + " --serial 123456789", 2, "--serial"},
      {"project " + Path("fw.bin") + " -o " + Path("no/such/folder"), 1, "open Creat file error!"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Run(c.arguments);
    EXPECT_EQ(outcome.status, c.status) << c.arguments;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.arguments << ": " << outcome.err;
  }

  ASSERT_EQ(Run("project " + Path("fw.bin") + " -o " + Path("job")).status, 0);
  auto file = ReadBytes(Path("job.qxprj"));
  // The header takes the first 0x100 bytes, so this flips one bit in image byte 0x50, and the
  // stored checksum no longer fits the file.
  file[0x150] ^= 1;
  WriteBytes(Path("job.qxprj"), file);
  const Outcome shown = Run("show " + Path("job.qxprj"));
  // A damaged project still gets its checksum line on standard output, while the error text goes
  // to the error stream and the status becomes 1.
  EXPECT_EQ(shown.status, 1);
  EXPECT_NE(shown.err.find("CheckSum error!"), std::string::npos) << shown.err;
  EXPECT_NE(shown.out.find("CheckSum=0x"), std::string::npos) << shown.out;
}

}  // namespace
}  // namespace pgm::console::testing
