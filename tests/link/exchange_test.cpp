// The request cycle over real sockets, against a simulated box served in this process and by a
// separate boxsim process, with the reply handed over by the receive thread (the windows) and
// read by the requester itself (pgm).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include <chrono>
#include <memory>
#include <thread>
#include <tuple>

#include "link/box_protocol.h"
#include "link/hid_sim.h"
#include "link/programmer_link.h"
#include "support/box_host.h"
#include "support/recording_sink.h"
#include "support/temp_folder.h"

namespace pgm {
namespace {

using test::BoxHost;
using Clock = std::chrono::steady_clock;

// Selects who takes the reply off the device. MakeWaiter() turns ReceiveThread into a
// BlockingReplyWaiter and Requester into a RequesterReadWaiter.
enum class Reader { ReceiveThread, Requester };
constexpr Reader kReaders[] = {Reader::ReceiveThread, Reader::Requester};

std::unique_ptr<ReplyWaiter> MakeWaiter(Reader reader) {
  if (reader == Reader::Requester) {
    return std::make_unique<RequesterReadWaiter>();
  }
  return std::make_unique<BlockingReplyWaiter>();
}

// The text ends up in the names of the parameterised tests, where GoogleTest accepts only letters,
// digits and underscores.
const char* ReaderName(Reader reader) {
  return reader == Reader::Requester ? "Requester" : "ReceiveThread";
}

// A console link to a box started with the given faults.
struct Bench {
  // The initialisers run in the order the members are declared: the folder must exist before the
  // box and the enumerator take its path, and the waiter before the link is handed a reference to
  // it.
  Bench(std::tuple<BoxHost::Kind, Reader> kind, std::vector<std::string> faults, int latencyMs = 0)
      : box(BoxHost::Make(std::get<0>(kind), folder.path(), sim::BoxMode::Normal, std::move(faults),
                          latencyMs)),
        enumerator(folder.path()),
        waiter(MakeWaiter(std::get<1>(kind))),
        link({}, enumerator, sink, *waiter) {}

  // Starts the box, finds it and opens the link as the connection monitor does.
  bool Connect() {
    // A box that did not start is reported before any discovery, so an ASSERT_TRUE on Connect()
    // stops the test early.
    if (!box->Start()) {
      return false;
    }
    const bool found = link.FindProgrammer().found();
    // The tests set this flag by hand. While it is 0 the link refuses to write, whatever discovery
    // found.
    link.state().deviceOpen = found ? 1 : 0;
    return found;
  }

