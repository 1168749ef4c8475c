// Replacing files: which file a name leads to, the permission bits it keeps, and what a failure
// leaves behind.
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <span>

#include <gtest/gtest.h>

#include "common/atomic_file_writer.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/unprivileged.h"

namespace pgm {
namespace {

using console::testing::FileSizeLimit;

class AtomicFileWriterTest : public ::testing::Test {
 protected:
  // The name may hold several parts, such as "sub/target.txt"; an absolute name would take the
  // place of the folder in the join.
  std::filesystem::path Path(const std::string& name) const {
    return std::filesystem::path(folder.path()) / name;
  }

  // The stream is a temporary that is closed at the end of the statement, so the text is in the
  // file before the next step runs. An existing file is truncated but keeps its mode. A failed
  // open is not reported here.
  void WriteText(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }

  std::string ReadText(const std::string& name) const { return test::ReadText(Path(name)); }

  // Every name in the folder and its subfolders, relative to it.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    // The iterator does not descend through links to folders, so the links a test makes appear by
    // their own names, dangling and looping ones included. Hidden names are listed too, so a
    // temporary file left behind shows up whatever it is called.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
      names.insert(entry.path().lexically_relative(folder.path()).string());
    }
    return names;
  }

  // Follows links, so a link's name gives the mode of its target. The mask drops the file-type
  // bits and keeps setuid, setgid and sticky beside the nine permission bits. When stat fails, the
  // zeroed struct gives 0, which no case expects.
  mode_t Mode(const std::string& name) const {
    struct stat info {};
    ::stat(Path(name).c_str(), &info);
    return info.st_mode & 07777;
  }

  // Create, write and commit; the first step that fails ends it.
  static FileWriteResult Replace(AtomicFileWriter& writer, const std::string& text) {
    if (const FileWriteResult created = writer.Create(); !created.ok()) {
      return created;
    }
    // A failed write is returned without a commit, which leaves the temporary file to the writer's
    // destructor in the caller's scope.
    const FileWriteResult written =
        writer.Write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return written.ok() ? writer.Commit() : written;
  }

  test::TempFolder folder;
};

TEST_F(AtomicFileWriterTest, NamesAndLinksLeadToTheFileReplaced) {
  std::filesystem::create_directory(Path("sub"));
  WriteText("sub/target.txt", "old");
  // The first link is absolute; the second is relative to its own folder, not to the caller's.
  std::filesystem::create_symlink(Path("sub/second.lnk"), Path("first.lnk"));
  std::filesystem::create_symlink("target.txt", Path("sub/second.lnk"));
  std::filesystem::create_symlink("made.txt", Path("dangling.lnk"));
  struct Case {
    std::string name;                // as given to the writer
    std::string file;                // the file that holds the new content afterwards
    std::vector<std::string> links;  // names that are still links afterwards
    bool replacesFile;
  };
  // 255 bytes is the longest name common Linux file systems take, so a temporary name made by
  // adding to it would not fit. "first.lnk" takes two steps, to sub/second.lnk and on to
  // sub/target.txt; the content must land there with both links intact. The dangling link has no
  // old file behind it, so made.txt is created and replacesFile() is false.
  const Case cases[] = {
      {"new.txt", "new.txt", {}, false},
      {std::string(255, 'n'), std::string(255, 'n'), {}, false},
      {"first.lnk", "sub/target.txt", {"first.lnk", "sub/second.lnk"}, true},
      {"dangling.lnk", "made.txt", {"dangling.lnk"}, false},
  };
  for (const Case& c : cases) {
    AtomicFileWriter writer(Path(c.name));
    const FileWriteResult result = Replace(writer, "new " + c.file);
    EXPECT_TRUE(result.ok()) << c.file << ": " << FileReasonText(result.reason());
    EXPECT_EQ(writer.replacesFile(), c.replacesFile) << c.file;
    EXPECT_EQ(ReadText(c.file), "new " + c.file);
    for (const std::string& link : c.links) {
      EXPECT_TRUE(std::filesystem::is_symlink(Path(link))) << c.file << ": " << link;
    }
  }
  EXPECT_EQ(Entries(),
            (std::set<std::string>{"sub", "sub/target.txt", "sub/second.lnk", "first.lnk",
                                   "dangling.lnk", "made.txt", "new.txt", std::string(255, 'n')}))
      << "no temporary file is left";
}

// ... unless the file is its owner's alone, whatever it was.
TEST_F(AtomicFileWriterTest, ReplacedFileKeepsItsPermissionBits) {
  struct Case {
    std::optional<mode_t> oldMode;  // none: there is no old file
    mode_t umask;
    mode_t mode;
    NewFileMode asked = NewFileMode::KeepOld;
  };
  // The old file's bits win over the umask: 0604 under umask 077 would come out as 0600 if they
  // were only asked for at creation. Without an old file the umask cuts down 0666, so 027 gives
  // 0640. OwnerOnly gives 0600 in each case, even with umask 0 and an old file of 0666.
  const Case cases[] = {
      {0640, 022, 0640},
      {0604, 077, 0604},
      {0755, 022, 0755},
      {std::nullopt, 022, 0644},
      {std::nullopt, 027, 0640},
      {0666, 0, 0600, NewFileMode::OwnerOnly},
      {0644, 077, 0600, NewFileMode::OwnerOnly},
      {std::nullopt, 0, 0600, NewFileMode::OwnerOnly},
  };
  for (const Case& c : cases) {
    // The number is decimal, so 0640 gives "mode-416", and cases that expect the same mode share a
    // name. Removing the file first keeps an earlier case's result from serving as the old file of
    // this one.
    const std::string name = "mode-" + std::to_string(c.mode);
    std::filesystem::remove(Path(name));
    if (c.oldMode) {
      WriteText(name, "old");
      ASSERT_EQ(::chmod(Path(name).c_str(), *c.oldMode), 0);
    }
    // The umask belongs to the whole process. It changes only after the old file is set up, and
    // goes back before the ASSERT below, which could otherwise return with it changed and affect
    // later tests.
    const mode_t previousUmask = ::umask(c.umask);
    AtomicFileWriter writer(Path(name), c.asked);
    const FileWriteResult result = Replace(writer, "new");
    ::umask(previousUmask);
    ASSERT_TRUE(result.ok()) << name << ": " << FileReasonText(result.reason());
    EXPECT_EQ(ReadText(name), "new");
    EXPECT_EQ(Mode(name), c.mode) << name << ", umask " << c.umask;
  }
}

