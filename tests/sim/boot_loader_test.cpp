// The box in update mode: its boot loader programs the application area as flash, checks the
// image against its record, and after its reset the box comes back in normal mode.
#include "sim/boot_loader.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "app/device_source.h"
#include "common/crc16.h"
#include "common/scoped_fd.h"
#include "link/hid_sim.h"
#include "link/sim_device_name.h"
#include "sim/box_dump.h"
#include "sim/dump_words.h"
#include "support/box_host.h"
#include "support/spawn.h"
#include "support/temp_folder.h"
#include "tests/support/files.h"

namespace pgm::sim {
namespace {

namespace op = protocol::op;
using protocol::CommandWord;
using protocol::StatusWord;

// Words that are not given stay zero. The list is copied without a length check, so it must not be
// longer than paramWords.
ProgrammerReport Request(std::uint8_t opcode, std::initializer_list<std::uint32_t> words = {},
                         std::uint32_t operand = 0) {
  ProgrammerReport request{CommandWord(opcode, operand), {}};
  std::copy(words.begin(), words.end(), request.paramWords.begin());
  return request;
}

// A file of `bytes` bytes that no two positions of fill alike.
std::vector<std::uint8_t> ImageFile(std::size_t bytes) {
  std::vector<std::uint8_t> image(bytes);
  for (std::size_t k = 0; k < bytes; ++k) {
    // Since 7 is odd, each run of 256 bytes goes through all byte values, and k / 256 shifts the
    // next run by one: byte 0 is 1 and byte 256 is 2. A block written 256 bytes off would
    // therefore show.
    image[k] = static_cast<std::uint8_t>(k * 7 + k / 256 + 1);
  }
  return image;
}

// The file as the area holds it: little-endian words, the last one filled up with 0xFF.
std::vector<std::uint32_t> ImageWords(const std::vector<std::uint8_t>& image) {
  std::vector<std::uint8_t> padded = image;
  // Rounds the length up to whole words: 998 bytes become 1001 / 4 * 4 = 1000, two bytes of 0xFF
  // more. A length that is already a multiple of four stays as it is.
  padded.resize((image.size() + 3) / 4 * 4, 0xFF);
  std::vector<std::uint32_t> words(padded.size() / 4);
  for (std::size_t k = 0; k < words.size(); ++k) {
    words[k] = ReadLe32(&padded[4 * k]);
  }
  return words;
}

// Taken over the file's own bytes, before ImageWords pads them. For 998 bytes the two bytes of
// filling are left out, as they are from the length in the record.
std::uint32_t FileCrc(const std::vector<std::uint8_t>& image) {
  return Crc16Bytes(image.data(), image.size());
}

// The blocks that write `words` from address 0, the last one filled up with erased words.
std::vector<ProgrammerReport> Blocks(const std::vector<std::uint32_t>& words) {
  std::vector<ProgrammerReport> blocks;
  // The position counts words while the operand of a write is a byte address, hence 4 * at below:
  // word 15 goes to address 60.
  for (std::size_t at = 0; at < words.size(); at += protocol::kUpdateBlockWords) {
    ProgrammerReport block{CommandWord(op::kWriteBlock, static_cast<std::uint32_t>(4 * at)), {}};
    // Programming can clear bits but not set them, so a word of all ones leaves the flash behind
    // the file's end as it was.
    block.paramWords.fill(kErasedWord);
    std::copy(words.begin() + static_cast<std::ptrdiff_t>(at),
              words.begin() + static_cast<std::ptrdiff_t>(
                                  std::min(words.size(), at + protocol::kUpdateBlockWords)),
              block.paramWords.begin());
    blocks.push_back(block);
  }
  return blocks;
}

// The record lies right at the boot size, its CRC in the first word and its length in the second.
// UpdatedArea expects the same order, and the erased words behind it change nothing in the area.
ProgrammerReport RecordBlock(std::uint32_t bootSize, ImageRecord record) {
  ProgrammerReport block{CommandWord(op::kWriteBlock, bootSize), {}};
  block.paramWords.fill(kErasedWord);
  block.paramWords[0] = record.crc;
  block.paramWords[1] = record.length;
  return block;
}

// An update of `image` as the updater sends it, from the erase to the check.
std::vector<ProgrammerReport> UpdateRequests(const std::vector<std::uint8_t>& image,
                                             std::uint32_t bootSize) {
  // The erase has to come first, because a block can't set bits that an earlier image cleared. Its
  // end lies beyond the boot size, where the record goes.
  std::vector<ProgrammerReport> requests = {
      Request(op::kEraseApplication, {0, bootSize + protocol::kEraseBeyondBoot})};
  for (const ProgrammerReport& block : Blocks(ImageWords(image))) {
    requests.push_back(block);
  }
  // The record must be written before the check, which reads it back from the area. It also has to
  // stay second to last: the test of the record's CRC replaces it by that position.
  requests.push_back(
      RecordBlock(bootSize, {FileCrc(image), static_cast<std::uint32_t>(image.size())}));
  requests.push_back(Request(op::kCheckImageCrc, {bootSize}));
  return requests;
}

// The area after an update of `image`, up to its last programmed word.
std::vector<std::uint32_t> UpdatedArea(const std::vector<std::uint8_t>& image,
                                       std::uint32_t bootSize) {
  std::vector<std::uint32_t> area(kApplicationAreaWords, kErasedWord);
  const std::vector<std::uint32_t> words = ImageWords(image);
  std::copy(words.begin(), words.end(), area.begin());
  area[bootSize / 4] = FileCrc(image);
  area[bootSize / 4 + 1] = static_cast<std::uint32_t>(image.size());
  // Cuts off the erased words at the end. The dump of boxsim leaves them out too, so areas from a
  // dump and from a loader in this process can be compared with this one once both are trimmed.
  area.resize(ProgrammedLength(area));
  return area;
}

// The reply carries the CRC taken over the area in word 0, the record's length in word 1 and the
// record's CRC in word 2. The command word can't tell a failed check, since it is the same for a
// pass and a mismatch; the two CRCs have to be compared.
bool CheckPasses(const ProgrammerReport& reply) {
  return reply.commandWord == StatusWord(op::kCheckImageCrc) &&
         reply.paramWords[0] == reply.paramWords[2];
}

// The product id is part of the file name, so one box has a different path in each mode. That lets
// a test see a restart as one socket going and another coming.
std::string SocketIn(const std::string& folder, std::uint16_t productId, const std::string& name) {
  return (std::filesystem::path(folder) / SimDeviceFileName(protocol::kVendorId, productId, name))
      .string();
}

// A boxsim process, ended as by Ctrl-C when it goes out of scope.
struct Boxsim {
  // This object owns the process, so it must not be copied: each copy would stop the same pid. A
  // test that has already waited for the process sets this back to -1.
  pid_t pid = -1;
  ~Boxsim() { test::StopProcess(pid); }
};

// A box started in update mode, as each kind of front end gets one.
class UpdateModeBox {
 public:
  // The tests hold a box by a pointer to this base, so the destructor has to be virtual for the
  // process to be stopped and the folder removed.
  virtual ~UpdateModeBox() = default;
  virtual std::string folder() const = 0;
  virtual std::string name() const = 0;
  virtual std::uint32_t bootSize() const = 0;
  // What the box shows of its mode and its boot loader.
  virtual BoxMode Mode() const = 0;
  virtual BootMemory Memory() const = 0;
};

// The parts that DeviceSource::Embedded and boxsim put together, in the test's own process.
class InProcessBox final : public UpdateModeBox {
 public:
  InProcessBox() {
    // Answers once the box has left update mode. It reaches firmware_ through this, so the object
    // must stay where it was built for as long as box_ can call it.
    const Responder normalMode = [this](const ProgrammerReport& request) {
      return firmware_.Respond(request);
    };
    box_ = std::make_unique<SimBox>(
        SimBox::Options{.folder = folder_.path(),
                        .name = "inproc",
                        .mode = BoxMode::Update,
                        .responder = UpdateModeResponder(loader_, normalMode)});
    EXPECT_EQ(box_->Plug(), 0);
  }
  std::string folder() const override { return folder_.path(); }
  std::string name() const override { return "inproc"; }
  std::uint32_t bootSize() const override { return loader_.bootSize(); }
  BoxMode Mode() const override { return box_->mode(); }
  BootMemory Memory() const override { return loader_.Memory(); }

