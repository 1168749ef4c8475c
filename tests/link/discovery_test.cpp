// Discovery over a scripted list of HID interfaces: which interface each program opens, what it
// returns and what it logs.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "link/box_protocol.h"
#include "link/programmer_link.h"
#include "support/recording_sink.h"

namespace pgm {
namespace {

// A device that never delivers anything.
class SilentDevice final : public HidDevice {
 public:
  WriteResult Write(std::span<const std::uint8_t>, int) override { return {}; }
  // Waits 5 ms at most, whatever timeout is asked for: a reading thread does not spin, and it gets
  // back soon to see whether it should stop.
  ReadResult Read(std::span<std::uint8_t>, int timeoutMs) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 5)));
    return {ReadStatus::Timeout, 0, 0};
  }
};

struct ScriptedInterface {
  std::string path;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint32_t flags = kInterfaceActive;
};

// Plays the system's HID list from plain fields that a test fills in, and records how often the
// list was asked for and which handles were opened. Discovery can then be judged by its calls as
// well as by its result.
class ScriptedEnumerator final : public HidEnumerator {
 public:
  std::vector<ScriptedInterface> interfaces;
  // Paths in these two sets fail with a plain I/O error for the one kind of access only, so a box
  // can be readable and yet not writable.
  std::set<std::string> readOpenFails;
  std::set<std::string> writeOpenFails;
  // How opening these paths ends instead: taken by another program, or refused by the system.
  std::map<std::string, OpenResult> refusals;
  bool listFails = false;

  int enumerations = 0;
  // Holds successful opens only, in the order they were made. A failed or refused open leaves no
  // entry.
  std::vector<std::pair<std::string, HidAccess>> opened;

  bool Enumerate(std::vector<HidInterface>& out) override {
    // Counted before the failure check, so a list that can't be made counts as well.
    ++enumerations;
    out.clear();
    if (listFails) {
      return false;
    }
    for (const ScriptedInterface& i : interfaces) {
      out.push_back({i.path, i.flags, ""});
    }
    return true;
  }
  // Does not look at the flags or at the refusals: a box that can't be opened still tells its IDs,
  // and so can be recognised as a programmer before it is passed over.
  bool ReadAttributes(const std::string& path, HidAttributes& out) override {
    for (const ScriptedInterface& i : interfaces) {
      if (i.path == path) {
        out = {i.vendorId, i.productId};
        return true;
      }
    }
    return false;
  }
  OpenResult Open(const std::string& path, HidAccess access) override {
    // A refusal applies to both kinds of access and comes before the two failure sets.
    if (const auto refused = refusals.find(path); refused != refusals.end()) {
      return refused->second;
    }
    // Any access other than Write counts as a read open, so a combined handle would also fail
    // through the read set.
    const bool fails = (access == HidAccess::Write && writeOpenFails.count(path) != 0) ||
                       (access != HidAccess::Write && readOpenFails.count(path) != 0);
    if (fails) {
      return {OpenStatus::Failed, nullptr, 0, EIO};
    }
    opened.emplace_back(path, access);
    return {OpenStatus::Opened, std::make_shared<SilentDevice>()};
  }
};

// Interfaces that are no programmer, used to push the box to a chosen index. Others(3) gives
// /dev/other0 to /dev/other2 with product IDs 0xC000 to 0xC002, so a box added after them sits at
// index 3.
std::vector<ScriptedInterface> Others(int count) {
  std::vector<ScriptedInterface> list;
  for (int i = 0; i < count; ++i) {
    list.push_back(
        {"/dev/other" + std::to_string(i), 0x046D, static_cast<std::uint16_t>(0xC000 + i)});
  }
  return list;
}

// An interface with the programmer's vendor ID; the product ID decides which of the two modes it
// shows.
ScriptedInterface Box(const std::string& path, std::uint16_t productId,
                      std::uint32_t flags = kInterfaceActive) {
  return {path, protocol::kVendorId, productId, flags};
}

struct DiscoveryCase {
  const char* name;
  LinkMode variant;
  std::vector<ScriptedInterface> interfaces;
  std::set<std::string> readOpenFails;
  // The position counted from 1 over all interfaces examined, not only over programmers; 0 means
  // none was found. Three others and then the box give 4.
  int expectedResult;
  std::string expectedPath;  // the handle the receive thread reads; empty: none opened
};

class Discovery : public ::testing::TestWithParam<DiscoveryCase> {};

std::vector<ScriptedInterface> With(std::vector<ScriptedInterface> list,
                                    std::initializer_list<ScriptedInterface> extra) {
  list.insert(list.end(), extra);
  return list;
}

