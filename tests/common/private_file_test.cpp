// A file of secrets that another library reads (the service's TLS key) is checked as one read
// here is: its own file, for its owner's eyes alone, on a path nobody else can change.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/private_file.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace pgm {
namespace {

TEST(CheckPrivateFileTest, OnlyAKeyForItsOwnerAloneOnASafePathPasses) {
  test::TempFolder folder;
  const std::filesystem::path base = std::filesystem::canonical(folder.path());
  const std::filesystem::path tls = base / "tls";
  const std::filesystem::path key = tls / "key.pem";
  struct Case {
    const char* what;
    mode_t keyMode;
    mode_t folderMode;
    std::string error;  // exactly; empty: accepted
  };
  const Case cases[] = {
      {"its owner's alone", 0600, 0755, ""},
      {"read-only for its owner", 0400, 0755, ""},
      {"readable by all", 0644, 0755,
       key.string() + ": group or others may read or write it (chmod 600 " + key.string() + ")"},
      {"readable by its group", 0640, 0755,
       key.string() + ": group or others may read or write it (chmod 600 " + key.string() + ")"},
      {"in a folder anyone may write", 0600, 0777,
       tls.string() + ": group or others may write it, so anyone could put another in place of " +
           key.string() + " (chmod go-w " + tls.string() + ")"},
      {"in a sticky folder, as /tmp", 0600, 01777, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(tls);
    std::filesystem::create_directory(tls);
    ASSERT_EQ(::chmod(tls.c_str(), c.folderMode), 0);
    ASSERT_TRUE(test::WriteText(key, "-----BEGIN PRIVATE KEY-----\n"));
    ASSERT_EQ(::chmod(key.c_str(), c.keyMode), 0);
    std::string error;
    EXPECT_EQ(CheckPrivateFile(key, error), c.error.empty()) << error;
    EXPECT_EQ(error, c.error);
  }
  std::string error;
  EXPECT_FALSE(CheckPrivateFile(tls, error));
  EXPECT_EQ(error, tls.string() + ": not a regular file");
  EXPECT_FALSE(CheckPrivateFile(base / "absent.pem", error));
  EXPECT_EQ(error, (base / "absent.pem").string() + ": No such file or directory");
}

// Only root can give a file to another user.
TEST(CheckPrivateFileTest, AKeyOfAnotherOwnerIsRefused) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can give a file to another user";
  }
  test::TempFolder folder;
  const std::filesystem::path key = std::filesystem::canonical(folder.path()) / "key.pem";
  ASSERT_TRUE(test::WriteText(key, "-----BEGIN PRIVATE KEY-----\n"));
  ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
  ASSERT_EQ(::chown(key.c_str(), 65534, 65534), 0);
  std::string error;
  EXPECT_FALSE(CheckPrivateFile(key, error));
  EXPECT_EQ(error,
            key.string() + ": owned by nobody, not by root (chown root " + key.string() + ")");
}

}  // namespace
}  // namespace pgm
