// The main window's construction, its message areas, and the change notifications a view
// relies on.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "tests/console/console_fixture.h"

namespace pgm::console::testing {
namespace {

using WindowTest = ConsoleModelTest;

// Cuts `text` at each separator with std::getline, which gives no part for an empty text and none
// after a trailing separator: "a;b;" gives "a" and "b". An empty field between two separators is
// kept as an empty string.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);) {
    parts.push_back(part);
  }
  return parts;
}

// The open dialog's first filter, "All", shows every kind of file that another of its filters
// names, and names in its description what it shows.
TEST_F(WindowTest, TheAllFilterShowsEveryKindTheOthersName) {
  const std::vector<std::string> parts = Split(model.controls().openDialog1.filter, '|');
  ASSERT_GE(parts.size(), 4U);
  // The filter string runs description, patterns, description, patterns, so an odd count means
  // that one of a pair is missing and the index steps below would mix the two up. Four parts are
  // "All" and one filter more.
  ASSERT_EQ(parts.size() % 2, 0U);
  const std::vector<std::string> allPatterns = Split(parts[1], ';');
  EXPECT_EQ(parts[0], "All(" + parts[1] + ")");
  const std::set<std::string> all(allPatterns.begin(), allPatterns.end());
  std::set<std::string> others;
  // Index 3 is the first pattern list after that of "All": 0 and 1 are its own pair, 2 is the next
  // description. So `parts[i - 1]` is the description that belongs to the patterns at hand.
  for (std::size_t i = 3; i < parts.size(); i += 2) {
    for (const std::string& pattern : Split(parts[i], ';')) {
      EXPECT_TRUE(all.contains(pattern)) << parts[i - 1] << ": " << pattern;
      others.insert(pattern);
    }
  }
  // The loop proves that "All" misses nothing; the equality adds the other direction, that it
  // names no pattern which no other filter has.
  EXPECT_EQ(all, others);
  EXPECT_TRUE(all.contains("*.pgmjob"));
}

TEST_F(WindowTest, ConstructionStateAndTheFirstModel) {
  const StateRecord& s = model.state();
  EXPECT_EQ(s.startupPending, 1);
  EXPECT_EQ(model.controls().timer1, (TimerState{true, 600}));
  EXPECT_FALSE(model.controls().timer2.enabled);
  EXPECT_FALSE(model.controls()[ButtonId::BtnPRG].enabled);
  EXPECT_FALSE(model.controls()[ButtonId::BtnSetVadID].enabled);
  EXPECT_TRUE(model.controls()[ButtonId::BtnSWD].enabled);
  // ASSERT rather than EXPECT, so that a wrong fill stops at its first word instead of reporting
  // thousands. The start of the buffer differs: word 0 is zero, not erased.
  for (std::size_t word = kStagedPage2; word < kImageBufferWords; ++word) {
    ASSERT_EQ(Word(word), kErasedWord) << word;
  }
  EXPECT_EQ(Word(0), 0U);
  // No load can meet an unset configuration area.
  EXPECT_EQ(s.configBase, 0x2000);
  // The project reaches 0x180 words beyond the configuration base of 0x2000.
  EXPECT_EQ(s.projectLengthWords, 0x2180);
  EXPECT_EQ(Text(EditId::EditPMGID), "1");
  EXPECT_TRUE(model.controls()[EditId::EditPMGID].digitsOnly);
  EXPECT_FALSE(model.controls()[CheckBoxId::ChkBoxPAPP].visible);
}

TEST_F(WindowTest, MessageAreasAppendAsTheLinkWritesThem) {
  // Written through the base class, as the link sees the model. Append takes the text as it is, so
  // the caller brings its own line end, while the model's AppendLine adds "\r\n" itself; the
  // expected Memo2 text holds one line of each kind.
  MessageSink& sink = model;
  sink.Append(MemoArea::Memo2, "Find a programmer! \r\n");
  model.AppendLine(MemoArea::Memo2, "Connect error! ");
  sink.Append(MemoArea::Memo1, "code\r\n");
  EXPECT_EQ(model.controls().memo2, "Find a programmer! \r\nConnect error! \r\n");
  sink.Clear(MemoArea::Memo2);
  EXPECT_EQ(model.controls().memo2, "");
  EXPECT_EQ(model.controls().memo1, "code\r\n");
}

