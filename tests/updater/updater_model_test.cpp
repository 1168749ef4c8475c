// The updater model against a simulated box in update mode served in this process: what the
// sequence sends, what it shows, and where each failure stops it.
#include "updater/model/updater_model.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/crc16.h"
#include "common/hex_format.h"
#include "form/worker.h"
#include "link/box_protocol.h"
#include "link/hid_sim.h"
#include "sim/fault_rule.h"
#include "sim/sim_box.h"
#include "support/box_host.h"
#include "support/dead_socket.h"
#include "support/temp_folder.h"
#include "support/test_ui_loop.h"

namespace pgm::updater {
namespace {

namespace op = protocol::op;
using Bytes = std::vector<std::uint8_t>;

// The window's worker without its thread: an operation runs inside the press that starts it, so
// a test reads its end at once, and what another thread (the link's receive thread) posts waits
// in the loop, as it waits in a window's event loop.
class LoopWorker final : public form::Worker {
 public:
  explicit LoopWorker(test::TestUiLoop& loop) : loop_(loop) {}
  void Start(std::function<void(std::stop_token)> work, std::function<void()> done) override {
    inline_.Start(std::move(work), std::move(done));
  }
  void Post(std::function<void()> task) override {
    if (std::this_thread::get_id() == uiThread_) {
      task();
    } else {
      loop_.Post(std::move(task));
    }
  }
  bool Call(std::function<void()> task) override { return inline_.Call(std::move(task)); }
  void RequestStop() override { inline_.RequestStop(); }
  void Shutdown() override { inline_.Shutdown(); }

 private:
  test::TestUiLoop& loop_;
  form::InlineWorker inline_;
  const std::thread::id uiThread_ = std::this_thread::get_id();
};

// The window's services, scripted: the dialog answers with the next name given, message boxes
// are recorded, and a wait runs the tasks posted to the loop as a window's messages run while an
// operation waits.
class Services final : public MessageBoxes, public form::FileChooser, public form::WindowHost {
 public:
  void ShowMessage(std::string_view text, std::string_view caption) override {
    messages.emplace_back(text);
    captions.emplace_back(caption);
    messageThreads.push_back(std::this_thread::get_id());
  }
  std::optional<std::string> ChooseFile(form::FileDialogKind,
                                        const form::FileDialogState&) override {
    std::optional<std::string> name = std::move(nextName);
    nextName.reset();
    return name;
  }
  void CloseMainWindow() override { closed = true; }

  std::optional<std::string> nextName;
  std::vector<std::string> messages;
  std::vector<std::string> captions;
  std::vector<std::thread::id> messageThreads;
  bool closed = false;
  test::TestUiLoop loop;
  LoopWorker worker{loop};
};

class Outcomes final : public form::OperationObserver {
 public:
  void OperationEnded(const form::OperationOutcome& outcome) override { ended.push_back(outcome); }
  void ProgressMade(const form::ProgressEvent& progress) override { made.push_back(progress); }
  std::vector<form::OperationOutcome> ended;
  std::vector<form::ProgressEvent> made;
};

// Records every position the progress bar takes.
class ProgressRecorder final : public ControlObserver {
 public:
  explicit ProgressRecorder(const UpdaterModel& model) : model_(model) {}
  void ControlChanged(ControlId control) override {
    if (control == ControlId(WindowPart::ProgressBar1)) {
      positions.push_back(model_.controls().progressBar1);
    }
  }
  std::vector<int> positions;

 private:
  const UpdaterModel& model_;
};

class UpdaterModelTest : public ::testing::Test {
 protected:
  UpdaterModelTest()
      : devices_(folder_.path()),
        model_({services_, services_, services_, devices_, services_.loop, services_.worker}, {}) {
    model_.AddOperationObserver(outcomes_);
  }
  ~UpdaterModelTest() override { model_.RemoveOperationObserver(outcomes_); }

