// Loading raw images: packing, padding, the placed configuration pages, checksums and listing.
#include <gtest/gtest.h>

#include <cerrno>

#include "common/crc16.h"
#include "common/hex_format.h"
#include "console/codecs/image_dump.h"
#include "console/model/console_messages.h"
#include "target/image_packing.h"
#include "tests/console/console_fixture.h"

namespace pgm::console::testing {
namespace {

struct PackCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> words;
};

// The first byte of a word goes to its low lane, and lanes the file does not reach read 0xFF. Five
// bytes thus make two words, the second holding 0x55 under three erased lanes. The cases with high
// bytes show a byte that is sign-extended into the lanes above it.
TEST(ImagePacking, BytesGoLittleEndianAndMissingLanesAreErased) {
  const PackCase cases[] = {
      {"empty", {}, {}},
      {"whole word", {0x01, 0x02, 0x03, 0x04}, {0x04030201}},
      {"five bytes", {0x11, 0x22, 0x33, 0x44, 0x55}, {0x44332211, 0xFFFFFF55}},
      {"high bytes in the last partial word",
       {0x00, 0x00, 0x00, 0x00, 0xF0, 0x80},
       {0x00000000, 0xFFFF80F0}},
      {"three high bytes", {0x80, 0x81, 0xFE}, {0xFFFE8180}},
  };
  for (const PackCase& c : cases) {
    // One word more than the packing should write, all preset to a value that is neither zero nor
    // erased. For five bytes that is three words: the first two must be overwritten in every lane
    // and the third must keep the preset.
    std::vector<std::uint32_t> words(c.words.size() + 1, 0x12345678);
    PackImageBytes(c.bytes, words);
    EXPECT_EQ(ImageWordCount(c.bytes.size()), c.words.size()) << c.name;
    EXPECT_EQ(std::vector<std::uint32_t>(words.begin(), words.end() - 1), c.words) << c.name;
    EXPECT_EQ(words.back(), 0x12345678U) << c.name << ": wrote past the packed words";
  }
}

// The break stands between the fourth and fifth entries. The last entry keeps its comma and blank
// and gets no break when its line is not full, and no words give an empty text.
TEST(ImageDump, FourEntriesToALineEachFollowedByCommaAndBlank) {
  const std::vector<std::uint32_t> words = {0x04030201, 0xFFFFFF55, 0, 0xABCDEF12, 7};
  EXPECT_EQ(FormatImageDump(words),
            "0x04030201, 0xFFFFFF55, 0x00000000, 0xABCDEF12, \r\n0x00000007, ");
  EXPECT_EQ(FormatImageDump({}), "");
}

class ImageLoadTest : public ConsoleModelTest {
 protected:
  ImageLoadTest() {
    // Non-erased configuration words, so misplaced pages show.
    model.BuildConfigWords();
  }

  // The words the project must hold: the file's words, erased padding, and the staged pages
  // placed over configuration pages 0 and 2.
  std::vector<std::uint32_t> ExpectedProject(const std::vector<std::uint8_t>& file) const {
    const auto& state = model.state();
    // Starts fully erased and at least as long as the project, so a short file on model 0 still
    // gives 0x2180 words to compare.
    std::vector<std::uint32_t> words(
        std::max<std::size_t>(ImageWordCount(file.size()), state.projectLengthWords), kErasedWord);
    for (std::size_t i = 0; i < file.size(); ++i) {
      const std::uint32_t shift = 8 * (i % 4);
      // Clears one lane and fills it with the file's byte. Byte 256 with the value 0x55 goes to
      // word 64 at shift 0 and turns 0xFFFFFFFF into 0xFFFFFF55.
      words[i / 4] = (words[i / 4] & ~(0xFFU << shift)) | (std::uint32_t{file[i]} << shift);
    }
    const auto base = static_cast<std::size_t>(state.configBase);
    for (std::size_t i = 0; i < kPageWords; ++i) {
      words[base + i] = state.imageWords[kStagedPage0 + i];
      // Page 2 begins 256 words into the area. Page 1, between the two placed pages, is expected
      // to stay erased.
      words[base + 256 + i] = state.imageWords[kStagedPage2 + i];
    }
    return words;
  }

