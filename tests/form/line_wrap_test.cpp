// Lines broken to the width of an information area.
#include "form/line_wrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pgm::form {
namespace {

using Lines = std::vector<std::string>;

// The indent counts against the width: at 8 columns the cut word gives six characters a line after
// its two blanks, and wide characters go four to the first line, then three.
TEST(LineWrap, BreaksAtBlanksWithinTheColumnsAndIndentsTheRest) {
  const struct {
    const char* what;
    std::string line;
    std::size_t columns;
    Lines expected;
  } cases[] = {
      {"fits", "Job refused: x.bin", 20, {"Job refused: x.bin"}},
      {"exactly the width", "abcd efgh", 9, {"abcd efgh"}},
      {"one column over", "abcd efghi", 9, {"abcd", "  efghi"}},
      {"several breaks", "one two three four five", 9, {"one two", "  three", "  four", "  five"}},
      {"a word longer than a line is cut",
       "see 0123456789ABCDEF",
       8,
       {"see", "  012345", "  6789AB", "  CDEF"}},
      {"runs of blanks part words once", "a   b  ", 9, {"a b"}},
      {"empty", "", 9, {""}},
      // Chinese characters take two columns each.
      {"wide characters", "烧录配置位 changed", 12, {"烧录配置位", "  changed"}},
      {"wide characters cut", "烧录配置位烧录配置位", 8, {"烧录配置", "  位烧录", "  配置位"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Lines lines = WrapLine(c.line, c.columns, "  ");
    EXPECT_EQ(lines, c.expected);
    // Checks the table as well as WrapLine: an expected line that is itself too wide fails here.
    // The limit is in columns, so 烧录配置, twelve bytes of UTF-8, just fits 8.
    for (const std::string& line : lines) {
      EXPECT_LE(Columns(line), c.columns) << line;
    }
  }
}

// Width follows neither bytes nor characters: four Chinese characters are twelve bytes but eight
// columns, while the two-byte U+00B7 adds one column.
TEST(LineWrap, CountsTheColumnsOfUtf8Text) {
  EXPECT_EQ(Columns("Job"), 3U);
  EXPECT_EQ(Columns("上电烧录"), 8U);
  EXPECT_EQ(Columns("a · b"), 5U);     // U+00B7 is narrow
  EXPECT_EQ(Columns("\xFF\xFE"), 2U);  // bytes of no sequence count one each
}

}  // namespace
}  // namespace pgm::form
