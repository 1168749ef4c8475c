// The multi-wire run and scan mode, through the link against simulated boxes: the log, the
// requests the box received, and what the target holds afterwards.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/hex_format.h"
#include "console/codecs/scan_text.h"
#include "console/model/console_messages.h"
#include "link/box_protocol.h"
#include "sim/target_mcu.h"
#include "support/box_host.h"
#include "tests/console/linked_console.h"

namespace pgm::console::testing {
namespace {

using Lines = std::vector<std::string>;
using CommandList = std::vector<std::uint32_t>;

// Records every text that EditPNUM shows.
class ProgressRecorder final : public ControlObserver {
 public:
  explicit ProgressRecorder(const ConsoleModel& model) : model_(model) {}
  void ControlChanged(ControlId control) override {
    if (control == ControlId(EditId::EditPNUM)) {
      // Copied at the moment of the notice, since the next packet's progress overwrites the text.
      shown.push_back(model_.controls()[EditId::EditPNUM].text);
    }
  }
  Lines shown;

 private:
  const ConsoleModel& model_;
};

// Whether Timer1 was armed while an operation ran.
class ScanTimerRecorder final : public ControlObserver {
 public:
  explicit ScanTimerRecorder(const ConsoleModel& model) : model_(model) {}
  void ControlChanged(ControlId control) override {
    // Both conditions are read at the moment of the notice. The flag is never reset, so one arming
    // during the run is enough to fail the check made after it.
    if (control == ControlId(WindowPart::Timer1) && model_.controls().timer1.enabled &&
        model_.OperationRunning()) {
      armedWhileBusy = true;
    }
  }
  bool armedWhileBusy = false;

 private:
  const ConsoleModel& model_;
};

class MultiWireTest : public LinkedConsoleTest {
 protected:
  // A connected box, an image of `words` words, the multi-wire port and model 0.
  void Prepare(
      std::size_t words, sim::BoxFirmware::Config config = {},
      std::vector<sim::FaultRule> faults = {},
      std::function<std::optional<ProgrammerReport>(const ProgrammerReport&)> answer = {}) {
    // The box is plugged in before Connect(), whose tick looks for it.
    PlugBox(std::move(config), std::move(faults), std::move(answer));
    Connect();
    LoadImageWords(words);
    ChooseMultiWire();
    // Connecting and loading may write lines of their own; clearing them lets the tests compare
    // the run's log from its first line.
    model.Clear(MemoArea::Memo2);
  }

  // The commands after the three handshakes.
  CommandList RunCommands() const {
    const CommandList all = Commands();
    return {all.begin() + 3, all.end()};
  }

