// The settings file through the model: read and applied at start-up, captured and written at
// close.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "console/model/console_messages.h"
#include "tests/console/console_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/unprivileged.h"

namespace pgm::console::testing {
namespace {

// What the settings decide, gathered for comparison.
struct Applied {
  // Item index in the model list: a file that names Q5F12 gives 1, Q5G12 gives 2, and a missing or
  // unknown name gives 0.
  int model;
  std::string shownId;
  bool idButton;
  // In the order of the window's own check boxes, so a CheckBoxId cast to a number picks its
  // entry.
  std::vector<bool> boxes;
  int pvdCode;
  bool pvdListEnabled;
  int port;
  std::vector<std::uint8_t> kept;  // the page addresses carried, the ID service switch
  // The defaulted comparison takes in each field, so a field added here is checked by the
  // round-trip tests as soon as Snapshot fills it.
  friend bool operator==(const Applied&, const Applied&) = default;
};

class SettingsTest : public ConsoleModelTest {
 protected:
  std::filesystem::path UserIni() const { return File("user") / "user.ini"; }
  // Creates the folder first, because neither this helper's text write nor the model's own
  // settings write is relied on to make it.
  void WriteSettings(const std::string& text) {
    std::filesystem::create_directories(File("user"));
    WriteText(UserIni(), text);
  }

  // Reads the model only through its const accessors, so it serves both the fixture's model and
  // the second console of NextRun.
  Applied Snapshot(const ConsoleModel& m) const {
    const auto& c = m.controls();
    const auto& s = m.state();
    std::vector<bool> boxes;
    for (const CheckBoxState& box : c.checkBoxes) {
      boxes.push_back(box.checked);
    }
    // The values are matched to the fields of Applied by position, so both lists must keep the
    // same order.
    return {c[ComboBoxId::ComboBoxMCU].itemIndex,
            c[EditId::EditPMGID].text,
            c[ButtonId::BtnSetVadID].enabled,
            boxes,
            c[ComboBoxId::ComboBox1].itemIndex,
            c[ComboBoxId::ComboBox1].enabled,
            c.radioGroup1.itemIndex,
            {s.settingsRead.pageStartAddr, s.settingsRead.pageEndAddr, s.vadIdEditable}};
  }

  // A second console started in the same folder, as the next run of the program.
  Applied NextRun() {
    // A host of its own keeps the second console's messages apart from those in `host`; the clock,
    // the enumerator and the work folder are shared.
    ScriptedHost nextHost;
    ConsoleModel next(
        {nextHost, nextHost, nextHost, clock, enumerator, nextHost.loop, nextHost.worker},
        {.workFolder = folder.path()});
    // The order matters: the keys are applied from what was read, and the option applier then sets
    // the boxes of those keys that were only kept, such as the serial ones.
    next.ReadSettingsFile();
    next.ApplySettingsKeys();
    next.ApplyOptionsToWindow();
    // An ASSERT macro returns without a value, which a function returning Applied cannot do, so
    // the checks in here are EXPECTs.
    EXPECT_EQ(next.ApplyModel(), ModelResult::Applied);
    next.BuildConfigWords();
    // A missing file shows "Open fail!", so an empty list also proves that the file was found.
    // Tests without a readable file therefore start the fixture's model instead.
    EXPECT_TRUE(nextHost.messages.empty());
    return Snapshot(next);
  }
};

TEST_F(SettingsTest, NoFileGivesEveryDefault) {
  ApplyStartupSettings();
  EXPECT_EQ(host.messages, std::vector<std::string>{"Open fail!"});
  const Applied applied = Snapshot(model);
  EXPECT_EQ(applied.model, 0);
  EXPECT_EQ(applied.shownId, "168");
  EXPECT_FALSE(applied.idButton);
  EXPECT_EQ(applied.boxes, std::vector<bool>(kCheckBoxCount, false));
  // The list shows level 3 although it is disabled, and the configuration level checked below
  // agrees with it.
  EXPECT_EQ(applied.pvdCode, 3);
  EXPECT_FALSE(applied.pvdListEnabled);
  EXPECT_EQ(applied.port, 0);
  EXPECT_EQ(model.state().cfgPvdLevel, 3);
  EXPECT_TRUE(model.controls()[ButtonId::BtnPRG].enabled);
  EXPECT_FALSE(model.controls()[ButtonId::BtnSWD].enabled);
}

TEST_F(SettingsTest, FileFarLongerThanAnySettingsFileIsTakenAsMissing) {
  WriteSettings("MCU: Q5F12\r\nVAD_IF: 1\r\n");
  std::error_code error;
  // Growing the file leaves the two keys at its start and adds a hole behind them. The error_code
  // overload lets a refusing file system skip the test instead of throwing.
  std::filesystem::resize_file(UserIni(), std::uintmax_t{64} << 30, error);
  if (error) {
    GTEST_SKIP() << "the file system refuses a sparse file of 64 GiB: " << error.message();
  }
  ApplyStartupSettings();
  EXPECT_EQ(host.messages, std::vector<std::string>{"Open fail!"});
  const Applied applied = Snapshot(model);
  // Had the keys been read, the model and the port would both be 1.
  EXPECT_EQ(applied.model, 0) << "the keys at the file's start are not read";
  EXPECT_EQ(applied.port, 0);
  EXPECT_EQ(applied.shownId, "168");
}

TEST_F(SettingsTest, SettingsThatAreNoRegularFileAreTakenAsMissingWithoutWaiting) {
  // Should the read wait for a writer after all, the alarm ends the test instead of CI.
  ::alarm(10);
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "folder");
    // Clears what the round before left: a FIFO still at that path would keep the folder of the
    // same name from being created.
    std::filesystem::remove_all(File("user"));
    std::filesystem::create_directories(File("user"));
    if (fifo) {
      // Nobody ever writes to it: opening it for reading would wait for ever.
      ASSERT_EQ(::mkfifo(UserIni().c_str(), 0600), 0);
    } else {
      std::filesystem::create_directories(UserIni());
    }
    host.messages.clear();
    ApplyStartupSettings();
    EXPECT_EQ(host.messages, std::vector<std::string>{"Open fail!"});
    EXPECT_EQ(Snapshot(model).model, 0);
  }
  ::alarm(0);
}