  // A box in update mode whose connect reply carries `sizeCode`; `answer` may replace the
  // status echo of other requests.
  void PlugBox(
      std::uint32_t sizeCode = protocol::kSmallBootSizeCode,
      std::vector<sim::FaultRule> faults = {},
      std::function<std::optional<ProgrammerReport>(const ProgrammerReport&)> answer = {}) {
    sim::SimBox::Options options{.folder = folder_.path(),
                                 .name = "boot",
                                 .mode = sim::BoxMode::Update,
                                 .faults = std::move(faults)};
    options.responder = [sizeCode, answer](const ProgrammerReport& request) {
      if (answer) {
        if (auto reply = answer(request)) {
          return reply;
        }
      }
      auto reply = sim::DefaultReply(sim::BoxMode::Update, request);
      if (protocol::OpcodeOf(request.commandWord) == op::kUpdateConnect) {
        reply->paramWords[0] = 0x00320001;
        reply->paramWords[1] = 0x00030002;
        reply->paramWords[2] = sizeCode;
      }
      return reply;
    };
    box_ = std::make_unique<sim::SimBox>(std::move(options));
    ASSERT_EQ(box_->Plug(), 0);
  }

  std::filesystem::path Path(const std::string& name) const {
    return std::filesystem::path(folder_.path()) / name;
  }