  std::uint32_t ImageWord(std::size_t k) const { return model.state().imageWords[k]; }
};

TEST_F(MultiWireTest, SuccessfulAttemptLeavesTheFifteenLineLog) {
  // This id is the number expected in the log's "VezadID: 1" line.
  Prepare(1000, {.programmerId = 1});
  model.SetChecked(CheckBoxId::ChkBoxPPara, true);
  model.SetChecked(CheckBoxId::ChkBoxVadSeries, true);
  model.SetChecked(CheckBoxId::ChkBoxAutoMakeID, true);
  EXPECT_EQ(model.BtnPRGClick(), MultiWireResult::Programmed);
  EXPECT_TRUE(operations.Passed(form::Operation::MultiWireRun));
  EXPECT_EQ(Memo2Lines(),
            (Lines{"Start to program.......", "Timer:14:5:3", "Program Main flash ...",
                   "MainFlash is OK!", "", "Erase Fuse Flash ...", "Write Fuse Flash pass!", "",
                   "Erase User InfoFlash ...", "VezadID: 1",
                   "McuSeries: 0x" + Hex8(model.state().serialNumber), "Write User InfoFlash pass!",
                   "", "All is OK!", "Timer:14:5:3"}));
  // The run's own serial: in the same second the handshakes drew 43, 44, 43 and checking the
  // serial box drew 44, so the run's draw steps aside from 44 only.
  EXPECT_EQ(model.state().serialNumber, 0x60DEE143U);
  EXPECT_EQ(model.state().runInProgress, 0);
  // Progress counts bytes of the image: 1000 words of 4 bytes, without the padding that fills up
  // the last packet.
  EXPECT_EQ(Text(EditId::EditPNUM), "4000");
  EXPECT_EQ(firmware->Target().endRequests, 1);
}

TEST_F(MultiWireTest, SixtyFiveWordsGoAsFivePackets) {
  // A packet holds 15 words, so 65 words make four full packets and a fifth with the remaining 5.
  Prepare(65);
  ProgressRecorder progress(model);
  model.AddObserver(progress);
  EXPECT_EQ(model.BtnPRGClick(), MultiWireResult::Programmed);
  model.RemoveObserver(progress);
  // The low part of a packet's command is its offset in words, rising by 15: 0xF, 0x1E, 0x2D,
  // 0x3C. The first packet starts at 0 and has an opcode of its own, as has the last.
  EXPECT_EQ(RunCommands(), (CommandList{protocol::CommandWord(protocol::op::kSetup),
                                        protocol::CommandWord(protocol::op::kFirstPacket),
                                        protocol::CommandWord(protocol::op::kNextPacket, 0xF),
                                        protocol::CommandWord(protocol::op::kNextPacket, 0x1E),
                                        protocol::CommandWord(protocol::op::kNextPacket, 0x2D),
                                        protocol::CommandWord(protocol::op::kLastPacket, 0x3C),
                                        protocol::CommandWord(protocol::op::kEraseUserInfo),
                                        protocol::kWriteUserInfoSmall,
                                        protocol::CommandWord(protocol::op::kEndOfProgramming)}));
  // Each full packet adds 60 bytes; the last adds only its 5 real words: 240 + 20 = 260.
  EXPECT_EQ(progress.shown, (Lines{"60", "120", "180", "240", "260"}));

  // Index 8 is the last packet: three handshakes (0 to 2), the set-up (3), the first packet (4)
  // and three next packets (5 to 7) come before it.
  const ParamWords last = box->Requests()[8].paramWords;
  for (std::size_t k = 0; k < kParamWordCount; ++k) {
    // Words 60 to 64 of the image fill the first five places; the rest is padded with the erased
    // value, so flash behind the image stays erased.
    EXPECT_EQ(last[k], k < 5 ? ImageWord(60 + k) : 0xFFFFFFFFU) << k;
  }
  // Without the fuse option, two empty lines and no fuse requests.
  const std::vector<std::string> lines = Memo2Lines();
  EXPECT_EQ(Lines(lines.begin() + 3, lines.begin() + 7),
            (Lines{"MainFlash is OK!", "", "", "Erase User InfoFlash ..."}));
  // The set-up carried the port, the model and the power-on option.
  EXPECT_EQ(box->Requests()[3].paramWords[0], 0U);
  EXPECT_EQ(box->Requests()[3].paramWords[1], 0U);
}

// One image size with what its run must give: the result, the number of data packets sent, and the
// text EditPNUM is left with.
struct LengthCase {
  std::size_t words;
  MultiWireResult result;
  int packets;
  const char* lastProgress;
};

class ImageLengthTest : public MultiWireTest, public ::testing::WithParamInterface<LengthCase> {};

// The sizes lie around a packet boundary: 75 words fill exactly five packets of 15 (300 bytes),
// while one word more needs a sixth and ends at 304.
INSTANTIATE_TEST_SUITE_P(Lengths, ImageLengthTest,
                         ::testing::Values(LengthCase{0, MultiWireResult::ImageTooShort, 0, "0"},
                                           LengthCase{75, MultiWireResult::Programmed, 5, "300"},
                                           LengthCase{76, MultiWireResult::Programmed, 6, "304"}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, and must
                           // differ within the suite, so the word count serves as the name.
                           return "Words" + std::to_string(info.param.words);
                         });

TEST_P(ImageLengthTest, PacketsAndProgress) {
  const LengthCase& c = GetParam();
  Prepare(c.words);
  EXPECT_EQ(model.BtnPRGClick(), c.result);
  // A data packet goes out under one of these three opcodes, depending on its place in the image,
  // so their sum is the number of packets.
  EXPECT_EQ(Count(protocol::op::kFirstPacket) + Count(protocol::op::kNextPacket) +
                Count(protocol::op::kLastPacket),
            c.packets);
  EXPECT_EQ(Text(EditId::EditPNUM), c.lastProgress);
  if (c.result == MultiWireResult::ImageTooShort) {
    // Nothing loaded: refused once, before anything is sent.
    EXPECT_EQ(Count(protocol::op::kSetup), 0);
    EXPECT_EQ(Memo2Lines(), std::vector<std::string>{std::string(kNoImageLine)});
  }
}

TEST_F(MultiWireTest, FailedThirdPacketIsReportedWithItsOffsetAndRepeated) {
  Prepare(1000, {}, {}, [](const ProgrammerReport& request) {
    std::optional<ProgrammerReport> refused;
    // Offset 0x1E is word 30, the third packet after those at 0 and 15. The other requests get
    // nullopt and so the firmware's normal answer.
    if (request.commandWord == protocol::CommandWord(protocol::op::kNextPacket, 0x1E)) {
      // The reply repeats the command word, as an answer to this request, and carries 1 in its
      // first parameter word, which the run takes as a failure.
      refused = ProgrammerReport{request.commandWord, {1}};
    }
    return refused;
  });
  EXPECT_EQ(model.BtnPRGClick(), MultiWireResult::PacketFailed);
  // Three attempts were made, yet the log holds the lines of one: an attempt does not add to the
  // lines of the one before. "Page:30" is the packet's word offset in decimal.
  EXPECT_EQ(Memo2Lines(), (Lines{"Start to program.......", "Timer:14:5:3",
                                 "Program Main flash ...", "Page:30 error..."}));
  EXPECT_EQ(Count(protocol::op::kSetup), 3);
  EXPECT_EQ(Count(protocol::op::kEndOfProgramming), 0);
  // Two packets of 60 bytes were accepted; the refused third is not counted.
  EXPECT_EQ(Text(EditId::EditPNUM), "120");
}

TEST_F(MultiWireTest, FirstPacketResultsOfTheTarget) {
  Prepare(100, {.targetAttached = false});
  EXPECT_EQ(model.BtnPRGClick(), MultiWireResult::TargetNotConnected);
  EXPECT_EQ(Memo2Lines().back(), "Fail to connect to MCU!");
  // The first packet is counted even though no target is attached, but the run stops there and
  // sends no next packet.
  EXPECT_EQ(Text(EditId::EditPNUM), "60");
  EXPECT_EQ(Count(protocol::op::kNextPacket), 0);
}

TEST_F(MultiWireTest, LockedFuseFlashIsLeftAloneAndTheUserInfoStillWritten) {
  Prepare(100, {.fuseWriteLocked = true});
  // The fuse option is on, so it is the lock, and not the option, that keeps the fuse requests
  // away.
  model.SetChecked(CheckBoxId::ChkBoxPPara, true);
  EXPECT_EQ(model.BtnPRGClick(), MultiWireResult::Programmed);
  const std::vector<std::string> lines = Memo2Lines();
  EXPECT_EQ(lines[5], "Fuse Flash had been disabled to write ------");
  EXPECT_EQ(Count(protocol::op::kEraseFuse), 0);
  const CommandList commands = RunCommands();
  // kWriteFuseSmall and kWriteUserInfoSmall are whole command words, not opcodes, so they are
  // looked up in the command list instead of with Count().
  EXPECT_EQ(std::count(commands.begin(), commands.end(), protocol::kWriteFuseSmall), 0);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), protocol::kWriteUserInfoSmall), 1);
  EXPECT_EQ(lines.back(), "Timer:14:5:3");
}

