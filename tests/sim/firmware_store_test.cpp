// The simulated box's project store: the pages a download leaves in it, and which project
// descriptions it accepts.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "common/crc16.h"
#include "link/box_protocol.h"
#include "sim/box_firmware.h"

namespace pgm::sim {
namespace {

using protocol::CommandWord;
using protocol::kDownloadPageWords;
namespace op = protocol::op;

using Words = std::vector<std::uint32_t>;

// The upper half is the length in bytes of what the last report carries: a page has 64 words, four
// full blocks take 60, and the remaining 4 words are 16 bytes.
constexpr std::uint32_t kLastReportOperand = (16U << 16) | protocol::kDownloadLastChunkTag;

// The five reports of page `page` as the console sends them: one parameter block reused, so the
// last report's words 4..14 still hold page words 49..59.
std::vector<ProgrammerReport> PageReports(std::uint32_t page, const Words& project) {
  // The project must hold at least page + 1 whole pages, as nothing here checks the range.
  const auto words = project.begin() + static_cast<std::ptrdiff_t>(page * kDownloadPageWords);
  std::vector<ProgrammerReport> reports;
  ParamWords block{};
  std::copy_n(words, block.size(), block.begin());
  reports.push_back({CommandWord(op::kDownloadFirstChunk, page), block});
  // The operand of a middle report is the page number plus the chunk number, so page 1 sends 2, 3
  // and 4. The chunks carry page words 15 to 29, 30 to 44 and 45 to 59.
  for (std::uint32_t c = 1; c < 4; ++c) {
    std::copy_n(words + 15 * c, block.size(), block.begin());
    reports.push_back({CommandWord(op::kDownloadMiddleChunk, page + c), block});
  }
  std::copy_n(words + 60, 4, block.begin());
  reports.push_back({CommandWord(op::kDownloadLastChunk, kLastReportOperand), block});
  return reports;
}

// A project description with the given length and checksum word; the other words as a download
// with serial numbers and power-on sends them.
ParamWords Description(std::uint32_t projectBytes, std::uint32_t checksumWord) {
  // The list fills the first ten words; the rest of the parameter block is zero.
  return {projectBytes,
          checksumWord,
          1024,
          protocol::kDescriptionWord3,
          1024,
          0x1234,
          1,
          protocol::kDescriptionSerial,
          0x13572468,
          1};
}

// The checksum sits in the low half and its complement in the high half: 0x1234 gives 0xEDCB1234.
std::uint32_t WithComplement(std::uint16_t checksum) {
  return (static_cast<std::uint32_t>(static_cast<std::uint16_t>(~checksum)) << 16) | checksum;
}

// A box set up for stand-alone download, driven one request at a time.
class StoreBox {
 public:
  // The setup must select the stand-alone port before anything else is sent, because the box
  // refuses store requests on another port.
  explicit StoreBox(std::vector<TargetFault> faults = {}) : box_({.faults = std::move(faults)}) {
    Send({CommandWord(op::kSetup), {protocol::kPortStandAlone, 0}});
  }
  // A missing reply is recorded as a failure and replaced by a default report, so the test goes on
  // without reading an empty optional. Each reply must also echo the command word of its request.
  ProgrammerReport Send(const ProgrammerReport& request) {
    const auto reply = box_.Respond(request);
    EXPECT_TRUE(reply.has_value());
    EXPECT_EQ(reply.value_or(ProgrammerReport{}).commandWord, request.commandWord);
    return reply.value_or(ProgrammerReport{});
  }
  // The replies' words 0, which must all be 0 for a page that is stored.
  Words SendAll(const std::vector<ProgrammerReport>& reports) {
    Words statuses;
    for (const ProgrammerReport& report : reports) {
      statuses.push_back(Send(report).paramWords[0]);
    }
    return statuses;
  }
  // Pages go out in ascending order from 0, and words beyond the last whole page are not sent. A
  // failed ASSERT leaves this helper only; the calling test continues.
  void Download(const Words& project) {
    for (std::uint32_t p = 0; p < project.size() / kDownloadPageWords; ++p) {
      ASSERT_EQ(SendAll(PageReports(p, project)), Words(5, 0)) << p;
    }
  }
  ProgrammerReport Describe(std::uint32_t projectBytes, std::uint32_t checksumWord) {
    return Send({CommandWord(op::kDownloadDescription), Description(projectBytes, checksumWord)});
  }
  // The store is returned by value, so it is a snapshot that later requests do not change.
  ProjectStore Store() const { return box_.Contents().store; }

