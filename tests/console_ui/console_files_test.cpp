// Files as the operator meets them in the window: refused images and models that leave the image
// held on display, and a damaged project that asks before it reaches a target or a file.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <deque>

#include "console/model/console_messages.h"
#include "console_ui_fixture.h"
#include "link/programmer_report.h"
#include "qtview/qt_text.h"
#include "support/toolchain_files.h"

namespace pgm::console::ui::testing {
namespace {

using qtview::ToQString;

// Answers the window's real message boxes as an operator does, each in turn with the next key or
// button of the script, and keeps their texts. A box beyond the script is closed with Esc.
class BoxAnswers {
 public:
  enum class Press { Enter, Escape, Yes };

  // A modal box runs its own event loop inside the click that raised it, so the test's next
  // statement cannot answer it. The timer fires within that loop and looks for a box every 5 ms.
  // The timer is a member, so the connection that captures `this` ends with the object.
  explicit BoxAnswers(std::deque<Press> presses) : presses_(std::move(presses)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
    timer_.start(5);
  }

  // The texts stand in the order in which the boxes were answered, those beyond the script
  // included; `unscripted` tells that there was at least one of these.
  std::vector<std::string> texts;
  bool unscripted = false;

 private:
  void Answer() {
    // The cast gives null when no modal widget is up and also when it is another kind of dialog,
    // which is then left alone. A box not yet visible waits for a later tick.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) {
      return;
    }
    texts.push_back(box->text().toStdString());
    const Press press = presses_.empty() ? Press::Escape : presses_.front();
    // Must come before the pop: with one press left, the queue is empty right after it, and the
    // last scripted box would count as unscripted.
    unscripted = unscripted || presses_.empty();
    if (!presses_.empty()) {
      presses_.pop_front();
    }
    // Enter and Esc go through the keyboard, so they show which button the box gives to those
    // keys. Yes clicks its button directly, whichever one is the default.
    switch (press) {
      case Press::Enter:
        QTest::keyClick(box, Qt::Key_Return);
        break;
      case Press::Escape:
        QTest::keyClick(box, Qt::Key_Escape);
        break;
      case Press::Yes:
        box->button(QMessageBox::Yes)->click();
        break;
    }
  }