  std::vector<std::uint32_t> ImageWords(std::size_t count) const {
    const auto& words = model.state().imageWords;
    return {words.begin(), words.begin() + static_cast<std::ptrdiff_t>(count)};
  }
};

TEST_F(ImageLoadTest, PartialLastWordsArePackedPaddedAndListed) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> tail;  // after 256 bytes
    const char* length;
    const char* listingEnd;
  };
  // The length shown is that of the packed words, not of the file: 257 bytes make 65 words and
  // show as 260, and 262 bytes make 66 words and show as 264. The 256 bytes in front lift both
  // files over the shortest length a load takes.
  const Case cases[] = {
      {"one byte", {0x55}, "260", "0xFFFFFF55, "},
      {"high last bytes", {1, 2, 3, 4, 0xF0, 0x80}, "264", "0x04030201, 0xFFFF80F0, "},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = CountingBytes(256);
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    WriteBytes(File("fw.bin"), bytes);
    ASSERT_EQ(Load(File("fw.bin")), LoadResult::Loaded) << c.name;
    EXPECT_EQ(Text(EditId::EditFLEN), c.length) << c.name;
    EXPECT_TRUE(model.controls().memo1.ends_with(c.listingEnd)) << c.name;
    const auto expected = ExpectedProject(bytes);
    EXPECT_EQ(ImageWords(expected.size()), expected) << c.name;
    // The checksum runs over the packed words, so the erased lanes of the last word count, but the
    // padding up to the project's length does not.
    EXPECT_EQ(model.state().fileChecksum, Crc16Words(expected.data(), ImageWordCount(bytes.size())))
        << c.name;
  }
}

// With no lane to fill, the checksum over words must equal the one over the file's bytes in their
// order, which ties the word checksum to the byte order of the packing.
TEST_F(ImageLoadTest, WholeWordFileChecksumIsTheCrcOfItsBytes) {
  const auto bytes = CountingBytes(1024);
  WriteBytes(File("fw.bin"), bytes);
  ASSERT_EQ(Load(File("fw.bin")), LoadResult::Loaded);
  const std::uint16_t crc = Crc16Bytes(bytes.data(), bytes.size());
  EXPECT_EQ(model.state().fileChecksum, crc);
  EXPECT_EQ(Text(EditId::EditTextCRC), "0x" + Hex4(crc));
  EXPECT_EQ(model.controls().statusBar1, File("fw.bin").string());
}

TEST_F(ImageLoadTest, ImageFillingTheFirmwareAreaEndsRightBeforeThePlacedPages) {
  // Model 0: the configuration area begins at word 0x2000, right behind this file.
  const auto bytes = CountingBytes(0x2000 * 4);
  WriteBytes(File("full.bin"), bytes);
  ASSERT_EQ(Load(File("full.bin")), LoadResult::Loaded);
  const auto expected = ExpectedProject(bytes);
  EXPECT_EQ(ImageWords(expected.size()), expected);
  // The file's last four bytes are 0xFC to 0xFF, as the counting starts again every 256 bytes. The
  // low lane takes the first of them.
  EXPECT_EQ(Word(0x1FFF), 0xFFFEFDFCU) << "the file's last word";
  // The last word of page 0, to show that the whole page is there and not just its beginning.
  EXPECT_EQ(Word(0x2000 + 127), model.state().imageWords[kStagedPage0 + 127]);
  EXPECT_EQ(model.state().fileChecksum, Crc16Bytes(bytes.data(), bytes.size()));
}

// What a refused load or model must leave as it was: the image, its display and the name a run
// reloads.
struct HeldImage {
  std::vector<std::uint32_t> words;
  std::int32_t imageLengthWords;
  std::int32_t configBase;
  std::int32_t fileChecksum;
  std::int32_t projectChecksum;
  std::array<EditState, kEditCount> edits;
  std::string memo1;
  std::string statusBar1;
  int model;
  // Compares all members, so a member added here is held to the same rule once Held fills it.
  friend bool operator==(const HeldImage&, const HeldImage&) = default;
};