 private:
  test::TempFolder folder_;
  BoxFirmware firmware_{{}};
  BootLoader loader_{{}};
  // Declared last so that it is destroyed first: its responder uses firmware_ and loader_, and its
  // socket lies in folder_.
  std::unique_ptr<SimBox> box_;
};

// boxsim with the larger boot size; what it holds is read from its dump.
class BoxsimBox final : public UpdateModeBox {
 public:
  BoxsimBox()
      : process_{test::SpawnBoxsim({"--dir", folder_.path(), "--name", "proc", "--mode", "update",
                                    "--size-code", "36", "--dump", DumpPath()})} {
    // The spawn returns before the box is up, so the constructor waits for its socket file. A test
    // that connected sooner could find nothing there.
    EXPECT_TRUE(test::WaitFor(
        [this] {
          return std::filesystem::exists(SocketIn(folder(), protocol::kUpdateProductId, name()));
        },
        5000));
  }
  std::string folder() const override { return folder_.path(); }
  std::string name() const override { return "proc"; }
  // Has to agree with the size code 36 on the command line above, because the test places the
  // record by this value and not by what the process says.
  std::uint32_t bootSize() const override { return protocol::kLargeBootSize; }
  BoxMode Mode() const override { return Dump().mode; }
  BootMemory Memory() const override { return Dump().boot; }