// The two programs differ at the edges. The updater looks at indexes 0 to 29 only, so a box at
// index 29 gives 30 and one at index 30 is missed, while the console finds that one and gives 31.
// The updater also wants the flags to be exactly kInterfaceActive: with a further bit set, boot0
// is skipped and boot1 gives 2. An interface with an empty path is passed over but still counted.
INSTANTIATE_TEST_SUITE_P(
    Cases, Discovery,
    ::testing::Values(
        DiscoveryCase{"ConsoleNoDevice", LinkMode::Normal, {}, {}, 0, ""},
        DiscoveryCase{"UpdaterNoDevice", LinkMode::Update, {}, {}, 0, ""},
        DiscoveryCase{"ConsoleCountsInterfacesExamined",
                      LinkMode::Normal,
                      With(Others(3), {Box("/dev/box", protocol::kNormalProductId)}),
                      {},
                      4,
                      "/dev/box"},
        DiscoveryCase{"ConsoleFindsProgrammerAtIndex30",
                      LinkMode::Normal,
                      With(Others(30), {Box("/dev/box", protocol::kNormalProductId)}),
                      {},
                      31,
                      "/dev/box"},
        DiscoveryCase{"UpdaterMissesDeviceAtIndex30",
                      LinkMode::Update,
                      With(Others(30), {Box("/dev/boot", protocol::kUpdateProductId)}),
                      {},
                      0,
                      ""},
        DiscoveryCase{"UpdaterFindsDeviceAtIndex29",
                      LinkMode::Update,
                      With(Others(29), {Box("/dev/boot", protocol::kUpdateProductId)}),
                      {},
                      30,
                      "/dev/boot"},
        DiscoveryCase{
            "UpdaterSkipsActiveFlagWithAnExtraBit",
            LinkMode::Update,
            {Box("/dev/boot0", protocol::kUpdateProductId, kInterfaceActive | kInterfaceDefault),
             Box("/dev/boot1", protocol::kUpdateProductId)},
            {},
            2,
            "/dev/boot1"},
        DiscoveryCase{"UpdaterSkipsInactiveInterface",
                      LinkMode::Update,
                      {Box("/dev/boot0", protocol::kUpdateProductId, 0)},
                      {},
                      0,
                      ""},
        DiscoveryCase{"ConsoleFirstOfTwoProgrammersWins",
                      LinkMode::Normal,
                      {Box("/dev/box0", protocol::kNormalProductId),
                       Box("/dev/box1", protocol::kNormalProductId)},
                      {},
                      1,
                      "/dev/box0"},
        DiscoveryCase{"UpdaterFirstOfTwoWins",
                      LinkMode::Update,
                      {Box("/dev/boot0", protocol::kUpdateProductId),
                       Box("/dev/boot1", protocol::kUpdateProductId)},
                      {},
                      1,
                      "/dev/boot0"},
        DiscoveryCase{"ConsoleReadOpenFailureGoesOnToTheNext",
                      LinkMode::Normal,
                      {Box("/dev/box0", protocol::kNormalProductId),
                       Box("/dev/box1", protocol::kNormalProductId)},
                      {"/dev/box0"},
                      2,
                      "/dev/box1"},
        DiscoveryCase{"ConsoleIgnoresTheUpdateModeBox",
                      LinkMode::Normal,
                      {Box("/dev/boot", protocol::kUpdateProductId)},
                      {},
                      0,
                      ""},
        DiscoveryCase{"UpdaterIgnoresTheNormalModeBox",
                      LinkMode::Update,
                      {Box("/dev/box", protocol::kNormalProductId)},
                      {},
                      0,
                      ""},
        DiscoveryCase{"ConsoleSkipsInterfaceWithoutDetails",
                      LinkMode::Normal,
                      {{"", protocol::kVendorId, protocol::kNormalProductId},
                       Box("/dev/box", protocol::kNormalProductId)},
                      {},
                      2,
                      "/dev/box"}),
    [](const ::testing::TestParamInfo<DiscoveryCase>& info) { return info.param.name; });