HeldImage Held(const ConsoleModel& model) {
  const StateRecord& s = model.state();
  const ConsoleControls& c = model.controls();
  // The values must stand in the order in which HeldImage declares its members: several neighbours
  // share a type, and two of them swapped would still compile. Everything is copied, so the result
  // does not follow later changes of the model.
  return {s.imageWords,   s.imageLengthWords, s.configBase,
          s.fileChecksum, s.projectChecksum,  c.edits,
          c.memo1,        c.statusBar1,       c[ComboBoxId::ComboBoxMCU].itemIndex};
}

TEST_F(ImageLoadTest, ImageLongerThanTheModelsFirmwareAreaIsRefusedAndNothingChanges) {
  // The order of the rows matters. Each round ends with an image that fills its model, and
  // selecting the next model succeeds only because that one holds at least as much: 0x8000 bytes
  // first, then 0x10000 twice.
  const struct {
    int model;
    const char* name;
    std::size_t limitBytes;
  } models[] = {{0, "Q5F11", 0x8000}, {1, "Q5F12", 0x10000}, {2, "Q5G12", 0x10000}};
  for (const auto& m : models) {
    SCOPED_TRACE(m.name);
    ASSERT_EQ(model.SelectComboBoxItem(ComboBoxId::ComboBoxMCU, m.model), SelectResult::Selected);
    WriteBytes(File("fw.bin"), CountingBytes(300));
    ASSERT_EQ(Load(File("fw.bin")), LoadResult::Loaded);
    const HeldImage before = Held(model);

    // One byte over the model's own limit, and one byte over the whole image area. Both must give
    // the same refusal, whose message names the model's limit and not the size of the area.
    for (const std::size_t length : {m.limitBytes + 1, kImageAreaBytes + 1}) {
      host.messages.clear();
      WriteBytes(File("long.bin"), CountingBytes(length));
      EXPECT_EQ(Load(File("long.bin")), LoadResult::ImageTooLongForModel) << length;
      EXPECT_EQ(host.messages,
                std::vector<std::string>{ImageTooLongMessage(length, m.name, m.limitBytes)});
      EXPECT_TRUE(Held(model) == before) << length << " bytes changed the image held";
    }

    // The longest image the area holds is taken.
    WriteBytes(File("full.bin"), CountingBytes(m.limitBytes));
    EXPECT_EQ(Load(File("full.bin")), LoadResult::Loaded);
    EXPECT_EQ(model.state().imageLengthWords, static_cast<std::int32_t>(m.limitBytes / 4));
  }
  // The checks above build the expected text with the function the console uses, so its wording is
  // pinned here once as a literal.
  EXPECT_EQ(ImageTooLongMessage(32772, "Q5F11", 32768),
            "Image too long for Q5F11: 32772 bytes; its firmware area holds 32768 bytes.");
}

// A run programs 65 words at least: a shorter image would load with its checksums and then
// fail every attempt.
TEST_F(ImageLoadTest, ImagesTooShortToProgramAreRefusedNamingTheMinimum) {
  WriteBytes(File("sample.bin"), CountingBytes(400));
  ASSERT_EQ(Load(File("sample.bin")), LoadResult::Loaded);
  const HeldImage before = Held(model);
  // 256 bytes are 64 words, the longest image still refused; one byte more packs into 65 words.
  // The empty file is refused in the same way and not taken as a failed read.
  for (const std::size_t length : {0, 5, 256}) {
    host.messages.clear();
    WriteBytes(File("short.bin"), CountingBytes(length));
    EXPECT_EQ(Load(File("short.bin")), LoadResult::ImageTooShort) << length;
    EXPECT_EQ(host.messages, std::vector<std::string>{ImageTooShortMessage(length)});
    EXPECT_TRUE(Held(model) == before) << length << " bytes changed the image held";
  }
  EXPECT_EQ(ImageTooShortMessage(52),
            "Image too short to program: 52 bytes; a run needs more than 256 bytes (65 words).");
}

