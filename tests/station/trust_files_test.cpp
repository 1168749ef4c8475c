// The files a station trusts, the folder of trusted keys and the engineer's password hash, are
// taken only where nobody but root and the user running the program can change them, up to the
// root. The tests run as root in CI and as a user at a desk: every set-up is one that user can
// make, except a folder of another owner, which only root can give away.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "station/engineer_password.h"
#include "station/signing_keys.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace pgm::station {
namespace {

namespace fs = std::filesystem;

// The user nobody, who is neither root nor the user of the tests.
constexpr uid_t kNobody = 65534;

// A folder of `mode` (chmod, so the umask does not take bits away).
void MakeFolder(const fs::path& folder, mode_t mode) {
  fs::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), mode), 0) << folder;
}

// A trusted-keys set-up under a fresh folder: `parent`, holding `keys` with release.pub. The
// canonical name of the fresh folder, as a refusal found through a link names it.
class TrustedKeysSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(GenerateSigningKey(Base() / "release", error)) << error;
    ASSERT_TRUE(GenerateSigningKey(Base() / "stranger", error)) << error;
  }
  fs::path Base() const { return fs::canonical(folder_.path()); }
  fs::path Parent() const { return Base() / "parent"; }
  fs::path Keys() const { return Parent() / "keys"; }
  // A folder at `folder` holding the public key `name`.pub.
  void MakeKeyFolder(const fs::path& folder, const std::string& name) const {
    MakeFolder(folder, 0755);
    fs::copy_file(Base() / (name + ".pub"), folder / (name + ".pub"));
    ::chmod((folder / (name + ".pub")).c_str(), 0644);
  }
  PublicKey Key(const std::string& name) const {
    std::string error;
    const std::optional<PublicKey> key = ReadPublicKey(Base() / (name + ".pub"), error);
    EXPECT_TRUE(key) << error;
    return key.value_or(PublicKey{});
  }

  test::TempFolder folder_;
};

std::string Writable(const fs::path& at, const std::string& harm) {
  return at.string() + ": group or others may write it, so " + harm + " (chmod go-w " +
         at.string() + ")";
}

TEST_F(TrustedKeysSetup, AFolderOfKeysIsTrustedOnlyWhereNobodyElseCanChangeIt) {
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string error;  // exactly; empty: the keys are read and release is trusted
  };
  const std::string swapIn = "anyone could put another in place of " + Keys().string();
  const Case cases[] = {
      {"good",
       [&] {
         MakeFolder(Parent(), 0755);
         MakeKeyFolder(Keys(), "release");
       },
       ""},
      {"a parent others may write",
       [&] {
         MakeFolder(Parent(), 0777);
         MakeKeyFolder(Keys(), "release");
       },
       Writable(Parent(), swapIn)},
      {"a parent its group may write",
       [&] {
         MakeFolder(Parent(), 0775);
         MakeKeyFolder(Keys(), "release");
       },
       Writable(Parent(), swapIn)},
      {"a sticky parent, as /tmp",
       [&] {
         MakeFolder(Parent(), 01777);
         MakeKeyFolder(Keys(), "release");
       },
       ""},
      {"the folder itself sticky and open to all",
       [&] {
         MakeFolder(Parent(), 0755);
         MakeKeyFolder(Keys(), "release");
         ::chmod(Keys().c_str(), 01777);
       },
       Writable(Keys(), "anyone could add a key")},
      {"a key file its group may write",
       [&] {
         MakeFolder(Parent(), 0755);
         MakeKeyFolder(Keys(), "release");
         ::chmod((Keys() / "release.pub").c_str(), 0664);
       },
       Writable(Keys() / "release.pub", "anyone could add a key")},
      {"a link swapped into a parent others may write",
       [&] {
         MakeFolder(Parent(), 0777);
         MakeKeyFolder(Base() / "mine", "stranger");
         fs::create_directory_symlink(Base() / "mine", Keys());
       },
       Writable(Parent(), swapIn)},
      {"a link in a safe parent to a folder below one others may write",
       [&] {
         MakeFolder(Parent(), 0755);
         MakeFolder(Base() / "open", 0777);
         MakeKeyFolder(Base() / "open" / "keys", "release");
         fs::create_directory_symlink(Base() / "open" / "keys", Keys());
       },
       Writable(Base() / "open",
                "anyone could put another in place of " + (Base() / "open" / "keys").string())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* made : {"parent", "mine", "open"}) {
      fs::remove_all(Base() / made);
    }
    c.make();
    std::string error;
    const std::optional<TrustedKeys> keys = TrustedKeys::Load(Keys(), error);
    if (c.error.empty()) {
      ASSERT_TRUE(keys) << error;
      EXPECT_TRUE(keys->Trusts(Key("release")));
    } else {
      EXPECT_FALSE(keys);
      EXPECT_EQ(error, c.error);
    }
  }
}