TEST_F(AtomicFileWriterTest, FailedReplacementKeepsTheOldFileAndLeavesNoTemporary) {
  struct Case {
    const char* what;
    bool oldFile;
    bool overSizeLimit;  // the write grows the file beyond the limit
    int error;           // of the write; after a write that succeeds the writer is dropped
  };
  const Case cases[] = {
      {"write beyond the file-size limit", true, true, EFBIG},
      {"write beyond the file-size limit, no old file", false, true, EFBIG},
      {"dropped without commit", true, false, 0},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(Path("job.txt"));
    if (c.oldFile) {
      WriteText("job.txt", "old");
    }
    const std::string text(1000, 'x');
    {
      // The writer lives in a block of its own because its destructor has to clear away the
      // temporary file before the folder is checked.
      AtomicFileWriter writer(Path("job.txt"));
      ASSERT_TRUE(writer.Create().ok()) << c.what;
      EXPECT_EQ(writer.replacesFile(), c.oldFile) << c.what;
      // Set only after Create(), so that the write is the step that fails. Being declared after
      // the writer, it is also destroyed before it. With 1000 bytes against a limit of 100, the
      // kernel may first accept up to 100 and refuse only the next write with EFBIG, so a short
      // write must not pass for success.
      std::optional<FileSizeLimit> limit;
      if (c.overSizeLimit) {
        limit.emplace(100);
      }
      const FileWriteResult written =
          writer.Write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
      EXPECT_EQ(written.systemError, c.error) << c.what;
    }
    if (c.oldFile) {
      EXPECT_EQ(ReadText("job.txt"), "old") << c.what;
      EXPECT_EQ(Entries(), std::set<std::string>{"job.txt"}) << c.what;
    } else {
      EXPECT_TRUE(Entries().empty()) << c.what;
    }
  }
}

TEST_F(AtomicFileWriterTest, TargetsThatCannotBeReplacedAreRefusedAtCreate) {
  std::filesystem::create_directory(Path("folder.txt"));
  std::filesystem::create_symlink("loop-b", Path("loop-a"));
  std::filesystem::create_symlink("loop-a", Path("loop-b"));
  const std::set<std::string> before = Entries();
  struct Case {
    std::string name;
    int error;
  };
  // The second name is one byte over the 255 a name can have. The two loop links point at each
  // other, so following them must end with ELOOP. Nothing is written in this test: Create() alone
  // has to report each error.
  const Case cases[] = {
      {"missing/job.txt", ENOENT},
      {std::string(256, 'n'), ENAMETOOLONG},
      {"folder.txt", EISDIR},
      {"loop-a", ELOOP},
  };
  for (const Case& c : cases) {
    AtomicFileWriter writer(Path(c.name));
    EXPECT_EQ(writer.Create().systemError, c.error) << c.name;
    EXPECT_EQ(Entries(), before) << c.name;
  }
}

// A file whose mode keeps its owner from writing it is not replaced by way of its folder. Run
// unprivileged, so the bits count for root too.
TEST_F(AtomicFileWriterTest, FileItsOwnerMayNotWriteIsNotReplaced) {
  WriteText("locked.txt", "old");
  WriteText("open.txt", "old");
  ASSERT_EQ(::chmod(Path("locked.txt").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(Path("open.txt").c_str(), 0644), 0);
  std::filesystem::create_symlink("locked.txt", Path("locked.lnk"));
  // Comes after the files, modes and link are set up, so that the whole folder is handed over in
  // its final state.
  test::GiveToUnprivileged(folder.path());
  const std::set<std::string> before = Entries();
  struct Case {
    std::string name;
    std::string target;
    int error;
  };
  // The link's case shows that the target's mode decides, not the link's. "open.txt" is the
  // counter-check: the same steps succeed when the owner may write.
  const Case cases[] = {
      {"locked.txt", "locked.txt", EACCES},
      {"locked.lnk", "locked.txt", EACCES},
      {"open.txt", "open.txt", 0},
  };
  for (const Case& c : cases) {
    // The body hands its result back as text, so the error number travels as a string, for example
    // "13" for EACCES on Linux. An empty optional means the body did not run, which is kept apart
    // from a refusal.
    const std::optional<std::string> error = test::RunUnprivileged([&] {
      AtomicFileWriter writer(Path(c.name));
      return std::to_string(Replace(writer, "new").systemError);
    });
    ASSERT_TRUE(error.has_value()) << "the body could not run without privileges";
    EXPECT_EQ(*error, std::to_string(c.error)) << c.name;
    EXPECT_EQ(ReadText(c.target), c.error == 0 ? "new" : "old") << c.name;
    // This holds for the successful case too, since a replacement keeps the name and adds none.
    EXPECT_EQ(Entries(), before) << c.name;
  }
  EXPECT_EQ(Mode("locked.txt"), 0444U);
}

}  // namespace
}  // namespace pgm