TEST_F(SettingsTest, WrittenFileReadsBackTheSameChoices) {
  ApplyStartupSettings();
  // The choices below differ from the start-up defaults (model 0, port 0, level 3, ID 168), so a
  // key that is not written or not read shows up as a difference.
  model.SelectComboBoxItem(ComboBoxId::ComboBoxMCU, 2);
  model.SetRadioGroup1Index(1);
  for (CheckBoxId box : {CheckBoxId::ChkBoxHIDMonitor, CheckBoxId::ChkBoxPPara,
                         CheckBoxId::ChkBoxVadSeries, CheckBoxId::ChkBoxAutoMakeID,
                         CheckBoxId::CheckBox2, CheckBoxId::CheckBoxENPVD, CheckBoxId::ChkBoxOTP}) {
    model.SetChecked(box, true);
  }
  // A voltage from the file counts only with PVDRESET: 1. If that key came back as 0, the next run
  // would show 3 instead of 5.
  model.SetComboBoxItemIndex(ComboBoxId::ComboBox1, 5);
  model.SetEditText(EditId::EditPMGID, "4711");
  // Set directly in the state; Snapshot carries both addresses in `kept`, so the final comparison
  // covers them.
  StateOf(model).settingsRead.pageStartAddr = 12;
  StateOf(model).settingsRead.pageEndAddr = 200;
  // The write at close does not create the folder and would fail without it.
  std::filesystem::create_directories(File("user"));
  model.FormClose();

  // Taken after the close, which also turned the edit text into the number checked next.
  const Applied written = Snapshot(model);
  EXPECT_EQ(model.state().programmerId, 4711);
  Applied read = NextRun();
  EXPECT_EQ(read.shownId, "4711");
  // Checking the serial box at start-up draws a serial number, and the scan box stays off.
  EXPECT_EQ(read, written);
  EXPECT_FALSE(read.idButton);
}

