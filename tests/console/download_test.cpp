// The stand-alone download and its page writer, through the link against a scripted box: the
// requests and words the box received, what its store holds, the description, the log and the
// outcome.
#include <ostream>

#include "common/hex_format.h"
#include "link/box_protocol.h"
#include "tests/console/linked_console.h"

namespace pgm::console::testing {
namespace {

using Lines = std::vector<std::string>;
using CommandList = std::vector<std::uint32_t>;
using Script = ScriptedProgrammer::Script;

constexpr int kMultiWirePort = 0;
// 0x2180 words: a firmware area of 0x2000 and a configuration area of 0x180. In download pages of
// 64 words this makes 134 pages, the count behind the numbers below.
constexpr std::size_t kFirstModelProjectWords = 8576;
constexpr std::uint32_t kDescription = 0xA5000000;

using DownloadTest = ScriptedRunTest;

TEST_F(DownloadTest, ProjectGoesOutInPagesAndTheDescriptionIsAccepted) {
  Prepare(kMultiWirePort, CountingBytes(65 * 4));
  // Added after Prepare, so it sees the values of the run alone. It is a local that the model
  // outlives, hence the removal right after the press.
  EditRecorder progress(model, EditId::EditPNUM);
  model.AddObserver(progress);
  EXPECT_EQ(model.BtnDOWNClick(), DownloadResult::Finished);
  model.RemoveObserver(progress);
  const StateRecord& s = model.state();

  // The store holds the whole project: firmware, erased words and the configuration area.
  const std::vector<std::uint32_t> stored = programmer.StoredProject();
  ASSERT_EQ(stored.size(), kFirstModelProjectWords);
  for (std::size_t k = 0; k < stored.size(); ++k) {
    ASSERT_EQ(stored[k], s.imageWords[k]) << k;
  }
  const CommandList commands = RunCommands();
  // One setup, five commands for each of the 134 pages, and the description: 672 commands. A page
  // takes five because a report carries 15 words: four full reports hold 60 and the fifth the last
  // 4.
  ASSERT_EQ(commands.size(), 1 + 134 * 5 + 1U);
  EXPECT_EQ(commands.front(), protocol::CommandWord(protocol::op::kSetup));
  // The run's setup is request 3, as three requests come before it. Page 0's last report is found
  // from the same offset: 3, plus 1 for the setup, plus 4 for the page's reports before it.
  EXPECT_EQ(box->Requests()[3].paramWords[0], protocol::kPortStandAlone);
  // Skips the setup and the 25 commands of pages 0 to 4, which leaves commands 26 to 30, those of
  // page 5.
  EXPECT_EQ(CommandList(commands.begin() + 1 + 5 * 5, commands.begin() + 1 + 6 * 5),
            (CommandList{0xA1000005, 0xA2000006, 0xA2000007, 0xA2000008, 0xA3100100}));
  EXPECT_EQ(commands.back(), kDescription);
  // Page 0's last report: its four words, then page words 49..59 left from the chunk before.
  const ParamWords last = box->Requests()[3 + 1 + 4].paramWords;
  for (std::size_t k = 0; k < kParamWordCount; ++k) {
    EXPECT_EQ(last[k], s.imageWords[k < 4 ? 60 + k : 45 + k]) << k;
  }

  const ParamWords description = WordsOf(kDescription);
  const auto checksum = static_cast<std::uint32_t>(s.projectChecksum);
  const std::size_t lastPage = kFirstModelProjectWords - 64;
  // The project's length in bytes, 8576 * 4. The 260 further down is the length of the loaded
  // image, 65 * 4.
  EXPECT_EQ(description[0], 34304U);
  // The checksum fills the low half and its complement the high half: 0x1234 would go out as
  // 0xEDCB1234.
  EXPECT_EQ(description[1], checksum | ((checksum ^ 0xFFFFU) << 16));
  EXPECT_EQ(description[2], 260U);
  EXPECT_EQ(description[3], 15U);
  EXPECT_EQ(description[4], 260U);
  EXPECT_EQ(description[5], static_cast<std::uint32_t>(s.fileChecksum));
  EXPECT_EQ(description[6], 0U);
  // The words the description leaves are the last page's.
  for (const std::size_t k : {8U, 10U, 11U, 12U, 13U, 14U}) {
    EXPECT_EQ(description[k], s.imageWords[lastPage + k]) << k;
  }

  EXPECT_EQ(Memo2Lines(), (Lines{"Start to download.......", "", "Download is OK!"}));
  // One value for each page, 256 apart from 64 on, and a last one when the run ends: 260, the
  // bytes of the image.
  ASSERT_EQ(progress.shown.size(), 134 + 1U);
  EXPECT_EQ(Lines(progress.shown.begin(), progress.shown.begin() + 2), (Lines{"64", "320"}));
  EXPECT_EQ(progress.shown.back(), "260");
  // An event at 0 before the first page and one after each page; the last is at 134 * 256 = 34304,
  // which is also the total.
  ASSERT_EQ(operations.progress.size(), 1 + 134U);
  EXPECT_EQ(operations.progress.front().done, 0);
  EXPECT_EQ(operations.progress[1].done, 256);
  EXPECT_EQ(operations.progress.back().done, 34304);
  EXPECT_EQ(operations.progress.back().total, 34304);
  EXPECT_EQ(operations.progress.back().operation, ops::Operation::Download);
  EXPECT_TRUE(Outcome().passed);
  EXPECT_EQ(Outcome().operation, form::Operation::Download);
  EXPECT_EQ(model.state().runInProgress, 0);
}

// The options in the description; a serial number is drawn only when the description is sent.
TEST_F(DownloadTest, DescriptionCarriesTheOptionsAndAFreshSerialOnlyWhenAsked) {
  struct Case {
    bool serial;
    bool autoSerial;
    bool power;
    std::uint32_t options;
  };
  // The serial option counts 1 and the automatic one 2, but the second counts only along with the
  // first, so automatic alone gives 0. Power is on in the middle case and still leaves the options
  // at 1: it has word 9 to itself.
  const Case cases[] = {{false, true, false, 0}, {true, false, true, 1}, {true, true, false, 3}};
  Prepare(kMultiWirePort, CountingBytes(65 * 4));
  const std::size_t lastPage = kFirstModelProjectWords - 64;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    model.SetChecked(CheckBoxId::ChkBoxVadSeries, c.serial);
    model.SetChecked(CheckBoxId::ChkBoxAutoMakeID, c.autoSerial);
    model.SetChecked(CheckBoxId::ChkBoxPower, c.power);
    const std::uint32_t drawnBefore = model.state().lastGeneratedSerial;
    const std::uint32_t serialBefore = model.state().serialNumber;
    const std::size_t before = box->Requests().size();
    EXPECT_EQ(model.BtnDOWNClick(), DownloadResult::Finished);
    const ParamWords description = box->Requests().back().paramWords;
    ASSERT_EQ(box->Requests().back().commandWord, kDescription);
    EXPECT_EQ(description[7], c.options);
    EXPECT_EQ(description[9], c.power ? 1U : 0U);
    if (c.serial) {
      // Holds for both cases with the serial option, automatic or not: a new number is drawn and
      // sent in word 8.
      EXPECT_NE(model.state().lastGeneratedSerial, drawnBefore);
      EXPECT_EQ(description[8], model.state().lastGeneratedSerial);
    } else {
      EXPECT_EQ(model.state().lastGeneratedSerial, drawnBefore);
      EXPECT_EQ(description[8], model.state().imageWords[lastPage + 8]);
    }
    // The console's own serial number is not the box's, and the serial box shows the console's.
    EXPECT_EQ(model.state().serialNumber, serialBefore);
    EXPECT_EQ(Text(EditId::EditRFID), Hex8(serialBefore));
    // Counted from `before`, since the box keeps the requests of the earlier cases. Each press
    // sends the whole project again, 672 requests.
    EXPECT_EQ(box->Requests().size() - before, 1 + 134 * 5 + 1U);
  }
}

// A step fails or the box refuses: the log's end, the attempts, and never a pass.
struct FailureCase {
  const char* name;
  std::size_t imageWords;
  Script script;
  std::vector<std::string> faults;
  bool noModel;  // nothing selected in the model list: the box refuses the model
  DownloadResult result;
  // Setup commands the box must receive: a run that fails at setup or at a page starts again from
  // setup, three times in all, while the other endings take one.
  int attempts;
  Lines tail;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

class DownloadFailureTest : public DownloadTest,
                            public ::testing::WithParamInterface<FailureCase> {};

// `Finished` tells that the run reached its end, not that it passed: an empty image and a refused
// description both end so. The page error names a byte address, so refused page 3 reads 768, which
// is 3 * 256. The two description cases fail for different reasons: the first has a non-zero
// leading word with an equal pair behind it, the second a zero leading word with the pair 5 and 6.
const FailureCase kFailures[] = {
    {"SetUp",
     65,
     {},
     {},
     true,
     DownloadResult::SetupFailed,
     3,
     {"Start to download.......", "Set mcu type error!"}},
    {"NothingLoaded",
     0,
     {},
     {},
     false,
     DownloadResult::Finished,
     1,
     {"There aren't any to download ..."}},
    {"PageRefused",
     65,
     {.refusedStorePage = 3},
     {},
     false,
     DownloadResult::PageFailed,
     3,
     {"", "VAL:00000001 00000000 00000000", "Spi Flash Page:768 error..."}},
    {"PageEcho",
     65,
     {},
     {"wrong-echo@A2"},
     false,
     DownloadResult::PageFailed,
     3,
     {"", "CMD Err:A2000001A2000000", "WrOnce return:0", "VAL:00000000 00000000 00000000",
      "Spi Flash Page:0 error..."}},
    {"DescriptionRefused",
     65,
     {.descriptionReply = {1, 5, 5, 6, 7}},
     {},
     false,
     DownloadResult::Finished,
     1,
     {"", "Download is fail...", "VAL:00000001 00000005 00000005 00000006 00000007"}},
    {"DescriptionWordsDiffer",
     65,
     {.descriptionReply = {0, 5, 6}},
     {},
     false,
     DownloadResult::Finished,
     1,
     {"", "Download is fail...", "VAL:00000000 00000005 00000006 00000000 00000000"}},
};

INSTANTIATE_TEST_SUITE_P(Steps, DownloadFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(DownloadFailureTest, IsNoPass) {
  const FailureCase& c = GetParam();
  std::vector<sim::FaultRule> faults;
  for (const std::string& fault : c.faults) {
    faults.push_back(*sim::ParseFaultRule(fault));
  }
  Prepare(kMultiWirePort, CountingBytes(c.imageWords * 4), c.script, std::move(faults));
  if (c.noModel) {
    model.SetComboBoxItemIndex(ComboBoxId::ComboBoxMCU, -1);
  }
  // Both serial options are on, so a run that gets as far as the description has to draw a number,
  // and one that stops earlier must not.
  model.SetChecked(CheckBoxId::ChkBoxVadSeries, true);
  model.SetChecked(CheckBoxId::ChkBoxAutoMakeID, true);
  const std::uint32_t drawnBefore = model.state().lastGeneratedSerial;
  // Drops what the preparation reported, so the count below is of this press alone.
  host.messages.clear();
  EXPECT_EQ(model.BtnDOWNClick(), c.result);
  EXPECT_EQ(Tail(c.tail.size()), c.tail);
  EXPECT_EQ(Count(protocol::op::kSetup), c.attempts);
  // The vector holds that many copies of the text: one message for each of the three setup
  // attempts without a model, and none in the other cases.
  EXPECT_EQ(host.messages, Lines(c.noModel ? 3 : 0, "Set VadPara error : 3"));
  // The description goes at most once; a serial is drawn only for it.
  const int descriptions = Count(protocol::op::kDownloadDescription);
  EXPECT_LE(descriptions, 1);
  // Checked both ways: a description without a new number fails, and so does a number drawn for a
  // description that never went out.
  EXPECT_EQ(model.state().lastGeneratedSerial != drawnBefore, descriptions == 1);
  EXPECT_FALSE(Outcome().passed);
  EXPECT_EQ(Outcome().code, SystemCode(c.result));
}

}  // namespace
}  // namespace pgm::console::testing