// Only root can give a folder to another user.
TEST_F(TrustedKeysSetup, AFolderOfAnotherOwnerOnTheWayIsRefused) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can give a folder to another user";
  }
  MakeFolder(Parent(), 0755);
  MakeKeyFolder(Keys(), "release");
  ASSERT_EQ(::chown(Parent().c_str(), kNobody, kNobody), 0);
  std::string error;
  EXPECT_FALSE(TrustedKeys::Load(Keys(), error));
  EXPECT_EQ(error, Parent().string() + ": owned by nobody, not by root (chown root " +
                       Parent().string() + ")");
  ASSERT_EQ(::chown(Parent().c_str(), 0, 0), 0);
  ASSERT_EQ(::chown(Keys().c_str(), kNobody, kNobody), 0);
  EXPECT_FALSE(TrustedKeys::Load(Keys(), error));
  EXPECT_EQ(error, Keys().string() + ": owned by nobody, not by root (chown root " +
                       Keys().string() + ")");
}

TEST(EngineerHashFileTest, TheHashIsTakenOnlyFromAFileNobodyElseCanChange) {
  const std::optional<std::string> hash = HashEngineerPassword("bench-7 unlock");
  ASSERT_TRUE(hash);
  test::TempFolder folder;
  const fs::path base = fs::canonical(folder.path());
  const fs::path file = base / "etc" / "engineer.hash";
  struct Case {
    const char* what;
    mode_t fileMode;
    mode_t folderMode;
    std::string text;
    std::string error;  // exactly; empty: read
  };
  const Case cases[] = {
      {"its owner's alone", 0600, 0755, *hash + "\n", ""},
      {"readable by all, written by its owner", 0644, 0755, *hash + "\n", ""},
      {"anyone may write it", 0666, 0755, *hash + "\n",
       Writable(file, "anyone could set the engineer's password")},
      {"its group may write it", 0620, 0755, *hash + "\n",
       Writable(file, "anyone could set the engineer's password")},
      {"in a folder anyone may write", 0600, 0777, *hash + "\n",
       Writable(base / "etc", "anyone could put another in place of " + file.string())},
      {"longer than a hash file is", 0600, 0755, *hash + "\n" + std::string(5000, '#'),
       file.string() + ": cannot be read (File too large)"},
      {"no hash", 0600, 0755, "secret\n",
       file.string() + ": not a password hash of pgm engineer-password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(base / "etc");
    MakeFolder(base / "etc", c.folderMode);
    ASSERT_TRUE(test::WriteText(file, c.text));
    ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
    std::string read;
    std::string error;
    const bool taken = ReadEngineerPasswordHash(file, read, error);
    EXPECT_EQ(taken, c.error.empty()) << error;
    EXPECT_EQ(error, c.error);
    if (taken) {
      EXPECT_TRUE(EngineerPasswordMatches(read, "bench-7 unlock"));
    }
  }
  // A folder is no hash file.
  fs::remove_all(base / "etc");
  MakeFolder(file, 0700);
  std::string read;
  std::string error;
  EXPECT_FALSE(ReadEngineerPasswordHash(file, read, error));
  EXPECT_EQ(error, file.string() + ": cannot be read (is a folder)");
}

}  // namespace
}  // namespace pgm::station
