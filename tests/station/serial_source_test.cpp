// The serial sources an operator names: what each takes, and what is refused with why.
#include <gtest/gtest.h>

#include <fstream>

#include "station/serial_source.h"
#include "support/temp_folder.h"

namespace pgm::station {
namespace {

TEST(SerialSource, TakesEachKindAndRefusesWhatIsNone) {
  test::TempFolder folder;
  const std::string good = folder.path() + "/good.txt";
  const std::string bad = folder.path() + "/bad.txt";
  const std::string empty = folder.path() + "/empty.txt";
  // The file mixes a bare number, a comment line and a 0x number, so the list below must hold two
  // entries, both read as hex.
  std::ofstream(good) << "12ab34cd\n# spare\n0xFFFFFFFF\n";
  std::ofstream(bad) << "12ab34cd\n123456789\n";
  std::ofstream(empty) << "# none yet\n";

  const auto counter = ParseSerialSource("counter:0x1000:4").spec;
  // Stops the test here if parsing failed, since the lines below dereference the optional.
  ASSERT_TRUE(counter);
  EXPECT_EQ(counter->kind, SerialSourceSpec::Kind::Counter);
  EXPECT_EQ(counter->start, 0x1000U);
  EXPECT_EQ(counter->step, 4U);
  EXPECT_EQ(ParseSerialSource("counter:5").spec->step, 1U);
  const auto list = ParseSerialSource("list:" + good).spec;
  ASSERT_TRUE(list);
  EXPECT_EQ(list->list, (std::vector<std::uint32_t>{0x12AB34CD, 0xFFFFFFFF}));
  // The key carries the first number in uppercase hex, not the file's path.
  EXPECT_EQ(list->key, "list:from:12AB34CD");
  EXPECT_EQ(ParseSerialSource("clock").spec->kind, SerialSourceSpec::Kind::Clock);

  struct Refusal {
    std::string text;
    std::string why;
  };
  // 4294967296 is 2^32, one past the largest 32-bit serial, while 12AB fails because hex digits
  // need the 0x prefix.
  const Refusal refusals[] = {
      {"counter:12AB", "hex after 0x"},
      {"counter:5:0", "STEP at least 1"},
      {"counter:4294967296", "counter:START"},
      {"list:" + bad, bad + ":2: not a serial number"},
      {"list:" + empty, "holds no serial number"},
      {"list:" + folder.path() + "/absent.txt", "cannot be read"},
      {"time", "clock, counter:START[:STEP] or list:FILE"},
  };
  for (const Refusal& r : refusals) {
    const SerialSourceParse parsed = ParseSerialSource(r.text);
    EXPECT_FALSE(parsed.spec) << r.text;
    // Matches only a fragment, so the wording around it may change.
    EXPECT_NE(parsed.error.find(r.why), std::string::npos) << r.text << ": " << parsed.error;
  }
}

}  // namespace
}  // namespace pgm::station