  std::string WriteFile(const std::string& name, const Bytes& bytes) {
    const std::filesystem::path path = Path(name);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  static Bytes Counting(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
      bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return bytes;
  }

  FirmwareLoadResult Load(const std::string& path) {
    services_.nextName = path;
    return model_.BtnInputClick();
  }

  // The requests after the connect request.
  std::vector<ProgrammerReport> SequenceRequests() const {
    std::vector<ProgrammerReport> requests = box_->Requests();
    std::erase_if(requests, [](const ProgrammerReport& r) {
      return protocol::OpcodeOf(r.commandWord) == op::kUpdateConnect;
    });
    return requests;
  }

  test::TempFolder folder_;
  Services services_;
  SimHidEnumerator devices_;
  Outcomes outcomes_;
  UpdaterModel model_;
  std::unique_ptr<sim::SimBox> box_;
};

std::uint32_t Crc16OfAll(const Bytes& bytes) {
  return Crc16Bytes(bytes.data(), bytes.size());
}

std::uint32_t WordAt(const Bytes& bytes, std::size_t word) {
  return static_cast<std::uint32_t>(bytes[4 * word]) | bytes[4 * word + 1] << 8 |
         bytes[4 * word + 2] << 16 | static_cast<std::uint32_t>(bytes[4 * word + 3]) << 24;
}

TEST_F(UpdaterModelTest, FirstTickConnectsAndShowsTheBoxAndItsBootSize) {
  struct Case {
    std::uint32_t sizeCode;
    std::uint32_t bootSize;
    std::string line;
  };
  // Construction arms the one tick, 200 ms.
  EXPECT_EQ(model_.controls().timer1, (form::TimerState{true, 200}));
  for (const Case& c : {Case{35, 0x7E00, "BootSize = 32256 bytes\r\n"},
                        Case{36, 0xFE00, "BootSize = 65024 bytes\r\n"}}) {
    SCOPED_TRACE(c.sizeCode);
    PlugBox(c.sizeCode);
    model_.Timer1Timer();
    EXPECT_FALSE(model_.controls().timer1.enabled);
    EXPECT_EQ(model_.controls().memo2, "Find a update device!\r\nConnect is OK!\r\n" + c.line);
    EXPECT_EQ(model_.controls()[EditId::EditIC].text, "0x00320001");
    EXPECT_EQ(model_.controls()[EditId::EditFW].text, "0x00030002");
    EXPECT_EQ(model_.controls()[EditId::EditVendor].text, "QX");
    EXPECT_TRUE(model_.controls()[ButtonId::BtnVAD].enabled);
    EXPECT_EQ(model_.state().bootSize, static_cast<std::int32_t>(c.bootSize));
    box_.reset();
    model_.OnDeviceChange();  // the box is gone
    EXPECT_TRUE(model_.controls().memo2.ends_with("Remove a update device!\r\n"));
    EXPECT_EQ(model_.controls()[EditId::EditIC].text, "");
    EXPECT_FALSE(model_.controls()[ButtonId::BtnVAD].enabled);
  }
}

TEST_F(UpdaterModelTest, ARefusedConnectShowsNoIdentityAndLeavesTheButtonOff) {
  PlugBox(35, {*sim::ParseFaultRule("wrong-echo@CC")});
  model_.Timer1Timer();
  EXPECT_EQ(model_.controls().memo2, "Find a update device!\r\nConnect is NG!\r\n");
  EXPECT_EQ(model_.controls()[EditId::EditIC].text, "");
  EXPECT_FALSE(model_.controls()[ButtonId::BtnVAD].enabled);
}

TEST_F(UpdaterModelTest, SequenceSendsTheImageInBlocksThenRecordCheckConfigurationAndReset) {
  struct Case {
    const char* name;
    std::uint32_t sizeCode;
    std::size_t fileBytes;
    std::vector<std::uint32_t> blockAddresses;
    std::vector<int> progress;  // the bar's positions after its first 0
  };
  const Case cases[] = {
      {"8 words: one padded block", 35, 32, {0}, {100}},
      {"30 words: two full blocks", 35, 120, {0, 60}, {50, 100}},
      {"17 words, other size code", 7, 4 * 17, {0, 60}, {88, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlugBox(c.sizeCode);
    model_.Timer1Timer();
    const Bytes file = Counting(c.fileBytes);
    ASSERT_EQ(Load(WriteFile("fw.bin", file)), FirmwareLoadResult::Loaded);
    const std::size_t words = c.fileBytes / 4;
    const std::uint32_t bootSize = c.sizeCode == 35 ? 0x7E00 : 0xFE00;
    ProgressRecorder progress(model_);
    model_.AddObserver(progress);
    EXPECT_EQ(model_.BtnVADClick(), UpdateResult::Reset);
    model_.RemoveObserver(progress);

    const auto requests = SequenceRequests();
    ASSERT_EQ(requests.size(), c.blockAddresses.size() + 5);
    EXPECT_EQ(requests[0].commandWord, protocol::CommandWord(op::kEraseApplication));
    EXPECT_EQ(requests[0].paramWords[0], 0U);
    EXPECT_EQ(requests[0].paramWords[1], bootSize + 0x200);
    for (std::size_t b = 0; b < c.blockAddresses.size(); ++b) {
      const ProgrammerReport& block = requests[1 + b];
      EXPECT_EQ(block.commandWord, protocol::CommandWord(op::kWriteBlock, c.blockAddresses[b]));
      for (std::size_t k = 0; k < 15; ++k) {
        const std::size_t word = 15 * b + k;
        EXPECT_EQ(block.paramWords[k], word < words ? WordAt(file, word) : 0xFFFFFFFF)
            << "block " << b << " word " << k;
      }
    }
    const ProgrammerReport& record = requests[1 + c.blockAddresses.size()];
    EXPECT_EQ(record.commandWord, protocol::CommandWord(op::kWriteBlock, bootSize));
    EXPECT_EQ(record.paramWords[0], Crc16OfAll(file));
    EXPECT_EQ(record.paramWords[1], 4 * words);
    for (std::size_t k = 2; k < 15; ++k) {
      EXPECT_EQ(record.paramWords[k], 0xFFFFFFFF);
    }
    const auto& tail = requests.end() - 3;
    EXPECT_EQ(tail[0].commandWord, protocol::CommandWord(op::kCheckImageCrc));
    EXPECT_EQ(tail[0].paramWords[0], bootSize);
    EXPECT_EQ(tail[1].commandWord, protocol::CommandWord(op::kWriteConfigWords));
    EXPECT_EQ(tail[1].paramWords[0], 0xF8FFFF78U);
    EXPECT_EQ(tail[1].paramWords[1], 0x0000C000U);
    EXPECT_EQ(tail[2].commandWord, protocol::CommandWord(op::kResetDevice));
    EXPECT_EQ(tail[2].paramWords[0], 2U);

    // The bar starts at 0 (no change to draw when it stood there already).
    std::vector<int> positions = progress.positions;
    if (!positions.empty() && positions.front() == 0) {
      positions.erase(positions.begin());
    }
    EXPECT_EQ(positions, c.progress);
    EXPECT_EQ(model_.controls().memo2, "MCU reset ok!Reset ......\r\n");
    ASSERT_FALSE(outcomes_.ended.empty());
    EXPECT_TRUE(outcomes_.ended.back().passed);
    EXPECT_EQ(outcomes_.made.back().done, static_cast<std::int64_t>(4 * words));
    box_.reset();
  }
}

TEST_F(UpdaterModelTest, EveryFailureStopsTheSequenceWithItsOneLine) {
  struct Case {
    const char* name;
    std::vector<std::string> faults;
    bool replyCheckWordsDiffer;
    UpdateResult result;
    std::string lastLine;
    std::size_t requestsSent;  // after the connect request
  };
  // 20 words: blocks at 0 and 60, the record at 0x7E00.
  const Case cases[] = {
      {"erase refused",
       {"wrong-echo@E1"},
       false,
       UpdateResult::EraseRefused,
       "Erase flash NG!!!",
       1},
      {"second block refused",
       {"wrong-echo@C1#2"},
       false,
       UpdateResult::BlockRefused,
       "UPDATE_FLASH NG, Addr : 0x0000003C",
       3},
      {"record refused",
       {"wrong-echo@C1#3"},
       false,
       UpdateResult::RecordRefused,
       "UPDATE_CRC NG, Addr : 0x00007E00",
       4},
      {"check words differ", {}, true, UpdateResult::CheckFailed, "Check CRC is NG...", 5},
      {"check refused",
       {"wrong-echo@CA"},
       false,
       UpdateResult::CheckFailed,
       "Check CRC is NG...",
       5},
      {"configuration refused",
       {"wrong-echo@C5"},
       false,
       UpdateResult::ConfigRefused,
       "UPDATE_CONFIG NG!!!",
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<sim::FaultRule> faults;
    for (const std::string& text : c.faults) {
      faults.push_back(*sim::ParseFaultRule(text));
    }
    PlugBox(35, faults, [&c](const ProgrammerReport& request) -> std::optional<ProgrammerReport> {
      if (!c.replyCheckWordsDiffer ||
          protocol::OpcodeOf(request.commandWord) != op::kCheckImageCrc) {
        return std::nullopt;
      }
      ProgrammerReport reply{protocol::StatusWord(op::kCheckImageCrc), {}};
      reply.paramWords = {0x1234, 80, 0x1235};
      return reply;
    });
    model_.Timer1Timer();
    ASSERT_EQ(Load(WriteFile("fw.bin", Counting(80))), FirmwareLoadResult::Loaded);
    EXPECT_EQ(model_.BtnVADClick(), c.result);
    EXPECT_EQ(SequenceRequests().size(), c.requestsSent);
    EXPECT_TRUE(model_.controls().memo2.ends_with(c.lastLine + "\r\n")) << model_.controls().memo2;
    EXPECT_FALSE(outcomes_.ended.back().passed);
    box_.reset();
  }
}

TEST_F(UpdaterModelTest, NothingIsSentForTooLittleDataOrWithoutABox) {
  // 7 words are no firmware: refused at the load as Update Flash refuses them, with its box.
  PlugBox();
  model_.Timer1Timer();
  ASSERT_EQ(Load(WriteFile("short.bin", Counting(28))), FirmwareLoadResult::TooLittleData);
  EXPECT_EQ(services_.messages, std::vector<std::string>{"There aren't any datas to update!"});
  EXPECT_EQ(model_.state().imageWordCount, 0);
  EXPECT_EQ(model_.controls()[EditId::EditFNAME].text, "");
  // Nothing held: only the message box.
  EXPECT_EQ(model_.BtnVADClick(), UpdateResult::TooLittleData);
  EXPECT_EQ(services_.messages, std::vector<std::string>(2, "There aren't any datas to update!"));
  EXPECT_TRUE(SequenceRequests().empty());
  box_.reset();

  // A file but no box ever found: the erase cannot be written.
  const Bytes file = Counting(64);
  ASSERT_EQ(Load(WriteFile("fw.bin", file)), FirmwareLoadResult::Loaded);
  EXPECT_EQ(model_.BtnVADClick(), UpdateResult::EraseNotWritten);
  EXPECT_EQ(model_.controls().memo2, "Sending fw.bin: 64 bytes, CRC 0x" + Hex4(Crc16OfAll(file)) +
                                         "\r\n.USB responsed 1 error!\r\n");
}

// A refused file leaves the one loaded before, which the window names and Update Flash sends:
// its first line names it.
TEST_F(UpdaterModelTest, UpdateFlashNamesTheFileItSends) {
  PlugBox(35, {*sim::ParseFaultRule("wrong-echo@E1")});
  model_.Timer1Timer();
  const Bytes good = Counting(64);
  ASSERT_EQ(Load(WriteFile("good.bin", good)), FirmwareLoadResult::Loaded);
  EXPECT_EQ(model_.controls()[EditId::EditFNAME].text, "good.bin");
  ASSERT_EQ(Load(WriteFile("new.hex", Counting(64))), FirmwareLoadResult::HexRefused);
  EXPECT_EQ(model_.controls()[EditId::EditFNAME].text, "good.bin");
  EXPECT_EQ(model_.BtnVADClick(), UpdateResult::EraseRefused);
  EXPECT_EQ(model_.controls().memo2, "Sending good.bin: 64 bytes, CRC 0x" + Hex4(Crc16OfAll(good)) +
                                         "\r\n.Erase flash NG!!!\r\n");
}

TEST_F(UpdaterModelTest, LoadTakesTheWordsTheCrcOfEveryByteAndShowsTheDump) {
  const Bytes file = Counting(36);
  ASSERT_EQ(Load(WriteFile("fw.new/FW.BIN", file)), FirmwareLoadResult::Loaded);
  EXPECT_EQ(model_.state().imageWordCount, 9);
  EXPECT_EQ(model_.state().imageWords[8], WordAt(file, 8));
  EXPECT_EQ(static_cast<std::uint32_t>(model_.state().fileCrc), Crc16OfAll(file));
  EXPECT_EQ(model_.controls()[EditId::EditFLEN].text, "36");
  EXPECT_EQ(model_.controls()[EditId::EditCRC].text, "0x" + Hex4(Crc16OfAll(file)));
  EXPECT_EQ(model_.controls()[EditId::EditFNAME].text, "FW.BIN");
  EXPECT_EQ(model_.controls().memo2,
            "03 0A 11 18 1F 26 2D 34 3B 42 49 50 57 5E 65 6C \r\n73 7A 81 88 8F 96 9D A4 AB B2 B9 "
            "C0 C7 CE D5 DC \r\nE3 EA F1 F8 ");
  EXPECT_TRUE(model_.controls()[ButtonId::BtnVAD].enabled);

  // A cancelled dialog loads the file chosen last again.
  services_.nextName.reset();
  EXPECT_EQ(model_.BtnInputClick(), FirmwareLoadResult::Loaded);
  EXPECT_EQ(model_.controls().memo2.substr(0, 3), "03 ");
}

TEST_F(UpdaterModelTest, FilesThatCannotBeUsedAreRefusedAndTheImageStays) {
  const Bytes good = Counting(64);
  ASSERT_EQ(Load(WriteFile("good.bin", good)), FirmwareLoadResult::Loaded);
  const std::string hexInDottedFolder = WriteFile("fw.new/fw.hex", Counting(40));
  const std::string tooLarge = Path("large.bin").string();
  std::filesystem::resize_file(WriteFile("large.bin", {}), kImageBufferBytes + 1);
  struct Case {
    std::string path;
    FirmwareLoadResult result;
    std::string message;  // the start of the message box, empty for none
    std::string fileLength;
  };
  const Case cases[] = {
      {Path("fw.new/noextension").string(), FirmwareLoadResult::NoExtension, "", "64"},
      {Path("missing.bin").string(), FirmwareLoadResult::Unreadable, "Open file error! ", "64"},
      {Path("fw.new").string(), FirmwareLoadResult::Unreadable, "Open file error! ", "64"},
      {tooLarge, FirmwareLoadResult::TooLarge, "The file is larger than 524288 bytes", "64"},
      // The length shown stays the held file's, beside its checksum.
      {hexInDottedFolder, FirmwareLoadResult::HexRefused, "Don't support this file(*.hex)", "64"},
      // Fewer words than a firmware has: Update Flash would send nothing of it.
      {WriteFile("short.bin", Counting(28)), FirmwareLoadResult::TooLittleData,
       "There aren't any datas to update!", "64"},
  };
  const std::string held =
      "Update Flash sends good.bin: 64 bytes, CRC 0x" + Hex4(Crc16OfAll(good)) + "\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    services_.messages.clear();
    EXPECT_EQ(Load(c.path), c.result);
    // A file that was read and refused is followed by the one that stays.
    EXPECT_EQ(model_.controls().memo2, c.message.empty() ? "" : held);
    if (c.message.empty()) {
      EXPECT_TRUE(services_.messages.empty());
    } else {
      ASSERT_EQ(services_.messages.size(), 1U);
      EXPECT_TRUE(services_.messages[0].starts_with(c.message)) << services_.messages[0];
    }
    EXPECT_EQ(model_.controls()[EditId::EditFLEN].text, c.fileLength);
    EXPECT_EQ(model_.controls()[EditId::EditFNAME].text, "good.bin");
    EXPECT_EQ(model_.state().imageWordCount, 16);
    EXPECT_EQ(model_.state().imageWords[15], WordAt(good, 15));
  }
}

TEST_F(UpdaterModelTest, DuringASequenceDeviceChangesWaitAndASecondSequenceIsRefused) {
  PlugBox();
  model_.Timer1Timer();
  ASSERT_EQ(Load(WriteFile("fw.bin", Counting(120))), FirmwareLoadResult::Loaded);
  std::optional<UpdateResult> nested;
  std::optional<FirmwareLoadResult> nestedLoad;
  bool posted = false;
  box_->SetResponder([&](const ProgrammerReport& request) {
    // While the first block waits, the operator presses the buttons again and a device
    // changes: the window's messages run inside the wait.
    if (!posted && protocol::OpcodeOf(request.commandWord) == op::kWriteBlock) {
      posted = true;
      services_.loop.Post([&] {
        nested = model_.BtnVADClick();
        nestedLoad = model_.BtnInputClick();
        model_.OnDeviceChange();
      });
    }
    return sim::DefaultReply(sim::BoxMode::Update, request);
  });
  const std::size_t connectsBefore = box_->Requests().size() - SequenceRequests().size();
  EXPECT_EQ(model_.BtnVADClick(), UpdateResult::Reset);
  EXPECT_EQ(nested, UpdateResult::Busy);
  EXPECT_EQ(nestedLoad, FirmwareLoadResult::Busy);
  // The held device change ran once the sequence ended: a new connect request.
  const auto requests = box_->Requests();
  EXPECT_EQ(requests.size() - SequenceRequests().size(), connectsBefore + 1);
  EXPECT_EQ(protocol::OpcodeOf(requests.back().commandWord), op::kUpdateConnect);
  EXPECT_EQ(SequenceRequests().size(), 2U + 5U);
}

TEST_F(UpdaterModelTest, CloseEndsAWaitForASilentBox) {
  PlugBox(35, {*sim::ParseFaultRule("no-reply@E1")});
  model_.Timer1Timer();
  ASSERT_EQ(Load(WriteFile("fw.bin", Counting(64))), FirmwareLoadResult::Loaded);
  std::thread closer([this] {
    // The erase request has reached the box, which leaves it unanswered: the model waits.
    EXPECT_TRUE(test::WaitFor(
        [this] {
          const auto requests = box_->Requests();
          return std::any_of(requests.begin(), requests.end(), [](const ProgrammerReport& r) {
            return protocol::OpcodeOf(r.commandWord) == op::kEraseApplication;
          });
        },
        30000));
    services_.loop.Post([this] { model_.BtnCloseClick(); });
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(model_.BtnVADClick(), UpdateResult::EraseRefused);
  closer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(services_.closed);
}

constexpr const char* kNotWholeWords =
    "The file is 10001 bytes long, not a whole number of 4-byte words: it is not updated.\r\n";
constexpr const char* kLargerThanBoot =
    "The file is 32260 bytes long, more than the box's boot size of 32256 bytes: it is not "
    "updated.\r\n";

// Files the box could not check or whose record would overwrite them are refused at the load:
// the held image stays, the line says why, and nothing goes to the box.
TEST_F(UpdaterModelTest, AFileThatDoesNotFitTheBoxIsRefusedAtTheLoad) {
  struct Case {
    const char* name;
    std::size_t bytes;
    FirmwareLoadResult result;
    std::string memo2;
  };
  const Case cases[] = {
      {"no whole number of words", 10001, FirmwareLoadResult::NotWholeWords, kNotWholeWords},
      {"larger than the boot size", 32260, FirmwareLoadResult::LargerThanBoot, kLargerThanBoot},
      {"exactly the boot size", 32256, FirmwareLoadResult::Loaded, ""},
  };
  PlugBox(protocol::kSmallBootSizeCode);
  model_.Timer1Timer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes good = Counting(64);
    ASSERT_EQ(Load(WriteFile("good.bin", good)), FirmwareLoadResult::Loaded);
    services_.messages.clear();
    EXPECT_EQ(Load(WriteFile("fw.bin", Counting(c.bytes))), c.result);
    if (c.result == FirmwareLoadResult::Loaded) {
      EXPECT_EQ(model_.state().imageWordCount, static_cast<std::int32_t>(c.bytes / 4));
      continue;
    }
    EXPECT_EQ(model_.controls().memo2, c.memo2 + "Update Flash sends good.bin: 64 bytes, CRC 0x" +
                                           Hex4(Crc16OfAll(good)) + "\r\n");
    ASSERT_EQ(services_.messages.size(), 1U);
    EXPECT_EQ(services_.messages[0] + "\r\n", c.memo2) << "the refusal in a box too";
    EXPECT_EQ(model_.state().imageWordCount, 16);
    EXPECT_EQ(model_.state().imageWords[15], WordAt(good, 15));
    EXPECT_EQ(model_.controls()[EditId::EditFLEN].text, "64");
    EXPECT_EQ(model_.controls()[EditId::EditCRC].text, "0x" + Hex4(Crc16OfAll(good)));
    EXPECT_FALSE(outcomes_.ended.back().passed);
  }
  EXPECT_TRUE(SequenceRequests().empty());
}

// A file taken while no box (or one with the larger boot size) had answered is checked again
// against the boot size the erase would use; the erase is never sent.
TEST_F(UpdaterModelTest, AFileThatDoesNotFitTheBoxFoundLaterIsRefusedBeforeTheErase) {
  for (const bool connectedFirst : {false, true}) {
    SCOPED_TRACE(connectedFirst ? "loaded with a 0xFE00 box" : "loaded with no box");
    if (connectedFirst) {
      PlugBox(36);
      model_.Timer1Timer();
    }
    ASSERT_EQ(Load(WriteFile("fw.bin", Counting(32260))), FirmwareLoadResult::Loaded);
    box_.reset();
    PlugBox(protocol::kSmallBootSizeCode);
    model_.OnDeviceChange();
    ASSERT_EQ(model_.state().bootSize, 0x7E00);

    EXPECT_EQ(model_.BtnVADClick(), UpdateResult::LargerThanBoot);
    EXPECT_EQ(model_.controls().memo2, kLargerThanBoot);
    EXPECT_TRUE(SequenceRequests().empty());
    EXPECT_FALSE(outcomes_.ended.back().passed);
    box_.reset();
  }
}

// The box leaves update mode at its reset: the device changes that follow add their lines below
// the finished sequence's instead of wiping them; the operator's next load starts afresh.
TEST_F(UpdaterModelTest, TheLinesOfAFinishedUpdateStayThroughTheDeviceChangesThatFollow) {
  PlugBox();
  model_.Timer1Timer();
  ASSERT_EQ(Load(WriteFile("fw.bin", Counting(120))), FirmwareLoadResult::Loaded);
  // A change that comes while the reset is answered is held until the sequence has ended; the
  // box is still there then, and is connected again below the sequence's lines.
  box_->SetResponder([this](const ProgrammerReport& request) {
    if (protocol::OpcodeOf(request.commandWord) == op::kResetDevice) {
      services_.loop.Post([this] { model_.OnDeviceChange(); });
    }
    return sim::DefaultReply(sim::BoxMode::Update, request);
  });
  ASSERT_EQ(model_.BtnVADClick(), UpdateResult::Reset);
  const std::string result = "MCU reset ok!Reset ......\r\n";
  EXPECT_EQ(model_.controls().memo2, result +
                                         "Opening  succeed.\r\nConnect is OK!\r\n"
                                         "BootSize = 65024 bytes\r\nFind a update device!\r\n");
  box_.reset();
  model_.OnDeviceChange();
  model_.OnDeviceChange();
  EXPECT_TRUE(model_.controls().memo2.starts_with(result)) << model_.controls().memo2;
  EXPECT_TRUE(model_.controls().memo2.ends_with(
      "Find a update device!\r\nRemove a update device!\r\nRemove a update device!\r\n"));

  ASSERT_EQ(Load(WriteFile("fw.bin", Counting(120))), FirmwareLoadResult::Loaded);
  model_.OnDeviceChange();
  EXPECT_EQ(model_.controls().memo2, "Remove a update device!\r\n");
}

// A box that another program holds, or whose device cannot be opened, is named with the reason
// instead of leaving the operator with "Remove a update device!" alone.
TEST_F(UpdaterModelTest, ABoxThatCannotBeTakenIsNamedWithTheReason) {
  PlugBox();
  const std::string dead = Path("0416-A318-dead.sock").string();
  SimHidEnumerator other(folder_.path());
  OpenResult held = other.Open(box_->SocketPath(), HidAccess::ReadWrite);
  ASSERT_TRUE(held.opened());
  model_.Timer1Timer();
  EXPECT_EQ(model_.controls().memo2,
            "every programmer box is in use (PID " + std::to_string(::getpid()) + ")\r\n");
  EXPECT_EQ(model_.controls()[EditId::EditIC].text, "");

  // A socket nobody serves any more, next to the held box: each gets its line.
  ASSERT_TRUE(test::LeaveDeadSocket(dead));
  model_.OnDeviceChange();
  EXPECT_EQ(model_.controls().memo2, "Remove a update device!\r\n" + box_->SocketPath() +
                                         " is in use (PID " + std::to_string(::getpid()) +
                                         ")\r\nCannot open " + dead + ": Connection refused\r\n");

  // Let go by the other program, the box is taken at the next change.
  held.device.reset();
  model_.OnDeviceChange();
  EXPECT_TRUE(
      model_.controls().memo2.ends_with("Connect is OK!\r\nBootSize = 32256 bytes\r\n"
                                        "Find a update device!\r\n"))
      << model_.controls().memo2;
}

// The simulated boxes, whose reads fail once `broken` is set, as a handle does that breaks.
class BreakingReads final : public HidEnumerator {
 public:
  explicit BreakingReads(std::string folder) : sim_(std::move(folder)) {}
  bool Enumerate(std::vector<HidInterface>& out) override { return sim_.Enumerate(out); }
  bool ReadAttributes(const std::string& path, HidAttributes& out) override {
    return sim_.ReadAttributes(path, out);
  }
  OpenResult Open(const std::string& path, HidAccess access) override {
    OpenResult opened = sim_.Open(path, access);
    if (opened.opened()) {
      opened.device = std::make_shared<Device>(std::move(opened.device), broken);
    }
    return opened;
  }

  std::atomic<bool> broken{false};

 private:
  class Device final : public HidDevice {
   public:
    Device(std::shared_ptr<HidDevice> device, const std::atomic<bool>& broken)
        : device_(std::move(device)), broken_(broken) {}
    WriteResult Write(std::span<const std::uint8_t> report, int timeoutMs) override {
      return device_->Write(report, timeoutMs);
    }
    ReadResult Read(std::span<std::uint8_t> buffer, int timeoutMs) override {
      if (broken_.load()) {
        return {ReadStatus::Failed, 0, EIO};
      }
      return device_->Read(buffer, timeoutMs);
    }
    void CancelReads() override { device_->CancelReads(); }

   private:
    std::shared_ptr<HidDevice> device_;
    const std::atomic<bool>& broken_;
  };

  SimHidEnumerator sim_;
};

// The receive thread meets a read error on its own; its message box waits for the window's
// thread, and the request after it finds the box gone.
TEST(UpdaterReadError, IsShownInItsMessageBoxOnTheWindowsThreadNotOnTheReceiveThread) {
  test::TempFolder folder;
  sim::SimBox box({.folder = folder.path(), .name = "boot", .mode = sim::BoxMode::Update});
  ASSERT_EQ(box.Plug(), 0);
  Services services;
  BreakingReads devices(folder.path());
  UpdaterModel model({services, services, services, devices, services.loop, services.worker}, {});
  model.Timer1Timer();
  ASSERT_TRUE(model.controls()[ButtonId::BtnVAD].enabled);
  const std::string file = folder.path() + "/fw.bin";
  std::ofstream(file, std::ios::binary) << std::string(64, 'x');
  services.nextName = file;
  ASSERT_EQ(model.BtnInputClick(), FirmwareLoadResult::Loaded);

  devices.broken = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (model.link().state().deviceLost.load() == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(model.link().state().deviceLost.load(), 1);
  EXPECT_TRUE(services.messages.empty());

  services.loop.ProcessMessages();
  EXPECT_EQ(services.messages, std::vector<std::string>{"Read error!"});
  EXPECT_EQ(services.captions, std::vector<std::string>{"RecvThread"});
  EXPECT_EQ(services.messageThreads, std::vector<std::thread::id>{std::this_thread::get_id()});

  EXPECT_EQ(model.BtnVADClick(), UpdateResult::EraseRefused);
  EXPECT_TRUE(model.controls().memo2.ends_with(
      "\r\n.The box is gone (unplugged or switched off).\r\nErase flash NG!!!\r\n"))
      << model.controls().memo2;
  EXPECT_EQ(services.messages.size(), 1U);
}

}  // namespace
}  // namespace pgm::updater