TEST_F(SettingsTest, LineEndsTabsAndPlacementOfKeysDoNotMatter) {
  const std::string lf =
      "[DEVICE]\nMCU: Q5F12\n\n[USER]\nPMGERID: 33\nVAD_IF: 1\nDISRSTOUT: 1\nPVDRESET: 1\n"
      "PVDVOLTAGE: 6\nHIDMonitor: 1\n";
  const std::string crlf =
      "[DEVICE]\r\nMCU: Q5F12\r\n\r\n[USER]\r\nPMGERID: 33\r\nVAD_IF: 1\r\nDISRSTOUT: 1\r\n"
      "PVDRESET: 1\r\nPVDVOLTAGE: 6\r\nHIDMonitor: 1\r\n";
  // Differs in more than its tabs: the MCU key stands inside a longer word, the last line has no
  // line end, and two keys occur twice. The first one counts, so VAD_IF stays 1 and PVDVOLTAGE
  // stays 6.
  const std::string tabbed =
      "[DEVICE]\r\nnoteMCU:\tQ5F12\t\r\n[USER]\r\nPMGERID:\t33  \r\nVAD_IF: 1\r\nVAD_IF: 0\r\n"
      "DISRSTOUT:\t1\t\r\nPVDRESET: 1\r\nPVDVOLTAGE: 6\r\nPVDVOLTAGE: 2\r\nHIDMonitor: 1";
  std::vector<Applied> results;
  for (const std::string& text : {lf, crlf, tabbed}) {
    WriteSettings(text);
    results.push_back(NextRun());
  }
  // The first result is pinned to fixed values, since three equally wrong results would still
  // match each other.
  EXPECT_EQ(results[0].model, 1);
  EXPECT_EQ(results[0].shownId, "33");
  EXPECT_EQ(results[0].port, 1);
  EXPECT_EQ(results[0].pvdCode, 6);
  EXPECT_TRUE(results[0].boxes[static_cast<std::size_t>(CheckBoxId::CheckBox2)]);
  EXPECT_TRUE(results[0].boxes[static_cast<std::size_t>(CheckBoxId::ChkBoxHIDMonitor)]);
  EXPECT_EQ(results[1], results[0]);
  EXPECT_EQ(results[2], results[0]);
}

TEST_F(SettingsTest, OutOfRangeValuesTakeTheKeysRules) {
  struct Case {
    const char* name;
    std::string text;
    int pvdCode;
    std::uint8_t pageStart;
    int model;
    std::string shownId;
  };
  // Small and huge excess differ: page 300 is clamped to 255, but 99999999999 overflows and gives
  // 0. An ID that is no number or overflows falls back to 168, while 0 is a valid ID. Model names
  // must match in case, so q5g12 leaves model 0.
  const Case cases[] = {
      {"voltage 9 with the reset on", "PVDRESET: 1\nPVDVOLTAGE: 9\nPAGESADDR: 300\n", 3, 255, 0,
       "168"},
      {"voltage not read with the reset off", "PVDRESET: 0\nPVDVOLTAGE: 5\n", 3, 0, 0, "168"},
      {"combo item text is no model name", "MCU: Q5G12_R828\nPMGERID: x\nPVDRESET: 1\n", 3, 0, 0,
       "168"},
      {"model name in other case", "MCU: q5g12\nPMGERID: 0\nPVDRESET: 1\nPVDVOLTAGE: 7\n", 7, 0, 0,
       "0"},
      {"overflowing ID and page", "MCU: Q5G12\nPMGERID: 99999999999\nPAGESADDR: 99999999999\n", 3,
       0, 2, "168"},
  };
  for (const Case& c : cases) {
    WriteSettings(c.text);
    const Applied applied = NextRun();
    EXPECT_EQ(applied.pvdCode, c.pvdCode) << c.name;
    // The first entry of `kept` is the page start address.
    EXPECT_EQ(applied.kept[0], c.pageStart) << c.name;
    EXPECT_EQ(applied.model, c.model) << c.name;
    EXPECT_EQ(applied.shownId, c.shownId) << c.name;
  }
}

TEST_F(SettingsTest, KeysAloneFollowTheKeyTable) {
  struct Case {
    const char* text;
    std::uint8_t pvdLevel;
    bool listEnabled;
    std::uint8_t pageStart;
  };
  const Case cases[] = {
      // First, while the dialog's box is as designed: off, with its list enabled.
      {"PVDRESET: 2\nPVDVOLTAGE: 4\nPAGESADDR: x\n", 3, false, 0},
      {"PVDRESET: 1\nPVDVOLTAGE: 9\nPAGESADDR: 300\n", 3, true, 255},
      {"PVDRESET: 1\nPVDVOLTAGE: 4\nPAGESADDR: 254\n", 4, true, 254},
      {"PVDRESET: 0\nPVDVOLTAGE: 4\n", 3, false, 0},
  };
  // The rows share one model, so each starts from the window state the previous one left, and
  // their order is part of the test.
  for (const Case& c : cases) {
    WriteSettings(c.text);
    // Reads the file and applies its keys without the option applier that NextRun also calls.
    model.Button1Click();
    EXPECT_EQ(model.state().cfgPvdLevel, c.pvdLevel) << c.text;
    EXPECT_EQ(model.controls()[ComboBoxId::ComboBox1].enabled, c.listEnabled) << c.text;
    // With the list disabled only the configuration level is checked; the index it shows is left
    // open.
    if (c.listEnabled) {
      EXPECT_EQ(model.controls()[ComboBoxId::ComboBox1].itemIndex, c.pvdLevel) << c.text;
    }
    EXPECT_EQ(model.state().settingsRead.pageStartAddr, c.pageStart) << c.text;
  }

  // The serial keys are only kept (the option applier sets their boxes); the scan key sets its
  // box at once.
  WriteSettings("Scan&AutoVad: 1\nVadSeriesIndex: 1\nAutoSeriesIndex: 1\n");
  model.Button1Click();
  EXPECT_TRUE(Checked(CheckBoxId::ChkBoxInputVezad));
  EXPECT_FALSE(Checked(CheckBoxId::ChkBoxVadSeries));
  EXPECT_FALSE(Checked(CheckBoxId::ChkBoxAutoMakeID));
  EXPECT_TRUE(model.state().settingsRead.programSerial);
  EXPECT_TRUE(model.state().settingsRead.autoMakeId);
}