  // The order matters at the end as well: members are destroyed in reverse, so the link goes
  // first, while the waiter, sink and enumerator it was given are still there, and the folder goes
  // last.
  test::TempFolder folder;
  std::unique_ptr<BoxHost> box;
  SimHidEnumerator enumerator;
  test::RecordingSink sink;
  std::unique_ptr<ReplyWaiter> waiter;
  ProgrammerLink link;
};

// Gives each position its own value, so a shifted or swapped word shows up: Words(0x100) starts
// 0x100, 0x101, 0x102.
ParamWords Words(std::uint32_t first) {
  ParamWords words{};
  for (std::size_t k = 0; k < words.size(); ++k) {
    words[k] = first + static_cast<std::uint32_t>(k);
  }
  return words;
}

// Carries only the parameter pair. Two kinds of box and two readers make each TEST_P below run
// four times.
class Exchange : public ::testing::TestWithParam<std::tuple<BoxHost::Kind, Reader>> {};

INSTANTIATE_TEST_SUITE_P(Boxes, Exchange,
                         ::testing::Combine(::testing::Values(BoxHost::Kind::InProcess,
                                                              BoxHost::Kind::Process),
                                            ::testing::ValuesIn(kReaders)),
                         [](const auto& info) {
                           // Joins both parameters into one test name. GoogleTest needs these to
                           // be unique within the suite, which holds as long as the kind names and
                           // reader names differ.
                           return std::string(test::KindName(std::get<0>(info.param))) + "_" +
                                  ReaderName(std::get<1>(info.param));
                         });

// One fault and what it must lead to. `memo2` is the whole expected text of that area, so an empty
// string means that nothing may be logged.
struct ResultCase {
  const char* fault;  // empty: a box that answers plainly
  std::uint32_t command;
  RequestResult expected;
  const char* memo2;
};

// Each case gets a fresh box and link, so neither a fault nor a logged line carries over. A
// nonzero word zero refuses the request without a line; a wrong echo logs the command sent
// followed by the one received, here 8B00000C and 8B00000D.
TEST_P(Exchange, SendRequestJudgesTheEchoAndWordZero) {
  const ResultCase cases[] = {
      {"", protocol::CommandWord(protocol::op::kSetup, 0xC), RequestResult::Passed, ""},
      {"status@8B=1", protocol::CommandWord(protocol::op::kSetup, 0xC), RequestResult::Refused, ""},
      // Same opcode, one operand bit off: all 32 bits are compared.
      {"wrong-echo@8B", protocol::CommandWord(protocol::op::kSetup, 0xC),
       RequestResult::EchoMismatch, "CMD Err:8B00000C8B00000D\r\n"},
  };
  for (const ResultCase& c : cases) {
    SCOPED_TRACE(c.fault);
    // A plain box needs an empty list, not a list holding an empty text, because ParseFaultRule()
    // does not accept "" as a rule.
    Bench bench(GetParam(), c.fault[0] != '\0' ? std::vector<std::string>{c.fault}
                                               : std::vector<std::string>{});
    ASSERT_TRUE(bench.Connect());
    EXPECT_EQ(bench.link.SendRequest(c.command, Words(0x100)), c.expected);
    EXPECT_EQ(bench.sink.memo2(), c.memo2);
    EXPECT_EQ(bench.sink.memo1(), "");
  }
}

// Here the received word comes first in the line: 0x82000010 is sent, the faulty echo has its
// lowest bit flipped, and the log reads 82000011 : 82000010. SendRequest() logs the two in the
// opposite order and in the other area.
TEST_P(Exchange, SendCodeRequestLogsMismatchInTheCodeArea) {
  Bench bench(GetParam(), {"wrong-echo@82"});
  ASSERT_TRUE(bench.Connect());
  // An arbitrary value that must still be there afterwards: a mismatched reply may not touch the
  // caller's variable.
  std::int32_t fuseWriteLocked = 5;
  EXPECT_EQ(bench.link.SendCodeRequest(protocol::CommandWord(protocol::op::kNextPacket, 0x10),
                                       Words(1), fuseWriteLocked),
            RequestResult::EchoMismatch);
  EXPECT_EQ(bench.sink.memo1(), "82000011 : 82000010\r\n");
  EXPECT_EQ(bench.sink.memo2(), "");
  EXPECT_EQ(fuseWriteLocked, 5);
}

TEST_P(Exchange, ClosedLinkWritesNothingAndLogsNothing) {
  Bench bench(GetParam(), {});
  ASSERT_TRUE(bench.Connect());
  // Only the flag is cleared. The box keeps running, which lets the end of the test use the same
  // connection again.
  bench.link.state().deviceOpen = 0;
  const ReportBytes report =
      ProgrammerReport{protocol::CommandWord(protocol::op::kHandshake), {}}.Pack();
  // The refusal is checked at both levels: the raw write names the closed link, and SendRequest()
  // turns that into NotWritten.
  EXPECT_EQ(bench.link.WriteReport(report.data(), report.size()).status, WriteStatus::LinkClosed);
  EXPECT_EQ(bench.link.SendRequest(protocol::CommandWord(protocol::op::kHandshake), {}),
            RequestResult::NotWritten);
  // A request that was not written must not leave the link marked as waiting, since no reply will
  // come to clear the mark.
  EXPECT_EQ(bench.link.state().waitingReply(), 0);
  EXPECT_EQ(bench.sink.memo1() + bench.sink.memo2(), "");
  // The box never saw a request: once reopened, the next one is answered normally.
  bench.link.state().deviceOpen = 1;
  EXPECT_EQ(bench.link.SendRequest(protocol::CommandWord(protocol::op::kHandshake), {}),
            RequestResult::Passed);
}

TEST_P(Exchange, AbortEndsTheWaitOnASilentBoxAtOnce) {
  Bench bench(GetParam(), {"no-reply@A5"});
  ASSERT_TRUE(bench.Connect());
  // Written by the helper thread and read here only after join(), which orders the two accesses
  // without a lock.
  Clock::time_point aborted;
  // Waiting for waitingReply() to become 1 makes the abort land during the wait and not before the
  // request. The 30 seconds only bound a run that has already failed.
  std::thread exitButton([&] {
    // The request waits for its reply; the box never answers.
    EXPECT_TRUE(test::WaitFor([&] { return bench.link.state().waitingReply() == 1; }, 30000));
    aborted = Clock::now();
    bench.link.AbortWaits();
  });
  const RequestResult result =
      bench.link.SendRequest(protocol::CommandWord(protocol::op::kDownloadDescription), {});
  // Taken before join(), so the time the helper thread needs to finish is not counted as part of
  // the wait.
  const auto ended = Clock::now();
  exitButton.join();
  EXPECT_EQ(result, RequestResult::EchoMismatch);
  EXPECT_LT(ended - aborted, std::chrono::milliseconds(50));
  // With no reply the received command stays 0, so the line is A5000000 followed by eight zeros,
  // and the result is an echo mismatch rather than one of its own.
  EXPECT_EQ(bench.sink.memo2(), "CMD Err:A500000000000000\r\n");

  // One-way: a later request does not wait either.
  const auto start = Clock::now();
  EXPECT_EQ(bench.link.SendRequest(protocol::CommandWord(protocol::op::kDownloadDescription), {}),
            RequestResult::EchoMismatch);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(50));
}

TEST_P(Exchange, UnsolicitedReportIsDropped) {
  // The box sends a report of its own after the reply: no later request may take it.
  Bench bench(GetParam(), {"unsolicited@82"});
  ASSERT_TRUE(bench.Connect());
  EXPECT_EQ(bench.link.SendRequest(protocol::CommandWord(protocol::op::kNextPacket), Words(7)),
            RequestResult::Passed);
  EXPECT_EQ(bench.link.state().replyCommand, protocol::CommandWord(protocol::op::kNextPacket));
  // The request's first word was 7, so a 0 here comes from the box's reply and not from the words
  // that were sent.
  EXPECT_EQ(bench.link.state().replyWords[0], 0U);
  // The extra report is sent, and a receive thread has read it, before the next request.
  ASSERT_TRUE(bench.box->WaitForFaults(1, 5000));
  // Only a receive thread reads between requests. A requester that reads for itself first meets
  // the extra report during the next request, so waiting for the count here would run into the
  // timeout.
  if (std::get<1>(GetParam()) == Reader::ReceiveThread) {
    ASSERT_TRUE(test::WaitFor([&bench] { return bench.link.recvThread()->dropped.load() > 0; },
                              5000));
  }
  EXPECT_EQ(bench.link.SendRequest(protocol::CommandWord(protocol::op::kLastPacket), {}),
            RequestResult::Passed);
  // By now both readers must have met the extra report and thrown it away exactly once. The
  // counters are kept in recvThread() even when the requester does the reading.
  EXPECT_EQ(bench.link.recvThread()->dropped.load(), 1U);
  EXPECT_EQ(bench.sink.memo2(), "");
}

TEST_P(Exchange, ShortReadDeliversNothing) {
  // The box sends a short report, then the real reply: only the real one may be taken.
  Bench bench(GetParam(), {"short@81"});
  ASSERT_TRUE(bench.Connect());
  // Starts at a value the reply does not give, so the 0 expected below proves that the passed
  // request stored it.
  std::int32_t fuseWriteLocked = -1;
  EXPECT_EQ(bench.link.SendCodeRequest(protocol::CommandWord(protocol::op::kFirstPacket), {},
                                       fuseWriteLocked),
            RequestResult::Passed);
  // The short report and the real one are counted apart: one short read, one delivery. Counting
  // the short one as delivered would give 2 below.
  EXPECT_EQ(bench.link.recvThread()->shortReads.load(), 1U);
  EXPECT_EQ(bench.link.recvThread()->delivered.load(), 1U);
  EXPECT_EQ(fuseWriteLocked, 0);
  EXPECT_EQ(bench.sink.memo1(), "");
}

// Running discovery again on an open link must replace the old receiver, not add a second one that
// competes for the replies.
TEST_P(Exchange, RediscoveryLeavesOneDeliveringThread) {
  Bench bench(GetParam(), {});
  ASSERT_TRUE(bench.Connect());
  ASSERT_EQ(bench.link.SendRequest(protocol::CommandWord(protocol::op::kHandshake), {}),
            RequestResult::Passed);
  ASSERT_TRUE(bench.link.FindProgrammer().found());
  // A requester that reads for itself leaves no thread running at all.
  const int threads = std::get<1>(GetParam()) == Reader::Requester ? 0 : 1;
  EXPECT_EQ(bench.link.state().activeReceivers.load(), threads);
  for (std::uint32_t i = 0; i < 20; ++i) {
    // The loop index goes into the low bits of the command, so each reply must echo its own
    // request: the last one is 0x82000013. A reply handed to the wrong request would fail as an
    // echo mismatch.
    ASSERT_EQ(
        bench.link.SendRequest(protocol::CommandWord(protocol::op::kNextPacket) | i, Words(i)),
        RequestResult::Passed);
  }
  // 20 and not 21: the handshake was delivered before the second discovery, and the counters read
  // here start afresh with it.
  EXPECT_EQ(bench.link.recvThread()->delivered.load(), 20U);
  EXPECT_EQ(bench.link.recvThread()->dropped.load(), 0U);
}

TEST_P(Exchange, UnplugAndReplug) {
  Bench bench(GetParam(), {});
  ASSERT_TRUE(bench.Connect());
  bench.box->Stop();
  EXPECT_FALSE(bench.link.FindProgrammer().found());
  // Any result but Passed will do, as the test does not fix how a request to an unplugged box
  // fails.
  EXPECT_NE(bench.link.SendRequest(protocol::CommandWord(protocol::op::kHandshake), {}),
            RequestResult::Passed);
  ASSERT_TRUE(bench.box->Start());
  // A new discovery is enough to get going again; the test does not set deviceOpen a second time
  // before the next request.
  EXPECT_TRUE(bench.link.FindProgrammer().found());
  EXPECT_EQ(bench.link.SendRequest(protocol::CommandWord(protocol::op::kHandshake), {}),
            RequestResult::Passed);
}

// The box holds its reply back for 80 ms. Passing together with the lower bound shows that the
// request waited for that reply and did not settle for an earlier state.
TEST_P(Exchange, ReplyLatencyIsWaitedOut) {
  Bench bench(GetParam(), {}, 80);
  ASSERT_TRUE(bench.Connect());
  const auto start = Clock::now();
  EXPECT_EQ(bench.link.SendRequest(protocol::CommandWord(protocol::op::kEndOfProgramming), {}),
            RequestResult::Passed);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(80));
}

