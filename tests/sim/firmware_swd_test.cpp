// The simulated box's SWD target: what a run leaves in its flash, which pages it refuses, and
// what each target fault makes it answer.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "common/crc16.h"
#include "link/box_protocol.h"
#include "sim/box_firmware.h"

namespace pgm::sim {
namespace {

using protocol::CommandWord;
using protocol::kSwdDoneWord;
using protocol::kSwdPageWords;
namespace op = protocol::op;

using Page = std::vector<std::uint32_t>;

// Eight blocks of 15 words carry page words 0..119, so the ninth report brings the remaining 8.
// The operand holds that 8 in its upper half and the word count of the whole page in its lower
// half.
constexpr std::uint32_t kLastReportOperand = (8U << 16) | kSwdPageWords;

// `count` words that differ from each other and from an erased word.
Page CountingWords(std::size_t count, std::uint32_t first) {
  // The range must stay clear of `kErasedWord`, or `Erased` would take a written word for an
  // erased one. CountingWords(3, 0x10) gives 0x10, 0x11, 0x12.
  Page words(count);
  std::iota(words.begin(), words.end(), first);
  return words;
}

std::uint16_t Crc(const Page& words) {
  return Crc16Words(words.data(), words.size());
}

// The nine reports of one page as the console sends them: one parameter block reused, so the
// last report's words 8..14 still hold page words 113..119.
std::vector<ProgrammerReport> PageReports(std::uint32_t page, const Page& words,
                                          std::uint32_t crc) {
  // `words` must hold a full page: the copies below read up to index 127 without checking. The
  // page number travels in the first report only, the CRC in the seven middle ones.
  std::vector<ProgrammerReport> reports;
  ParamWords block{};
  std::copy_n(words.begin(), block.size(), block.begin());
  reports.push_back({CommandWord(op::kSwdFirstChunk, page), block});
  for (std::size_t c = 1; c < 8; ++c) {
    // Chunk c starts at word 15 * c, so c = 1 brings words 15..29 and c = 7 words 105..119.
    std::copy_n(words.begin() + static_cast<std::ptrdiff_t>(15 * c), block.size(), block.begin());
    reports.push_back({CommandWord(op::kSwdMiddleChunk, crc), block});
  }
  std::copy_n(words.begin() + 120, 8, block.begin());
  reports.push_back({CommandWord(op::kSwdLastChunk, kLastReportOperand), block});
  return reports;
}

// A box with an SWD target, driven one request at a time.
class SwdBox {
 public:
  // The faults go to the box at once, but the model only reaches it as the second parameter of
  // `Setup`.
  explicit SwdBox(std::vector<TargetFault> faults = {}, std::uint32_t model = 0)
      : box_({.faults = std::move(faults)}), model_(model) {}

  // Every reply, a refusal too, must echo the command word of its request. These are EXPECTs
  // because an ASSERT cannot return a report; a missing reply fails the test and becomes an empty
  // report, so callers can still read its words.
  ProgrammerReport Send(const ProgrammerReport& request) {
    const auto reply = box_.Respond(request);
    EXPECT_TRUE(reply.has_value());
    EXPECT_EQ(reply.value_or(ProgrammerReport{}).commandWord, request.commandWord);
    return reply.value_or(ProgrammerReport{});
  }
  ProgrammerReport Setup(std::uint32_t port = protocol::kPortSwd) {
    return Send({CommandWord(op::kSetup), {port, model_}});
  }
  ProgrammerReport Connect() {
    return Send({CommandWord(op::kSwdConnect), {protocol::kSwdSelectWord}});
  }
  ProgrammerReport MiniRun() {
    return Send({CommandWord(op::kSwdMiniRun), {protocol::kSwdSelectWord}});
  }
  ProgrammerReport Erase() { return Send({CommandWord(op::kSwdEraseFlash), {}}); }
  ProgrammerReport Check(const Page& image) {
    return Send(
        {CommandWord(op::kSwdCheckImage), {Crc(image), static_cast<std::uint32_t>(image.size())}});
  }
  // The reply to the page's last report.
  ProgrammerReport WriteReports(const std::vector<ProgrammerReport>& reports) {
    // The status of the earlier replies is not looked at here, only their echo in `Send`. The list
    // must not be empty, since `last` is then no reply at all.
    ProgrammerReport last;
    for (const ProgrammerReport& report : reports) {
      last = Send(report);
    }
    return last;
  }
  ProgrammerReport WritePage(std::uint32_t page, const Page& words) {
    return WriteReports(PageReports(page, words, Crc(words)));
  }
  // Set-up, connect and mini run, as every run begins.
  void Ready() {
    // The order counts: the mini run is refused after a failed connect, and the erase after a
    // failed mini run. The ASSERT leaves only this method, so the calling test still goes on after
    // a failure.
    Setup();
    Connect();
    ASSERT_EQ(MiniRun().paramWords[0], protocol::kSwdRunCode);
  }
  // The target is returned by value, so a result kept by a test does not change with later
  // requests. Call it again to see their effect.
  SwdTarget Target() const { return box_.Contents().swd; }

