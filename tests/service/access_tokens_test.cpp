/*
 * Writes small token files into a temporary folder, loads them with AccessTokens::Load, and checks
 * either the role a token gets or the reason the file is refused. Load gives back a result that
 * tests as false on refusal, with the reason left in the error string passed in. The tests move
 * from a well-formed file, through refusals for mode, form, length and repetition, to a round trip
 * of freshly made tokens.
 */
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
  // The stream is a temporary, so the text is flushed and closed before chmod runs. chmod sets the
  // exact mode, whatever the umask or the previous row left on this same path.
  std::string Write(const std::string& text, mode_t mode = 0600) {
    const std::string path = folder_.path() + "/tokens";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
    return path;
  }
  test::TempFolder folder_;
};

// Tokens of the least length a file takes, 22 characters (128 bits in base64url).
constexpr char kOperatorToken[] = "op-7f3a9c-Qw8sZkX3vT7n";
constexpr char kEngineerToken[] = "eng-51d2e8-Vh4tYp8mKz2";

TEST_F(AccessTokensTest, EachTokenGivesItsRoleAndNothingElseGivesOne) {
  // Ties the constant to the 22 characters used here, so the load below also shows that a token of
  // exactly the least length is taken.
  ASSERT_EQ(std::string(kOperatorToken).size(), kShortestToken);
  std::string error;
  // The text mixes a comment line ending in CRLF, a blank line, and spaces before, between and
  // after the words; none of them may end up in a token.
  const auto tokens =
      AccessTokens::Load(Write(std::string("# the line's tokens\r\noperator ") + kOperatorToken +
                               "\n\n  engineer  " + kEngineerToken + "  \n"),
                         error);
  ASSERT_TRUE(tokens) << error;
  EXPECT_EQ(tokens->RoleOf(kOperatorToken), Role::Operator);
  EXPECT_EQ(tokens->RoleOf(kEngineerToken), Role::Engineer);
  // Near misses of real tokens: one character short, a trailing space, other letter case, one
  // character too many. Only an exact match may give a role.
  for (const char* other : {"", "op-7f3a9c-Qw8sZkX3vT7", "op-7f3a9c-Qw8sZkX3vT7n ",
                            "OP-7F3A9C-QW8SZKX3VT7N", "eng-51d2e8-Vh4tYp8mKz2x", "operator"}) {
    EXPECT_EQ(tokens->RoleOf(other), std::nullopt) << other;
  }
  // Argument order matters: Engineer then Operator passes, the reverse fails, so the engineer role
  // covers the operator's and not the other way round.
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
  // Both are 25 characters, above the least length, so a row is refused for its own reason and not
  // for a short token.
  const std::string one = "secret-1-aaaaaaaaaaaaaaaa";
  const std::string two = "secret-2-bbbbbbbbbbbbbbbb";
  const Case cases[] = {
      {"group may read", "operator " + one + "\n", 0640, "group or others may read or write it"},
      {"others may read", "operator " + one + "\n", 0604, "group or others may read or write it"},
      {"group may write", "operator " + one + "\n", 0620, "group or others may read or write it"},
      {"unknown role", "operator " + one + "\nadmin " + two + "\n", 0600,
       ":2: not \"operator TOKEN\" or \"engineer TOKEN\""},
      {"a role without token", "engineer\n", 0600, ":1: not"},
      {"two tokens on a line", "operator " + one + " " + two + "\n", 0600, ":1: not"},
      {"no token at all", "# none yet\n\n", 0600, "no token"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(AccessTokens::Load(Write(c.text, c.mode), error));
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    // The tokens in the table contain "secret", so finding that word in the reason would mean a
    // token had leaked into it.
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
  }
  // A folder and a missing path fail before there is any text to parse, each with its own reason.
  std::string error;
  EXPECT_FALSE(AccessTokens::Load(folder_.path(), error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  EXPECT_FALSE(AccessTokens::Load(folder_.path() + "/missing", error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST_F(AccessTokensTest, ATokenTooShortOrGivenTwiceIsRefusedWithItsLineAndNeverShown) {
  struct Case {
    const char* name;
    std::string text;
    std::string why;  // a part of the reason; empty: the file is taken
  };
  const std::string good = "secret-good-aaaaaaaaaaa";  // 23 characters
  const std::string other = "secret-other-bbbbbbbbbb";
  const Case cases[] = {
      {"one character", "operator s\n", ":1: a token shorter than 22 characters"},
      {"a digit PIN", "# the line\nengineer secret-1234\n",
       ":2: a token shorter than 22 characters (128 random bits); pgm token makes one"},
      {"one short of the least", "operator " + good + "\nengineer secret-cccccccccccc\n",
       ":2: a token shorter than 22 characters"},
      {"the same token for both roles", "operator " + good + "\n\nengineer " + good + "\n",
       ":3: the token of line 1 again"},
      {"the same token twice for one role",
       "engineer " + other + "\noperator " + good + "\noperator " + good + "\n",
       ":3: the token of line 2 again"},
      {"the least length", "operator secret-ddddddddddddddd\n", ""},
      {"one of each role, and long ones",
       "operator " + good + "\nengineer " + other + "\noperator " + std::string(200, 'x') + "\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto tokens = AccessTokens::Load(Write(c.text), error);
    // An empty reason needs its own branch, since searching for an empty string succeeds in any
    // text.
    if (c.why.empty()) {
      EXPECT_TRUE(tokens) << error;
      continue;
    }
    EXPECT_FALSE(tokens);
    // The reason must carry the file's full path directly followed by the line number, as in
    // "/tokens:2:".
    EXPECT_NE(error.find(folder_.path() + "/tokens" + c.why), std::string::npos) << error;
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
  }
}

TEST_F(AccessTokensTest, NewTokensAreLongEnoughBase64UrlDifferEachTimeAndAFileTakesThem) {
  const std::string op = NewToken();
  const std::string engineer = NewToken();
  // 32 bytes in base64url without padding.
  EXPECT_EQ(op.size(), 43U);
  EXPECT_NE(op, engineer);
  for (const std::string& token : {op, engineer}) {
    // The alphabet leaves out "=", "+", "/" and whitespace, so a new token stays one word on its
    // line in the file.
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                      "0123456789-_"),
              std::string::npos)
        << token;
  }
  std::string error;
  const auto tokens =
      AccessTokens::Load(Write("operator " + op + "\nengineer " + engineer + "\n"), error);
  ASSERT_TRUE(tokens) << error;
  EXPECT_EQ(tokens->RoleOf(op), Role::Operator);
  EXPECT_EQ(tokens->RoleOf(engineer), Role::Engineer);
}

}  // namespace
}  // namespace pgm::service