constexpr const char* kBoxGoneLine = "The box is gone (unplugged or switched off).\r\n";

TEST_P(Exchange, BoxThatDisconnectsEndsTheWaitAtOnce) {
  Bench bench(GetParam(), {"disconnect@83"});
  ASSERT_TRUE(bench.Connect());
  const auto start = Clock::now();
  // Nobody presses the exit button: the receive thread's finding alone ends the wait.
  EXPECT_EQ(bench.link.SendRequest(protocol::CommandWord(protocol::op::kLastPacket), {}),
            RequestResult::EchoMismatch);
  // The bound is loose for slow machines, yet short enough to tell an ended wait from one that
  // sits out a long limit.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  // The next request finds the box gone at once, and the loss is told only once.
  EXPECT_NE(bench.link.SendRequest(protocol::CommandWord(protocol::op::kLastPacket), {}),
            RequestResult::Passed);
  // Comparing the whole text covers both requests: the first tells the loss and then its mismatch
  // with a zero reply, and the second adds no line at all.
  EXPECT_EQ(bench.sink.memo2(), std::string(kBoxGoneLine) + "CMD Err:8300000000000000\r\n");
  EXPECT_FALSE(bench.link.FindProgrammer().found());
}

// Each limit is tried with both readers. The two limits also pin how the time is written: 300 ms
// becomes "0.3 s" and 1000 ms becomes "1 s", without a trailing fraction.
TEST(ReplyLimit, ASilentBoxEndsTheRequestAsNotAnswered) {
  const struct {
    std::chrono::milliseconds limit;
    const char* line;
  } cases[] = {
      {std::chrono::milliseconds(300), "No reply from the box within 0.3 s.\r\n"},
      {std::chrono::milliseconds(1000), "No reply from the box within 1 s.\r\n"},
  };
  for (const auto& c : cases) {
    for (const Reader reader : kReaders) {
      SCOPED_TRACE(ReaderName(reader));
      test::TempFolder folder;
      const auto box = BoxHost::Make(BoxHost::Kind::InProcess, folder.path(), sim::BoxMode::Normal,
                                     {"no-reply@83"}, 0);
      ASSERT_TRUE(box->Start());
      SimHidEnumerator enumerator(folder.path());
      test::RecordingSink sink;
      const auto waiter = MakeWaiter(reader);
      ProgrammerLink link({.replyLimit = c.limit}, enumerator, sink, *waiter);
      ASSERT_EQ(link.FindProgrammer().position, 1);
      link.state().deviceOpen = 1;

      const auto start = Clock::now();
      // Running out of time has no result value of its own: the received command stays 0 and is
      // judged as a wrong echo, after the line that tells the limit.
      EXPECT_EQ(link.SendRequest(protocol::CommandWord(protocol::op::kLastPacket), {}),
                RequestResult::EchoMismatch);
      const auto waited = Clock::now() - start;
      EXPECT_GE(waited, c.limit);
      // The lower bound shows that the limit was honoured. The 500 ms on top leave room for
      // scheduling.
      EXPECT_LT(waited, c.limit + std::chrono::milliseconds(500));
      EXPECT_EQ(sink.memo2(), std::string(c.line) + "CMD Err:8300000000000000\r\n");
      // The limit is per request: the box still answers the next one.
      EXPECT_EQ(link.SendRequest(protocol::CommandWord(protocol::op::kSetup, 0xC), {}),
                RequestResult::Passed);
    }
  }
}

