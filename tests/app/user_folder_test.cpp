// Where the user's folder of the tools lies, from XDG_DATA_HOME and HOME.
#include "app/user_folder.h"

#include <gtest/gtest.h>

namespace pgm::app {
namespace {

TEST(UserFolder, XdgDataHomeWhenAbsoluteElseBelowHome) {
  EXPECT_EQ(UserFolder("/data/alice", "/home/alice"), "/data/alice/pgm-tools");
  EXPECT_EQ(UserFolder(nullptr, "/home/alice"), "/home/alice/.local/share/pgm-tools");
  EXPECT_EQ(UserFolder("", "/home/alice"), "/home/alice/.local/share/pgm-tools");
  // A relative XDG_DATA_HOME is ignored, as the base directories say.
  EXPECT_EQ(UserFolder("data", "/home/alice"), "/home/alice/.local/share/pgm-tools");
  EXPECT_EQ(UserFolder("/data/alice", nullptr), "/data/alice/pgm-tools");
}

TEST(UserFolder, NoneWithoutAnAbsoluteFolder) {
  EXPECT_TRUE(UserFolder(nullptr, nullptr).empty());
  EXPECT_TRUE(UserFolder("data", "home").empty());
}

}  // namespace
}  // namespace pgm::app