 private:
  BoxFirmware box_;
};

// Counting up makes each word differ from its neighbours, so a misplaced or repeated chunk shows
// in a comparison. Three pages give 192 words, from 0x50000000 to 0x500000BE and then the erased
// word. At least one page is needed, since back() has no meaning on an empty vector.
Words Project(std::size_t pages) {
  Words project(pages * kDownloadPageWords);
  std::iota(project.begin(), project.end(), 0x50000000);
  project.back() = kErasedWord;  // erased words inside the project are stored as they are
  return project;
}

TEST(ProjectStore, KeepsTheDownloadedPagesAndAMatchingDescription) {
  StoreBox box;
  const Words project = Project(3);
  box.Download(project);
  EXPECT_EQ(box.Store().words, project);

  // The checksum runs over the whole project, including the erased word at its end, and the length
  // is given in bytes: 768 for 192 words.
  const std::uint16_t checksum = Crc16Words(project.data(), project.size());
  const auto bytes = static_cast<std::uint32_t>(4 * project.size());
  const ProgrammerReport reply = box.Describe(bytes, WithComplement(checksum));
  EXPECT_EQ(reply.paramWords[0], 0U);
  // Word 1 is the checksum of what the store holds and word 2 the one described, so they agree for
  // an accepted project.
  EXPECT_EQ(reply.paramWords[1], checksum);
  EXPECT_EQ(reply.paramWords[2], checksum);
  const ProjectStore store = box.Store();
  ASSERT_TRUE(store.description);
  const ParamWords sent = Description(bytes, WithComplement(checksum));
  // The stored description is shorter than a parameter block, so only its own length is compared
  // with what was sent.
  EXPECT_TRUE(std::equal(store.description->begin(), store.description->end(), sent.begin()));

  // A new download starts at page 0 and replaces the project.
  box.SendAll({PageReports(0, project).front()});
  // The first chunk alone is enough to drop the old description and words, before the new page is
  // complete.
  EXPECT_FALSE(box.Store().description);
  EXPECT_TRUE(box.Store().words.empty());
}

TEST(ProjectStore, RefusesADescriptionThatDoesNotFitWhatItStored) {
  const Words project = Project(2);
  const std::uint16_t checksum = Crc16Words(project.data(), project.size());
  const auto bytes = static_cast<std::uint32_t>(4 * project.size());
  struct Case {
    const char* name;
    std::uint32_t projectBytes;
    std::uint32_t checksumWord;
    bool sumsDiffer;
  };
  // Each case breaks one condition. The first sum is consistent with its complement but has one
  // bit wrong, the second has zero where the complement belongs, and the third claims 516 bytes
  // when 512 were stored.
  const Case cases[] = {
      {"checksum of another project", bytes, WithComplement(checksum ^ 0x0100), true},
      {"checksum without its complement", bytes, checksum, false},
      {"more bytes than were stored", bytes + 4, WithComplement(checksum), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBox box;
    box.Download(project);
    const ProgrammerReport reply = box.Describe(c.projectBytes, c.checksumWord);
    EXPECT_NE(reply.paramWords[0], 0U);
    // Only a wrong sum makes the two checksum words differ; in the other cases the refusal shows
    // in word 0, and words 1 and 2 are left unchecked.
    if (c.sumsDiffer) {
      EXPECT_EQ(reply.paramWords[1], checksum);
      EXPECT_NE(reply.paramWords[1], reply.paramWords[2]);
    }
    EXPECT_FALSE(box.Store().description);
  }
}

TEST(ProjectStore, APageIsStoredOnlyWhenWholeAndInOrder) {
  const Words project = Project(2);
  struct Case {
    const char* name;
    std::uint32_t page;
    // Edits the finished reports in place just before they are sent. An empty function leaves them
    // valid, so the refusal then comes from the page number or the store fault.
    std::function<void(std::vector<ProgrammerReport>&)> spoil;
    std::vector<TargetFault> faults;
  };
  // For page 1 the report at index 2 is the second middle chunk, with operand 3. Erasing it leaves
  // a gap before the next chunk, and operand 4 names the chunk that should follow it.
  const Case cases[] = {
      {"a middle chunk missing", 1, [](auto& reports) { reports.erase(reports.begin() + 2); }, {}},
      {"a middle report naming another chunk",
       1,
       [](auto& reports) { reports[2].commandWord = CommandWord(op::kDownloadMiddleChunk, 4); },
       {}},
      {"last report with another length",
       1,
       [](auto& reports) {
         // The data is unchanged, but 12 bytes announces three words where the page still needs
         // four.
         reports.back().commandWord =
             CommandWord(op::kDownloadLastChunk, (12U << 16) | protocol::kDownloadLastChunkTag);
       },
       {}},
      {"page behind the store",
       static_cast<std::uint32_t>(kStoreCapacityWords / kDownloadPageWords),
       [](auto&) {},
       {}},
      {"store fault", 1, [](auto&) {}, {{TargetFaultKind::RefusedStorePage, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBox box(c.faults);
    // Page 0 has to be stored first, in the fault case as well, so that the spoiled page is the
    // only thing refused.
    ASSERT_EQ(box.SendAll(PageReports(0, project)), Words(5, 0));
    // Page c.page holds the project's second page.
    Words placed((c.page + 1) * kDownloadPageWords, kErasedWord);
    // PageReports reads at the offset of c.page, so the real data goes into the last page of an
    // otherwise erased image; for page 1 that is words 64 to 127.
    std::copy(project.begin() + kDownloadPageWords, project.end(),
              placed.end() - kDownloadPageWords);
    std::vector<ProgrammerReport> reports = PageReports(c.page, placed);
    c.spoil(reports);
    // The last report's status decides whether the page was stored, so earlier replies are not
    // checked here.
    EXPECT_NE(box.SendAll(reports).back(), 0U);
    // The store must hold exactly page 0, with no trace of chunks that arrived before the refusal.
    EXPECT_EQ(box.Store().words, Words(project.begin(), project.begin() + kDownloadPageWords));
  }
}

TEST(ProjectStore, RequestsAreRefusedUnlessTheSetUpSelectedTheStandAlonePort) {
  // StoreBox would select the stand-alone port in its constructor, so this test drives a plain
  // box.
  BoxFirmware box({});
  box.Respond({CommandWord(op::kSetup), {protocol::kPortSwd, 0}});
  const Words project = Project(1);
  std::vector<ProgrammerReport> requests = PageReports(0, project);
  // The description names zero bytes and has a proper complement. The exact status below shows
  // that the port is the reason for the refusal.
  requests.push_back({CommandWord(op::kDownloadDescription), Description(0, WithComplement(0))});
  for (const ProgrammerReport& request : requests) {
    const auto reply = box.Respond(request);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->commandWord, request.commandWord);
    EXPECT_EQ(reply->paramWords[0], kStatusNotSetUp);
  }
  EXPECT_TRUE(box.Contents().store.words.empty());
  EXPECT_FALSE(box.Contents().store.description);
}

}  // namespace
}  // namespace pgm::sim