 private:
  BoxFirmware box_;
  std::uint32_t model_;
};

// A page counts as taken only when all three words agree: status 0, the done word, and 0 after it.
bool Accepted(const ProgrammerReport& lastReply) {
  return lastReply.paramWords[0] == 0 && lastReply.paramWords[1] == kSwdDoneWord &&
         lastReply.paramWords[2] == 0;
}

// Flash words [from, from + count) all erased.
bool Erased(const SwdTarget& target, std::size_t from, std::size_t count) {
  // The range must lie inside the flash, which is not checked here. An empty range counts as
  // erased.
  return std::all_of(target.flash.begin() + static_cast<std::ptrdiff_t>(from),
                     target.flash.begin() + static_cast<std::ptrdiff_t>(from + count),
                     [](std::uint32_t word) { return word == kErasedWord; });
}

TEST(SwdTarget, ARunLeavesTheImageInTheFlashAndTheCheckSumsIt) {
  // Model 1 instead of the default 0, so the flash size asserted below also shows that the
  // set-up's model was used.
  SwdBox box({}, 1);
  box.Setup();
  const ProgrammerReport connected = box.Connect();
  EXPECT_EQ(connected.paramWords[1], protocol::kSwdIdCode);
  EXPECT_EQ(connected.paramWords[2], protocol::kSwdMemoryTestPassed);
  EXPECT_EQ(box.MiniRun().paramWords[0], protocol::kSwdRunCode);
  const ProgrammerReport erased = box.Erase();
  EXPECT_EQ(erased.paramWords[0], kSwdDoneWord);
  EXPECT_EQ(erased.paramWords[1], 0U);

  // Two full pages and one word, the last page padded as the console pads it.
  const Page image = CountingWords(2 * kSwdPageWords + 1, 0x10000000);
  for (std::uint32_t p = 0; p < 3; ++p) {
    // Starting from erased words is the padding: the third page takes one image word and keeps 127
    // erased ones. The later check that all flash behind the image is erased depends on this.
    Page page(kSwdPageWords, kErasedWord);
    const auto from = image.begin() + static_cast<std::ptrdiff_t>(p * kSwdPageWords);
    std::copy(from, std::min(from + kSwdPageWords, image.end()), page.begin());
    EXPECT_TRUE(Accepted(box.WritePage(p, page))) << p;
  }
  // The request gives 257 as the word count, so the sum expected back covers the image without the
  // padding of its last page.
  EXPECT_EQ(box.Check(image).paramWords[protocol::kSwdCheckSumWord], Crc(image));

  const SwdTarget target = box.Target();
  // An ASSERT, because the comparison and the subtraction below need a flash at least as long as
  // the image.
  ASSERT_EQ(target.flash.size(), TargetMcu::MainFlashWords(1));
  EXPECT_TRUE(std::equal(image.begin(), image.end(), target.flash.begin()));
  EXPECT_TRUE(Erased(target, image.size(), target.flash.size() - image.size()));
  EXPECT_EQ(target.erases, 1);

  box.Erase();
  // `target` still shows the flash before this second erase; only its size is used here, and the
  // contents come from a new snapshot.
  EXPECT_TRUE(Erased(box.Target(), 0, target.flash.size()));
  EXPECT_EQ(box.Target().erases, 2);
}

TEST(SwdTarget, APageIsWrittenOnlyWhenWholeInOrderWithItsCrcAndInsideTheFlash) {
  const Page words = CountingWords(kSwdPageWords, 0x20000000);
  const std::uint16_t crc = Crc(words);
  struct Case {
    const char* name;
    std::uint32_t page;
    // Changes the nine good reports in place before they are sent: index 0 is the first report,
    // 1..7 are the middle ones and 8 is the last.
    std::function<void(std::vector<ProgrammerReport>&)> spoil;
    std::uint32_t status;
  };
  const Case cases[] = {
      {"wrong CRC in every middle report", 1,
       [&](auto& reports) {
         // All seven middle reports agree on the CRC, so the page is whole and fails only against
         // its own words. A single deviating report, as in the next case, makes the page broken
         // instead. Flipping the lowest bit gives a CRC that surely differs.
         for (std::size_t k = 1; k < 8; ++k) {
           reports[k].commandWord = CommandWord(op::kSwdMiddleChunk, crc ^ 1U);
         }
       },
       kStatusPageCrc},
      {"one middle report with another CRC", 1,
       [&](auto& reports) { reports[4].commandWord = CommandWord(op::kSwdMiddleChunk, crc ^ 1U); },
       kStatusBrokenPage},
      {"a middle chunk missing", 1, [](auto& reports) { reports.erase(reports.begin() + 3); },
       kStatusBrokenPage},
      {"a middle chunk twice", 1,
       [](auto& reports) { reports.insert(reports.begin() + 3, reports[3]); }, kStatusBrokenPage},
      {"no first report", 1, [](auto& reports) { reports.erase(reports.begin()); },
       kStatusBrokenPage},
      {"last report with another count", 1,
       [](auto& reports) {
         // The upper half says 7 words where the report carries 8; the words and the CRC are left
         // right, so only the count can cause the refusal.
         reports.back().commandWord = CommandWord(op::kSwdLastChunk, (7U << 16) | kSwdPageWords);
       },
       kStatusBrokenPage},
      {"page behind the flash", 64, [](auto&) {}, kStatusOutOfRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new box for each case keeps one case's broken page from affecting the next. Its pages are
    // 0..63, so page 64 is the first one behind the flash.
    SwdBox box;  // model 0: 64 pages
    box.Ready();
    box.Erase();
    std::vector<ProgrammerReport> reports = PageReports(c.page, words, crc);
    c.spoil(reports);
    const ProgrammerReport last = box.WriteReports(reports);
    EXPECT_EQ(last.paramWords[0], c.status);
    EXPECT_NE(last.paramWords[1], kSwdDoneWord);
    // The whole flash is searched, not just the addressed page, so words that landed elsewhere
    // would show too.
    EXPECT_TRUE(Erased(box.Target(), 0, box.Target().flash.size()));
    // The refusal leaves no half page behind: the next page is taken as usual.
    EXPECT_TRUE(Accepted(box.WritePage(1, words)));
  }
}

TEST(SwdTarget, EachTargetFaultDoesWhatItSays) {
  const Page page = CountingWords(kSwdPageWords, 0x30000000);
  struct Case {
    const char* fault;
    // Each check performs its own set-up, because `Ready` asserts a good mini run and the first
    // three faults prevent one.
    std::function<void(SwdBox&)> check;
  };
  const Case cases[] = {
      {"id-code",
       [](SwdBox& box) {
         box.Setup();
         EXPECT_NE(box.Connect().paramWords[1], protocol::kSwdIdCode);
         EXPECT_EQ(box.MiniRun().paramWords[0], kStatusNotReady);
       }},
      {"memory-test",
       [](SwdBox& box) {
         box.Setup();
         const ProgrammerReport reply = box.Connect();
         // The ID code is right here, so the refused mini run below comes from the memory test
         // alone.
         EXPECT_EQ(reply.paramWords[1], protocol::kSwdIdCode);
         EXPECT_NE(reply.paramWords[2], protocol::kSwdMemoryTestPassed);
         EXPECT_EQ(box.MiniRun().paramWords[0], kStatusNotReady);
       }},
      {"run-code",
       [](SwdBox& box) {
         box.Setup();
         box.Connect();
         EXPECT_NE(box.MiniRun().paramWords[0], protocol::kSwdRunCode);
         EXPECT_EQ(box.Erase().paramWords[0], kStatusNotReady);
       }},
      {"erase#2",
       [&](SwdBox& box) {
         box.Ready();
         EXPECT_EQ(box.Erase().paramWords[1], 0U);
         // Without a written page, a failed erase and a successful one would leave the same flash.
         box.WritePage(0, page);
         const ProgrammerReport failed = box.Erase();
         // The done word comes back even though the erase failed; the failure shows only in the
         // next word. A failed erase is not counted either, so `erases` stays 1.
         EXPECT_EQ(failed.paramWords[0], kSwdDoneWord);
         EXPECT_NE(failed.paramWords[1], 0U);
         EXPECT_EQ(box.Target().flash[0], page[0]) << "a failed erase erased";
         EXPECT_EQ(box.Target().erases, 1);
       }},
      {"page#2",
       [&](SwdBox& box) {
         box.Ready();
         box.Erase();
         EXPECT_TRUE(Accepted(box.WritePage(0, page)));
         EXPECT_FALSE(Accepted(box.WritePage(1, page)));
         // The number picks one write, the second, and not all from there on: the third page is
         // taken again.
         EXPECT_TRUE(Accepted(box.WritePage(2, page)));
         EXPECT_TRUE(Erased(box.Target(), kSwdPageWords, kSwdPageWords));
         EXPECT_EQ(box.Target().flash[2 * kSwdPageWords], page[0]);
       }},
      {"page",
       [&](SwdBox& box) {
         box.Ready();
         box.Erase();
         // Without a number the fault hits both page writes, not just one.
         EXPECT_FALSE(Accepted(box.WritePage(0, page)));
         EXPECT_FALSE(Accepted(box.WritePage(1, page)));
         EXPECT_TRUE(Erased(box.Target(), 0, box.Target().flash.size()));
       }},
      {"sum",
       [&](SwdBox& box) {
         box.Ready();
         box.Erase();
         box.WritePage(0, page);
         // The faulty sum is one too high. The cast keeps it in 16 bits, since the addition is
         // done in int: 0xFFFF + 1 must become 0, not 0x10000.
         EXPECT_EQ(box.Check(page).paramWords[protocol::kSwdCheckSumWord],
                   static_cast<std::uint16_t>(Crc(page) + 1));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const auto fault = ParseTargetFault(c.fault);
    ASSERT_TRUE(fault);
    SwdBox box({*fault});
    c.check(box);
  }
  // Texts that must not parse: nothing at all, an unknown name, a # without a number or with a
  // letter, another suffix, and a number without a name.
  for (const char* text : {"", "ids", "page#", "page#x", "page@B4", "#2"}) {
    EXPECT_FALSE(ParseTargetFault(text)) << text;
  }
}

TEST(SwdTarget, RequestsAreRefusedUnlessTheSetUpSelectedTheSwdPort) {
  const Page page = CountingWords(kSwdPageWords, 0x40000000);
  // The empty optional stands for a box that never got a set-up; the other two were set up for a
  // port other than SWD.
  for (const std::optional<std::uint32_t> port :
       {std::optional<std::uint32_t>(), std::optional(protocol::kPortMultiWire),
        std::optional(protocol::kPortStandAlone)}) {
    SCOPED_TRACE(port.value_or(99));
    SwdBox box;
    if (port) {
      // The echoed port shows that the set-up itself was taken, so the refusals below come from
      // the port it selected.
      ASSERT_EQ(box.Setup(*port).paramWords[0], *port);
    }
    EXPECT_EQ(box.Connect().paramWords[0], kStatusNotSetUp);
    EXPECT_NE(box.Connect().paramWords[1], protocol::kSwdIdCode);
    EXPECT_EQ(box.MiniRun().paramWords[0], kStatusNotSetUp);
    EXPECT_EQ(box.Erase().paramWords[0], kStatusNotSetUp);
    EXPECT_EQ(box.WritePage(0, page).paramWords[0], kStatusNotSetUp);
    const ProgrammerReport check = box.Check(page);
    EXPECT_EQ(check.paramWords[0], kStatusNotSetUp);
    // The sum word must not match by accident, or a caller that reads only this word would take
    // the refusal for a good check.
    EXPECT_NE(check.paramWords[protocol::kSwdCheckSumWord], Crc(page));
  }
}

}  // namespace
}  // namespace pgm::sim
