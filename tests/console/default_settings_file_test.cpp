// A work folder given a settings file of the defaults: a first start that reads it quietly, and
// a later start that keeps the operator's file.
#include <gtest/gtest.h>

#include "console/codecs/settings_file.h"
#include "console/model/default_settings_file.h"
#include "tests/console/console_fixture.h"

namespace pgm::console::testing {
namespace {

class DefaultSettingsFileTest : public ConsoleModelTest {};

TEST_F(DefaultSettingsFileTest, FirstStartReadsItQuietlyAndTheCloseWritesItBackUnchanged) {
  std::string error;
  ASSERT_TRUE(ProvideDefaultSettingsFile(folder.path(), error)) << error;
  const std::string written = ReadText(File("user/user.ini"));

  ApplyStartupSettings();
  EXPECT_TRUE(host.messages.empty());
  EXPECT_FALSE(model.lastFileFailure().has_value());
  EXPECT_EQ(model.state().settingsRead, ConsoleSettings{});
  // What a console of the defaults keeps: the file holds no value the console would not start
  // with.
  model.WriteSettingsFile();
  EXPECT_FALSE(model.lastFileFailure().has_value());
  EXPECT_EQ(ReadText(File("user/user.ini")), written);
}

TEST_F(DefaultSettingsFileTest, MakesTheMissingFoldersAndKeepsAFileThatIsThere) {
  const std::filesystem::path work = File("data/pgm-tools");
  std::string error;
  ASSERT_TRUE(ProvideDefaultSettingsFile(work, error)) << error;
  EXPECT_EQ(ReadText(work / "user/user.ini"), FormatSettingsFile(ConsoleSettings{}));

  const std::string operators = "[DEVICE]\r\nMCU: Q5F12\r\n[USER]\r\nVAD_IF: 1\r\n";
  WriteText(work / "user/user.ini", operators);
  ASSERT_TRUE(ProvideDefaultSettingsFile(work, error)) << error;
  EXPECT_EQ(ReadText(work / "user/user.ini"), operators);
}

TEST_F(DefaultSettingsFileTest, AFolderThatCannotBeMadeIsNamedInTheError) {
  WriteText(File("user"), "a file where the folder belongs");
  std::string error;
  EXPECT_FALSE(ProvideDefaultSettingsFile(folder.path(), error));
  EXPECT_NE(error.find(File("user").string()), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(File("user/user.ini")));
}

}  // namespace
}  // namespace pgm::console::testing