TEST_F(SettingsTest, PageAddressIsClampedAndWrittenBackClamped) {
  WriteSettings("PAGESADDR: 300\nPAGEEADDR: 7\nPMGERIDEN: 613\nUSEROTP: 1\n");
  ApplyStartupSettings();
  EXPECT_EQ(model.state().settingsRead.pageStartAddr, 255);
  EXPECT_TRUE(model.controls()[ButtonId::BtnSetVadID].enabled);
  EXPECT_TRUE(Checked(CheckBoxId::ChkBoxOTP));
  // No key in the file names this box: USEROTP: 1 checks it along with the OTP box and disables
  // it.
  EXPECT_TRUE(Checked(CheckBoxId::ChkBoxDISSWD));
  EXPECT_FALSE(Enabled(CheckBoxId::ChkBoxDISSWD));
  model.FormClose();
  const std::string written = ReadText(UserIni());
  // The leading line end pins the key to the start of a line, and the joined text pins the order
  // of the two keys.
  EXPECT_NE(written.find("\r\nPAGESADDR: 255\r\nPAGEEADDR: 7\r\n"), std::string::npos);
  // The value that enabled the ID button is not carried over: the close writes 0.
  EXPECT_NE(written.find("\r\nPMGERIDEN: 0\r\n"), std::string::npos);
  EXPECT_NE(written.find("\r\nUSEROTP: 1\r\n"), std::string::npos);
}

TEST_F(SettingsTest, ClosingWithAnIdThatIsNoNumberKeepsThePreviousId) {
  std::filesystem::create_directories(File("user"));
  StateOf(model).programmerId = 42;
  model.SetEditText(EditId::EditPMGID, "");
  // An index of -1 means that no model is selected; the file then names Q5F11, as checked below.
  model.SetComboBoxItemIndex(ComboBoxId::ComboBoxMCU, -1);
  host.closes = &model;
  model.BtnCloseClick();
  EXPECT_EQ(host.events, std::vector<std::string>{"close window"});
  EXPECT_EQ(model.link().state().abortWait.load(), 1);
  EXPECT_FALSE(model.controls().timer1.enabled);
  EXPECT_EQ(model.state().programmerId, 42);
  const std::string written = ReadText(UserIni());
  // The 21 characters are 10 for the section line, 10 for the model line and its carriage return,
  // which proves that the name ends there.
  EXPECT_EQ(written.substr(0, 21), "[DEVICE]\r\nMCU: Q5F11\r");
  EXPECT_NE(written.find("\r\nPMGERID: 42\r\n"), std::string::npos);
}

TEST_F(SettingsTest, FailedWritesKeepTheOldFile) {
  // Without the user folder nothing is created.
  model.WriteSettingsFile();
  EXPECT_EQ(host.messages, std::vector<std::string>{"open Creat file error!\n"});
  EXPECT_FALSE(std::filesystem::exists(File("user")));

  WriteSettings("MCU: Q5F12\r\n");
  host.messages.clear();
  {
    // The limit lasts only for this block, so the failure hits the settings write and not the
    // test's later file work.
    const FileSizeLimit limit(100);
    model.WriteSettingsFile();
  }
  EXPECT_EQ(host.messages, std::vector<std::string>{std::string(kWriteFailedMessage)});
  // The old text survives because the new one goes to a temporary file first, and that write is
  // what fails.
  EXPECT_EQ(ReadText(UserIni()), "MCU: Q5F12\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(File("user")),
                          std::filesystem::directory_iterator()),
            1)
      << "the temporary file is removed";

  // Without an old file there is none to keep, and none is left.
  std::filesystem::remove(UserIni());
  host.messages.clear();
  {
    const FileSizeLimit limit(100);
    model.WriteSettingsFile();
  }
  EXPECT_EQ(host.messages, std::vector<std::string>{std::string(kWriteFailedNoOldFileMessage)});
  EXPECT_TRUE(std::filesystem::is_empty(File("user")));
}

