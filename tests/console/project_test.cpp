// Saving and loading projects through the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "common/crc16.h"
#include "common/hex_format.h"
#include "console/model/console_messages.h"
#include "image/project_file.h"
#include "tests/console/console_fixture.h"
#include "tests/support/file_size_limit.h"

namespace pgm::console::testing {
namespace {

// Takes projects through the console model's save and load and compares state, controls, messages
// and bytes on disk. A test usually sets options, applies them with BtnOKClick, loads a counting
// image and saves it. The saved file is then loaded again, altered or made impossible to write.
// The scripted host supplies the dialog answers and collects messages and questions, so its lists
// are cleared before a step whose output is checked.
std::uint32_t Get32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  // The top byte is widened to unsigned first, because a byte of 0x80 or more shifted by 24 does
  // not fit a signed 32-bit int.
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
         (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

class ProjectTest : public ConsoleModelTest {
 protected:
  ProjectTest() {
    // Applying the startup settings leaves a message in the host; it is cleared so that a test
    // sees only what its own steps report.
    ApplyStartupSettings();
    host.messages.clear();  // no settings file here
  }

  void LoadImage(std::size_t bytes) {
    WriteBytes(File("fw.bin"), CountingBytes(bytes));
    // An ASSERT in a helper returns from the helper only, so the calling test goes on after a
    // failed load. Each call also writes fw.bin anew.
    ASSERT_EQ(Load(File("fw.bin")), LoadResult::Loaded);
  }

  // Only the words inside the project length are compared; what the buffer holds beyond them is
  // not part of a project.
  std::vector<std::uint32_t> ProjectWords(const ConsoleModel& m) const {
    const auto& words = m.state().imageWords;
    return {words.begin(), words.begin() + m.state().projectLengthWords};
  }
};

TEST_F(ProjectTest, SavedProjectLoadsBackEveryField) {
  model.SelectComboBoxItem(ComboBoxId::ComboBoxMCU, 1);
  for (CheckBoxId box : {CheckBoxId::CheckBox1, CheckBoxId::CheckBox3, CheckBoxId::ChkBoxDISSWD}) {
    model.SetChecked(box, true);
  }
  StateOf(model).cfgPvdLevel = 6;  // a threshold chosen earlier, with the reset now off
  // The boxes are applied to the configuration here, before the image is loaded and the project
  // saved.
  model.BtnOKClick();
  model.SetChecked(CheckBoxId::ChkBoxAutoMakeID, true);
  StateOf(model).serialNumber = 0x12345678;
  LoadImage(1000);
  host.messages.clear();
  ASSERT_EQ(Save(File("job")), SaveResult::Saved);
  EXPECT_TRUE(host.messages.empty());
  // The extension added to the name typed is in the line and the status bar.
  EXPECT_EQ(model.controls().memo2,
            "MCU:1\r\nProject saved: " + File("job.qxprj").string() + "\r\n");
  EXPECT_EQ(model.controls().statusBar1Note, "Project saved: " + File("job.qxprj").string());
  const auto saved = ReadBytes(File("job.qxprj"));
  // The header's 256 bytes are followed by the image alone, without the configuration area that
  // the project length includes.
  EXPECT_EQ(saved.size(), 256U + 1000U);

  // A second model with its own host starts without the first one's state, so the values compared
  // below have to come from the file. Clock and enumerator are shared.
  ScriptedHost otherHost;
  ConsoleModel other(
      {otherHost, otherHost, otherHost, clock, enumerator, otherHost.loop, otherHost.worker},
      {.workFolder = folder.path()});
  // Not in the project: set as the settings set it.
  other.SetChecked(CheckBoxId::ChkBoxPPara, true);
  // The file name is queued before the click, since the open dialog takes its answer from this
  // list.
  otherHost.openAnswers.emplace_back(File("job.qxprj").string());
  ASSERT_EQ(other.BtnINPUTClick(), LoadResult::Loaded);
  EXPECT_TRUE(otherHost.messages.empty());

  const StateRecord& a = model.state();
  const StateRecord& b = other.state();
  EXPECT_EQ(ProjectWords(other), ProjectWords(model));
  // The image's 1000 bytes are 250 words.
  EXPECT_EQ(b.imageLengthWords, 250);
  EXPECT_EQ(b.fileChecksum, a.fileChecksum);
  EXPECT_EQ(b.projectChecksum, a.projectChecksum);
  EXPECT_EQ(b.configBase, 0x4000);
  EXPECT_EQ(b.serialNumber, 0x12345678U);
  EXPECT_EQ(b.cfgPvdLevel, 3) << "a threshold saved with the reset off comes back as 3";
  EXPECT_EQ(b.mcuIndex, a.mcuIndex);
  EXPECT_EQ(b.builtConfig, a.builtConfig);
  EXPECT_EQ(other.controls()[ComboBoxId::ComboBoxMCU].itemIndex, 1);
  // This compares every check box, including ChkBoxPPara, which was set by hand above because the
  // file does not carry it.
  EXPECT_EQ(other.controls().checkBoxes, model.controls().checkBoxes);
  EXPECT_EQ(other.controls()[EditId::EditPRJCRC].text, model.controls()[EditId::EditPRJCRC].text);
}

TEST_F(ProjectTest, LoadThatChecksTheSerialBoxDrawsANewSerial) {
  model.SetChecked(CheckBoxId::ChkBoxVadSeries, true);
  LoadImage(400);
  ASSERT_EQ(Save(File("job.qxprj")), SaveResult::Saved);
  // The box has to be off before the load, so that the load is what turns it on.
  model.SetChecked(CheckBoxId::ChkBoxVadSeries, false);
  // The clock is moved after the save, so the serial drawn during the load can be told from the
  // saved one.
  clock.now.second = 30;
  ASSERT_EQ(Load(File("job.qxprj")), LoadResult::Loaded);
  EXPECT_TRUE(Checked(CheckBoxId::ChkBoxVadSeries));
  EXPECT_EQ(model.state().serialNumber, 0x60DEE15EU);
  EXPECT_EQ(Text(EditId::EditRFID), "60DEE15E");
}

TEST_F(ProjectTest, SavedHeaderHoldsTheStateAsLaidOut) {
  model.SelectComboBoxItem(ComboBoxId::ComboBoxMCU, 2);
  model.SetRadioGroup1Index(1);
  model.SetChecked(CheckBoxId::ChkBoxOTP, true);
  model.BtnOKClick();
  LoadImage(300);
  ASSERT_EQ(Save(File("job.qxprj")), SaveResult::Saved);
  const auto file = ReadBytes(File("job.qxprj"));
  const StateRecord& s = model.state();
  ASSERT_EQ(file.size(), 256U + 300U);
  // The project length stays 0x4180 words for this image of only 75 words, because it counts the
  // whole project and not the bytes in the file.
  EXPECT_EQ(Get32(file, 0x00), 0x4180U);
  EXPECT_EQ(Get32(file, 0x04), static_cast<std::uint32_t>(s.projectChecksum));
  EXPECT_EQ(Get32(file, 0x08), 300U);
  EXPECT_EQ(Get32(file, 0x10), 75U);
  EXPECT_EQ(Get32(file, 0x14), static_cast<std::uint32_t>(s.fileChecksum));
  EXPECT_EQ(file[0x24], 2) << "the model is a plain byte";
  // Ten ASCII digits fill 0x25 to 0x2E. The 3 is the threshold, which is saved as 3 while the
  // reset is off.
  EXPECT_EQ(std::string(file.begin() + 0x25, file.begin() + 0x2F), "1000103001");
  // The range stops before 0x7E, where the checksum has replaced the filler.
  EXPECT_TRUE(
      std::all_of(file.begin() + 0x2F, file.begin() + 0x7E, [](auto b) { return b == 0x5A; }));
  for (std::size_t i = 0; i < 32; ++i) {
    // The header's 32 words are the last quarter of the staged page, words 96 to 127, so the last
    // one, at offset 0xFC, is word 127.
    EXPECT_EQ(Get32(file, 0x80 + 4 * i), Word(kStagedPage2 + 96 + i)) << i;
  }
  EXPECT_EQ(Get32(file, 0x80 + 4 * 31), 0xFFD2B3A8U);
  for (std::size_t i = 0; i < 75; ++i) {
    EXPECT_EQ(Get32(file, 0x100 + 4 * i), Word(i)) << i;
  }
  auto check = file;
  // The sum is defined over the file with filler in the checksum's place, so the filler goes back
  // before the sum is taken again.
  check[0x7E] = check[0x7F] = 0x5A;
  EXPECT_EQ(file[0x7E] | (file[0x7F] << 8), Crc16Bytes(check.data(), check.size()));
}

TEST_F(ProjectTest, AlteredByteIsReportedAndTheProjectStillLoads) {
  LoadImage(400);
  ASSERT_EQ(Save(File("job.qxprj")), SaveResult::Saved);
  auto file = ReadBytes(File("job.qxprj"));
  const std::uint16_t stored = static_cast<std::uint16_t>(file[0x7E] | (file[0x7F] << 8));
  // Offset 8 into the image is the low byte of word 2.
  file[0x100 + 8] ^= 0xFF;
  WriteBytes(File("job.qxprj"), file);
  auto check = file;
  check[0x7E] = check[0x7F] = 0x5A;
  const std::uint16_t computed = Crc16Bytes(check.data(), check.size());

  // ChecksumMismatch is a warning, not a refusal: the project is in the model afterwards, as the
  // last check shows.
  ASSERT_EQ(Load(File("job.qxprj")), LoadResult::ChecksumMismatch);
  EXPECT_EQ(host.messages, std::vector<std::string>{"CheckSum error!"});
  EXPECT_EQ(model.controls().memo2,
            "CheckSum=0x" + Hex4(computed) + ",it should be 0x" + Hex4(stored) + "\r\n");
  // The counting image holds 0x0B0A0908 in word 2; its low byte 0x08 with all bits flipped is
  // 0xF7.
  EXPECT_EQ(Word(2), 0x0B0A09F7U);
}

TEST_F(ProjectTest, ProjectOfAnotherModelBringsItsOwnConfigurationArea) {
  model.SelectComboBoxItem(ComboBoxId::ComboBoxMCU, 1);
  // These 0x2100 words run past 0x2000, the point where model 0 keeps its configuration area, but
  // fit below model 1's base of 0x4000.
  LoadImage(0x2100 * 4);
  ASSERT_EQ(Save(File("job.qxprj")), SaveResult::Saved);
  const auto projectWords = ProjectWords(model);

  // Model 0 takes at most 0x8000 bytes of image, so the long image has to go before the model can
  // be selected.
  LoadImage(400);  // model 0 holds only a short image
  ASSERT_EQ(model.SelectComboBoxItem(ComboBoxId::ComboBoxMCU, 0), SelectResult::Selected);
  model.SetChecked(CheckBoxId::CheckBox2, true);
  // This places model 0's pages at 0x2000, inside the range the project's image is about to fill.
  // Leftovers from them would spoil the loaded image.
  model.BtnOKClick();
  ASSERT_EQ(Word(0x2000 + 256 + 126), 0xFFFFC3FFU) << "model 0 pages placed over the image";

  ASSERT_EQ(Load(File("job.qxprj")), LoadResult::Loaded);
  EXPECT_EQ(model.controls()[ComboBoxId::ComboBoxMCU].itemIndex, 1);
  EXPECT_EQ(model.state().configBase, 0x4000);
  EXPECT_EQ(ProjectWords(model), projectWords);
  // Word 0x2000 starts at byte 0x8000, where the counting pattern is back at zero, so image data
  // has replaced model 0's pages.
  EXPECT_EQ(Word(0x2000), 0x03020100U);
  // The first word after the image has to be erased, not left over from model 0's pages.
  EXPECT_EQ(Word(0x2100), kErasedWord);
  // Model 1's own page is now at its base: 256 words skip two pages of 128, and 125 is the word
  // within the third.
  EXPECT_EQ(Word(0x4000 + 256 + 125), 0xFFFFFF92U);
}

TEST_F(ProjectTest, FilesThatDoNotFitAreRefusedBeforeAnythingChanges) {
  LoadImage(400);
  ASSERT_EQ(Save(File("good.qxprj")), SaveResult::Saved);
  const auto good = ReadBytes(File("good.qxprj"));
  // The model and the serial box now differ from what the good file holds, so a refused load that
  // applied either would be seen.
  model.SelectComboBoxItem(ComboBoxId::ComboBoxMCU, 2);
  model.SetChecked(CheckBoxId::ChkBoxVadSeries, true);

  auto with = [&good](auto change) {
    auto bytes = good;
    change(bytes);
    return bytes;
  };
  auto put = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) {
      b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
  };
  // A valid file whose image is `words` words long, of model `mcuType`.
  auto reEncoded = [&good](std::size_t words, std::uint8_t mcuType) {
    ProjectFileContent content;
    ProjectChecksumCheck checksum;
    // An EXPECT is used because the lambda returns a value, which an ASSERT does not allow.
    EXPECT_EQ(DecodeProjectFile(good, content, checksum), ProjectDecodeResult::Ok);
    // The 100 words of the good image stay, and the rest is padded up to the wanted length.
    content.imageWords.resize(words, 0x5A5A5A5A);
    content.mcuType = mcuType;
    // Encoding again gives lengths and a checksum that agree, which leaves the model's firmware
    // area as the only ground for refusal.
    return EncodeProjectFile(content);
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string message;
  };
  // The good image is 100 words, or 400 bytes. One word over the limit is enough: 0x2001 words are
  // 0x8004 bytes against 0x8000, and 0x4001 words are 0x10004 against 0x10000. A model number of 9
  // is held to the limit of Q5F11, the same as model 0.
  const Case cases[] = {
      {"shorter than its header", std::vector<std::uint8_t>(good.begin(), good.begin() + 200),
       std::string(kProjectTooShortMessage)},
      {"shorter than its image", std::vector<std::uint8_t>(good.begin(), good.end() - 4),
       std::string(kProjectTruncatedMessage)},
      {"image length beyond the area", with([&](auto& b) { put(b, 0x10, 40000); }),
       std::string(kProjectBadLengthsMessage)},
      {"project length beyond the area", with([&](auto& b) { put(b, 0x00, 40000); }),
       std::string(kProjectBadLengthsMessage)},
      {"longer than any project", std::vector<std::uint8_t>(kProjectMaxBytes + 1, 0x30),
       std::string(kProjectTooLongMessage)},
      {"image longer than its model's firmware area", reEncoded(0x2001, 0),
       ImageTooLongMessage(0x8004, "Q5F11", 0x8000)},
      {"image longer than the firmware area of a model beyond the table", reEncoded(0x2001, 9),
       ImageTooLongMessage(0x8004, "Q5F11", 0x8000)},
      {"image longer than the larger models' firmware area", reEncoded(0x4001, 1),
       ImageTooLongMessage(0x10004, "Q5F12", 0x10000)},
      {"bytes after its image", with([](auto& b) { b.insert(b.end(), 8, 0x00); }),
       std::string(kProjectLengthsDisagreeMessage)},
      {"byte count that disagrees with the word count", with([&](auto& b) { put(b, 0x08, 404); }),
       std::string(kProjectLengthsDisagreeMessage)},
  };
  for (const Case& c : cases) {
    // Both records are copied, because model.state() and model.controls() change along with the
    // model.
    const StateRecord before = model.state();
    const ConsoleControls controlsBefore = model.controls();
    host.messages.clear();
    WriteBytes(File("bad.qxprj"), c.bytes);
    EXPECT_NE(Load(File("bad.qxprj")), LoadResult::Loaded) << c.name;
    // Exactly one message is allowed, and it has to name the reason of this case; the load's
    // result is only required not to be Loaded.
    EXPECT_EQ(host.messages, std::vector<std::string>{c.message}) << c.name;
    const StateRecord& after = model.state();
    EXPECT_EQ(after.imageWords, before.imageWords) << c.name;
    EXPECT_EQ(std::tie(after.imageLengthWords, after.projectLengthWords, after.configBase,
                       after.fileChecksum, after.projectChecksum, after.serialNumber,
                       after.mcuIndex, after.builtConfig, after.cfgPvdLevel),
              std::tie(before.imageLengthWords, before.projectLengthWords, before.configBase,
                       before.fileChecksum, before.projectChecksum, before.serialNumber,
                       before.mcuIndex, before.builtConfig, before.cfgPvdLevel))
        << c.name;
    EXPECT_EQ(model.controls().checkBoxes, controlsBefore.checkBoxes) << c.name;
    EXPECT_EQ(model.controls().edits, controlsBefore.edits) << c.name;
    EXPECT_EQ(model.controls().comboBoxes, controlsBefore.comboBoxes) << c.name;
    EXPECT_EQ(model.controls().memo1, controlsBefore.memo1) << c.name;
    EXPECT_EQ(model.controls().statusBar1, controlsBefore.statusBar1) << c.name;
  }
}

TEST_F(ProjectTest, DamagedProjectStaysMarkedAndEachRunOrSaveAsksFirst) {
  LoadImage(400);
  ASSERT_EQ(Save(File("job.qxprj")), SaveResult::Saved);
  auto file = ReadBytes(File("job.qxprj"));
  // One image byte is changed and the stored checksum is left alone, so the next load reports a
  // mismatch and marks the project.
  file[0x100 + 8] ^= 0xFF;
  WriteBytes(File("job.qxprj"), file);
  ASSERT_EQ(Load(File("job.qxprj")), LoadResult::ChecksumMismatch);
  EXPECT_EQ(model.controls().statusBar1, File("job.qxprj").string());
  EXPECT_EQ(model.controls().statusBar1Note, kDamagedProjectNote);

  // No, the default, keeps it from every target and from every file.
  struct Press {
    const char* name;
    std::function<int()> press;
    int declined;
    std::string_view question;
  };
  // The operations return different result types, so SystemCode turns each into an int that one
  // table can hold. The scan is started by a timer that returns nothing, so its code is read from
  // the last recorded outcome.
  const Press presses[] = {
      {"save",
       [&] {
         host.saveAnswers.emplace_back(File("copy.qxprj").string());
         return SystemCode(model.BtnSavePRJClick());
       },
       SystemCode(SaveResult::Declined), kDamagedProjectSaveQuestion},
      {"multi-wire", [&] { return SystemCode(model.BtnPRGClick().value()); },
       SystemCode(MultiWireResult::Declined), kDamagedProjectRunQuestion},
      {"SWD", [&] { return SystemCode(model.BtnSWDClick().value()); },
       SystemCode(SwdResult::Declined), kDamagedProjectRunQuestion},
      {"download", [&] { return SystemCode(model.BtnDOWNClick().value()); },
       SystemCode(DownloadResult::Declined), kDamagedProjectDownloadQuestion},
      {"scan",
       [&] {
         model.SetChecked(CheckBoxId::ChkBoxInputVezad, true);
         model.SetEditText(EditId::EditRFID, "12AB34CD");
         model.Timer2Timer();
         return operations.outcomes.back().code;
       },
       SystemCode(MultiWireResult::Declined), kDamagedProjectRunQuestion},
  };
  for (const Press& p : presses) {
    host.questions.clear();
    host.messages.clear();
    // The memo is copied before the press; an operation that began in spite of the refusal would
    // have added a line to it.
    const std::string memo2 = model.controls().memo2;
    EXPECT_EQ(p.press(), p.declined) << p.name;
    EXPECT_EQ(host.questions, std::vector<std::string>{std::string(p.question)}) << p.name;
    EXPECT_TRUE(host.messages.empty()) << p.name;
    EXPECT_EQ(model.controls().memo2, memo2) << p.name << " started all the same";
    // A declined press is still recorded as an outcome, and it counts as not passed.
    EXPECT_FALSE(operations.outcomes.back().passed) << p.name;
  }
  EXPECT_FALSE(std::filesystem::exists(File("copy.qxprj")));

  // Yes goes on, once per press: a run's further attempts ask nothing.
  host.questions.clear();
  // One Yes is for the save and one for the run.
  host.answers = {Answer::Yes, Answer::Yes};
  EXPECT_EQ(Save(File("copy.qxprj")), SaveResult::Saved);
  model.BtnPRGClick();  // no box: every attempt fails its set-up
  // The list has to match exactly, so a second question during the run's repeated attempts would
  // fail here.
  EXPECT_EQ(host.questions, (std::vector<std::string>{std::string(kDamagedProjectSaveQuestion),
                                                      std::string(kDamagedProjectRunQuestion)}));
  EXPECT_NE(std::count(host.messages.begin(), host.messages.end(), "Set VadPara error!"), 0);

  // The mark lasts until another file is loaded, not past a refused one.
  EXPECT_NE(Load(File("gone.bin")), LoadResult::Loaded);
  EXPECT_EQ(model.controls().statusBar1Note, kDamagedProjectNote);
  // A load that succeeds replaces the project and clears the note, after which a save asks
  // nothing.
  LoadImage(400);
  EXPECT_EQ(model.controls().statusBar1Note, "");
  host.questions.clear();
  EXPECT_EQ(Save(File("clean.qxprj")), SaveResult::Saved);
  EXPECT_TRUE(host.questions.empty());
}

TEST_F(ProjectTest, FailedSaveKeepsTheOldFile) {
  LoadImage(1000);
  const std::vector<std::uint8_t> old(150, 0x4F);
  WriteBytes(File("job.qxprj"), old);
  {
    // The project needs 256 + 1000 bytes, so a limit of 400 makes the write fail partway. The
    // block ends the limit before the folder is examined.
    const FileSizeLimit limit(400);
    EXPECT_NE(Save(File("job.qxprj")), SaveResult::Saved);
  }
  EXPECT_EQ(host.messages, std::vector<std::string>{std::string(kWriteFailedMessage)});
  // The old 150 bytes have to survive whole, so a save must not empty the target before the new
  // content is complete.
  EXPECT_EQ(ReadBytes(File("job.qxprj")), old);
  // The entries in the folder are counted; a partly written file left behind would make a third.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            2)
      << "only fw.bin and the old project remain";

  host.messages.clear();
  // With no folder to hold the file, creating it fails before any write, and the message is a
  // different one.
  EXPECT_NE(Save(File("missing-folder") / "job.qxprj"), SaveResult::Saved);
  EXPECT_EQ(host.messages, std::vector<std::string>{"open Creat file error!\n"});
}

TEST_F(ProjectTest, FailedSaveSaysWhetherAnOldFileIsKeptAndKeepsTheReason) {
  LoadImage(1000);
  WriteBytes(File("old.qxprj"), std::vector<std::uint8_t>(150, 0x4F));
  struct Case {
    const char* name;
    SaveResult result;
    std::string_view message;
    int error;
  };
  // The first two cases fail in the same way, with EFBIG from the size limit, and differ only in
  // whether a file of that name existed. The third never gets a file open, so its error is ENOENT.
  const Case cases[] = {
      {"old.qxprj", SaveResult::WriteFailed, kWriteFailedMessage, EFBIG},
      {"new.qxprj", SaveResult::WriteFailed, kWriteFailedNoOldFileMessage, EFBIG},
      {"missing-folder/new.qxprj", SaveResult::CreateFailed, "open Creat file error!\n", ENOENT},
  };
  for (const Case& c : cases) {
    host.messages.clear();
    {
      // The limit covers the save alone and is lifted before the checks.
      const FileSizeLimit limit(400);
      EXPECT_EQ(Save(File(c.name)), c.result) << c.name;
    }
    EXPECT_EQ(host.messages, std::vector<std::string>{std::string(c.message)}) << c.name;
    // The failure is read through the optional below, so the test stops here if there is none.
    ASSERT_TRUE(model.lastFileFailure().has_value()) << c.name;
    EXPECT_EQ(model.lastFileFailure()->path, File(c.name)) << c.name;
    EXPECT_EQ(model.lastFileFailure()->reason, FileReason::System(c.error)) << c.name;
  }
  EXPECT_EQ(ReadBytes(File("old.qxprj")), std::vector<std::uint8_t>(150, 0x4F));
  // The failed save of new.qxprj must not leave an entry, not even an empty one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            2)
      << "only fw.bin and the old project remain";

  // The same name now works because the limit is gone, and success has to remove the failure
  // recorded earlier.
  ASSERT_EQ(Save(File("new.qxprj")), SaveResult::Saved);
  EXPECT_FALSE(model.lastFileFailure().has_value()) << "a later save that succeeds clears it";
}

TEST_F(ProjectTest, SaveDialogNamesAndShortImages) {
  LoadImage(268);
  // The saved project has 256 + 268 = 524 bytes, so a write that did not shorten this file would
  // leave it at 5000.
  WriteBytes(File("long.qxprj"), std::vector<std::uint8_t>(5000, 1));
  struct Case {
    // No value means that the dialog was cancelled; an empty string means that it was confirmed
    // without a name. The first is silent, the second gives a message.
    std::optional<std::string> answer;
    SaveResult result;
    std::vector<std::string> messages;
    std::string written;  // the file that must exist afterwards, when any
  };
  // A bare name gets the extension, while keep.qxprj.bak is written exactly as typed.
  const Case cases[] = {
      {File("typed").string(), SaveResult::Saved, {}, "typed.qxprj"},
      {File("keep.qxprj.bak").string(), SaveResult::Saved, {}, "keep.qxprj.bak"},
      // No tail of the longer old file.
      {File("long.qxprj").string(), SaveResult::Saved, {}, "long.qxprj"},
      {std::nullopt, SaveResult::Cancelled, {}, ""},  // cancelled: silent
      {std::string(), SaveResult::NoFileName, {"Error file's name"}, ""},
  };
  for (const Case& c : cases) {
    host.messages.clear();
    host.saveAnswers.push_back(c.answer);
    EXPECT_EQ(model.BtnSavePRJClick(), c.result) << c.written;
    // The dialog opens with this pattern in each case, including those that write nothing.
    EXPECT_EQ(host.dialogStartNames.back(), "*.qxprj");
    EXPECT_EQ(host.messages, c.messages) << c.written;
    // The cases that save nothing have an empty name here and no file to measure.
    if (!c.written.empty()) {
      EXPECT_EQ(std::filesystem::file_size(File(c.written)), 256U + 268U) << c.written;
    }
  }
}

TEST_F(ProjectTest, NothingLoadedIsNotWorthAProject) {
  host.messages.clear();
  // No image was loaded in this test, so the save is refused with its own result and creates no
  // file.
  EXPECT_EQ(Save(File("small.qxprj")), SaveResult::TooLittle);
  EXPECT_EQ(host.messages, std::vector<std::string>{"There aren't enough message to save!"});
  EXPECT_FALSE(std::filesystem::exists(File("small.qxprj")));
}

}  // namespace
}  // namespace pgm::console::testing
