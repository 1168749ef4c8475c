// The firmware update as an operation on its own, with no window: against the simulated boot
// loader, what the box holds afterwards, and the lines, progress and result it reports.
#include "ops/firmware_update.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/crc16.h"
#include "common/hex_format.h"
#include "link/box_protocol.h"
#include "link/hid_sim.h"
#include "ops/link_lines.h"
#include "ops/update_connect.h"
#include "sim/boot_loader.h"
#include "support/temp_folder.h"

namespace pgm::ops {
namespace {

namespace op = protocol::op;

// Every event in the order it came: "<clear>" for a cleared area, the text of each append (one
// area: the updater has one), the progress, and the message boxes.
struct Transcript {
  // Kinds of event not named here are dropped. Texts and progress go to separate lists, so their
  // order relative to each other is not kept.
  void Keep(const Event& event) {
    if (const auto* line = std::get_if<Line>(&event)) {
      texts.push_back(line->text);
    } else if (std::holds_alternative<Cleared>(event)) {
      texts.emplace_back("<clear>");
    } else if (const auto* progress = std::get_if<Progress>(&event)) {
      progress_.push_back(*progress);
    } else if (const auto* message = std::get_if<Message>(&event)) {
      boxes.push_back(message->text);
    }
  }

  std::vector<std::string> texts;
  std::vector<Progress> progress_;
  std::vector<std::string> boxes;
};

// A file of `words` words that no two positions fill alike, as the update takes it.
struct ImageFile {
  explicit ImageFile(std::size_t words) : bytes(4 * words) {
    for (std::size_t k = 0; k < bytes.size(); ++k) {
      // The step of 7 runs through all byte values before repeating, and k / 256 shifts the
      // pattern after each 256 bytes. Byte 0 is 1, byte 1 is 8 and byte 256 is 2, so a block
      // written to the wrong place shows.
      bytes[k] = static_cast<std::uint8_t>(k * 7 + k / 256 + 1);
    }
    for (std::size_t w = 0; w < words; ++w) {
      // The parameter hides the member of the same name, hence `this->`. Words are read low byte
      // first: bytes 01 08 0F 16 give 0x160F0801.
      this->words.push_back(ReadLe32(&bytes[4 * w]));
    }
  }
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> words;
};

// One box in update mode, served by the simulated boot loader in this process, and one link to
// it whose lines go to the transcript. `checkReply` may replace the reply to the check.
class UpdateBench {
 public:
  // With `plug` false the box is never put on the bus, so there is nothing to write to. The
  // responder captures `this`, and the box is plugged only in the body, when all members exist.
  explicit UpdateBench(sim::BootLoaderConfig config, bool plug = true,
                       std::optional<ParamWords> checkReply = std::nullopt)
      : loader_(std::move(config)),
        box_({.folder = folder_.path(),
              .name = "boot",
              .mode = sim::BoxMode::Update,
              .responder = [this, checkReply](const ProgrammerReport& request) -> sim::Response {
                // Only the answer to the check is replaced, and the boot loader does not see that
                // request. The others go to it as usual.
                if (checkReply && protocol::OpcodeOf(request.commandWord) == op::kCheckImageCrc) {
                  return std::optional<ProgrammerReport>(
                      ProgrammerReport{protocol::StatusWord(op::kCheckImageCrc), *checkReply});
                }
                return responder_(request);
              }}),
        devices_(folder_.path()),
        link_({.variant = LinkMode::Update}, devices_, lines_, waiter_),
        context_(link_, events_, clock_) {
    if (plug) {
      // EXPECT and not ASSERT, because the fatal form returns from the function and cannot be used
      // in a constructor.
      EXPECT_EQ(box_.Plug(), 0);
    }
  }

  // The first look of the window: discovery and the connect request.
  UpdateConnection Connect() {
    return ConnectUpdateDevice(context_, {.look = UpdateConnect::Look::First});
  }

  FirmwareUpdateResult Update(const ImageFile& file, std::int32_t bootSize) {
    // Drops what Connect() recorded, so the tests compare the update's own events alone.
    transcript = {};
    // The words and the byte length are passed separately, which lets a test hand over a length
    // that does not match the words.
    return RunFirmwareUpdate(context_,
                             {.words = file.words,
                              .fileBytes = static_cast<std::int64_t>(file.bytes.size()),
                              .fileCrc = Crc16Bytes(file.bytes.data(), file.bytes.size()),
                              .bootSize = bootSize,
                              .configWords = {protocol::kConfigWordA, protocol::kConfigWordB}});
  }

