#include "service/access_tokens.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace pgm::service {
namespace {

class AccessTokensTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& text, mode_t mode = 0600) {
    const std::string path = folder_.path() + "/tokens";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
    return path;
  }
  test::TempFolder folder_;
};

TEST_F(AccessTokensTest, EachTokenGivesItsRoleAndNothingElseGivesOne) {
  std::string error;
  const auto tokens = AccessTokens::Load(
      Write("# the line's tokens\r\noperator op-7f3a9c\n\n  engineer  eng-51d2e8  \n"), error);
  ASSERT_TRUE(tokens) << error;
  EXPECT_EQ(tokens->RoleOf("op-7f3a9c"), Role::Operator);
  EXPECT_EQ(tokens->RoleOf("eng-51d2e8"), Role::Engineer);
  for (const char* other : {"", "op-7f3a9", "op-7f3a9c ", "OP-7F3A9C", "eng-51d2e8x", "operator"}) {
    EXPECT_EQ(tokens->RoleOf(other), std::nullopt) << other;
  }
  EXPECT_TRUE(Allows(Role::Engineer, Role::Engineer));
  EXPECT_TRUE(Allows(Role::Engineer, Role::Operator));
  EXPECT_TRUE(Allows(Role::Operator, Role::Operator));
  EXPECT_FALSE(Allows(Role::Operator, Role::Engineer));
}

TEST_F(AccessTokensTest, AFileOthersMayReachOrThatIsNotTokensIsRefusedWithoutShowingOne) {
  struct Case {
    const char* name;
    std::string text;
    mode_t mode;
    std::string why;
  };
  const Case cases[] = {
      {"group may read", "operator secret-1\n", 0640, "group or others may read or write it"},
      {"others may read", "operator secret-1\n", 0604, "group or others may read or write it"},
      {"group may write", "operator secret-1\n", 0620, "group or others may read or write it"},
      {"unknown role", "operator secret-1\nadmin secret-2\n", 0600,
       ":2: not \"operator TOKEN\" or \"engineer TOKEN\""},
      {"a role without token", "engineer\n", 0600, ":1: not"},
      {"two tokens on a line", "operator secret-1 secret-2\n", 0600, ":1: not"},
      {"no token at all", "# none yet\n\n", 0600, "no token"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(AccessTokens::Load(Write(c.text, c.mode), error));
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
  }
  std::string error;
  EXPECT_FALSE(AccessTokens::Load(folder_.path(), error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  EXPECT_FALSE(AccessTokens::Load(folder_.path() + "/missing", error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

}  // namespace
}  // namespace pgm::service