TEST(ReplyLimit, UpdaterWaitEndsWhenTheBoxIsGone) {
  for (const Reader reader : kReaders) {
    SCOPED_TRACE(ReaderName(reader));
    test::TempFolder folder;
    const auto box = BoxHost::Make(BoxHost::Kind::Process, folder.path(), sim::BoxMode::Update,
                                   {"disconnect@CC"}, 0);
    ASSERT_TRUE(box->Start());
    SimHidEnumerator enumerator(folder.path());
    test::RecordingSink sink;
    const auto waiter = MakeWaiter(reader);
    ProgrammerLink link({.variant = LinkMode::Update}, enumerator, sink, *waiter);
    ASSERT_TRUE(link.FindUpdateDevice().found());
    link.state().deviceOpen = 1;

    const auto start = Clock::now();
    // RunRequestCycle() reports how the write went and does not judge the reply, so it returns
    // success here although the box left without answering.
    const WriteResult written =
        link.RunRequestCycle(protocol::CommandWord(protocol::op::kUpdateConnect), {});
    EXPECT_TRUE(written.written());
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    // A zero command word is how the caller can tell that no reply came.
    EXPECT_EQ(link.state().replyCommand, 0U);
    // The first line comes from finding the device, the second from the lost wait. There is no
    // "CMD Err" line, since this path compares no echo.
    EXPECT_EQ(sink.memo2(), std::string("Opening  succeed.\r\n") + kBoxGoneLine);
  }
}