 private:
  std::string DumpPath() const { return folder_.path() + "/box.dump"; }
  // Each call reads the file again and so gives the state the process wrote last. A dump that
  // doesn't parse is reported as a failure, but the test goes on with what was parsed.
  BoxContents Dump() const {
    BoxContents contents;
    EXPECT_TRUE(ParseBoxDump(test::ReadText(DumpPath()), contents));
    return contents;
  }

  test::TempFolder folder_;
  // Must come after folder_: the command line is made from the folder's path, and in destruction
  // the process ends before its folder is removed.
  Boxsim process_;
};

class EmbeddedBox final : public UpdateModeBox {
 public:
  EmbeddedBox() : source_(app::DeviceSource::Embedded(BoxMode::Update, error_)) {
    EXPECT_TRUE(source_) << error_;
    // The embedded source chooses its own folder, so the test learns it from the socket's path.
    // The folder is kept because the file name in it changes with the mode.
    folder_ = std::filesystem::path(source_->embeddedBox()->SocketPath()).parent_path().string();
  }
  std::string folder() const override { return folder_; }
  std::string name() const override { return "simulated"; }
  std::uint32_t bootSize() const override { return source_->embeddedBootLoader()->bootSize(); }
  BoxMode Mode() const override { return source_->embeddedBox()->mode(); }
  BootMemory Memory() const override { return source_->embeddedBootLoader()->Memory(); }