TEST_F(MultiWireTest, ExitButtonDuringASilentBoxEndsTheRunWithoutAnotherAttempt) {
  // 82 is the opcode of the next-packet request in hex, as the 8200000F in Memo1 below shows. The
  // set-up and the first packet are still answered.
  Prepare(1000, {}, {*sim::ParseFaultRule("no-reply@82")});
  // BtnPRGClick() does not return while the run waits for its reply, so a second thread has to
  // watch the box and press the button.
  std::thread operatorHand([this] {
    // The first packet reached the box, which leaves it unanswered: the run waits.
    EXPECT_TRUE(test::WaitFor([this] { return Count(protocol::op::kNextPacket) > 0; }, 30000));
    // Posted to the host's loop and not called here, so that the model handles the click inside
    // the waiting run instead of on this thread.
    host.loop.Post([this] { model.BtnCloseClick(); });
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(model.BtnPRGClick(), MultiWireResult::PacketFailed);
  operatorHand.join();
  // The limit shows that the click cut the wait short.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(Memo2Lines().back(), "Page:15 error...");
  EXPECT_TRUE(model.controls().memo1.ends_with("\r\n00000000 : 8200000F\r\n"));
  // A packet that fails without the exit button is tried again with a new set-up, three in all;
  // here the single set-up shows that no second attempt began.
  EXPECT_EQ(Count(protocol::op::kSetup), 1);
  EXPECT_EQ(model.link().state().abortWait.load(), 1);
}

TEST_F(MultiWireTest, NothingStartsInsideARunningOperation) {
  // Starts with a value that the nested click must not return, so a click that never ran cannot
  // pass for Busy.
  MultiWireResult nestedRun = MultiWireResult::Programmed;
  bool posted = false;
  Prepare(200, {}, {}, [&](const ProgrammerReport& request) {
    // `posted` keeps the events to one round, should this packet be sent again.
    if (request.commandWord == protocol::CommandWord(protocol::op::kNextPacket, 0xF) && !posted) {
      posted = true;
      // Clicks, a scan and the monitor's tick that arrive while the run waits for this reply.
      host.loop.Post([&] {
        nestedRun = model.BtnPRGClick().value();
        model.SetChecked(CheckBoxId::ChkBoxInputVezad, true);
        model.SetEditText(EditId::EditRFID, "CAFE0001");
        model.EditRFIDKeyUp();
        model.Timer2Timer();
        model.Timer1Timer();
        model.OnDeviceChange();
        EXPECT_NE(model.BtnINPUTClick(), LoadResult::Loaded);
      });
    }
    return std::optional<ProgrammerReport>();
  });
  model.SetChecked(CheckBoxId::ChkBoxHIDMonitor, true);
  // The scan of CAFE0001 posted during the run must not become the serial number; the comparison
  // below would show it.
  const std::uint32_t serialBefore = model.state().serialNumber;
  EXPECT_EQ(model.BtnPRGClick(), MultiWireResult::Programmed);
  EXPECT_EQ(nestedRun, MultiWireResult::Busy);
  EXPECT_EQ(model.state().serialNumber, serialBefore);
  // The run's requests are not interleaved with another run or a connection; the tick held
  // back during the run connects afterwards, and the plug event is ignored.
  const CommandList commands = RunCommands();
  // Makes sure that the last four commands exist before the iterators step back to them.
  ASSERT_GE(commands.size(), 4U);
  EXPECT_EQ(
      std::count(commands.begin(), commands.end(), protocol::CommandWord(protocol::op::kSetup)), 1);
  // The end of the run is followed directly by the three handshakes of one connection, so the tick
  // waited for the run to finish.
  EXPECT_EQ(CommandList(commands.end() - 4, commands.end()),
            (CommandList{protocol::CommandWord(protocol::op::kEndOfProgramming),
                         protocol::CommandWord(protocol::op::kHandshake),
                         protocol::CommandWord(protocol::op::kHandshake),
                         protocol::CommandWord(protocol::op::kHandshake)}));
  // The run's lines stay; the connection's go below them.
  const std::vector<std::string> lines = Memo2Lines();
  const auto passLine = std::find(lines.begin(), lines.end(), "All is OK!");
  EXPECT_EQ(lines.front(), "Start to program.......");
  // The search starts at the pass line, so a connection line written before the run's end would
  // not be found.
  EXPECT_NE(std::find(passLine, lines.end(), "Find a programmer! "), lines.end());
  // The timer would be armed if the plug event had been kept for later. In a run started by the
  // button it is dropped.
  EXPECT_FALSE(model.controls().timer1.enabled);
  // The connection made after the run must replace the receive thread, not add a second one.
  EXPECT_EQ(model.link().state().activeReceivers.load(), 1);
}

TEST_F(MultiWireTest, ScanDuringARunIsDroppedWithALineAndLeavesNoCode) {
  bool posted = false;
  Prepare(200, {}, {}, [&](const ProgrammerReport& request) {
    if (request.commandWord == protocol::CommandWord(protocol::op::kNextPacket, 15) && !posted) {
      posted = true;
      host.loop.Post([&] {
        model.SetEditText(EditId::EditRFID, "CAFE0001");
        model.EditRFIDKeyUp();
        model.Timer2Timer();
      });
    }
    return std::optional<ProgrammerReport>();
  });
  // Scan mode is on before the run starts, so the key release posted during the run counts as a
  // scan.
  model.SetChecked(CheckBoxId::ChkBoxInputVezad, true);
  EXPECT_EQ(model.BtnPRGClick(), MultiWireResult::Programmed);
  // Without this check the test could pass with no scan having arrived during the run.
  ASSERT_TRUE(posted);
  // The code is gone, so the next target cannot be programmed with it by mistake.
  EXPECT_EQ(Text(EditId::EditRFID), "");
  const std::vector<std::string> lines = Memo2Lines();
  EXPECT_EQ(
      std::count(lines.begin(), lines.end(), "Scan dropped, an operation is running: CAFE0001"), 1);
  // The dropped scan's line stands among the run's lines; the run still closes its log as usual.
  EXPECT_EQ(lines.back(), "Timer:14:5:3");
  EXPECT_EQ(Count(protocol::op::kSetup), 1);
}

// A scan's keys that come while a scan's run goes on (the box is disabled, so they reach it only
// through the window): a scan that ends during the run is named and dropped; one still being
// typed as the run ends is kept and programs the next unit.
TEST_F(MultiWireTest, ScansTypedDuringAScansRunAreNamedOrKept) {
  // A counter and not a flag, though only its first step matters: the second unit's run sends the
  // packet at 15 again and must not type the scans once more.
  int posted = 0;
  Prepare(200, {}, {}, [&](const ProgrammerReport& request) {
    if (request.commandWord == protocol::CommandWord(protocol::op::kNextPacket, 15) &&
        posted++ == 0) {
      host.loop.Post([&] {
        model.ScanKeyTyped("CAFE0002");
        model.Timer2Timer();  // its pause ended it
        // The code arrives in two pieces with no pause between them, so it is still unfinished
        // when the run ends.
        model.ScanKeyTyped("CAFE");
        model.ScanKeyTyped("0003");
      });
    }
    return std::optional<ProgrammerReport>();
  });
  model.SetChecked(CheckBoxId::ChkBoxInputVezad, true);
  model.ScanKeyTyped("CAFE0001");
  ASSERT_TRUE(model.controls().timer2.enabled);
  // The pause after the typing is over: this call takes CAFE0001 and carries out the whole run,
  // including the posted keys, before it returns.
  model.Timer2Timer();
  ASSERT_GE(posted, 1);
  // Word 1 of the user info block holds the serial number, so this shows that the codes typed
  // meanwhile did not get into the running unit.
  EXPECT_EQ(firmware->Target().userInfoBlock[1], 0xCAFE0001U);
  const std::vector<std::string> lines = Memo2Lines();
  EXPECT_EQ(
      std::count(lines.begin(), lines.end(), "Scan dropped, an operation is running: CAFE0002"), 1)
      << ::testing::PrintToString(lines);
  EXPECT_EQ(Text(EditId::EditRFID), "CAFE0003");
  // The countdown has to be running again after the run, or the kept code would wait in the box
  // without ever being taken.
  ASSERT_TRUE(model.controls().timer2.enabled);
  model.Timer2Timer();
  EXPECT_EQ(firmware->Target().userInfoBlock[1], 0xCAFE0003U);
  EXPECT_EQ(Text(EditId::EditRFID), "");
}

TEST_F(MultiWireTest, AScanOfZeroOrNoDigitsStartsNoRun) {
  Prepare(200);
  model.SetChecked(CheckBoxId::ChkBoxInputVezad, true);
  // Letters outside A to F are skipped, so "SN-0" comes down to the single digit 0 and is refused
  // like "00000000". The tab holds no hex digit at all and gets a line of its own.
  const struct {
    const char* code;
    std::string line;
  } cases[] = {
      {"00000000", "Scan ignored, its number is 0: '00000000'"},
      {"SN-0", "Scan ignored, its number is 0: 'SN-0'"},
      {"\t", "Scan ignored, no serial number in it: '\t'"},
  };
  for (const auto& c : cases) {
    model.SetEditText(EditId::EditRFID, c.code);
    model.EditRFIDKeyUp();
    model.Timer2Timer();
    EXPECT_EQ(Memo2Lines().back(), c.line);
    // The box is emptied after a refused scan too, so the next code does not attach itself to the
    // old one.
    EXPECT_EQ(Text(EditId::EditRFID), "");
  }
  // Checked once after the loop: none of the three codes sent a set-up.
  EXPECT_EQ(Count(protocol::op::kSetup), 0);
}

TEST_F(MultiWireTest, NothingHeldBackRunsOnceTheExitButtonWasPressed) {
  bool posted = false;
  Prepare(200, {}, {}, [&](const ProgrammerReport& request) {
    if (request.commandWord == protocol::CommandWord(protocol::op::kNextPacket, 15) && !posted) {
      posted = true;
      host.loop.Post([&] {
        // The order matters: the tick is already waiting when the exit button is pressed, so the
        // button has to cancel work that was put off, not merely refuse new work.
        model.Timer1Timer();  // held back: a run is going on
        model.BtnCloseClick();
      });
    }
    return std::optional<ProgrammerReport>();
  });
  // Taken before the run. A new connection would replace the receive thread, so the same pointer
  // afterwards means that none was made.
  const ReceiveThread* receiver = model.link().recvThread();
  const int handshakes = Count(protocol::op::kHandshake);
  // The exit button ends the wait for the packet's reply (or the loop after it, if the reply won).
  const MultiWireResult result = model.BtnPRGClick().value();
  EXPECT_TRUE(result == MultiWireResult::PacketFailed || result == MultiWireResult::Aborted)
      << ResultName(result);
  ASSERT_TRUE(posted);
  // No rediscovery after the exit button: the run's log stands, and no handshake went out.
  EXPECT_EQ(Memo2Lines().front(), "Start to program.......");
  EXPECT_EQ(model.link().recvThread(), receiver);
  // Gives a handshake sent late the time to reach the box before the count is compared.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Count(protocol::op::kHandshake), handshakes);
  EXPECT_EQ(model.link().state().activeReceivers.load(), 1);
}

TEST_F(MultiWireTest, RunReportsItsProgressAndOutcome) {
  Prepare(100);
  EXPECT_EQ(model.BtnPRGClick(), MultiWireResult::Programmed);
  std::vector<std::int64_t> done;
  for (const form::ProgressEvent& event : operations.progress) {
    EXPECT_EQ(event.operation, ops::Operation::MultiWireRun);
    EXPECT_EQ(event.total, 400);
    done.push_back(event.done);
  }
  // One event at the start and one for each packet: 100 words are six full packets of 60 bytes and
  // a last one of 10 words, so the final step is 40 and ends at the total.
  EXPECT_EQ(done, (std::vector<std::int64_t>{0, 60, 120, 180, 240, 300, 360, 400}));
  for (std::size_t k = 1; k < operations.progress.size(); ++k) {
    // Equal times are allowed, since two packets may finish within one tick of the clock.
    EXPECT_GE(operations.progress[k].elapsed, operations.progress[k - 1].elapsed);
  }
  ASSERT_FALSE(operations.outcomes.empty());
  const form::OperationOutcome& outcome = operations.outcomes.back();
  EXPECT_EQ(outcome.operation, form::Operation::MultiWireRun);
  EXPECT_TRUE(outcome.passed);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.codeName, "Programmed");

  // Has the next-packet requests, opcode 82, answered with status 1, so the second run gets past
  // its first packet and then fails.
  box->SetFaults({*sim::ParseFaultRule("status@82=1")});
  EXPECT_EQ(model.BtnPRGClick(), MultiWireResult::PacketFailed);
  EXPECT_FALSE(operations.outcomes.back().passed);
  EXPECT_EQ(operations.outcomes.back().code, 7);
  EXPECT_EQ(operations.outcomes.back().codeName, "PacketFailed");
}

TEST_F(MultiWireTest, ScanSetsTheSerialAndProgramsOneTarget) {
  Prepare(100);
  model.SetChecked(CheckBoxId::ChkBoxInputVezad, true);
  // S, N, the colon and the dashes are skipped. The first eight hex digits give 12AB34CD, and the
  // 56 behind them is left out.
  model.SetEditText(EditId::EditRFID, "SN:12ab-34CD-56");
  model.EditRFIDKeyUp();
  ASSERT_TRUE(model.controls().timer2.enabled);
  // Called directly in place of waiting for the countdown. It reads the code, sets the serial
  // number and runs the programming before it returns.
  model.Timer2Timer();
  EXPECT_FALSE(model.controls().timer2.enabled);
  EXPECT_EQ(model.state().serialNumber, 0x12AB34CDU);
  EXPECT_EQ(Count(protocol::op::kSetup), 1);
  EXPECT_EQ(firmware->Target().userInfoBlock[1], 0x12AB34CDU);
  EXPECT_EQ(Text(EditId::EditRFID), "");
  EXPECT_TRUE(model.controls()[EditId::EditRFID].enabled);
  // The focus goes back to the scan box last, so the next code is typed into it without a click by
  // the operator.
  EXPECT_EQ(host.events.back(), "focus " + std::to_string(static_cast<int>(EditId::EditRFID)));

  // Without scan mode a key release only stops the countdown.
  model.SetChecked(CheckBoxId::ChkBoxInputVezad, false);
  model.SetEditText(EditId::EditRFID, "99");
  model.EditRFIDKeyUp();
  EXPECT_FALSE(model.controls().timer2.enabled);
}

TEST_F(MultiWireTest, PlugEventDuringAScanRunIsTakenUpAfterIt) {
  bool posted = false;
  Prepare(100, {}, {}, [&](const ProgrammerReport& request) {
    // Matches the opcode alone, so the first next packet posts the event whatever its offset;
    // `posted` keeps it to that one.
    if (protocol::OpcodeOf(request.commandWord) == protocol::op::kNextPacket && !posted) {
      posted = true;
      host.loop.Post([&] { model.OnDeviceChange(); });
    }
    return std::optional<ProgrammerReport>();
  });
  model.SetChecked(CheckBoxId::ChkBoxHIDMonitor, true);
  model.SetChecked(CheckBoxId::ChkBoxInputVezad, true);
  model.SetEditText(EditId::EditRFID, "1234");
  // The final state alone cannot tell when the timer was armed, so an observer watches for it
  // during the run.
  ScanTimerRecorder timer(model);
  model.AddObserver(timer);
  model.Timer2Timer();
  model.RemoveObserver(timer);
  ASSERT_TRUE(posted);
  // A scan-triggered run leaves runInProgress at 0: the event is not dropped but waits for the
  // run's end, then arms the monitor's tick.
  EXPECT_EQ(model.state().runInProgress, 0);
  EXPECT_TRUE(operations.Passed(form::Operation::MultiWireRun));
  EXPECT_TRUE(model.controls().timer1.enabled);
  EXPECT_EQ(model.controls().timer1.intervalMs, 3000);
  // Armed only after the operation had ended, so the monitor's tick could not have come in the
  // middle of the run.
  EXPECT_FALSE(timer.armedWhileBusy);
}

TEST(ScanText, KeepsTheFirstEightHexDigits) {
  // "ABCDEFGH" has six hex digits and gives 0xABCDEF, as G and H are skipped. In "ffffffff1" the
  // ninth digit is ignored, so the value stays within 32 bits. No digit at all gives nullopt,
  // which differs from a code of 0.
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"SN:12ab-34CD-56", 0x12AB34CD}, {"7", 0x7},
      {"ABCDEFGH", 0xABCDEF},          {"", std::nullopt},
      {"xyz", std::nullopt},           {"ffffffff1", 0xFFFFFFFF},
  };
  for (const auto& [text, serial] : cases) {
    EXPECT_EQ(ReadScannedSerial(text), serial) << text;
  }
  EXPECT_EQ(HexDigitValue('f'), 15);
  // A character that is no hex digit gives 0, the same as '0', so the value alone does not tell
  // the two apart.
  EXPECT_EQ(HexDigitValue('G'), 0);
}

