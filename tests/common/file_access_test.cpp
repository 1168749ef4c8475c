// Reading whole files: regular files only, each within its cap, and the reason for a refusal.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "common/file_access.h"
#include "tests/support/temp_folder.h"

namespace pgm {
namespace {

class ReadWholeFileTest : public ::testing::Test {
 protected:
  std::filesystem::path Path(const std::string& name) const {
    return std::filesystem::path(folder.path()) / name;
  }

  // A new fixture object is made for each test, so no test sees another's files.
  test::TempFolder folder;
};

using ReadWholeFileDeathTest = ReadWholeFileTest;

TEST_F(ReadWholeFileTest, OnlyRegularFilesWithinTheCapAreRead) {
  const std::vector<std::uint8_t> content = {1, 2, 3, 4, 5};
  // The temporary stream is closed at the end of the statement, so all five bytes are in the file
  // before it is read.
  std::ofstream(Path("fw.bin"), std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()), 5);
  std::filesystem::create_directory(Path("folder.bin"));
  // Sparse: its length is what counts, and nothing of it may be allocated.
  std::ofstream(Path("huge.bin")).close();
  std::error_code error;
  // The shift is done in uintmax_t because 64 << 30 does not fit an int. The error_code form
  // reports a file system that refuses this length through the assertion below instead of
  // throwing.
  std::filesystem::resize_file(Path("huge.bin"), std::uintmax_t{64} << 30, error);
  ASSERT_FALSE(error) << "a sparse file of 64 GiB: " << error.message();

  const FileReason notRegular{FileReason::Kind::NotRegularFile};
  struct Case {
    const char* what;
    std::filesystem::path path;
    std::size_t cap;
    FileReadStatus status;
    FileReason reason;
  };
  // The cap is inclusive: five bytes pass with a cap of 5 and are refused with 4. /dev/zero
  // reports a length of 0 yet never ends, so a check of the length alone would let it through.
  const Case cases[] = {
      {"regular file at its cap", Path("fw.bin"), 5, FileReadStatus::Ok, {}},
      {"one byte beyond the cap", Path("fw.bin"), 4, FileReadStatus::TooLarge,
       FileReason::System(EFBIG)},
      {"64 GiB file", Path("huge.bin"), 1 << 20, FileReadStatus::TooLarge,
       FileReason::System(EFBIG)},
      {"missing file", Path("absent.bin"), 100, FileReadStatus::Unreadable,
       FileReason::System(ENOENT)},
      {"name longer than a name can be", Path(std::string(256, 'n')), 100,
       FileReadStatus::Unreadable, FileReason::System(ENAMETOOLONG)},
      {"folder", Path("folder.bin"), 100, FileReadStatus::Unreadable,
       FileReason{FileReason::Kind::Folder}},
      {"device", "/dev/zero", 100, FileReadStatus::Unreadable, notRegular},
  };
  for (const Case& c : cases) {
    // The marker byte tells both outcomes apart: a successful read must replace it, not append to
    // it, and a refused one must leave it alone.
    std::vector<std::uint8_t> bytes = {0xEE};
    const FileReadResult read = ReadWholeFile(c.path, c.cap, bytes);
    EXPECT_EQ(read.status, c.status) << c.what;
    if (c.status == FileReadStatus::Ok) {
      EXPECT_EQ(bytes, content) << c.what;
    } else {
      EXPECT_EQ(read.reason, c.reason) << c.what << ": " << FileReasonText(read.reason);
      EXPECT_EQ(bytes, std::vector<std::uint8_t>{0xEE}) << c.what << ": bytes written";
    }
  }
}

// The child answers through its exit code: 0 only for the expected refusal. If the alarm fires,
// SIGALRM kills it, which does not count as an exit with 0. _Exit skips destructors and exit
// handlers, so the child does not tear down the fixture it shares with the parent. The suite's
// name ends in DeathTest so that gtest runs it ahead of the ordinary suites.
TEST_F(ReadWholeFileDeathTest, FifoIsRefusedWithoutWaitingForAWriter) {
  ASSERT_EQ(::mkfifo(Path("pipe.bin").c_str(), 0600), 0);
  // In a child process, which the alarm ends if the read waits for a writer.
  EXPECT_EXIT(
      {
        ::alarm(5);
        std::vector<std::uint8_t> bytes;
        const FileReadResult read = ReadWholeFile(Path("pipe.bin"), 100, bytes);
        std::_Exit(read.status == FileReadStatus::Unreadable &&
                           read.reason == FileReason{FileReason::Kind::NotRegularFile}
                       ? 0
                       : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pgm