TEST(WriteTimeout, ABoxThatTakesNothingTimesTheWriteOut) {
  // A listening socket that never accepts: writes queue up until the socket buffer is full.
  test::TempFolder folder;
  // The name must follow the vendor-product-name.sock form, because the enumerator takes the ids
  // from it and would otherwise not offer this socket as a programmer.
  const std::string path = folder.path() + "/0416-A319-stuck.sock";
  // A sequenced packet socket keeps message boundaries, so one write stays one report.
  const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address was zeroed and the copy stops one byte short of the array, which keeps the path
  // terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A listening Unix socket lets a client connect before anyone calls accept(), so the link can
  // open this box although nothing ever reads from it.
  ASSERT_EQ(::listen(listener, 1), 0);

  SimHidEnumerator enumerator(folder.path());
  test::RecordingSink sink;
  BlockingReplyWaiter waiter;
  ProgrammerLink link({.writeTimeout = std::chrono::milliseconds(60)}, enumerator, sink, waiter);
  ASSERT_EQ(link.FindProgrammer().position, 1);
  link.state().deviceOpen = 1;

  const ReportBytes report =
      ProgrammerReport{protocol::CommandWord(protocol::op::kFirstPacket), {}}.Pack();
  WriteResult result;
  Clock::duration lastWrite{};
  // A default WriteResult counts as written, which lets the loop start. It stops at the first
  // write that fails; the count only bounds the test should the buffer never fill.
  for (int i = 0; i < 100000 && result.written(); ++i) {
    const auto start = Clock::now();
    result = link.WriteReport(report.data(), report.size());
    // Overwritten on each pass, so after the loop it holds the duration of the write that failed,
    // the one that must have lasted the full 60 ms.
    lastWrite = Clock::now() - start;
  }
  EXPECT_EQ(result.status, WriteStatus::TimedOut);
  EXPECT_GE(lastWrite, std::chrono::milliseconds(60));
  // A request whose write timed out does not wait for a reply.
  EXPECT_EQ(link.SendRequest(protocol::CommandWord(protocol::op::kFirstPacket), {}),
            RequestResult::NotWritten);
  EXPECT_EQ(link.state().waitingReply(), 0);
  link.Shutdown();
  ::close(listener);
}