TEST_F(SettingsTest, SettingsFileOverTheSizeCapIsNamedAtStartAndNeverWrittenOver) {
  // The 23 bytes of keys and 1048576 filler bytes make 1048599, with valid keys in front that must
  // still not be applied.
  const std::string text = "MCU: Q5F12\r\nVAD_IF: 1\r\n" + std::string(std::size_t{1} << 20, '#');
  WriteSettings(text);
  ApplyStartupSettings();
  EXPECT_EQ(host.messages, std::vector<std::string>{"Open fail!"});
  EXPECT_EQ(model.controls().memo2,
            UserIni().string() + ": File too large" + std::string(kSettingsKeptNote) + "\r\n");
  // This flag separates a file that exists but could not be read from a missing one; the close
  // must leave the former alone.
  EXPECT_TRUE(model.settingsKept());

  // Makes this run's settings differ from the file, so a write at close would be noticed.
  model.SetChecked(CheckBoxId::ChkBoxHIDMonitor, true);
  model.FormClose();
  EXPECT_EQ(ReadText(UserIni()), text) << "the defaults of this run replaced the operator's file";
  // Still only the start-up message: the close skips the write without a box of its own.
  EXPECT_EQ(host.messages, std::vector<std::string>{"Open fail!"});

  // A file that is missing at start is written at close, as before.
  std::filesystem::remove(UserIni());
  ScriptedHost nextHost;
  ConsoleModel next(
      {nextHost, nextHost, nextHost, clock, enumerator, nextHost.loop, nextHost.worker},
      {.workFolder = folder.path()});
  next.ReadSettingsFile();
  EXPECT_FALSE(next.settingsKept());
  EXPECT_EQ(next.controls().memo2, UserIni().string() + ": No such file or directory\r\n");
  next.FormClose();
  EXPECT_TRUE(std::filesystem::exists(UserIni()));
}

// The operator's own settings file, which its mode keeps them from reading or writing. Run
// unprivileged, so the bits count for root too.
TEST_F(SettingsTest, SettingsTheOperatorMayNotReadOrWriteAreLeftAsTheyAre) {
  const std::string text = "MCU: Q5F12\r\nVAD_IF: 1\r\n";
  // With mode 0000 the read fails, so the close does not try to write. With 0444 the read succeeds
  // and only the write at close fails, hence another message and no note about kept settings.
  const struct {
    mode_t mode;
    std::string report;  // the message boxes, then Memo2 after the start and the close
  } cases[] = {
      {0000, "Open fail!\n--\n" + UserIni().string() + ": Permission denied" +
                 std::string(kSettingsKeptNote) + "\r\n"},
      {0444, "open Creat file error!\n\n--\n" + UserIni().string() + ": Permission denied\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    WriteSettings(text);
    ASSERT_EQ(::chmod(UserIni().c_str(), c.mode), 0);
    test::GiveToUnprivileged(folder.path());
    // The body makes no expectations itself; it returns what it saw as one string, which is
    // compared outside.
    const std::optional<std::string> report = test::RunUnprivileged([this] {
      host.messages.clear();
      model.Clear(MemoArea::Memo2);
      model.ReadSettingsFile();
      model.ApplySettingsKeys();
      model.SetChecked(CheckBoxId::ChkBoxHIDMonitor, true);
      model.FormClose();
      std::string boxes;
      for (const std::string& message : host.messages) {
        // Each message gets a line end, so "open Creat file error!\n", which already has one,
        // leaves an empty line before the "--".
        boxes += message + "\n";
      }
      return boxes + "--\n" + model.controls().memo2;
    });
    ASSERT_TRUE(report.has_value()) << "the body could not run without privileges";
    EXPECT_EQ(*report, c.report);
    EXPECT_EQ(ReadText(UserIni()), text);
    struct stat info {};
    ASSERT_EQ(::stat(UserIni().c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permission bits to compare with the mode set
    // above.
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(File("user")),
                            std::filesystem::directory_iterator()),
              1)
        << "a temporary file was left";
  }
}

}  // namespace
}  // namespace pgm::console::testing