TEST_F(ImageLoadTest, ModelThatCannotHoldTheImageIsRefusedAndTheComboBoxReturns) {
  ASSERT_EQ(model.SelectComboBoxItem(ComboBoxId::ComboBoxMCU, 2), SelectResult::Selected);
  // 0x9000 bytes lie between the two limits: too long for model 0 with 0x8000, short enough for
  // models 1 and 2 with 0x10000.
  WriteBytes(File("fw.bin"), CountingBytes(0x9000));
  ASSERT_EQ(Load(File("fw.bin")), LoadResult::Loaded);
  const HeldImage before = Held(model);

  EXPECT_EQ(model.SelectComboBoxItem(ComboBoxId::ComboBoxMCU, 0), SelectResult::ImageTooLong);
  EXPECT_EQ(host.messages, std::vector<std::string>{ImageTooLongMessage(0x9000, "Q5F11", 0x8000)});
  EXPECT_TRUE(Held(model) == before) << "the model change went through";
  // The combo box alone would not show a change half made, so the state that follows the model is
  // checked too: its index, the project length of 0x4000 + 0x180 words and the items of ComboBox1.
  EXPECT_EQ(model.state().mcuIndex, 2);
  EXPECT_EQ(model.state().projectLengthWords, 0x4180);
  EXPECT_EQ(model.controls()[ComboBoxId::ComboBox1].items[0], "2.16V");

  // A model that holds it is taken.
  host.messages.clear();
  EXPECT_EQ(model.SelectComboBoxItem(ComboBoxId::ComboBoxMCU, 1), SelectResult::Selected);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(model.state().mcuIndex, 1);
}

TEST_F(ImageLoadTest, FirstTickDoesNotShrinkTheModelUnderAnImageLoadedBeforeIt) {
  std::filesystem::create_directories(File("user"));
  // The settings name model 0 while model 1 is selected and holds an image of 0x8004 bytes, one
  // word more than model 0 takes.
  WriteText(File("user") / "user.ini", "MCU: Q5F11\r\nVAD_IF: 0\r\n");
  ASSERT_EQ(model.SelectComboBoxItem(ComboBoxId::ComboBoxMCU, 1), SelectResult::Selected);
  WriteBytes(File("fw.bin"), CountingBytes(0x8004));
  ASSERT_EQ(Load(File("fw.bin")), LoadResult::Loaded);

  // The tick reads the settings and tries to apply their model, which is refused just as a choice
  // made in the combo box would be.
  model.Timer1Timer();
  EXPECT_EQ(host.messages, std::vector<std::string>{ImageTooLongMessage(0x8004, "Q5F11", 0x8000)});
  EXPECT_EQ(model.controls()[ComboBoxId::ComboBoxMCU].itemIndex, 1);
  EXPECT_EQ(model.state().mcuIndex, 1);
  EXPECT_EQ(model.state().configBase, 0x4000);
  // 0x8004 / 4, so the image loaded before the tick is still held in full.
  EXPECT_EQ(model.state().imageLengthWords, 0x2001);
}