  std::deque<Press> presses_;
  QTimer timer_;
};

TEST_F(ConsoleWindowTest, RefusedFilesLeaveTheHeldImageWhichTheRunReloadsAndPrograms) {
  TForm1& w = MakeWindow();
  ASSERT_TRUE(Connected());
  const std::vector<std::uint8_t> sample = WriteImage("sample.bin", 300);
  Click(w.button(ButtonId::BtnINPUT));
  Click(w.checkBox(CheckBoxId::CheckBoxReload));
  ASSERT_TRUE(w.model().controls()[CheckBoxId::CheckBoxReload].checked);
  // Status bar and listing as the good load left them; both refusals below must leave exactly
  // these.
  const QString status = w.statusPanel().text();
  const QString code = w.memo1().toPlainText();
  ASSERT_EQ(status, ToQString(File("sample.bin")));

  // Sizes are in words: 0x2001 words are 0x8004 bytes, one word more than the 0x8000 bytes that
  // Q5F11 holds. The length field below still shows the 300 words held before, 1200 bytes.
  WriteImage("long.bin", 0x2001);
  Click(w.button(ButtonId::BtnINPUT));
  EXPECT_EQ(boxes_.texts().back(), ImageTooLongMessage(0x8004, "Q5F11", 0x8000));
  EXPECT_EQ(w.statusPanel().text(), status);
  EXPECT_EQ(w.memo1().toPlainText(), code);
  EXPECT_EQ(w.edit(EditId::EditFLEN).text(), "1200");

  // This file is never written, so the load fails at opening it. The box gives the general
  // message, and Memo2 gets the path with the system's reason.
  files_.answer = File("gone.bin");
  Click(w.button(ButtonId::BtnINPUT));
  EXPECT_EQ(boxes_.texts().back(), "打开文件失败!");
  EXPECT_TRUE(
      w.memo2().toPlainText().contains(ToQString(File("gone.bin") + ": No such file or directory")))
      << w.memo2().toPlainText().toStdString();
  EXPECT_EQ(w.statusPanel().text(), status);
  EXPECT_EQ(w.memo1().toPlainText(), code);

  // The run reloads the file the status bar names and programs it.
  ASSERT_TRUE(ClickAndWait(w.button(ButtonId::BtnPRG), form::Operation::MultiWireRun));
  EXPECT_TRUE(log_.Last(form::Operation::MultiWireRun)->passed)
      << w.memo2().toPlainText().toStdString();
  EXPECT_TRUE(Holds(firmware().Target().mainFlash, Words(sample)));
}

// "导入文件" takes the files a build makes: each shows the raw image's figures and listing, and a
// run (which reloads the file first) programs its words; one whose data lies beyond the image area
// is refused and the image held stays.
TEST_F(ConsoleWindowTest, ToolchainFilesLoadAsTheirRawImageAndProgramIt) {
  TForm1& w = MakeWindow();
  ASSERT_TRUE(Connected());
  const std::vector<std::uint8_t> bytes = WriteImage("fw.bin", 300);
  Click(w.button(ButtonId::BtnINPUT));
  // Length, text checksum and project checksum joined into one string, so a single comparison in
  // the loop covers all three.
  const QString figures = w.edit(EditId::EditFLEN).text() + w.edit(EditId::EditTextCRC).text() +
                          w.edit(EditId::EditPRJCRC).text();
  const QString listing = w.memo1().toPlainText();
  // Switched on once, after the raw image is loaded, and left on: each run in the loop then reads
  // the file named by the status bar again, so the conversion is exercised by the load and by the
  // run.
  Click(w.checkBox(CheckBoxId::CheckBoxReload));

  test::ToolchainFiles tools(work_.path());
  // The last file is Intel HEX under a .txt name: its records must be recognised by content, since
  // the extension does not tell.
  const std::string files[] = {
      tools.Hex(File("fw.bin"), "fw.hex"), tools.SRecord(File("fw.bin"), "fw.s19"),
      tools.Elf(File("fw.bin"), "fw.elf"), tools.Hex(File("fw.bin"), "fw-hex.txt")};
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    // An empty path means that the tool could not make the file; loading it would only report a
    // misleading failure.
    ASSERT_FALSE(file.empty());
    files_.answer = file;
    Click(w.button(ButtonId::BtnINPUT));
    EXPECT_EQ(w.edit(EditId::EditFLEN).text() + w.edit(EditId::EditTextCRC).text() +
                  w.edit(EditId::EditPRJCRC).text(),
              figures);
    EXPECT_EQ(w.memo1().toPlainText(), listing);
    EXPECT_EQ(w.statusPanel().text(), ToQString(file));
    ASSERT_TRUE(ClickAndWait(w.button(ButtonId::BtnPRG), form::Operation::MultiWireRun));
    EXPECT_TRUE(log_.Last(form::Operation::MultiWireRun)->passed)
        << w.memo2().toPlainText().toStdString();
    EXPECT_TRUE(Holds(firmware().Target().mainFlash, Words(bytes)));
  }

  // The area ends at 0x205FF, so data from 0x30000 on lies wholly outside it. Listing and status
  // bar must stay with the last file of the loop, files[3].
  files_.answer = tools.SRecord(File("fw.bin"), "far.s19", 0x30000);
  Click(w.button(ButtonId::BtnINPUT));
  EXPECT_EQ(boxes_.texts().back(),
            "Data at 0x00030000 lies beyond the image area (0x00000000 to 0x000205FF).");
  EXPECT_EQ(w.memo1().toPlainText(), listing);
  EXPECT_EQ(w.statusPanel().text(), ToQString(files[3]));
}

TEST_F(ConsoleWindowTest, ModelThatCannotHoldTheImageIsRefusedAndTheComboBoxReturns) {
  TForm1& w = MakeWindow();
  ASSERT_TRUE(Connected());
  QComboBox& combo = w.comboBox(ComboBoxId::ComboBoxMCU);
  QTest::keyClick(&combo, Qt::Key_Down);
  ASSERT_EQ(combo.currentText(), "Q5F12");
  // 0x2400 words are 36864 bytes: too many for the 0x8000 (32768) of Q5F11, yet accepted under
  // Q5F12, which was therefore selected first.
  WriteImage("fw.bin", 0x2400);
  Click(w.button(ButtonId::BtnINPUT));
  ASSERT_EQ(w.edit(EditId::EditFLEN).text(), "36864");
  const QString projectChecksum = w.edit(EditId::EditPRJCRC).text();

  // Asks for Q5F11 again. The widget has already moved when the model refuses, so the selection
  // has to be put back to Q5F12, and configuration base and project checksum must still be those
  // of Q5F12.
  QTest::keyClick(&combo, Qt::Key_Up);
  EXPECT_EQ(boxes_.texts().back(), ImageTooLongMessage(36864, "Q5F11", 0x8000));
  EXPECT_EQ(combo.currentText(), "Q5F12");
  EXPECT_EQ(w.model().state().configBase, 0x4000);
  EXPECT_EQ(w.edit(EditId::EditPRJCRC).text(), projectChecksum);

  // A model that holds it is taken.
  QTest::keyClick(&combo, Qt::Key_Down);
  EXPECT_EQ(combo.currentText(), "Q5G12_R828");
  EXPECT_EQ(w.model().state().mcuIndex, 2);
}