TEST(UpdaterExchange, KeepsFourReplyWordsAndReportsShortReads) {
  for (const Reader reader : kReaders) {
    SCOPED_TRACE(ReaderName(reader));
    test::TempFolder folder;
    sim::SimBox box({.folder = folder.path(),
                     .mode = sim::BoxMode::Update,
                     .faults = {*sim::ParseFaultRule("short@C1")}});
    // The reply echoes the opcode byte alone and fills all parameter words with 0x10, 0x11 and so
    // on, more than the link is expected to keep.
    box.SetResponder([](const ProgrammerReport& request) {
      ProgrammerReport reply{request.commandWord & 0xFF000000U, Words(0x10)};
      return std::optional<ProgrammerReport>(reply);
    });
    ASSERT_EQ(box.Plug(), 0);
    SimHidEnumerator enumerator(folder.path());
    test::RecordingSink sink;
    const auto waiter = MakeWaiter(reader);
    ProgrammerLink link({.variant = LinkMode::Update}, enumerator, sink, *waiter);
    ASSERT_EQ(link.FindUpdateDevice().position, 1);
    EXPECT_EQ(sink.memo2(), "Opening  succeed.\r\n");
    link.state().deviceOpen = 1;

    ASSERT_TRUE(
        link.RunRequestCycle(protocol::CommandWord(protocol::op::kUpdateConnect), {}).written());
    EXPECT_EQ(link.state().replyCommand, protocol::CommandWord(protocol::op::kUpdateConnect));
    // Words 0 to 3 must read 0x10 to 0x13. Word 4 was sent as 0x14 but must read 0, so the rest is
    // cleared and not passed on.
    for (std::size_t k = 0; k < kParamWordCount; ++k) {
      EXPECT_EQ(link.state().replyWords[k], k < 4 ? 0x10 + k : 0U) << k;
    }
    ASSERT_TRUE(
        link.RunRequestCycle(protocol::CommandWord(protocol::op::kWriteBlock), {}).written());
    // The real reply follows the short report, and the request must have gone on waiting for it.
    EXPECT_EQ(link.state().replyCommand, protocol::CommandWord(protocol::op::kWriteBlock));
    // The short read is reported as such, from the thread that read, and raises no box there.
    std::vector<test::ReportedEvent> shortReads = sink.reported();
    // The sink also holds events of other kinds, such as the opening of the device, which are left
    // out before counting.
    std::erase_if(shortReads, [](const test::ReportedEvent& reported) {
      return reported.event.kind != LinkEventKind::ShortRead;
    });
    ASSERT_EQ(shortReads.size(), 1U);
    // Compares two truths: with Requester the event must come from this thread, and with
    // ReceiveThread it must come from another.
    EXPECT_EQ(shortReads[0].thread == std::this_thread::get_id(), reader == Reader::Requester);
    EXPECT_TRUE(sink.boxes().empty());
  }
}

}  // namespace
}  // namespace pgm
