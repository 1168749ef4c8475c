// The window's file messages, each followed in Memo2 by the file and the system's reason.
#include <gtest/gtest.h>

#include <functional>

#include "console/model/console_messages.h"
#include "tests/console/console_fixture.h"
#include "tests/support/file_size_limit.h"

namespace pgm::console::testing {
namespace {

class FileMessagesTest : public ConsoleModelTest {
 protected:
  std::filesystem::path UserIni() const { return File("user") / "user.ini"; }
};

TEST_F(FileMessagesTest, EachFileMessageIsFollowedByTheFileAndTheSystemsReason) {
  WriteBytes(File("fw.bin"), CountingBytes(1000));
  ASSERT_EQ(Load(File("fw.bin")), LoadResult::Loaded);
  struct Case {
    const char* what;
    std::function<void()> act;
    std::string message;
    std::filesystem::path file;
    std::string reason;
  };
  // The cases share one model and one folder, and their order matters. The settings cases that
  // expect a missing file or folder need "user" to be absent, so the case that creates it comes
  // last.
  const Case cases[] = {
      {"image that cannot be read", [&] { static_cast<void>(Load(File("gone.bin"))); },
       "打开文件失败!", File("gone.bin"), "No such file or directory"},
      {"project that cannot be read", [&] { static_cast<void>(Load(File("user.qxprj"))); },
       "打开文件失败!", File("user.qxprj"), "No such file or directory"},
      {"settings that cannot be read", [&] { model.ReadSettingsFile(); }, "Open fail!", UserIni(),
       "No such file or directory"},
      {"project that cannot be created",
       [&] { static_cast<void>(Save(File("no-folder") / "job.qxprj")); },
       "open Creat file error!\n", File("no-folder") / "job.qxprj", "No such file or directory"},
      {"settings that cannot be created", [&] { model.WriteSettingsFile(); },
       "open Creat file error!\n", UserIni(), "No such file or directory"},
      {"project that cannot be written",
       [&] {
         // The project file is longer than 400 bytes, so it can be created and the write then
         // fails. No job.qxprj was there before, hence the message for a missing old file.
         const FileSizeLimit limit(400);
         static_cast<void>(Save(File("job.qxprj")));
       },
       std::string(kWriteFailedNoOldFileMessage), File("job.qxprj"), "File too large"},
      {"settings that cannot be written over the old ones",
       [&] {
         std::filesystem::create_directories(File("user"));
         // Written before the limit is set, because its 150 bytes are themselves over the 100
         // allowed afterwards.
         WriteText(UserIni(), std::string(150, '#'));
         const FileSizeLimit limit(100);
         model.WriteSettingsFile();
       },
       std::string(kWriteFailedMessage), UserIni(), "File too large"},
  };
  for (const Case& c : cases) {
    host.messages.clear();
    // Memo2 is emptied for each case, so the line found at its end can only come from this case's
    // action.
    model.Clear(MemoArea::Memo2);
    c.act();
    // Compares the whole list: a second message box for the same failure would fail the case too.
    EXPECT_EQ(host.messages, std::vector<std::string>{c.message}) << c.what;
    const std::string line = c.file.string() + ": " + c.reason + "\r\n";
    const std::string& memo2 = model.controls().memo2;
    EXPECT_TRUE(memo2.ends_with(line)) << c.what << ": " << memo2;
  }
}

}  // namespace
}  // namespace pgm::console::testing