TEST_F(ImageLoadTest, RefusedFilesLeaveTheHeldImageOnDisplayAndAsTheNameARunReloads) {
  WriteBytes(File("sample.bin"), CountingBytes(400));
  ASSERT_EQ(Load(File("sample.bin")), LoadResult::Loaded);
  const HeldImage before = Held(model);
  ASSERT_EQ(before.statusBar1, File("sample.bin").string());
  ASSERT_FALSE(before.memo1.empty());

  // These four exist and are refused for their length or their name. The two "gone" files in the
  // table are never written, so they fail at the read.
  WriteBytes(File("long.bin"), CountingBytes(0x8001));
  WriteBytes(File("fw.hex"), CountingBytes(8));
  WriteBytes(File("short.qxprj"), CountingBytes(100));
  WriteBytes(File("noending"), CountingBytes(8));
  const struct {
    std::string name;
    LoadResult result;
  } refused[] = {
      {File("long.bin").string(), LoadResult::ImageTooLongForModel},
      {File("gone.bin").string(), LoadResult::Unreadable},
      {File("gone.qxprj").string(), LoadResult::Unreadable},
      {File("short.qxprj").string(), LoadResult::ProjectTooShort},
      {File("fw.hex").string(), LoadResult::UnsupportedFormat},
      {File("noending").string(), LoadResult::NoFileName},
  };
  // The image is compared after each refusal and not once at the end, so a failure names the file
  // that caused it.
  for (const auto& r : refused) {
    EXPECT_EQ(Load(r.name), r.result) << r.name;
    EXPECT_TRUE(Held(model) == before) << r.name << " took the place of sample.bin";
  }
  // The reload before a run takes the name the status bar shows.
  EXPECT_EQ(model.LoadBinaryImage(model.controls().statusBar1), LoadResult::Loaded);
  EXPECT_TRUE(Held(model) == before);
}

// Raw bytes are an image only under a ".bin" name (a toolchain's file is told by its content).
TEST_F(ImageLoadTest, ARawImageIsTakenOnlyUnderABinName) {
  // A folder whose own name ends in ".bin": the ending has to be taken from the file name, or
  // fw.hex inside it would pass as an image. FW.BIN shows that the ending is matched in lower case
  // only.
  std::filesystem::create_directory(File("old.bin"));
  WriteBytes(File("old.bin") / "fw.hex", CountingBytes(300));
  WriteBytes(File("old.bin") / "fw.bin", CountingBytes(300));
  WriteBytes(File("FW.BIN"), CountingBytes(300));

  EXPECT_NE(Load(File("old.bin") / "fw.hex"), LoadResult::Loaded);
  EXPECT_NE(Load(File("FW.BIN")), LoadResult::Loaded);
  // One message for each of the two refusals, as the list is not cleared between them.
  EXPECT_EQ(host.messages, std::vector<std::string>(2, "Can't support this file format!"));
  EXPECT_EQ(model.state().imageLengthWords, 0);

  EXPECT_EQ(Load(File("old.bin") / "fw.bin"), LoadResult::Loaded);
  EXPECT_EQ(model.state().imageLengthWords, 75);
}

TEST_F(ImageLoadTest, MissingFileIsReportedAndTheImageKept) {
  WriteBytes(File("fw.bin"), CountingBytes(400));
  ASSERT_EQ(Load(File("fw.bin")), LoadResult::Loaded);
  // A copy and not a reference, so it keeps the words as they were before the failed load.
  const auto before = model.state().imageWords;
  EXPECT_NE(Load(File("gone.bin")), LoadResult::Loaded);
  EXPECT_EQ(host.messages, std::vector<std::string>{"打开文件失败!"});
  EXPECT_EQ(model.state().imageWords, before);
  EXPECT_EQ(Text(EditId::EditFLEN), "400");
  ASSERT_TRUE(model.lastFileFailure().has_value());
  EXPECT_EQ(model.lastFileFailure()->path, File("gone.bin"));
  // The failure is kept with its path and system error apart from the message box, whose text
  // names neither.
  EXPECT_EQ(model.lastFileFailure()->reason, FileReason::System(ENOENT));

  ASSERT_EQ(Load(File("fw.bin")), LoadResult::Loaded);
  EXPECT_FALSE(model.lastFileFailure().has_value()) << "a later load that succeeds clears it";
}

