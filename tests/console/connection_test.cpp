// Connecting to the box: the monitor's tick, the handshake with its keys, the set-up, the
// programmer ID; and plug events, against boxes served in this process and by boxsim.
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

#include "link/box_protocol.h"
#include "link/device_monitor.h"
#include "ops/connect.h"
#include "support/box_host.h"
#include "support/recorded_events.h"
#include "tests/console/linked_console.h"

namespace pgm::console::testing {
namespace {

using Lines = std::vector<std::string>;

// Said as a box is found, before its first answer (the tests' consoles wait without a limit).
const std::string kWaitLine = "Handshake: waiting for the box to answer...";

class ConnectionTest : public LinkedConsoleTest {};

struct IdentityCase {
  std::uint32_t defaultPort;
  std::uint32_t programmerId;
  const char* portLine;
  bool idButtonEnabled;
};

class IdentityTest : public LinkedConsoleTest,
                     public ::testing::WithParamInterface<IdentityCase> {};

INSTANTIATE_TEST_SUITE_P(Boxes, IdentityTest,
                         ::testing::Values(IdentityCase{1, 5, "Default port: STB", false},
                                           // A box without an ID may be given one.
                                           IdentityCase{2, 0, "Default port: SWD", true},
                                           IdentityCase{0, 77, "Default port: SWD+STB", false}),
                         [](const auto& info) {
                           return "Port" + std::to_string(info.param.defaultPort);
                         });

TEST_P(IdentityTest, TickFindsTheBoxAndShowsItsIdentity) {
  const IdentityCase& c = GetParam();
  PlugBox({.programmerId = c.programmerId, .defaultPort = c.defaultPort});
  Connect();
  EXPECT_EQ(Memo2Lines(), (Lines{"Find a programmer! ", kWaitLine,
                                 "Connect pass: 00030016 - 5132 - 0102", c.portLine}));
  EXPECT_EQ(model.link().state().deviceOpen.load(), 1);
  EXPECT_EQ(model.state().programmerId, static_cast<std::int32_t>(c.programmerId));
  EXPECT_EQ(Text(EditId::EditPMGID), std::to_string(c.programmerId));
  EXPECT_EQ(model.controls()[ButtonId::BtnSetVadID].enabled, c.idButtonEnabled);
  EXPECT_EQ(firmware->passedHandshakes(), 3);
  // Each challenge word is a fresh time stamp plus the challenge's offset; within one second
  // the time stamp steps aside from the value drawn last only.
  const auto requests = box->Requests();
  ASSERT_EQ(requests.size(), 3U);
  const LinkKeys keys = DefaultLinkKeys();
  EXPECT_EQ(requests[0].paramWords[0], 0x60DEE143U + keys.challengeOffsets[0]);
  EXPECT_EQ(requests[1].paramWords[0], 0x60DEE144U + keys.challengeOffsets[1]);
  EXPECT_EQ(requests[2].paramWords[0], 0x60DEE143U + keys.challengeOffsets[2]);
}

TEST_F(ConnectionTest, NoBoxIsReportedAsRemoved) {
  Connect();
  EXPECT_EQ(Memo2Lines(), Lines{"Remove a programmer!"});
  EXPECT_EQ(model.link().state().deviceOpen.load(), 0);
  EXPECT_EQ(model.state().startupPending, 0);
}

// Keys that differ between console and box, on either side.
class WrongKeysTest : public LinkedConsoleTest, public ::testing::WithParamInterface<bool> {
 protected:
  WrongKeysTest() : LinkedConsoleTest(ConsoleKeys()) {}
  static LinkKeys ConsoleKeys() {
    LinkKeys keys = DefaultLinkKeys();
    if (GetParam()) {
      keys.hostKey[7] ^= 0x40;
    }
    return keys;
  }
  static LinkKeys BoxKeys() {
    LinkKeys keys = DefaultLinkKeys();
    if (!GetParam()) {
      keys.deviceKey[0] ^= 0x01;
    }
    return keys;
  }
};

INSTANTIATE_TEST_SUITE_P(Sides, WrongKeysTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "ConsoleKeys" : "BoxKeys"; });

TEST_P(WrongKeysTest, HandshakeFailsThreeTimesAndTheLinkStaysClosed) {
  PlugBox({.keys = BoxKeys()});
  Connect();
  EXPECT_EQ(Memo2Lines(),
            (Lines{"Find a programmer! ", kWaitLine, "Connect fail,crc error!",
                   "Connect fail,crc error!", "Connect fail,crc error!", "Connect error! "}));
  EXPECT_EQ(model.link().state().deviceOpen.load(), 0);

  // Every later request is refused at once, without reaching the box.
  LoadImageWords(100);
  ChooseMultiWire();
  // One attempt and one message box: another would fail the same way. The last line says why.
  EXPECT_EQ(model.BtnPRGClick(), MultiWireResult::SetupFailed);
  EXPECT_EQ(host.messages, Lines(1, "Set VadPara error!"));
  EXPECT_EQ(Memo2Lines().back(), "Connect error! ");
  EXPECT_EQ(box->requestCount(), 3U);
}

// The set-up request on the connected console's link, as a run sends it.
class SetupTest : public LinkedConsoleTest {
 protected:
  SetupResult SetUp(int port, int mcuModel) {
    ops::Context context(model.link(), events, clock);
    return ops::SetUp(context, {port, mcuModel, false});
  }
  test::RecordedEvents events;
};

struct SetupCase {
  std::uint32_t defaultPort;
  int port;
  int mcuModel;
  SetupResult expected;
  const char* line;
};

class SetupRefusalTest : public SetupTest, public ::testing::WithParamInterface<SetupCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, SetupRefusalTest,
    ::testing::Values(SetupCase{3, 0, 1, SetupResult::Done, nullptr},
                      SetupCase{1, 1, 0, SetupResult::PortRefused, "Set program port error!"},
                      SetupCase{3, 0, -1, SetupResult::ModelRefused, "Set mcu type error!"},
                      // Both refused: the port is judged first.
                      SetupCase{2, 0, 9, SetupResult::PortRefused, "Set program port error!"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_P(SetupRefusalTest, JudgesPortThenModel) {
  const SetupCase& c = GetParam();
  PlugBox({.defaultPort = c.defaultPort});
  Connect();
  EXPECT_EQ(SetUp(c.port, c.mcuModel), c.expected);
  EXPECT_EQ(events.Lines(), c.line != nullptr ? Lines{c.line} : Lines{});
}

TEST_F(SetupTest, AnotherEchoShowsTheReplyWordsAsTheyStand) {
  PlugBox({}, {*sim::ParseFaultRule("wrong-echo@8B")});
  Connect();
  // The reply fields still hold the words of the echo that did come back.
  EXPECT_EQ(SetUp(0, 1), SetupResult::EchoMismatch);
  EXPECT_EQ(events.Lines(), Lines{"Setting fail: 00000000 - 00000001"});
}

class ProgrammerIdTest : public LinkedConsoleTest {};

TEST_F(ProgrammerIdTest, WritesTheIdAndReportsTheBoxAnswer) {
  PlugBox({.programmerId = 0});
  Connect();
  ASSERT_TRUE(model.controls()[ButtonId::BtnSetVadID].enabled);
  model.SetEditText(EditId::EditPMGID, "5");
  model.BtnSetVadIDClick();
  EXPECT_EQ(host.messages, Lines{"设置成功!"});
  EXPECT_EQ(firmware->programmerId(), 5U);
  EXPECT_EQ(model.state().programmerId, 5);

  host.messages.clear();
  model.SetEditText(EditId::EditPMGID, "12x");
  model.BtnSetVadIDClick();
  EXPECT_EQ(host.messages, Lines{"'12x' is not a valid integer value"});
  EXPECT_EQ(Count(protocol::op::kSetProgrammerId), 1);
}

TEST_F(ProgrammerIdTest, BoxThatKeepsItsIdIsReported) {
  // The box answers with the ID it keeps: 7.
  PlugBox({.programmerId = 7}, {}, [](const ProgrammerReport& request) {
    std::optional<ProgrammerReport> reply;
    if (protocol::OpcodeOf(request.commandWord) == protocol::op::kSetProgrammerId) {
      reply = ProgrammerReport{request.commandWord, {7}};
    }
    return reply;
  });
  Connect();
  model.SetEditText(EditId::EditPMGID, "5");
  model.BtnSetVadIDClick();
  EXPECT_EQ(host.messages, Lines{"设置失败:7"});

  host.messages.clear();
  box->SetFaults({*sim::ParseFaultRule("wrong-echo@8C")});
  model.BtnSetVadIDClick();
  EXPECT_EQ(host.messages, Lines{"返回出错!"});
}

TEST_F(ConnectionTest, MonitorFollowsABoxsimProcessUnpluggedAndPluggedAgain) {
  Connect();  // no box yet: the settings are applied all the same
  model.SetChecked(CheckBoxId::ChkBoxHIDMonitor, true);
  auto monitor = MakeSimFolderMonitor(devices.path());
  ASSERT_TRUE(monitor->Start([this] { host.loop.Post([this] { model.OnDeviceChange(); }); }));

  const std::vector<std::string> arguments = {"--dir", devices.path(), "--id", "9"};
  const std::string socket = devices.path() + "/0416-A319-boxsim.sock";
  pid_t process = test::SpawnBoxsim(arguments);
  // The tick comes 3 s after the event; by then a new box listens. Its socket gets its name only
  // once it accepts connections, so the name stands for that here.
  auto armedAfterEvent = [this, &socket](bool boxListens) {
    return test::WaitFor(
        [&] {
          host.loop.ProcessMessages();
          return model.controls().timer1.enabled && std::filesystem::exists(socket) == boxListens;
        },
        30000);
  };
  ASSERT_TRUE(armedAfterEvent(true));
  EXPECT_EQ(model.controls().timer1.intervalMs, 3000);
  model.Timer1Timer();  // the tick, 3 s after the last event
  EXPECT_EQ(Memo2Lines(), (Lines{"Find a programmer! ", kWaitLine,
                                 "Connect pass: 00030016 - 5132 - 0102", "Default port: SWD+STB"}));
  EXPECT_EQ(model.state().programmerId, 9);

  test::StopProcess(process);
  ASSERT_TRUE(armedAfterEvent(false));
  model.Timer1Timer();
  EXPECT_EQ(Memo2Lines(), Lines{"Remove a programmer!"});
  EXPECT_EQ(model.link().state().deviceOpen.load(), 0);

  process = test::SpawnBoxsim(arguments);
  ASSERT_TRUE(armedAfterEvent(true));
  model.Timer1Timer();
  EXPECT_EQ(Memo2Lines().front(), "Find a programmer! ");
  EXPECT_EQ(model.link().state().deviceOpen.load(), 1);
  EXPECT_EQ(model.link().state().activeReceivers.load(), 1);
  model.link().Shutdown();
  monitor->Stop();
  test::StopProcess(process);
  EXPECT_FALSE(std::filesystem::exists(socket));
}

// The reconnection right after a run goes below the run's lines; every tick after it shows its
// own lines alone, so replugging never piles lines under an old result.
TEST_F(ConnectionTest, OnlyTheReconnectionRightAfterARunKeepsTheRunsLines) {
  PlugBox();
  Connect();
  LoadImageWords(100);
  ChooseMultiWire();
  model.SetChecked(CheckBoxId::ChkBoxHIDMonitor, true);
  ASSERT_EQ(model.BtnPRGClick(), MultiWireResult::Programmed);
  model.Timer1Timer();
  const Lines afterRun = Memo2Lines();
  ASSERT_FALSE(afterRun.empty());
  EXPECT_EQ(afterRun.front(), "Start to program.......");
  const auto passLine = std::find(afterRun.begin(), afterRun.end(), "All is OK!");
  ASSERT_NE(passLine, afterRun.end());
  EXPECT_EQ(std::find(passLine, afterRun.end(), "Find a programmer! ") + 1,
            std::find(passLine, afterRun.end(), kWaitLine));

  const Lines connected = {"Find a programmer! ", kWaitLine, "Connect pass: 00030016 - 5132 - 0102",
                           "Default port: SWD+STB"};
  const struct {
    const char* what;
    std::function<void()> change;
    Lines shown;
  } ticks[] = {
      {"the box still there", [] {}, connected},
      {"unplugged", [this] { box->Unplug(); }, {"Remove a programmer!"}},
      {"plugged in again", [this] { ASSERT_EQ(box->Plug(), 0); }, connected},
  };
  for (const auto& t : ticks) {
    SCOPED_TRACE(t.what);
    t.change();
    model.OnDeviceChange();
    ASSERT_TRUE(model.controls().timer1.enabled);
    model.Timer1Timer();
    EXPECT_EQ(Memo2Lines(), t.shown);
    EXPECT_FALSE(model.controls().memo2Verdict.has_value());
  }
}

TEST_F(ConnectionTest, WithoutTheMonitorOptionPlugEventsChangeNothing) {
  Connect();
  model.SetChecked(CheckBoxId::ChkBoxHIDMonitor, false);
  model.OnDeviceChange();
  EXPECT_FALSE(model.controls().timer1.enabled);
  EXPECT_EQ(Memo2Lines(), Lines{"Remove a programmer!"});
}

// With the monitor off the console connects no box by itself; ticking it connects the box that
// is there now, without waiting for another plug event.
TEST_F(ConnectionTest, TickingTheMonitorConnectsABoxPluggedWhileItWasOff) {
  Connect();
  ASSERT_FALSE(Checked(CheckBoxId::ChkBoxHIDMonitor));
  PlugBox();
  model.OnDeviceChange();
  EXPECT_FALSE(model.controls().timer1.enabled);
  model.SetChecked(CheckBoxId::ChkBoxHIDMonitor, true);
  ASSERT_TRUE(model.controls().timer1.enabled);
  model.Timer1Timer();
  EXPECT_EQ(Memo2Lines().front(), "Find a programmer! ");
  EXPECT_EQ(model.link().state().deviceOpen.load(), 1);
}

}  // namespace
}  // namespace pgm::console::testing