 private:
  // Must be declared before source_, whose initializer hands it to Embedded for the message. In
  // the other order it would be constructed only after it had been used.
  std::string error_;
  std::unique_ptr<app::DeviceSource> source_;
  std::string folder_;
};

TEST(BootLoader, AWholeUpdateThroughTheSocketEndsInNormalMode) {
  struct Case {
    const char* name;
    // A function rather than a box, so that each box starts when its case is reached and is gone
    // before the next one starts.
    std::function<std::unique_ptr<UpdateModeBox>()> start;
    std::uint32_t sizeCode;
  };
  const Case cases[] = {
      {"in process", [] { return std::make_unique<InProcessBox>(); }, 35},
      {"boxsim", [] { return std::make_unique<BoxsimBox>(); }, 36},
      {"embedded", [] { return std::make_unique<EmbeddedBox>(); }, 35},
  };
  // 4n + 2 bytes: the check covers bytes, so the half word counts.
  const std::vector<std::uint8_t> image = ImageFile(998);
  const ProgrammerReport handshake = Request(op::kHandshake);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<UpdateModeBox> box = c.start();
    const std::string updatePath = SocketIn(box->folder(), protocol::kUpdateProductId, box->name());
    const std::string normalPath = SocketIn(box->folder(), protocol::kNormalProductId, box->name());
    const ScopedFd connection(ConnectSimSocket(updatePath));
    ASSERT_GE(connection.get(), 0);
    // A missing reply is marked as a failure and turned into a report of zeros, so the checks that
    // follow fail plainly instead of reading an empty optional.
    const auto ask = [&](const ProgrammerReport& request) {
      const auto reply = test::AskBox(connection.get(), request);
      EXPECT_TRUE(reply);
      return reply.value_or(ProgrammerReport{});
    };

    const ProgrammerReport connected = ask(Request(op::kUpdateConnect));
    EXPECT_EQ(connected.commandWord, StatusWord(op::kUpdateConnect));
    EXPECT_EQ(connected.paramWords[protocol::kUpdateSizeCodeWord], c.sizeCode);
    for (const ProgrammerReport& request : UpdateRequests(image, box->bootSize())) {
      const ProgrammerReport reply = ask(request);
      EXPECT_EQ(reply.commandWord, StatusWord(protocol::OpcodeOf(request.commandWord)));
      if (protocol::OpcodeOf(request.commandWord) == op::kCheckImageCrc) {
        EXPECT_TRUE(CheckPasses(reply));
        EXPECT_EQ(reply.paramWords[1], image.size());
      }
    }
    const ProgrammerReport config =
        Request(op::kWriteConfigWords, {protocol::kConfigWordA, protocol::kConfigWordB});
    EXPECT_EQ(ask(config).commandWord, StatusWord(op::kWriteConfigWords));
    // Only the reset word restarts the box.
    EXPECT_EQ(ask(Request(op::kResetDevice, {1})).commandWord,
              StatusWord(op::kResetDevice) | kBootRefused);
    EXPECT_EQ(ask(Request(op::kResetDevice, {protocol::kResetWord})).commandWord,
              StatusWord(op::kResetDevice));

    // The reply came before the box let go of the connection.
    pollfd closed{connection.get(), POLLIN, 0};
    ReportBytes rest{};
    ASSERT_EQ(::poll(&closed, 1, 2000), 1);
    // A closed connection polls as readable and then gives 0 bytes. Leftover data would give a
    // positive count, and MSG_DONTWAIT keeps the call from blocking if there is neither.
    EXPECT_EQ(::recv(connection.get(), rest.data(), rest.size(), MSG_DONTWAIT), 0);
    // Checked without waiting, so the old socket file must be gone by the time the client sees the
    // close. The new one below may take a while to appear.
    EXPECT_FALSE(std::filesystem::exists(updatePath));
    ASSERT_TRUE(test::WaitFor([&] { return std::filesystem::exists(normalPath); }, 5000));
    const ScopedFd normal(ConnectSimSocket(normalPath));
    const auto greeted = test::AskBox(normal.get(), handshake);
    ASSERT_TRUE(greeted);
    // Normal mode answers a handshake with the request's own command word, whereas the boot loader
    // refuses it with a status word. An equal word shows that the firmware is answering.
    EXPECT_EQ(greeted->commandWord, handshake.commandWord);
    EXPECT_EQ(greeted->paramWords[protocol::kHandshakeFirmwareWord],
              FirmwareConfig{}.firmwareVersion);

    EXPECT_EQ(box->Mode(), BoxMode::Normal);
    BootMemory memory = box->Memory();
    // A loader in this process gives the whole area and a dump gives a trimmed one; after this
    // both have the length that UpdatedArea returns.
    memory.area.resize(ProgrammedLength(memory.area));
    EXPECT_EQ(memory.area, UpdatedArea(image, box->bootSize()));
    EXPECT_EQ(memory.record, (ImageRecord{FileCrc(image), 998}));
    EXPECT_EQ(memory.configWords, (ConfigWords{protocol::kConfigWordA, protocol::kConfigWordB}));
  }
}

TEST(BootLoader, TheSizeCodeSetsTheBootSizeAndTheErasedRange) {
  struct Case {
    std::uint32_t sizeCode;
    std::uint32_t bootSize;
  };
  // Code 0 stands for a code that is neither of the two known ones: it is reported back unchanged
  // and gets the large boot size.
  const Case cases[] = {{35, 0x7E00}, {36, 0xFE00}, {0, 0xFE00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sizeCode);
    BootLoader loader(
        {.deviceId = 0x00320007, .firmwareVersion = 0x00030105, .sizeCode = c.sizeCode});
    const ProgrammerReport connected = loader.Respond(Request(op::kUpdateConnect)).reply;
    EXPECT_EQ(connected.commandWord, StatusWord(op::kUpdateConnect));
    EXPECT_EQ(connected.paramWords[protocol::kUpdateDeviceIdWord], 0x00320007U);
    EXPECT_EQ(connected.paramWords[protocol::kUpdateFirmwareWord], 0x00030105U);
    EXPECT_EQ(connected.paramWords[protocol::kUpdateSizeCodeWord], c.sizeCode);
    EXPECT_EQ(loader.bootSize(), c.bootSize);

    // A block on each side of the small erase's end; the erase the host sends clears up to its own.
    const std::uint32_t smallEnd = protocol::kSmallBootSize + protocol::kEraseBeyondBoot;
    for (const std::uint32_t at : {smallEnd - 60, smallEnd}) {
      // The 15 words are zeros, so a word the erase left alone reads 0 and a cleared one reads as
      // erased. The first block ends exactly where the second begins.
      ProgrammerReport block{CommandWord(op::kWriteBlock, at), {}};
      EXPECT_EQ(loader.Respond(block).reply.commandWord, StatusWord(op::kWriteBlock));
    }
    const ProgrammerReport erase =
        Request(op::kEraseApplication, {0, loader.bootSize() + protocol::kEraseBeyondBoot});
    EXPECT_EQ(loader.Respond(erase).reply.commandWord, StatusWord(op::kEraseApplication));
    const BootMemory memory = loader.Memory();
    EXPECT_EQ(memory.area[(smallEnd - 4) / 4], kErasedWord);
    // The end of an erase is exclusive. With 0x7E00 it stops right at this word, which stays 0;
    // with 0xFE00 the range ends 0x8000 bytes higher and clears this word as well.
    EXPECT_EQ(memory.area[smallEnd / 4], c.bootSize == 0x7E00 ? 0 : kErasedWord);
  }
}

TEST(BootLoader, RefusesWhatDoesNotFitTheAreaAndChangesNothing) {
  struct Case {
    const char* name;
    ProgrammerReport request;
  };
  const auto block = [](std::uint32_t at) {
    return ProgrammerReport{CommandWord(op::kWriteBlock, at), {}};
  };
  // Several cases miss by a single word. A block takes 60 bytes, so one that starts 56 before the
  // end runs 4 over it; a record that starts 4 before the end has room for its CRC but not for its
  // length.
  const Case cases[] = {
      {"erase beyond the area", Request(op::kEraseApplication, {0, kApplicationAreaBytes + 4})},
      {"erase from a half word", Request(op::kEraseApplication, {2, 0x100})},
      {"erase to a half word", Request(op::kEraseApplication, {0, 0x102})},
      {"erase that ends before it starts", Request(op::kEraseApplication, {0x200, 0x100})},
      {"block over the end", block(kApplicationAreaBytes - 56)},
      {"block at a half word", block(0x102)},
      {"block at the highest address", block(protocol::kOperandMask)},
      {"check of a record over the end", Request(op::kCheckImageCrc, {kApplicationAreaBytes - 4})},
      {"check at a half word", Request(op::kCheckImageCrc, {protocol::kSmallBootSize + 2})},
      {"reset with another word", Request(op::kResetDevice, {0})},
      {"request of normal mode", Request(op::kHandshake)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BootLoader loader({});
    // Zeros at both ends of the area: whatever a refused request wrote or erased would show.
    for (const std::uint32_t at : {0U, kApplicationAreaBytes - 60}) {
      // An assertion, because without these marks a stray erase would leave the area looking
      // untouched and the comparison below would prove nothing.
      ASSERT_EQ(loader.Respond(block(at)).reply.commandWord, StatusWord(op::kWriteBlock));
    }
    const BootMemory before = loader.Memory();

    const BootAnswer answer = loader.Respond(c.request);
    EXPECT_EQ(answer.reply.commandWord,
              StatusWord(protocol::OpcodeOf(c.request.commandWord)) | kBootRefused);
    // The loader doesn't restart anything itself: it returns this flag beside the reply for its
    // caller to act on. A refused reset must therefore leave it unset.
    EXPECT_FALSE(answer.restartsInNormalMode);
    EXPECT_EQ(loader.Memory().area, before.area);
  }
}

TEST(BootLoader, BlocksClearBitsAsFlashDoesUntilTheNextErase) {
  BootLoader loader({});
  constexpr std::uint32_t kAt = 0x100;
  const auto write = [&](std::uint32_t word) {
    ProgrammerReport block{CommandWord(op::kWriteBlock, kAt), {}};
    block.paramWords.fill(word);
    EXPECT_EQ(loader.Respond(block).reply.commandWord, StatusWord(op::kWriteBlock));
    return loader.Memory().area;
  };
  write(0xF0F0FF00);
  std::vector<std::uint32_t> area = write(0x3C3CFF0F);
  // What remains is the AND of both writes: 0xF0F0FF00 & 0x3C3CFF0F = 0x3030FF00. The low 0x0F of
  // the second write is lost because the first had cleared those bits.
  EXPECT_EQ(area[kAt / 4], 0x3030FF00U);
  EXPECT_EQ(area[kAt / 4 + 14], 0x3030FF00U);
  // Address 0x100 is word 64, so the block covers words 64 to 78. Words 63 and 79 are its
  // neighbours and must still be erased.
  EXPECT_EQ(area[kAt / 4 - 1], kErasedWord);
  EXPECT_EQ(area[kAt / 4 + 15], kErasedWord);

  // Erases exactly the 60 bytes of the block, from a start other than 0. After it the same word
  // that came out changed before is stored whole.
  const ProgrammerReport erase = Request(op::kEraseApplication, {kAt, kAt + 60});
  EXPECT_EQ(loader.Respond(erase).reply.commandWord, StatusWord(op::kEraseApplication));
  area = write(0x3C3CFF0F);
  EXPECT_EQ(area[kAt / 4], 0x3C3CFF0FU);
}

TEST(BootLoader, TheCheckPassesOnlyWhenTheAreaGivesTheRecordsCrc) {
  struct Case {
    const char* name;
    std::uint32_t length;
    std::uint32_t crc;
    std::vector<BootFault> faults;
    bool passes;
  };
  const std::vector<std::uint8_t> image = ImageFile(4 * 50 + 2);
  const std::uint32_t crc = FileCrc(image);
  // The case without a record writes all ones, which clear no bit, so the loader finds the
  // record's place as the erase left it. The length it reads there is larger than the area, and
  // the check must fail rather than follow it.
  const Case cases[] = {
      {"record of the file", 202, crc, {}, true},
      // The file's CRC covers its last two bytes; a check over whole words leaves them out.
      {"length cut to whole words", 200, crc, {}, false},
      {"no record", kErasedWord, kErasedWord, {}, false},
      {"failing flash", 202, crc, {{BootFaultKind::FailedCheck, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BootLoader loader({.faults = c.faults});
    std::vector<ProgrammerReport> requests = UpdateRequests(image, loader.bootSize());
    // Swaps the true record for the one of the case, while the image and the erase stay the same.
    // A different outcome can then come only from the record or from the fault.
    requests[requests.size() - 2] = RecordBlock(loader.bootSize(), {c.crc, c.length});
    ProgrammerReport reply;
    for (const ProgrammerReport& request : requests) {
      // Overwritten on each turn, so after the loop it holds the answer to the last request, which
      // is the check.
      reply = loader.Respond(request).reply;
      EXPECT_EQ(reply.commandWord, StatusWord(protocol::OpcodeOf(request.commandWord)));
    }
    EXPECT_EQ(reply.paramWords[1], c.length);
    EXPECT_EQ(reply.paramWords[2], c.crc);
    EXPECT_EQ(CheckPasses(reply), c.passes);
    EXPECT_EQ(loader.Memory().record, (ImageRecord{c.crc, c.length}));
  }
}

TEST(BootLoader, ABlockFaultRefusesItsBlockAndWritesNothingOfIt) {
  struct Case {
    const char* fault;
    std::vector<bool> refused;
  };
  // The number picks one block by its turn, counted from 1, so "block#2" lets the first and third
  // through. Without a number the fault refuses each of the three.
  const Case cases[] = {{"block#2", {false, true, false}}, {"block", {true, true, true}}};
  std::vector<std::uint32_t> words(3 * protocol::kUpdateBlockWords);
  for (std::size_t k = 0; k < words.size(); ++k) {
    // Counting from 1 gives each word a value of its own that is neither zero nor erased, so a
    // block that was skipped or put in another's place shows.
    words[k] = static_cast<std::uint32_t>(k + 1);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const auto fault = ParseBootFault(c.fault);
    ASSERT_TRUE(fault);
    BootLoader loader({.faults = {*fault}});
    const std::vector<ProgrammerReport> blocks = Blocks(words);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      EXPECT_EQ(loader.Respond(blocks[b]).reply.commandWord,
                StatusWord(op::kWriteBlock) | (c.refused[b] ? kBootRefused : 0));
    }
    const BootMemory memory = loader.Memory();
    for (std::size_t k = 0; k < words.size(); ++k) {
      EXPECT_EQ(memory.area[k], c.refused[k / protocol::kUpdateBlockWords] ? kErasedWord : words[k])
          << k;
    }
  }
  // The name must match as a whole, and a # must be followed by a number that is not negative.
  for (const char* text : {"blocks", "block#", "block#x", "check#-1", "page"}) {
    EXPECT_FALSE(ParseBootFault(text)) << text;
  }
}

TEST(BootLoader, BoxsimTakesTheBootLoaderOptionsAndFaults) {
  test::TempFolder folder;
  const Boxsim boxsim{
      test::SpawnBoxsim({"--dir", folder.path(), "--name", "opts", "--mode", "update",
                         "--device-id", "00320002", "--fw-version", "0x00030102", "--size-code",
                         "36", "--fault", "no-reply@CC#1", "--boot-fault", "check"})};
  const std::string path = SocketIn(folder.path(), protocol::kUpdateProductId, "opts");
  ASSERT_TRUE(test::WaitFor([&] { return std::filesystem::exists(path); }, 5000));
  const ScopedFd connection(ConnectSimSocket(path));
  // The fault swallows the first connect, so this waits just 300 ms for a reply that must not
  // come. The same request on the same connection is then answered, as the fault was for one time.
  EXPECT_FALSE(test::AskBox(connection.get(), Request(op::kUpdateConnect), 300));
  const auto connected = test::AskBox(connection.get(), Request(op::kUpdateConnect));
  ASSERT_TRUE(connected);
  EXPECT_EQ(connected->paramWords[protocol::kUpdateDeviceIdWord], 0x00320002U);
  EXPECT_EQ(connected->paramWords[protocol::kUpdateFirmwareWord], 0x00030102U);
  EXPECT_EQ(connected->paramWords[protocol::kUpdateSizeCodeWord], 36U);
  std::optional<ProgrammerReport> reply;
  // The boot size has to be the one that belongs to size code 36 above, or the erase and the
  // record would be placed for another layout.
  for (const ProgrammerReport& request : UpdateRequests(ImageFile(100), protocol::kLargeBootSize)) {
    reply = test::AskBox(connection.get(), request);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->commandWord, StatusWord(protocol::OpcodeOf(request.commandWord)));
  }
  // Each request was accepted, the check among them; the fault shows in the CRCs of its reply
  // alone.
  EXPECT_FALSE(CheckPasses(*reply));

  const std::array<std::string, 2> badOptions[] = {{"--device-id", "12G4"},
                                                   {"--boot-fault", "sum"}};
  for (const auto& [option, value] : badOptions) {
    SCOPED_TRACE(value);
    Boxsim refused{test::SpawnBoxsim(
        {"--dir", folder.path(), "--name", "bad", "--mode", "update", option, value})};
    int status = 0;
    ASSERT_EQ(::waitpid(refused.pid, &status, 0), refused.pid);
    // The process has been waited for, so its pid may already belong to another one. Clearing it
    // keeps the destructor from stopping that.
    refused.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
  }
}

TEST(BootLoader, TheDumpReadsBackTheModeAreaRecordAndConfiguration) {
  for (const BoxMode mode : {BoxMode::Normal, BoxMode::Update}) {
    SCOPED_TRACE(static_cast<int>(mode));
    BoxContents contents;
    contents.mode = mode;
    // The erased word between 1 and 3 must survive the dump, while the two at the end are left
    // out: five words go in and three come back.
    contents.boot = {.area = {1, kErasedWord, 3, kErasedWord, kErasedWord},
                     .record = {0xABCD, 998},
                     .configWords = {protocol::kConfigWordA, protocol::kConfigWordB}};
    const std::string text = FormatBoxDump(contents);

    BoxContents parsed;
    ASSERT_TRUE(ParseBoxDump(text, parsed)) << text;
    EXPECT_EQ(parsed.mode, mode);
    EXPECT_EQ(parsed.boot.area, (std::vector<std::uint32_t>{1, kErasedWord, 3}));
    EXPECT_EQ(parsed.boot.record, contents.boot.record);
    EXPECT_EQ(parsed.boot.configWords, contents.boot.configWords);
  }
  // Each text breaks one line in its own way: a mode that doesn't exist, a record without its
  // length, a configuration word too many, and an area word that is not a number.
  BoxContents parsed;
  for (const char* damaged :
       {"mode asleep\n", "boot-record 1\n", "boot-config 1 2 3\n", "boot-area 1 x\n"}) {
    EXPECT_FALSE(ParseBoxDump(damaged, parsed)) << damaged;
  }
}

}  // namespace
}  // namespace pgm::sim