// The whole chain against a boxsim process: what the target holds afterwards.
class BoxsimProgrammingTest : public ConsoleModelTest, public ::testing::WithParamInterface<int> {
 protected:
  ~BoxsimProgrammingTest() override {
    // The link is shut down while the box process still runs; only then is the process stopped.
    model.link().Shutdown();
    test::StopProcess(process);
  }
  pid_t process = -1;
};

// Both models are run because the configuration words start at a different place for each, 0x2000
// or 0x4000.
INSTANTIATE_TEST_SUITE_P(Models, BoxsimProgrammingTest, ::testing::Values(0, 1),
                         [](const auto& info) { return "Model" + std::to_string(info.param); });

TEST_P(BoxsimProgrammingTest, TargetHoldsImageConfigurationIdAndSerial) {
  const int mcuModel = GetParam();
  const std::string dump = File("target.txt").string();
  process = test::SpawnBoxsim({"--dir", devices.path(), "--id", "7", "--dump", dump});
  // The new process needs time to start. Its socket in the device folder is the sign that it can
  // be found, so the monitor's tick must not come earlier.
  ASSERT_TRUE(test::WaitFor(
      [&] { return std::filesystem::exists(devices.path() + "/0416-A319-boxsim.sock"); }, 5000));
  model.Timer1Timer();
  ASSERT_EQ(model.link().state().deviceOpen.load(), 1);
  model.SetRadioGroup1Index(0);
  model.SelectComboBoxItem(ComboBoxId::ComboBoxMCU, mcuModel);
  // 4000 bytes are 1000 words: 66 full packets and a last one with 10 words of image and 5 of
  // padding.
  WriteBytes(File("fw.bin"), CountingBytes(4000));
  ASSERT_EQ(Load(File("fw.bin")), LoadResult::Loaded);
  model.SetChecked(CheckBoxId::ChkBoxPPara, true);
  // Set directly, so that the blocks compared below hold a known serial number.
  StateOf(model).serialNumber = 0x13572468;
  ASSERT_EQ(model.BtnPRGClick(), MultiWireResult::Programmed);

  sim::TargetMcu target;
  // The box runs in another process, so the target's memory can be seen only through the dump it
  // writes.
  ASSERT_TRUE(sim::ParseTargetDump(ReadText(dump), target));
  const StateRecord& s = model.state();
  EXPECT_EQ(s.configBase, mcuModel == 0 ? 0x2000 : 0x4000);
  EXPECT_EQ(target.model, mcuModel);
  EXPECT_EQ(target.endRequests, 1);
  // The dump ends at the last word that is not erased: the padding of the last packet is.
  ASSERT_EQ(target.mainFlash.size(), 1000U);
  for (std::size_t k = 0; k < 1000; ++k) {
    ASSERT_EQ(target.mainFlash[k], s.imageWords[k]) << k;
  }
  const auto base = static_cast<std::size_t>(s.configBase);
  // Words 0 and 1 of both blocks are the programmer id given with --id and the serial number; the
  // others are filled in from the image below.
  ParamWords fuse{7, 0x13572468};
  ParamWords userInfo{7, 0x13572468};
  for (std::size_t k = 2; k < kParamWordCount; ++k) {
    // With pages of 128 words, the offsets pick the ends of two pages. For k from 2 to 14 the fuse
    // words are 371 to 383, the end of page 2, and the user info words 115 to 127, the end of page
    // 0.
    fuse[k] = s.imageWords[base + 369 + k];
    userInfo[k] = s.imageWords[base + 113 + k];
  }
  EXPECT_EQ(target.fuseBlock, fuse);
  EXPECT_EQ(target.userInfoBlock, userInfo);
  // The configuration words built for the model reached the target: page 2 word 125 is the
  // low-voltage reset word, erased words stand around it.
  EXPECT_EQ(target.fuseBlock[12], 0xFFFFFF92U);
  EXPECT_EQ(target.fuseBlock[2], 0xFFFFFFFFU);
  EXPECT_EQ(target.userInfoBlock[2], 0xFFFFFFFFU);
}

}  // namespace
}  // namespace pgm::console::testing
