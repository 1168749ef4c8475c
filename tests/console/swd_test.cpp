// The SWD run and its page writer, through the link against a scripted box: the requests and
// words the box received, what its target holds, the log and the outcome.
#include <ostream>

#include "common/crc16.h"
#include "common/hex_format.h"
#include "link/box_protocol.h"
#include "tests/console/linked_console.h"

namespace pgm::console::testing {
namespace {

using Lines = std::vector<std::string>;
using CommandList = std::vector<std::uint32_t>;
using Script = ScriptedProgrammer::Script;

constexpr int kSwdPort = 1;

constexpr std::uint32_t Cmd(std::uint8_t opcode, std::uint32_t operand = 0) {
  return protocol::CommandWord(opcode, operand);
}

// The nine reports of SWD page `page` whose CRC is `crc`.
CommandList PageCommands(std::uint32_t page, std::uint32_t crc) {
  CommandList commands{Cmd(protocol::op::kSwdFirstChunk, page)};
  commands.insert(commands.end(), 7, Cmd(protocol::op::kSwdMiddleChunk, crc));
  commands.push_back(0xB4080080);
  return commands;
}

// 257 words of counting bytes, with the words of page 1 all erased.
std::vector<std::uint8_t> ThreePageImage() {
  std::vector<std::uint8_t> bytes = CountingBytes(257 * 4);
  std::fill(bytes.begin() + 512, bytes.begin() + 1024, 0xFF);
  return bytes;
}

const Lines kGoodStart{
    "Start to download.......", "Timer:14:5:3",   "IDCode = 0x0BB11477", "MCU Memory test pass!",
    "PuCode = 0x32011023",      "Mini run pass!", "Earse Flash OK"};

using SwdRunTest = ScriptedRunTest;

TEST_F(SwdRunTest, PagesGoOutAsChunksWithTheirCrcAndTheTargetPasses) {
  Prepare(kSwdPort, ThreePageImage());
  EditRecorder progress(model, EditId::EditPNUM);
  model.AddObserver(progress);
  EXPECT_EQ(model.BtnSWDClick(), SwdResult::Finished);
  model.RemoveObserver(progress);

  // The box took every page (it checks each against the CRC of its middle reports).
  const std::vector<std::uint32_t> flash = programmer.TargetFlash(384);
  for (std::size_t k = 0; k < flash.size(); ++k) {
    ASSERT_EQ(flash[k], k < 257 ? model.state().imageWords[k] : 0xFFFFFFFFU) << k;
  }
  const CommandList commands = RunCommands();
  ASSERT_EQ(commands.size(), 4 + 3 * 9 + 1U);
  CommandList expected{Cmd(protocol::op::kSetup), Cmd(protocol::op::kSwdConnect),
                       Cmd(protocol::op::kSwdMiniRun), Cmd(protocol::op::kSwdEraseFlash)};
  for (std::uint32_t page = 0; page < 3; ++page) {
    // An erased page has the CRC 0xB441.
    const std::uint32_t crc = page == 1 ? 0xB441 : protocol::OperandOf(commands[5 + 9 * page]);
    const CommandList pageCommands = PageCommands(page, crc);
    expected.insert(expected.end(), pageCommands.begin(), pageCommands.end());
  }
  expected.push_back(Cmd(protocol::op::kSwdCheckImage));
  EXPECT_EQ(commands, expected);

  // Page 0's last report: its eight words, then page words 113..119 left from the chunk before.
  const ParamWords last = box->Requests()[3 + 4 + 8].paramWords;
  for (std::size_t k = 0; k < kParamWordCount; ++k) {
    EXPECT_EQ(last[k], model.state().imageWords[k < 8 ? 120 + k : 105 + k]) << k;
  }
  // The single-shot requests: their words, then the pattern; the check names sum and length.
  ParamWords erase{};
  for (std::size_t k = 1; k < kParamWordCount; ++k) {
    erase[k] = 0x11111111U * static_cast<std::uint32_t>(k + 1);
  }
  ParamWords connect = erase;
  connect[0] = 0xFF;
  ParamWords check = erase;
  check[0] = static_cast<std::uint32_t>(model.state().fileChecksum);
  check[1] = 257;
  check[2] = 0;
  EXPECT_EQ(WordsOf(Cmd(protocol::op::kSwdConnect)), connect);
  EXPECT_EQ(WordsOf(Cmd(protocol::op::kSwdMiniRun)), connect);
  EXPECT_EQ(WordsOf(Cmd(protocol::op::kSwdEraseFlash)), erase);
  EXPECT_EQ(WordsOf(Cmd(protocol::op::kSwdCheckImage)), check);

  Lines log = kGoodStart;
  log.insert(log.end(), {"Program Pass", "Timer:14:5:3"});
  EXPECT_EQ(Memo2Lines(), log);
  EXPECT_EQ(progress.shown, (Lines{"128", "640", "1028"}));
  std::vector<std::int64_t> done;
  for (const form::ProgressEvent& event : operations.progress) {
    EXPECT_EQ(event.operation, ops::Operation::SwdRun);
    EXPECT_EQ(event.total, 1028);
    done.push_back(event.done);
  }
  EXPECT_EQ(done, (std::vector<std::int64_t>{0, 512, 1024, 1028}));
  EXPECT_TRUE(Outcome().passed);
  EXPECT_EQ(Outcome().operation, form::Operation::SwdRun);
  EXPECT_EQ(Outcome().codeName, "Finished");
  EXPECT_EQ(model.state().runInProgress, 0);
  EXPECT_TRUE(model.controls()[ButtonId::BtnSWD].enabled);
}

TEST_F(SwdRunTest, OnePageIsTooLittleAndOneWordMoreTakesTwoPages) {
  struct Case {
    std::size_t words;
    std::size_t pages;
    Lines progress;
    bool passed;
  };
  const Case cases[] = {{128, 0, {}, false}, {129, 2, {"128", "516"}, true}};
  Prepare(kSwdPort, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    LoadImageWords(c.words);
    const std::size_t before = box->Requests().size();
    EditRecorder progress(model, EditId::EditPNUM);
    model.AddObserver(progress);
    EXPECT_EQ(model.BtnSWDClick(), SwdResult::Finished);
    model.RemoveObserver(progress);
    EXPECT_EQ(Outcome().passed, c.passed);
    EXPECT_EQ(progress.shown, c.progress);
    const std::vector<ProgrammerReport> requests = box->Requests();
    // Set-up, connect, mini run, erase, the pages, and the check when there were pages.
    EXPECT_EQ(requests.size() - before, 4 + 9 * c.pages + (c.pages == 0 ? 0 : 1));
    if (c.pages == 0) {
      Lines log = kGoodStart;
      log.insert(log.end(), {"There aren't any to download ...", "Timer:14:5:3"});
      EXPECT_EQ(Memo2Lines(), log);
      continue;
    }
    // Page 1: image word 128, then the erased words of the padding.
    const std::vector<std::uint32_t> flash = programmer.TargetFlash(256);
    EXPECT_EQ(flash[128], model.state().imageWords[128]);
    EXPECT_EQ(std::count(flash.begin() + 129, flash.end(), 0xFFFFFFFFU), 127);
    EXPECT_EQ(requests.back().paramWords[1], 129U);
  }
}

// A step fails: its lines end the log, and the attempt is repeated as its result asks.
struct FailureCase {
  const char* name;
  Script script;
  std::vector<std::string> faults;
  SwdResult result;
  int attempts;
  Lines tail;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

class SwdFailureTest : public SwdRunTest, public ::testing::WithParamInterface<FailureCase> {};

const FailureCase kFailures[] = {
    {"IdCode",
     {.idCode = 0x0BB11478},
     {},
     SwdResult::IdCodeWrong,
     3,
     {"Timer:14:5:3", "IDCode = 0x0BB11478", "SWD Read IDOde error!"}},
    {"MemoryTest",
     {.memoryTest = 0x12345679},
     {},
     SwdResult::MemoryTestFailed,
     3,
     {"IDCode = 0x0BB11477", "MCU Memory test error!"}},
    {"RunCode",
     {.runCode = 0},
     {},
     SwdResult::MiniRunFailed,
     3,
     {"PuCode = 0x00000000", "SWD download error!"}},
    {"Erase",
     {.eraseFails = true},
     {},
     SwdResult::EraseFailed,
     3,
     {"Mini run pass!", "Earse Flash NG: 00000001 - 00000000"}},
    {"FullPageThenErased",
     {.refusedSwdPage = 0},
     {},
     SwdResult::PageFailed,
     3,
     {"Earse Flash OK", "VAL:B4080080 00000001 00000000 00000000", "PageAddr = 0x00000000",
      "End VAL:00000001 00000000 00000000", "Swd Flash Page:0 error..."}},
    {"FullPageNotErased",
     {.cleanupEraseFails = true, .refusedSwdPage = 1},
     {},
     SwdResult::PageFailedUnerased,
     3,
     {"PageAddr = 0x00000001", "End VAL:00000001 00000000 00000000", "Swd Flash Page:512 error...",
      "Earse Flash NG: 00000001 - 00000000"}},
    {"LastPageNotErased",
     {.cleanupEraseFails = true, .refusedSwdPage = 2},
     {},
     SwdResult::LastPageFailedUnerased,
     3,
     {"Swd Flash Page:1024 error...", "Earse Flash NG: 00000001 - 00000000"}},
    {"LastPageThenErased",
     {.refusedSwdPage = 2},
     {},
     SwdResult::LastPageFailed,
     3,
     {"PageAddr = 0x00000002", "End VAL:00000001 00000000 00000000",
      "Swd Flash Page:1024 error..."}},
    {"PageEcho",
     {},
     {"wrong-echo@B2"},
     SwdResult::PageFailed,
     3,
     {"Earse Flash OK", "CMD Err:B2000000 B2000001", "WrOnce return:0", "PageAddr = 0x00000000",
      "End VAL:00000000 00000000 00000000", "Swd Flash Page:0 error..."}},
};

INSTANTIATE_TEST_SUITE_P(Steps, SwdFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SwdFailureTest, EndsTheLogAndIsRepeated) {
  const FailureCase& c = GetParam();
  std::vector<sim::FaultRule> faults;
  for (const std::string& fault : c.faults) {
    faults.push_back(*sim::ParseFaultRule(fault));
  }
  Prepare(kSwdPort, ThreePageImage(), c.script, std::move(faults));
  EXPECT_EQ(model.BtnSWDClick(), c.result);
  EXPECT_EQ(Tail(c.tail.size()), c.tail);
  // The set-up goes once per press; every attempt starts with the connect.
  EXPECT_EQ(Count(protocol::op::kSetup), 1);
  EXPECT_EQ(Count(protocol::op::kSwdConnect), c.attempts);
  EXPECT_EQ(Count(protocol::op::kSwdCheckImage), 0);
  EXPECT_FALSE(Outcome().passed);
  EXPECT_EQ(Outcome().code, SystemCode(c.result));
  EXPECT_EQ(model.state().runInProgress, 0);
}

TEST_F(SwdRunTest, FailedCheckIsRepeatedOnlyWhenTheTargetCouldNotBeErased) {
  Prepare(kSwdPort, ThreePageImage(), {.wrongSum = true});
  const auto sum = static_cast<std::uint32_t>(model.state().fileChecksum);
  const std::string failLine = "Program Fail: " + Hex8(sum) + " - " + Hex8(sum + 1);

  // Erased again: the attempt ran to its end and is not repeated, but it is no pass.
  EXPECT_EQ(model.BtnSWDClick(), SwdResult::Finished);
  EXPECT_EQ(Tail(2), (Lines{failLine, "Timer:14:5:3"}));
  EXPECT_EQ(Count(protocol::op::kSwdConnect), 1);
  EXPECT_EQ(Count(protocol::op::kSwdEraseFlash), 2);
  EXPECT_FALSE(Outcome().passed);
  EXPECT_EQ(Outcome().code, 0);

  programmer.SetScript({.cleanupEraseFails = true, .wrongSum = true});
  EXPECT_EQ(model.BtnSWDClick(), SwdResult::CheckFailedUnerased);
  EXPECT_EQ(Tail(2), (Lines{failLine, "Earse Flash NG: 00000001 - 00000000"}));
  EXPECT_EQ(Count(protocol::op::kSwdConnect), 1 + 3);
  EXPECT_FALSE(Outcome().passed);
}

// The exit button while the box works on a request: the request goes unanswered, and the reply
// words still hold an earlier reply, which must not pass for the box's verdict.
struct UnansweredCase {
  const char* name;
  std::uint8_t pressedOn;  // the request during which the exit button is pressed
  SwdResult result;
  Lines tail;
};

void PrintTo(const UnansweredCase& c, std::ostream* out) {
  *out << c.name;
}

class SwdUnansweredTest : public SwdRunTest,
                          public ::testing::WithParamInterface<UnansweredCase> {};

INSTANTIATE_TEST_SUITE_P(
    Requests, SwdUnansweredTest,
    ::testing::Values(
        // The erase before page 0 left the words of a good erase behind.
        UnansweredCase{"Page",
                       protocol::op::kSwdFirstChunk,
                       SwdResult::PageFailedUnerased,
                       {"CMD Err:B2000000 00000000", "WrOnce return:0", "PageAddr = 0x00000000",
                        "End VAL:82000000 00000000 00000000", "Swd Flash Page:0 error...",
                        "Earse Flash NG: 82000000 - 00000000"}},
        // The last page left a sum word of 0, and this image's checksum is 0.
        UnansweredCase{
            "Check",
            protocol::op::kSwdCheckImage,
            SwdResult::CheckFailedUnerased,
            {"Program Fail: 00000000 - 00000000", "Earse Flash NG: 00000000 - 82000000"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(SwdUnansweredTest, IsNoSuccess) {
  const UnansweredCase& c = GetParam();
  // 129 words whose last two bytes make the image's CRC 0.
  std::vector<std::uint8_t> bytes = CountingBytes(129 * 4);
  const std::uint16_t crc = Crc16Bytes(bytes.data(), bytes.size() - 2);
  bytes[bytes.size() - 2] = static_cast<std::uint8_t>(crc & 0xFF);
  bytes[bytes.size() - 1] = static_cast<std::uint8_t>(crc >> 8);
  // Neither the request nor the clean-up erase after it (the second erase) is answered.
  Prepare(kSwdPort, bytes, {},
          {*sim::ParseFaultRule("no-reply@" + Hex2(c.pressedOn)),
           *sim::ParseFaultRule("no-reply@BC#2")},
          {}, [this, pressedOn = c.pressedOn](const ProgrammerReport& request) {
            if (protocol::OpcodeOf(request.commandWord) == pressedOn) {
              host.loop.Post([this] { model.BtnCloseClick(); });
            }
          });
  ASSERT_EQ(model.state().fileChecksum, 0);
  EXPECT_EQ(model.BtnSWDClick(), c.result);
  EXPECT_EQ(Tail(c.tail.size()), c.tail);
  EXPECT_FALSE(Outcome().passed);
  EXPECT_EQ(Count(protocol::op::kSwdConnect), 1);
}

// The button's own steps before its attempts: the reload and the set-up.
struct StopCase {
  const char* name;
  bool reload;                // with no file loaded, so the path is empty
  std::uint32_t defaultPort;  // 1: the box has no SWD port
  SwdResult result;
  std::string message;
  Lines log;
  int setups;
};

void PrintTo(const StopCase& c, std::ostream* out) {
  *out << c.name;
}

class SwdStopTest : public SwdRunTest, public ::testing::WithParamInterface<StopCase> {};

INSTANTIATE_TEST_SUITE_P(
    Steps, SwdStopTest,
    ::testing::Values(
        StopCase{"EmptyPath", true, 3, SwdResult::ReloadNameEmpty, "文件名为空！", {}, 0},
        StopCase{"PortRefused",
                 false,
                 1,
                 SwdResult::SetupFailed,
                 "Set VadPara error!",
                 {"Set program port error!"},
                 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(SwdStopTest, EndsTheButtonBeforeAnyAttempt) {
  const StopCase& c = GetParam();
  Prepare(kSwdPort, {}, {}, {}, {.defaultPort = c.defaultPort});
  model.SetChecked(CheckBoxId::CheckBoxReload, c.reload);
  host.messages.clear();
  EXPECT_EQ(model.BtnSWDClick(), c.result);
  EXPECT_EQ(host.messages, Lines{c.message});
  EXPECT_EQ(Memo2Lines(), c.log);
  EXPECT_EQ(Count(protocol::op::kSetup), c.setups);
  EXPECT_EQ(Count(protocol::op::kSwdConnect), 0);
  EXPECT_TRUE(model.controls()[ButtonId::BtnSWD].enabled);
  EXPECT_FALSE(Outcome().passed);
}

}  // namespace
}  // namespace pgm::console::testing