TEST_F(ConsoleWindowTest, DamagedProjectIsMarkedAndRunsAndSavesAskWithNoAsTheDefault) {
  std::ofstream(File("user/user.ini"), std::ios::binary) << "MCU: Q5F11\r\n";
  // The window's own message boxes, answered as the operator does.
  BoxAnswers answers({BoxAnswers::Press::Enter, BoxAnswers::Press::Enter, BoxAnswers::Press::Escape,
                      BoxAnswers::Press::Yes});
  // Built here and not by MakeWindow, with no `messageBoxes` in the setup: the window then raises
  // its real boxes, whose default button and Esc behaviour are what this test is about. The
  // settings file is written before, so that the window finds it.
  window_ = std::make_unique<TForm1>(
      source_->enumerator(),
      TForm1::Setup{.model = {.workFolder = work_.path()}, .files = &files_});
  window_->model().AddOperationObserver(log_);
  window_->show();
  TForm1& w = *window_;
  ASSERT_TRUE(Connected());

  std::vector<std::uint8_t> image = WriteImage("fw.bin", 300);
  Click(w.button(ButtonId::BtnINPUT));
  files_.answer = File("job.qxprj");
  Click(w.button(ButtonId::BtnSavePRJ));
  ASSERT_TRUE(answers.texts.empty()) << "a sound project asks nothing";
  // Opened for reading and writing together, since a stream opened for writing alone would empty
  // the project first.
  std::fstream job(File("job.qxprj"), std::ios::binary | std::ios::in | std::ios::out);
  // The image begins at 0x100 in the project file, so this is its byte 8. Inverting the byte
  // guarantees a value other than the stored one, and the checksum no longer agrees.
  job.seekp(0x100 + 8);
  job.put(static_cast<char>(image[8] ^ 0xFF));
  job.close();
  // The expected image gets the same damage: after Yes the run programs what the file holds,
  // damaged byte included.
  image[8] ^= 0xFF;

  files_.answer = File("job.qxprj");
  Click(w.button(ButtonId::BtnINPUT));  // "CheckSum error!", closed with Enter
  EXPECT_EQ(w.statusPanel().text(), ToQString(File("job.qxprj")));
  EXPECT_EQ(w.statusNote().text(), ToQString(kDamagedProjectNote));

  files_.answer = File("copy.qxprj");
  Click(w.button(ButtonId::BtnSavePRJ));  // Enter takes the default, No
  EXPECT_FALSE(std::filesystem::exists(File("copy.qxprj")));

  // A declined run still reports an outcome, so waiting for it succeeds although nothing was
  // programmed.
  ASSERT_TRUE(ClickAndWait(w.button(ButtonId::BtnPRG), form::Operation::MultiWireRun));  // Esc: No
  EXPECT_EQ(log_.Last(form::Operation::MultiWireRun)->codeName, "Declined");
  EXPECT_FALSE(Holds(firmware().Target().mainFlash, Words(image)));

  ASSERT_TRUE(ClickAndWait(w.button(ButtonId::BtnPRG), form::Operation::MultiWireRun));  // Yes
  EXPECT_TRUE(log_.Last(form::Operation::MultiWireRun)->passed);
  EXPECT_TRUE(Holds(firmware().Target().mainFlash, Words(image)));

  // Four boxes in this order match the four scripted presses: one at the load, one at the save and
  // one for each of the two runs. Yes to one run does not spare the next the question.
  EXPECT_EQ(answers.texts,
            (std::vector<std::string>{"CheckSum error!", std::string(kDamagedProjectSaveQuestion),
                                      std::string(kDamagedProjectRunQuestion),
                                      std::string(kDamagedProjectRunQuestion)}));
  EXPECT_FALSE(answers.unscripted);
  EXPECT_EQ(w.statusNote().text(), ToQString(kDamagedProjectNote)) << "the mark stays";

  files_.answer = File("fw.bin");
  Click(w.button(ButtonId::BtnINPUT));
  EXPECT_EQ(w.statusNote().text(), "");
}

}  // namespace
}  // namespace pgm::console::ui::testing
