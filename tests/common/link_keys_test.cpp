// The key file: every key given, faults named precisely and shown safely.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/link_keys.h"
#include "support/files.h"
#include "support/key_file_text.h"
#include "support/temp_folder.h"

namespace pgm {
namespace {

// The values differ from field to field and from place to place, so a swapped key, a wrong order
// or a reversed byte sequence breaks the comparison. The last guard word has all 32 bits set, to
// show that a full-width word survives.
LinkKeys SampleKeys() {
  LinkKeys keys;
  keys.hostKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  keys.deviceKey = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
  keys.challengeOffsets = {0x0001, 0xBEEF, 0x0003};
  for (std::size_t i = 0; i < keys.idGuard.size(); ++i) {
    keys.idGuard[i] = static_cast<std::uint32_t>(i + 1);
  }
  keys.idGuard[13] = 0xFFFFFFFF;
  return keys;
}

TEST(LinkKeys, AFileGivesEveryKeyWithMarkCommentsAndBlanksAllowed) {
  const std::string plain = test::KeyFileText(SampleKeys());
  // The dressed text starts with a UTF-8 byte order mark and mixes CRLF with LF line ends; it must
  // give the same keys as the plain one.
  const std::string dressed = "\xEF\xBB\xBF# keys of line 4\r\n\r\n" + plain + "  # end\n\n";
  for (const std::string& text : {plain, dressed}) {
    LinkKeys keys = DefaultLinkKeys();
    std::string error;
    ASSERT_EQ(ParseLinkKeys(text, "link.ini", keys, error), LinkKeysResult::Ok) << error;
    EXPECT_EQ(keys, SampleKeys());
  }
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
      // Bytes a terminal would act on are shown escaped, never passed through.
      {"CHALLENGE1: \x1B[2J\n", {"keys.ini: CHALLENGE1: ", "\"\\x1B[2J\""}},
      {"\x07\xFFKEY: 00\n", {"keys.ini: line 2: ", "\"\\x07\\xFFKEY\""}},
  };
  for (const Case& c : cases) {
    LinkKeys keys = DefaultLinkKeys();
    // A marker put in by the caller. The case with CHALLENGE1 twice has a valid first value, 0001,
    // which must not reach the keys once the second line fails.
    keys.challengeOffsets[0] = 0x4242;
    std::string error;
    EXPECT_EQ(ParseLinkKeys("CHALLENGE2: 0000\n" + c.text, "keys.ini", keys, error),
              LinkKeysResult::Malformed)
        << c.text;
    for (const std::string& part : c.named) {
      EXPECT_NE(error.find(part), std::string::npos) << c.text << " gave: " << error;
    }
    // Where char is signed, bytes from 0x80 up are negative and fail the first comparison; where
    // it is unsigned they fail the second. Line breaks fail as well, so the message stays on one
    // line.
    for (const char byte : error) {
      EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << "unescaped byte in: " << error;
    }
    // Nothing is half replaced: not even the good line before the fault.
    EXPECT_EQ(keys.challengeOffsets[1], DefaultLinkKeys().challengeOffsets[1]) << c.text;
    EXPECT_EQ(keys.challengeOffsets[0], 0x4242) << c.text;
  }
}

TEST(LinkKeys, EveryKeyLeftOutIsNamed) {
  const std::string full = test::KeyFileText(SampleKeys());
  for (const char* key :
       {"HOSTKEY", "DEVICEKEY", "CHALLENGE1", "CHALLENGE2", "CHALLENGE3", "IDGUARD"}) {
    std::string text;
    std::istringstream lines(full);
    for (std::string line; std::getline(lines, line);) {
      // The colon is part of the match, so only the line of exactly this key is dropped and the
      // other five stay valid.
      if (!line.starts_with(std::string(key) + ":")) {
        text += line + "\n";
      }
    }
    LinkKeys keys = DefaultLinkKeys();
    std::string error;
    EXPECT_EQ(ParseLinkKeys(text, "keys.ini", keys, error), LinkKeysResult::Malformed) << key;
    EXPECT_EQ(error, std::string("keys.ini: ") + key + ": missing; a key file gives every key");
    EXPECT_EQ(keys, DefaultLinkKeys());
  }
  // An empty file gives nothing at all.
  LinkKeys keys = DefaultLinkKeys();
  std::string error;
  EXPECT_EQ(ParseLinkKeys("", "keys.ini", keys, error), LinkKeysResult::Malformed);
  EXPECT_NE(error.find("HOSTKEY: missing"), std::string::npos) << error;
}

TEST(LinkKeys, MissingFileGivesTheDefaultsUnlessItWasNamed) {
  test::TempFolder folder;
  const std::filesystem::path path = std::filesystem::path(folder.path()) / "link.ini";
  LinkKeys keys;
  std::string error;
  // Ok here means that the keys were left as they came in: a caller gets the defaults only by
  // filling them in before the call.
  EXPECT_EQ(LoadLinkKeys(path, false, keys, error), LinkKeysResult::Ok);
  EXPECT_EQ(keys, LinkKeys{}) << "nothing read, nothing replaced";
  // The flag alone turns the same missing file from Ok into Unreadable.
  EXPECT_EQ(LoadLinkKeys(path, true, keys, error), LinkKeysResult::Unreadable);
  EXPECT_NE(error.find(path.string()), std::string::npos) << error;

  // Once the file exists, a fault in it counts even when it was not named. "0x12" has four
  // characters, but x is no hex digit.
  ASSERT_TRUE(test::WriteText(path, "CHALLENGE1: 0x12\n"));
  EXPECT_EQ(LoadLinkKeys(path, false, keys, error), LinkKeysResult::Malformed);
  EXPECT_NE(error.find(path.string() + ": CHALLENGE1: "), std::string::npos) << error;

  ASSERT_TRUE(test::WriteText(path, test::KeyFileText(SampleKeys())));
  keys = DefaultLinkKeys();
  EXPECT_EQ(LoadLinkKeys(path, false, keys, error), LinkKeysResult::Ok) << error;
  EXPECT_EQ(keys, SampleKeys());
}

TEST(LinkKeys, AKeyFileThatIsNoRegularFileIsRefusedWithoutWaiting) {
  test::TempFolder folder;
  const std::filesystem::path fifo = std::filesystem::path(folder.path()) / "link.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Found in its usual place or named, a FIFO is refused, and nobody ever writes to it. Should
  // the read wait for a writer after all, the alarm ends the test.
  ::alarm(10);
  // A FIFO in the usual place does exist, so it must not pass as a missing file, which would give
  // Ok. Opening one for reading normally blocks until a writer comes. The alarm covers both rounds
  // and is cancelled after them, as it would otherwise kill the process during a later test.
  for (const bool named : {false, true}) {
    LinkKeys keys = DefaultLinkKeys();
    std::string error;
    EXPECT_EQ(LoadLinkKeys(fifo, named, keys, error), LinkKeysResult::Unreadable);
    EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
    EXPECT_EQ(keys, DefaultLinkKeys());
  }
  ::alarm(0);
}

}  // namespace
}  // namespace pgm
