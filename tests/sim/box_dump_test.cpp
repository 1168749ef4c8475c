// The box's dump: what it shows of the targets and the store reads back as it was.
#include "sim/box_dump.h"

#include <gtest/gtest.h>

namespace pgm::sim {
namespace {

TEST(BoxDump, ReadsBackWhatTheTargetsAndTheStoreHold) {
  for (const bool described : {true, false}) {
    SCOPED_TRACE(described);
    BoxContents contents;
    contents.target.model = 1;
    contents.target.mainFlash = {1, 2, kErasedWord};
    contents.target.fuseBlock.fill(3);
    contents.swd = {
        .model = 2, .flash = {kErasedWord, 7, 8, kErasedWord, kErasedWord}, .erases = 3};
    contents.store.words = {kErasedWord, 5, kErasedWord};
    if (described) {
      contents.store.description = ProjectDescription{12, 0xEDCB1234, 8, 15, 8, 0x55, 2, 1, 9, 1};
    }
    const std::string text = FormatBoxDump(contents);

    BoxContents parsed;
    ASSERT_TRUE(ParseBoxDump(text, parsed)) << text;
    EXPECT_EQ(parsed.swd.model, 2);
    EXPECT_EQ(parsed.swd.erases, 3);
    // A flash shows up to its last programmed word; the store shows every word it holds.
    EXPECT_EQ(parsed.swd.flash, (std::vector<std::uint32_t>{kErasedWord, 7, 8}));
    EXPECT_EQ(parsed.store.words, contents.store.words);
    EXPECT_EQ(parsed.store.description, contents.store.description);
    EXPECT_EQ(parsed.target.mainFlash, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(parsed.target.fuseBlock, contents.target.fuseBlock);

    TargetMcu target;
    ASSERT_TRUE(ParseTargetDump(text, target));
    EXPECT_EQ(target.model, 1);
    EXPECT_EQ(target.fuseBlock, contents.target.fuseBlock);
  }
  BoxContents parsed;
  for (const char* damaged : {"description 1 2\n", "swd-flash 1 x\n", "swd-erases x\n", "stor\n"}) {
    EXPECT_FALSE(ParseBoxDump(damaged, parsed)) << damaged;
  }
}

}  // namespace
}  // namespace pgm::sim