TEST_P(Discovery, OpensTheRightInterface) {
  const DiscoveryCase& c = GetParam();
  ScriptedEnumerator enumerator;
  enumerator.interfaces = c.interfaces;
  enumerator.readOpenFails = c.readOpenFails;
  // The sink, the waiter and the enumerator are declared before the link that is given them, so
  // they are destroyed after it.
  test::RecordingSink sink;
  BlockingReplyWaiter waiter;
  ProgrammerLink link({.variant = c.variant}, enumerator, sink, waiter);

  const DiscoveryResult result =
      c.variant == LinkMode::Normal ? link.FindProgrammer() : link.FindUpdateDevice();
  EXPECT_EQ(result.found(), c.expectedResult > 0);
  EXPECT_EQ(result.position, c.expectedResult);

  // The console opens a read and a write handle on its box, so the write opens are left out here
  // and exactly one other open may remain.
  std::string readPath;
  for (const auto& [path, access] : enumerator.opened) {
    if (access != HidAccess::Write) {
      EXPECT_TRUE(readPath.empty()) << "a second read handle was opened: " << path;
      readPath = path;
    }
  }
  EXPECT_EQ(readPath, c.expectedPath);
  // One receiver runs for the opened box, and none is left behind when the search finds nothing.
  EXPECT_EQ(link.state().activeReceivers.load(), c.expectedPath.empty() ? 0 : 1);

  if (c.variant == LinkMode::Update) {
    // Every index gets a fresh list until the device is found; the log says only the open.
    const int expectedLists = c.expectedResult > 0 ? c.expectedResult : 30;
    EXPECT_EQ(enumerator.enumerations, expectedLists);
    EXPECT_EQ(sink.memo2(), c.expectedResult > 0 ? "Opening  succeed.\r\n" : "");
  } else {
    EXPECT_EQ(enumerator.enumerations, 1);
    EXPECT_EQ(sink.memo2(), "");
    // The message appears even though the next box is then opened; box0's failure is logged once
    // and does not end the search.
    EXPECT_EQ(sink.memo1(), c.readOpenFails.empty() ? "" : "Fail to open read handle\r\n");
  }
}

TEST(DiscoveryFailures, WriteOpenFailureStillFindsTheProgrammerAndEveryWriteFails) {
  ScriptedEnumerator enumerator;
  enumerator.interfaces = {Box("/dev/box", protocol::kNormalProductId)};
  // Reading still works, so discovery counts the box as found and the receive thread starts; only
  // sending is lost.
  enumerator.writeOpenFails = {"/dev/box"};
  test::RecordingSink sink;
  BlockingReplyWaiter waiter;
  ProgrammerLink link({}, enumerator, sink, waiter);

  EXPECT_EQ(link.FindProgrammer().position, 1);
  EXPECT_EQ(sink.memo1(), "Fail to open write handle\r\n");
  ASSERT_NE(link.recvThread(), nullptr);
  EXPECT_EQ(link.state().activeReceivers.load(), 1);

  // Set by hand so that the write below is tried as on an open device. The failure must then come
  // from the missing handle, not from a closed link or a timeout.
  link.state().deviceOpen = 1;
  const std::uint8_t report[kReportSize] = {};
  const WriteResult written = link.WriteReport(report, kReportSize);
  EXPECT_FALSE(written.written());
  EXPECT_NE(written.status, WriteStatus::TimedOut);
  EXPECT_NE(written.status, WriteStatus::LinkClosed);
  // A request reports the same failure as NotWritten, without waiting for a reply that can't come.
  EXPECT_EQ(link.SendRequest(protocol::CommandWord(protocol::op::kHandshake), {}),
            RequestResult::NotWritten);
  EXPECT_EQ(sink.memo2(), "");
}

TEST(DiscoveryFailures, UpdaterReportsAListThatCannotBeMade) {
  ScriptedEnumerator enumerator;
  enumerator.listFails = true;
  test::RecordingSink sink;
  BlockingReplyWaiter waiter;
  ProgrammerLink link({.variant = LinkMode::Update}, enumerator, sink, waiter);
  EXPECT_EQ(link.FindUpdateDevice().outcome, DiscoveryOutcome::NoDeviceList);
  // A list that fails ends the search at once: one attempt, not one for each of the 30 indexes.
  // The outcome is also distinct from finding no device.
  EXPECT_EQ(enumerator.enumerations, 1);
}

TEST(DiscoveryFailures, ConsoleRediscoveryPausesAndKeepsOneReceiver) {
  ScriptedEnumerator enumerator;
  enumerator.interfaces = {Box("/dev/box", protocol::kNormalProductId)};
  test::RecordingSink sink;
  BlockingReplyWaiter waiter;
  ProgrammerLink link({}, enumerator, sink, waiter);

  ASSERT_EQ(link.FindProgrammer().position, 1);
  EXPECT_EQ(link.recvThreadStarted(), 1);
  // Only the second search is timed, since the pause belongs to searching again while a receiver
  // is already running.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(link.FindProgrammer().position, 1);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Only a lower bound is checked, so a slow machine can't fail the test.
  EXPECT_GE(elapsed, std::chrono::milliseconds(600));
  // Still 1 after two searches: the second keeps the receive thread of the first, although the
  // handles are opened anew.
  EXPECT_EQ(link.recvThreadStarted(), 1);
  EXPECT_EQ(enumerator.opened.size(), 4U);  // a read and a write handle each time
  EXPECT_EQ(link.state().activeReceivers.load(), 1);
}

// A PID of 0 stands for a holder that is not known; the lines then leave the PID out.
OpenResult HeldBy(int pid) {
  return {OpenStatus::InUse, nullptr, pid};
}