  // The requests the box got after the connect request.
  std::size_t UpdateRequests() const {
    std::size_t count = 0;
    for (const ProgrammerReport& request : box_.Requests()) {
      // The connect request is left out, so the count is that of the update proper whether or not
      // Connect() ran.
      count += protocol::OpcodeOf(request.commandWord) != op::kUpdateConnect ? 1 : 0;
    }
    return count;
  }

  sim::BootMemory Memory() const { return loader_.Memory(); }
  sim::BoxMode Mode() const { return box_.mode(); }

  Transcript transcript;

 private:
  // The order of these members carries the set-up: the loader comes before the responder that
  // refers to it, events before the lines built on them, and all the link's parts before the link.
  // Destruction runs the other way, so the link is gone before the box.
  test::TempFolder folder_;
  sim::BootLoader loader_;
  sim::Responder responder_ = sim::UpdateModeResponder(loader_, {});
  sim::SimBox box_;
  SimHidEnumerator devices_;
  Events events_{[this](const Event& event) { transcript.Keep(event); }};
  LinkLines lines_{events_};
  RequesterReadWaiter waiter_;
  ProgrammerLink link_;
  SystemClock clock_;
  Context context_;
};

std::string Hex(std::uint32_t word) {
  return "0x" + Hex8(word);
}

TEST(FirmwareUpdate, LeavesTheImageItsRecordAndTheConfigurationInTheBox) {
  struct Case {
    const char* name;
    std::uint32_t sizeCode;
    std::size_t words;
    std::vector<std::int64_t> progress;  // bytes written, as told
  };
  // A full block carries 15 words, or 60 bytes. 31 words make 124 bytes, told as 0, 60, 120 and
  // 124. 30 words fill two blocks exactly, and 120 is told twice.
  const Case cases[] = {
      {"8 words: one padded block", protocol::kSmallBootSizeCode, 8, {0, 32}},
      {"31 words: two full blocks and a padded one",
       protocol::kSmallBootSizeCode,
       31,
       {0, 60, 120, 124}},
      {"30 words, the larger boot size", 7, 30, {0, 60, 120, 120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateBench bench({.sizeCode = c.sizeCode});
    const UpdateConnection connection = bench.Connect();
    ASSERT_EQ(connection.result, UpdateConnectionResult::Connected);
    // The boot size comes from the connection, as it would in use, and goes on to the update.
    // Reading `device` relies on the Connected result asserted above.
    const std::int32_t bootSize = connection.device->bootSize;
    EXPECT_EQ(bootSize, static_cast<std::int32_t>(c.sizeCode == protocol::kSmallBootSizeCode
                                                      ? protocol::kSmallBootSize
                                                      : protocol::kLargeBootSize));
    EXPECT_EQ(bench.transcript.texts,
              (std::vector<std::string>{"<clear>", "Opening  succeed.\r\n", "<clear>",
                                        "Find a update device!\r\n", "Connect is OK!\r\n",
                                        "BootSize = " + Decimal(bootSize) + " bytes\r\n"}));

    const ImageFile file(c.words);
    EXPECT_EQ(bench.Update(file, bootSize), FirmwareUpdateResult::Reset);

    const sim::BootMemory memory = bench.Memory();
    // Must be fatal, since the next check builds a range of this many words from the start of the
    // area.
    ASSERT_GE(memory.area.size(), c.words);
    EXPECT_EQ(std::vector<std::uint32_t>(memory.area.begin(), memory.area.begin() + c.words),
              file.words);
    const std::uint32_t crc = Crc16Bytes(file.bytes.data(), file.bytes.size());
    // The record holds the checksum over the file's bytes and its length in bytes, not words: 31
    // words give 124.
    EXPECT_EQ(memory.record, (sim::ImageRecord{crc, static_cast<std::uint32_t>(4 * c.words)}));
    EXPECT_EQ(memory.configWords,
              (sim::ConfigWords{protocol::kConfigWordA, protocol::kConfigWordB}));
    // The reset restarts the box with its new firmware, once the reply has gone out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The mode changes a moment after the update has returned, so it is polled for up to two
    // seconds and the loop ends as soon as it is seen.
    while (bench.Mode() != sim::BoxMode::Normal && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(bench.Mode(), sim::BoxMode::Normal);

    // The three hex lines are the check reply: the checksum, the length, and the checksum again
    // with a space before the line end. In a good update the first and third agree.
    EXPECT_EQ(bench.transcript.texts,
              (std::vector<std::string>{
                  "<clear>", ".", "Erase flash OK...\r\n", "<clear>", Hex(crc) + "\r\n",
                  Hex(static_cast<std::uint32_t>(4 * c.words)) + "\r\n", Hex(crc) + " \r\n",
                  "Check CRC is OK...\r\n", "UPDATE_CONFIG OK...\r\n", "<clear>", "MCU reset ok!",
                  "Reset ......\r\n"}));
    std::vector<std::int64_t> done;
    for (const Progress& progress : bench.transcript.progress_) {
      EXPECT_EQ(progress.operation, Operation::FirmwareUpdate);
      EXPECT_EQ(progress.total, static_cast<std::int64_t>(4 * c.words));
      done.push_back(progress.done);
    }
    EXPECT_EQ(done, c.progress);
    EXPECT_TRUE(bench.transcript.boxes.empty());
  }
}

TEST(FirmwareUpdate, StopsAtItsFirstFailureWithItsLineAndSendsNothingMore) {
  struct Case {
    const char* name;
    std::vector<sim::BootFault> faults;
    bool plugged;
    std::optional<ParamWords> checkReply;
    std::size_t words;
    std::int64_t fileBytes;  // 0: the words' length
    FirmwareUpdateResult result;
    std::vector<std::string> tail;  // the last texts of the transcript
    std::size_t requests;           // sent after the connect request
  };
  // 20 words make two blocks, so a complete update sends seven requests: erase, two blocks,
  // record, check, configuration and reset. Each count below shows where it stopped. The second
  // block starts at byte 60, told as 0x3C. The record is the third block write and goes to 0x7E00,
  // which is 32256, the boot size. 8065 words make 32260 bytes, one word too many.
  const Case cases[] = {
      {"no box: the erase is not written",
       {},
       false,
       {},
       20,
       0,
       FirmwareUpdateResult::EraseNotWritten,
       {"<clear>", ".", "USB responsed 1 error!\r\n"},
       0},
      {"second block refused",
       {{sim::BootFaultKind::RefusedBlock, 2}},
       true,
       {},
       20,
       0,
       FirmwareUpdateResult::BlockRefused,
       {"UPDATE_FLASH NG, Addr : 0x0000003C\r\n"},
       3},
      {"record refused",
       {{sim::BootFaultKind::RefusedBlock, 3}},
       true,
       {},
       20,
       0,
       FirmwareUpdateResult::RecordRefused,
       {"UPDATE_CRC NG, Addr : 0x00007E00\r\n"},
       4},
      {"the box's sum differs from the record",
       {{sim::BootFaultKind::FailedCheck, 1}},
       true,
       {},
       20,
       0,
       FirmwareUpdateResult::CheckFailed,
       {"Check CRC is NG...\r\n"},
       5},
      {"check words 0 and 2 differ",
       {},
       true,
       ParamWords{0x1234, 80, 0x1235},
       20,
       0,
       FirmwareUpdateResult::CheckFailed,
       {"<clear>", "0x00001234\r\n", "0x00000050\r\n", "0x00001235 \r\n", "Check CRC is NG...\r\n"},
       5},
      {"check words 0 and 2 agree, word 1 plays no part",
       {},
       true,
       ParamWords{0xBEEF, 0xDEAD, 0xBEEF},
       20,
       0,
       FirmwareUpdateResult::Reset,
       {"<clear>", "0x0000BEEF\r\n", "0x0000DEAD\r\n", "0x0000BEEF \r\n", "Check CRC is OK...\r\n",
        "UPDATE_CONFIG OK...\r\n", "<clear>", "MCU reset ok!", "Reset ......\r\n"},
       7},
      {"not a whole number of words",
       {},
       true,
       {},
       20,
       81,
       FirmwareUpdateResult::NotWholeWords,
       {"<clear>",
        "The file is 81 bytes long, not a whole number of 4-byte words: it is not updated.\r\n"},
       0},
      {"longer than the boot size",
       {},
       true,
       {},
       8065,
       0,
       FirmwareUpdateResult::LargerThanBoot,
       {"<clear>",
        "The file is 32260 bytes long, more than the box's boot size of 32256 bytes: "
        "it is not updated.\r\n"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateBench bench({.faults = c.faults}, c.plugged, c.checkReply);
    if (c.plugged) {
      ASSERT_EQ(bench.Connect().result, UpdateConnectionResult::Connected);
    }
    ImageFile file(c.words);
    if (c.fileBytes != 0) {
      // Changes the byte length alone: the file claims 81 bytes while the 20 words stay as they
      // were.
      file.bytes.resize(static_cast<std::size_t>(c.fileBytes));
    }
    // The boot size is given as a constant, because the case without a box has no connection to
    // take it from.
    EXPECT_EQ(bench.Update(file, static_cast<std::int32_t>(protocol::kSmallBootSize)), c.result);
    const std::vector<std::string>& texts = bench.transcript.texts;
    ASSERT_GE(texts.size(), c.tail.size());
    // Only the end of the transcript is compared, so a case lists just the lines that belong to
    // its failure.
    EXPECT_EQ(std::vector<std::string>(texts.end() - static_cast<std::ptrdiff_t>(c.tail.size()),
                                       texts.end()),
              c.tail);
    EXPECT_EQ(bench.UpdateRequests(), c.requests);
    if (c.result != FirmwareUpdateResult::Reset) {
      // The configuration is written after the check has passed, so in each failing case both
      // words must still read as erased.
      EXPECT_EQ(bench.Memory().configWords, (sim::ConfigWords{sim::kErasedWord, sim::kErasedWord}));
    }
  }
}

TEST(FirmwareUpdate, TooLittleDataIsToldInAMessageAndNothingIsSent) {
  UpdateBench bench({});
  ASSERT_EQ(bench.Connect().result, UpdateConnectionResult::Connected);
  // Seven words is one below the shortest file updated above.
  EXPECT_EQ(bench.Update(ImageFile(7), static_cast<std::int32_t>(protocol::kSmallBootSize)),
            FirmwareUpdateResult::TooLittleData);
  EXPECT_EQ(bench.transcript.boxes, std::vector<std::string>{"There aren't any datas to update!"});
  // Not even the clearing of the area is told, unlike the refusals for a wrong length, which clear
  // it and then write a line.
  EXPECT_TRUE(bench.transcript.texts.empty());
  EXPECT_EQ(bench.UpdateRequests(), 0U);
}

// Each update has its own link and sink: two boxes are updated at once from two threads.
TEST(FirmwareUpdate, TwoBoxesUpdatedFromTwoThreadsAtOnceHoldTheirOwnImages) {
  UpdateBench first({});
  UpdateBench second({.sizeCode = 7});
  const ImageFile small(600);
  const ImageFile large(900);
  // Starts as a value other than the expected Reset, so a connection that fails in a thread still
  // fails the test.
  FirmwareUpdateResult firstResult = FirmwareUpdateResult::Busy;
  FirmwareUpdateResult secondResult = FirmwareUpdateResult::Busy;
  {
    // Each thread touches only its own bench and result. Both are joined at the closing brace,
    // before the results are read.
    std::jthread a([&] {
      const UpdateConnection connection = first.Connect();
      if (connection.device) {
        firstResult = first.Update(small, connection.device->bootSize);
      }
    });
    std::jthread b([&] {
      const UpdateConnection connection = second.Connect();
      if (connection.device) {
        secondResult = second.Update(large, connection.device->bootSize);
      }
    });
  }
  EXPECT_EQ(firstResult, FirmwareUpdateResult::Reset);
  EXPECT_EQ(secondResult, FirmwareUpdateResult::Reset);
  const sim::BootMemory one = first.Memory();
  const sim::BootMemory two = second.Memory();
  ASSERT_GE(one.area.size(), small.words.size());
  ASSERT_GE(two.area.size(), large.words.size());
  EXPECT_TRUE(std::equal(small.words.begin(), small.words.end(), one.area.begin()));
  EXPECT_TRUE(std::equal(large.words.begin(), large.words.end(), two.area.begin()));
  // The pattern depends on the position alone, so both images begin with the same words. The
  // lengths tell the boxes apart: 2400 bytes here and 3600 in the other.
  EXPECT_EQ(one.record.length, 4 * small.words.size());
  EXPECT_EQ(two.record.length, 4 * large.words.size());
}

}  // namespace
}  // namespace pgm::ops