TEST_F(ImageLoadTest, CancellingTheDialogLoadsTheLastFileAgain) {
  model.AppendLine(MemoArea::Memo2, "an earlier line");
  // No answer is queued, so the dialog is cancelled, and there is no earlier file to fall back on.
  // Memo2 is emptied all the same, and no message appears.
  EXPECT_NE(model.BtnINPUTClick(), LoadResult::Loaded) << "nothing chosen yet";
  EXPECT_EQ(model.controls().memo2, "");
  EXPECT_EQ(model.controls().statusBar1, "");
  EXPECT_EQ(model.state().imageLengthWords, 0);
  EXPECT_TRUE(host.messages.empty());

  WriteBytes(File("fw.bin"), CountingBytes(300));
  ASSERT_EQ(Load(File("fw.bin")), LoadResult::Loaded);
  // Four bytes longer under the same name. The 76 words expected below, in place of 75, show that
  // the cancelled dialog leads to a fresh read of the file and not to the image in memory.
  WriteBytes(File("fw.bin"), CountingBytes(304));  // the file changed on disk meanwhile
  host.openAnswers.push_back(std::nullopt);
  EXPECT_EQ(model.BtnINPUTClick(), LoadResult::Loaded);
  // The name the dialog was opened with, recorded before the answer was taken: the last file
  // loaded is offered again.
  EXPECT_EQ(host.dialogStartNames.back(), File("fw.bin").string());
  EXPECT_EQ(model.state().imageLengthWords, 76);
  EXPECT_EQ(model.controls().statusBar1, File("fw.bin").string());
}

TEST_F(ImageLoadTest, ShorterImageLeavesNothingOfTheLongerOneBehindIt) {
  // Both end beyond the first model's project, where a run's last packet reaches past the image.
  ASSERT_EQ(model.SelectComboBoxItem(ComboBoxId::ComboBoxMCU, 1), SelectResult::Selected);
  WriteBytes(File("long.bin"), CountingBytes(9000 * 4));
  ASSERT_EQ(Load(File("long.bin")), LoadResult::Loaded);
  WriteBytes(File("short.bin"), CountingBytes(8990 * 4));
  ASSERT_EQ(Load(File("short.bin")), LoadResult::Loaded);
  // Words 8990 to 8999 held the end of the longer image and must be erased again. Words 9000 to
  // 9004 lie behind both images and must be erased as well.
  for (std::size_t word = 8990; word < 9005; ++word) {
    EXPECT_EQ(Word(word), kErasedWord) << "word " << word;
  }
}

TEST_F(ImageLoadTest, AnotherModelMovesThePagesAndChangesOnlyTheProjectChecksum) {
  WriteBytes(File("fw.bin"), CountingBytes(4096));
  ASSERT_EQ(Load(File("fw.bin")), LoadResult::Loaded);
  const auto fileChecksum = model.state().fileChecksum;
  const auto projectChecksum = model.state().projectChecksum;

  // The image has 1024 words and fits either model, so the change is accepted and the pages move
  // from 0x2000 to 0x4000.
  model.SelectComboBoxItem(ComboBoxId::ComboBoxMCU, 1);
  EXPECT_EQ(model.state().configBase, 0x4000);
  EXPECT_EQ(model.state().projectLengthWords, 0x4180);
  EXPECT_EQ(model.state().fileChecksum, fileChecksum);
  EXPECT_NE(model.state().projectChecksum, projectChecksum);
  // The pages placed for the first model must be erased from their old place, all 0x180 words, or
  // they would stay in the middle of the new firmware area.
  for (std::size_t word = 0x2000; word < 0x2180; ++word) {
    ASSERT_EQ(Word(word), kErasedWord) << "old configuration area at word " << word;
  }
  // Word 126 of page 2 at its new place, 0x417E. It is given as a literal because ExpectedProject
  // copies the staged pages from the model and could not show a wrong value in them.
  EXPECT_EQ(Word(0x4000 + 256 + 126), 0xFFFFC39BU);
  const auto expected = ExpectedProject(CountingBytes(4096));
  // The project checksum covers the project's full length with its erased words and placed pages,
  // so it changes with the model while the file's checksum does not.
  EXPECT_EQ(model.state().projectChecksum, Crc16Words(expected.data(), expected.size()));
}

}  // namespace
}  // namespace pgm::console::testing