// The error is an errno value, whose system text ends up in the line for the user.
OpenResult Refused(int error) {
  return {OpenStatus::Failed, nullptr, 0, error};
}

// Boxes that another program holds, or that the system will not open: each program passes them
// over, takes the next free one, and when none is left says why in the lines it gives.
TEST(PassedOverBoxes, AreSkippedAndNamedWhenNoBoxIsLeft) {
  // A refused permission names the fix as well as the node and the reason.
  const std::string kFix =
      " - this user may not use the box: install the udev rule "
      "/usr/lib/udev/rules.d/60-pgm-tools.rules (the pgm-tools package does) and replug the box";
  struct Case {
    const char* name;
    LinkMode variant;
    std::map<std::string, OpenResult> refusals;  // of /dev/box0 and /dev/box1
    // Again the position counted from 1: box0 is passed over but still counted, so taking box1
    // gives 2.
    int expectedResult;
    std::string expectedPath;
    std::vector<std::string> lines;
  };
  // When every box is held, one line covers them all and names the first PID that is known: 4242
  // of 4242 and 4343, but 4343 when box0's holder is 0. As soon as one box was refused by the
  // system, each box gets its own line instead. When a free box is found there are no lines,
  // although a box was passed over.
  const Case cases[] = {
      {"console takes the next free box",
       LinkMode::Normal,
       {{"/dev/box0", HeldBy(4242)}},
       2,
       "/dev/box1",
       {}},
      {"updater takes the next free box",
       LinkMode::Update,
       {{"/dev/box0", HeldBy(4242)}},
       2,
       "/dev/box1",
       {}},
      {"console, every box held",
       LinkMode::Normal,
       {{"/dev/box0", HeldBy(4242)}, {"/dev/box1", HeldBy(4343)}},
       0,
       "",
       {"every programmer box is in use (PID 4242)"}},
      {"updater, every box held",
       LinkMode::Update,
       {{"/dev/box0", HeldBy(0)}, {"/dev/box1", HeldBy(4343)}},
       0,
       "",
       {"every programmer box is in use (PID 4343)"}},
      {"holder unknown",
       LinkMode::Normal,
       {{"/dev/box0", HeldBy(0)}, {"/dev/box1", HeldBy(0)}},
       0,
       "",
       {"every programmer box is in use"}},
      {"console, no permission",
       LinkMode::Normal,
       {{"/dev/box0", Refused(EACCES)}, {"/dev/box1", Refused(EACCES)}},
       0,
       "",
       {"Cannot open /dev/box0: Permission denied" + kFix,
        "Cannot open /dev/box1: Permission denied" + kFix}},
      {"updater, no permission",
       LinkMode::Update,
       {{"/dev/box0", Refused(EACCES)}, {"/dev/box1", HeldBy(4343)}},
       0,
       "",
       {"Cannot open /dev/box0: Permission denied" + kFix, "/dev/box1 is in use (PID 4343)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both boxes are given the product ID that the searching program looks for, so only the
    // refusals can make it pass them over.
    const std::uint16_t productId =
        c.variant == LinkMode::Normal ? protocol::kNormalProductId : protocol::kUpdateProductId;
    ScriptedEnumerator enumerator;
    enumerator.interfaces = {Box("/dev/box0", productId), Box("/dev/box1", productId)};
    enumerator.refusals = c.refusals;
    test::RecordingSink sink;
    BlockingReplyWaiter waiter;
    ProgrammerLink link({.variant = c.variant}, enumerator, sink, waiter);

    const DiscoveryResult result =
        c.variant == LinkMode::Normal ? link.FindProgrammer() : link.FindUpdateDevice();
    EXPECT_EQ(result.found(), c.expectedResult > 0);
    EXPECT_EQ(result.position, c.expectedResult);
    // The first successful open is enough to tell which box was taken, since refused opens are not
    // recorded.
    EXPECT_EQ(enumerator.opened.empty() ? "" : enumerator.opened.front().first, c.expectedPath);
    EXPECT_EQ(PassedOverLines(result), c.lines);
    // The refusal is kept as the system gave it, not only as text.
    for (const PassedOverBox& box : result.passedOver) {
      // The lookup throws for a path that has no scripted refusal, so a box wrongly listed as
      // passed over fails the test.
      const OpenResult& refusal = c.refusals.at(box.path);
      EXPECT_EQ(box.status, refusal.status) << box.path;
      EXPECT_EQ(box.error, refusal.error) << box.path;
      EXPECT_EQ(box.holderPid, refusal.holderPid) << box.path;
    }
    // With box1 taken, only box0 was passed over; with none taken, both were. For the updater this
    // also shows that a box is listed once, although the list is made anew for each index.
    EXPECT_EQ(result.passedOver.size(), c.expectedResult > 0 ? 1U : 2U);
  }
}

}  // namespace
}  // namespace pgm
