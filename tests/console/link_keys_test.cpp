// The key file: the built-in values, a file over them, and faults named precisely.
#include <gtest/gtest.h>

#include "common/link_keys.h"
#include "tests/console/console_fixture.h"

namespace pgm {
namespace {

TEST(LinkKeys, FileOverridesTheKeysItNames) {
  // Parsing starts from the defaults so that the checks below can tell replaced fields from
  // untouched ones: the text names HOSTKEY, CHALLENGE2 and IDGUARD but neither DEVICEKEY nor
  // CHALLENGE1.
  LinkKeys keys = DefaultLinkKeys();
  std::string error;
  // The text mixes what the parser must accept: CR LF and plain LF ends, an empty line, extra
  // spaces around a value, a tab between words, and hex digits in both cases.
  ASSERT_EQ(ParseLinkKeys("HOSTKEY: 0123456789abcdef\r\n\r\nCHALLENGE2:  BEEF \n"
                          "IDGUARD: 00000001 00000002 00000003 00000004 00000005 00000006 "
                          "00000007\t00000008 00000009 0000000A 0000000B 0000000C 0000000D "
                          "FFFFFFFF\n",
                          "link.ini", keys, error),
            kLinkKeysOk)
      << error;
  EXPECT_EQ(keys.hostKey,
            (std::array<std::uint8_t, 8>{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
  EXPECT_EQ(keys.deviceKey, DefaultLinkKeys().deviceKey);
  EXPECT_EQ(keys.challengeOffsets[0], DefaultLinkKeys().challengeOffsets[0]);
  // The key names count from 1 and the array from 0, so CHALLENGE2 lands at index 1.
  EXPECT_EQ(keys.challengeOffsets[1], 0xBEEF);
  EXPECT_EQ(keys.idGuard[0], 1U);
  EXPECT_EQ(keys.idGuard[13], 0xFFFFFFFFU);
}

TEST(LinkKeys, FaultsNameFileKeyAndWhatIsWrong) {
  struct Case {
    std::string text;
    std::vector<std::string> named;
  };
  const Case cases[] = {
      {"HOSTKEY: 0123456789abcde\n", {"keys.ini: HOSTKEY: ", "16 hex digits", "0123456789abcde"}},
      {"DEVICEKEY: 0123456789abcdeg\n", {"keys.ini: DEVICEKEY: ", "16 hex digits"}},
      {"CHALLENGE3: 12G4\n", {"keys.ini: CHALLENGE3: ", "4 hex digits", "12G4"}},
      {"CHALLENGE1:\n", {"keys.ini: CHALLENGE1: ", "4 hex digits"}},
      {"IDGUARD: 1 2 3\n", {"keys.ini: IDGUARD: ", "14 words", "found 3"}},
      {"IDGUARD: 00000001 00000002 00000003 00000004 00000005 00000006 00000007 00000008 "
       "00000009 0000000A 0000000B 0000000C 0000000D 0000000\n",
       {"keys.ini: IDGUARD: ", "word 14", "0000000"}},
      {"CHALLENGE1: 0001\nCHALLENGE1: 0002\n", {"keys.ini: CHALLENGE1: ", "twice", "2 and 3"}},
      {"\nHOSTKY: 0123456789abcdef\n", {"keys.ini: line 3: ", "HOSTKY"}},
      {"HOSTKEY 0123456789abcdef\n", {"keys.ini: line 2: "}},
  };
  for (const Case& c : cases) {
    LinkKeys keys = DefaultLinkKeys();
    // A value of the caller's own: it must survive a fault, which a parser that fell back to the
    // defaults would not achieve.
    keys.challengeOffsets[0] = 0x4242;
    std::string error;
    EXPECT_EQ(ParseLinkKeys("CHALLENGE2: 0000\n" + c.text, "keys.ini", keys, error),
              kLinkKeysMalformed)
        << c.text;
    for (const std::string& part : c.named) {
      EXPECT_NE(error.find(part), std::string::npos) << c.text << " gave: " << error;
    }
    // Nothing is half replaced: not even the good line before the fault.
    EXPECT_EQ(keys.challengeOffsets[1], DefaultLinkKeys().challengeOffsets[1]) << c.text;
    EXPECT_EQ(keys.challengeOffsets[0], 0x4242) << c.text;
  }
}

TEST(LinkKeys, MissingFileGivesTheDefaultsUnlessItWasNamed) {
  test::TempFolder folder;
  const std::filesystem::path path = std::filesystem::path(folder.path()) / "link.ini";
  LinkKeys keys;
  std::string error;
  EXPECT_EQ(LoadLinkKeys(path, false, keys, error), kLinkKeysOk);
  // With the file optional and absent, the call succeeds and leaves `keys` alone, so a caller that
  // wants the defaults must fill them in beforehand.
  EXPECT_EQ(keys, LinkKeys{}) << "nothing read, nothing replaced";
  EXPECT_EQ(LoadLinkKeys(path, true, keys, error), kLinkKeysUnreadable);
  EXPECT_NE(error.find(path.string()), std::string::npos) << error;

  // Four characters, but x is no hex digit. A file that exists is held to the format even when it
  // was optional.
  console::testing::WriteText(path, "CHALLENGE1: 0x12\n");
  EXPECT_EQ(LoadLinkKeys(path, false, keys, error), kLinkKeysMalformed);
  EXPECT_NE(error.find(path.string() + ": CHALLENGE1: "), std::string::npos) << error;

  console::testing::WriteText(path, "CHALLENGE1: 0012\n");
  keys = DefaultLinkKeys();
  EXPECT_EQ(LoadLinkKeys(path, false, keys, error), kLinkKeysOk) << error;
  EXPECT_EQ(keys.challengeOffsets[0], 0x0012);
}

}  // namespace
}  // namespace pgm