// Keeps its own copy of the controls, updated only from notifications, as a view does.
class MirrorView : public ControlObserver {
 public:
  // The copy starts from the controls as they are now, so the view must be registered before the
  // next change, or that change is missed for good. The model is held by reference and has to
  // outlive the view.
  explicit MirrorView(const ConsoleModel& model) : model_(model), copy_(model.controls()) {}
  void ControlChanged(ControlId control) override {
    ++notifications;
    const ConsoleControls& c = model_.controls();
    // The control's identity is a variant: a WindowPart stands for a single field and needs a case
    // of its own, the other kinds of id index the controls directly. `if constexpr` drops the
    // branch that does not apply, so indexing is not compiled for a WindowPart.
    std::visit(
        [&](auto id) {
          using Id = decltype(id);
          if constexpr (std::is_same_v<Id, WindowPart>) {
            // There is no default case: a part added to WindowPart without a case here leaves its
            // field in the copy stale, and the test notices only if it also compares that field.
            switch (id) {
              case WindowPart::RadioGroup1:
                copy_.radioGroup1 = c.radioGroup1;
                break;
              case WindowPart::Memo1:
                copy_.memo1 = c.memo1;
                break;
              case WindowPart::Memo2:
                copy_.memo2 = c.memo2;
                break;
              case WindowPart::ListBox2:
                copy_.listBox2 = c.listBox2;
                break;
              // One notification covers two fields, the panel's text and the job's text, so both
              // are copied.
              case WindowPart::StatusBar1:
                copy_.statusBar1 = c.statusBar1;
                copy_.statusBar1Job = c.statusBar1Job;
                break;
              case WindowPart::Timer1:
                copy_.timer1 = c.timer1;
                break;
              case WindowPart::Timer2:
                copy_.timer2 = c.timer2;
                break;
              case WindowPart::OpenDialog1:
                copy_.openDialog1 = c.openDialog1;
                break;
              case WindowPart::SaveDialog1:
                copy_.saveDialog1 = c.saveDialog1;
                break;
              case WindowPart::Form2:
                copy_.form2Visible = c.form2Visible;
                break;
              case WindowPart::Busy:
                copy_.operationRunning = c.operationRunning;
                break;
              case WindowPart::JobLock:
                copy_.jobLocked = c.jobLocked;
                break;
            }
          } else {
            copy_[id] = c[id];
          }
        },
        control);
  }
  const ConsoleControls& copy() const { return copy_; }
  int notifications = 0;

 private:
  const ConsoleModel& model_;
  ConsoleControls copy_;
};

TEST_F(WindowTest, EveryControlChangeReachesTheView) {
  MirrorView view(model);
  model.AddObserver(view);
  WriteBytes(File("fw.bin"), CountingBytes(300));
  std::filesystem::create_directories(File("user"));
  WriteText(File("user") / "user.ini",
            "MCU: Q5F12\nVAD_IF: 0\nPVDRESET: 1\nUSEROTP: 1\n"
            "Scan&AutoVad: 1\nPMGERIDEN: 613\nHIDMonitor: 1\n");
  ApplyStartupSettings();
  ASSERT_EQ(Load(File("fw.bin")), LoadResult::Loaded);
  model.BtnCFGClick();
  model.SetChecked(CheckBoxId::ChkBoxOTP, false);
  model.SetChecked(CheckBoxId::ChkBoxVadSeries, true);
  model.SelectComboBoxItem(ComboBoxId::ComboBox1, 6);
  model.BtnOKClick();
  model.SetRadioGroup1Index(1);
  // The answer is queued before the click because the save dialog is asked during it.
  host.saveAnswers.emplace_back(File("job").string());
  ASSERT_EQ(model.BtnSavePRJClick(), SaveResult::Saved);
  model.FormClose();

  const ConsoleControls& c = model.controls();
  const ConsoleControls& v = view.copy();
  EXPECT_EQ(v.checkBoxes, c.checkBoxes);
  EXPECT_EQ(v.buttons, c.buttons);
  EXPECT_EQ(v.edits, c.edits);
  EXPECT_EQ(v.comboBoxes, c.comboBoxes);
  EXPECT_EQ(v.radioGroup1, c.radioGroup1);
  EXPECT_EQ(v.memo1, c.memo1);
  EXPECT_EQ(v.memo2, c.memo2);
  EXPECT_EQ(v.listBox2, c.listBox2);
  EXPECT_EQ(v.statusBar1, c.statusBar1);
  EXPECT_EQ(v.timer1, c.timer1);
  EXPECT_EQ(v.openDialog1, c.openDialog1);
  EXPECT_EQ(v.saveDialog1, c.saveDialog1);
  EXPECT_EQ(v.form2Visible, c.form2Visible);
  // The sequence did change things; a silent model would leave the copy at the design.
  EXPECT_NE(v.checkBoxes, DesignedControls().checkBoxes);
  // Timer1 runs from construction on, so the copy can show it stopped only if a notification
  // brought the change.
  EXPECT_FALSE(v.timer1.enabled);

  // The index goes from 1 back to 0, a real change that would be notified to a registered view;
  // the count standing still therefore proves the removal.
  const int seen = view.notifications;
  model.RemoveObserver(view);
  model.SetRadioGroup1Index(0);
  EXPECT_EQ(view.notifications, seen);
}

}  // namespace
}  // namespace pgm::console::testing
