// The console under a signed job, through its real widgets: a job made and signed here is taken
// and locks what would change it, its runs program the simulated box and are recorded as the job,
// a job that is not whole or not trusted is refused with its reason, and the engineer's password
// unlocks.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <fstream>
#include <iterator>

#include "common/hex_format.h"
#include "common/message_boxes.h"
#include "console/codecs/settings_file.h"
#include "console/model/console_messages.h"
#include "console_ui_fixture.h"
#include "form/line_wrap.h"
#include "image/image_files.h"
#include "image/project_file.h"
#include "link/box_protocol.h"
#include "qtview/qt_text.h"
#include "station/engineer_password.h"
#include "station/job.h"
#include "station/job_file.h"
#include "station/record_store.h"
#include "station/signing_keys.h"

namespace pgm::console::ui::testing {
namespace {

using qtview::ToQString;

constexpr char kEngineerPassword[] = "bench-7 engineer";

// argon2id takes its time and memory: one hash for the whole binary.
const std::string& EngineerHash() {
  // Computed at the first call and kept. If hashing fails the string is empty, which SetUp turns
  // into a failure of each test rather than an unlock that can never succeed.
  static const std::string hash = station::HashEngineerPassword(kEngineerPassword).value_or("");
  return hash;
}

// Stands in for the window while MakeJob builds a job: it drops the messages and offers no serial
// number, so nothing of the making shows up in the window under test.
class Quiet final : public FileReport, public ops::SerialSource {
 public:
  void ShowMessage(std::string_view) override {}
  void AppendLine(std::string_view) override {}
  void FileFailed(const FileFailure&) override {}
  std::optional<std::uint32_t> NextSerialNumber() override { return std::nullopt; }
};

// Each test gets an engineer's hash file, two key pairs and fw.bin in its work folder. The usual
// path is MakeJobWindow, then MakeJob to sign a file, Load to open it through the input button,
// and Shows or Recorded to see what came of it.
class ConsoleJobTest : public ConsoleWindowTest {
 protected:
  void SetUp() override {
    // This override replaces the base's SetUp, which therefore has to be called by hand, and
    // first.
    ConsoleWindowTest::SetUp();
    // A settings file, so that no line about a missing one stands in the information area.
    std::ofstream(File("user/user.ini")) << "";
    ASSERT_FALSE(EngineerHash().empty());
    std::ofstream(File("engineer.hash")) << EngineerHash() << "\n";
    std::string error;
    // "release" is the key whose public half the window trusts. "stranger" signs just as validly
    // but is not in the window's keys, so a job signed by it can be refused only for its signer.
    ASSERT_TRUE(station::GenerateSigningKey(File("release"), error)) << error;
    ASSERT_TRUE(station::GenerateSigningKey(File("stranger"), error)) << error;
    image_ = WriteImage("fw.bin", 300);
  }

  // fw.bin for model Q5F12 as the job `name` (with `manifest`'s other fields), signed by `key`.
  std::vector<std::uint8_t> MakeJob(const std::string& file, station::JobManifest manifest,
                                    const std::string& key = "release") {
    // Builds the job in the steps of its making: choose the model, load the image, encode both as
    // a project, then sign project and manifest together. The manifest is encoded as given,
    // without a check against the image, which lets a test sign a job that breaks a rule.
    station::Job job = station::EmptyJob();
    Quiet quiet;
    EXPECT_TRUE(station::SelectModel(job, "Q5F12", quiet));
    EXPECT_EQ(station::LoadJobFile(job, File("fw.bin"), std::nullopt, quiet, quiet),
              LoadResult::Loaded);
    const std::vector<std::uint8_t> project = EncodeProjectFile(ProjectContentOf(
        job.image, {job.port, job.programSerial, job.autoMakeId, job.serialNumber}));
    std::string error;
    const std::optional<station::SecretKey> secret =
        station::ReadSecretKey(File(key + ".key"), error);
    EXPECT_TRUE(secret) << error;
    std::vector<std::uint8_t> bytes = station::EncodeJobFile(manifest, project, *secret);
    WriteBytes(file, bytes);
    // The bytes are returned as well as written, so a test can compute the job's identity from
    // them or write back an altered copy.
    return bytes;
  }
  // Opening the stream empties an existing file, so a shorter content leaves no tail of the
  // earlier one.
  void WriteBytes(const std::string& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(File(file), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // Fields not set here keep their defaults; a test sets what it needs on the result before
  // signing. The creation time is fixed, so it does not vary from run to run.
  static station::JobManifest Named(const std::string& name) {
    station::JobManifest manifest;
    manifest.name = name;
    manifest.created = "2024-05-01T08:00:00Z";
    manifest.madeBy = "console tests";
    return manifest;
  }
  // The fingerprint read from the public key file, as the status bar, the records and the refusal
  // of an unknown key are expected to give it.
  std::string Signer(const std::string& key = "release") {
    std::string error;
    const std::optional<station::PublicKey> pub = station::ReadPublicKey(File(key + ".pub"), error);
    EXPECT_TRUE(pub) << error;
    return pub ? station::Fingerprint(*pub) : std::string();
  }

  // The window trusting release.pub (none: no keys), with the engineer's hash file `hash`.
  TForm1& MakeJobWindow(bool trusted = true, const std::string& hash = "engineer.hash") {
    // Left empty when `trusted` is false: the window then has no keys at all, which is refused
    // with another reason than an unknown signer.
    std::optional<station::TrustedKeys> keys;
    if (trusted) {
      std::string error;
      keys = station::TrustedKeys::Load(File("release.pub"), error);
      EXPECT_TRUE(keys) << error;
    }
    // A test may call this again for each of its cases. The old window gives up the log and is
    // destroyed before the new one is built on the same work folder, so references to the old
    // window end here.
    if (window_) {
      window_->model().RemoveOperationObserver(log_);
      window_.reset();
    }
    // Otherwise Last() could return an outcome of the window before and let a case pass on it.
    log_.outcomes.clear();
    window_ = std::make_unique<TForm1>(source_->enumerator(),
                                       TForm1::Setup{.model = {.workFolder = work_.path(),
                                                               .records = records_,
                                                               .trustedKeys = std::move(keys),
                                                               .engineerHashFile = File(hash)},
                                                     .messageBoxes = &boxes_,
                                                     .files = &files_});
    window_->model().AddOperationObserver(log_);
    window_->show();
    // The engineer's key combination is a shortcut, and Qt delivers shortcuts only within the
    // active window.
    QApplication::setActiveWindow(window_.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    return *window_;
  }

  void Load(TForm1& w, const std::string& file) {
    // Set before the click, because the file dialog is asked for its answer during it.
    files_.answer = File(file);
    Click(w.button(ButtonId::BtnINPUT));
  }
  // Every attempt the window's store holds, read as an auditor reads them.
  std::vector<station::StoredAttempt> Recorded() {
    const SystemClock clock;
    station::RecordStore::Opened opened =
        station::RecordStore::Open(File("records/station.db"), station::ThisStation("reader"),
                                   clock, station::StoreAccess::ReadOnly);
    std::vector<station::StoredAttempt> rows;
    EXPECT_TRUE(opened.store) << opened.error;
    if (opened.store) {
      EXPECT_EQ(opened.store->Attempts({}, rows), station::StoreResult::Ok);
    }
    return rows;
  }
  // Whether Memo2 shows `text`, perhaps broken over lines; and that none of its lines is wider
  // than the information area.
  static bool Shows(const TForm1& w, const std::string& text) {
    // The width is checked on all lines of the area at each call, not just on those of `text`. It
    // counts columns and not characters, since the messages contain Chinese text.
    for (const QString& line : w.memo2().toPlainText().split(u'\n')) {
      EXPECT_LE(form::Columns(line.toStdString()), kInfoAreaColumns) << line.toStdString();
    }
    // A wrapped message continues on the next line after two spaces, so a break is turned back
    // into the single space it replaced: "sensor\n  v2.1" is found as "sensor v2.1". Lines that
    // start without the indent stay separate messages.
    return w.memo2()
        .toPlainText()
        .replace(QStringLiteral("\n  "), QStringLiteral(" "))
        .contains(ToQString(text));
  }

  // The widgets a job locks, and some it leaves to the operator.
  static std::vector<QWidget*> LockedWidgets(const TForm1& w) {
    // Loading, saving, the configuration form, the model and the options: whatever would change
    // the job's content. A control that changes what a run programs belongs in this list.
    std::vector<QWidget*> widgets = {&w.button(ButtonId::BtnINPUT),
                                     &w.button(ButtonId::BtnCFG),
                                     &w.button(ButtonId::BtnSavePRJ),
                                     &w.button(ButtonId::BtnOK),
                                     &w.comboBox(ComboBoxId::ComboBoxMCU),
                                     &w.comboBox(ComboBoxId::ComboBox1),
                                     &w.checkBox(CheckBoxId::ChkBoxPower),
                                     &w.checkBox(CheckBoxId::ChkBoxPPara),
                                     &w.checkBox(CheckBoxId::ChkBoxVadSeries),
                                     &w.checkBox(CheckBoxId::ChkBoxAutoMakeID),
                                     &w.checkBox(CheckBoxId::ChkBoxInputVezad),
                                     &w.checkBox(CheckBoxId::CheckBox1),
                                     &w.checkBox(CheckBoxId::ChkBoxOTP),
                                     &w.edit(EditId::EditRFID),
                                     &w.radioItem(0),
                                     &w.radioItem(1)};
    return widgets;
  }
  static std::vector<QWidget*> OperatorWidgets(const TForm1& w) {
    // Running, closing, the reload choice and the monitor do not alter the job and must stay
    // usable while it is held.
    return {&w.button(ButtonId::BtnPRG), &w.button(ButtonId::BtnDOWN),
            &w.button(ButtonId::BtnClose), &w.checkBox(CheckBoxId::CheckBoxReload),
            &w.checkBox(CheckBoxId::ChkBoxHIDMonitor)};
  }
  // The results keep the order of the widgets, so two calls on the same list can be compared as a
  // whole.
  static std::vector<bool> EnabledOf(const std::vector<QWidget*>& widgets) {
    std::vector<bool> enabled;
    for (const QWidget* widget : widgets) {
      enabled.push_back(widget->isEnabled());
    }
    return enabled;
  }
  static std::string NameOf(const QWidget* widget) {
    // Push buttons, check boxes and radio buttons share this base and have a caption; for the
    // others the class name has to do.
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
      return button->text().toStdString();
    }
    return widget->metaObject()->className();
  }

  // The words of fw.bin as SetUp wrote it, and so what a run of an unpatched job must leave in
  // flash.
  std::vector<std::uint8_t> image_;
};

TEST_F(ConsoleJobTest, ASignedJobLocksItsSettingsAndItsRunsAreRecordedAsTheJob) {
  TForm1& w = MakeJobWindow();
  ASSERT_TRUE(Connected());
  station::JobManifest manifest = Named("sensor v2.1");
  // The manifest's fuse choice is what the ChkBoxPPara check box shows once the job is loaded.
  manifest.fuse = true;
  const std::vector<std::uint8_t> job = MakeJob("line.pgmjob", manifest);
  Load(w, "line.pgmjob");
  ASSERT_TRUE(w.model().heldJob()) << w.memo2().toPlainText().toStdString();
  EXPECT_EQ(w.statusPanel().text(), ToQString(File("line.pgmjob")));
  EXPECT_EQ(w.statusJob().text(), ToQString("Job: sensor v2.1 · " + Signer()));
  EXPECT_TRUE(w.comboBox(ComboBoxId::ComboBoxMCU).currentText().contains(QStringLiteral("Q5F12")))
      << w.comboBox(ComboBoxId::ComboBoxMCU).currentText().toStdString();
  // The job's fuse choice over what the settings had.
  EXPECT_TRUE(w.checkBox(CheckBoxId::ChkBoxPPara).isChecked());
  for (QWidget* widget : LockedWidgets(w)) {
    EXPECT_FALSE(widget->isEnabled()) << NameOf(widget);
  }
  for (QWidget* widget : OperatorWidgets(w)) {
    EXPECT_TRUE(widget->isEnabled()) << NameOf(widget);
  }

  // Reached other than through the widgets, the model refuses as well and nothing changes.
  ConsoleModel& model = w.model();
  // The index asked for differs from the current one in either case, so an unchanged index proves
  // a refusal and not a selection of the same model.
  const int modelIndex = model.controls()[ComboBoxId::ComboBoxMCU].itemIndex;
  EXPECT_EQ(model.SelectComboBoxItem(ComboBoxId::ComboBoxMCU, modelIndex == 0 ? 1 : 0),
            SelectResult::LockedByJob);
  EXPECT_EQ(model.controls()[ComboBoxId::ComboBoxMCU].itemIndex, modelIndex);
  EXPECT_EQ(model.BtnSavePRJClick(), SaveResult::LockedByJob);
  EXPECT_EQ(model.BtnINPUTClick(), LoadResult::LockedByJob);
  model.BtnCFGClick();
  EXPECT_FALSE(model.controls().form2Visible);
  // These two setters are judged by the controls they leave alone; that the refusal is also told
  // is checked in Memo2 for the check box.
  model.SetChecked(CheckBoxId::ChkBoxVadSeries, true);
  model.SetRadioGroup1Index(1);
  EXPECT_FALSE(model.controls()[CheckBoxId::ChkBoxVadSeries].checked);
  EXPECT_EQ(model.controls().radioGroup1.itemIndex, 0);
  EXPECT_TRUE(Shows(w, "Saving a project is locked under the signed job \"sensor v2.1\"."));
  EXPECT_TRUE(
      Shows(w, "The option \"烧录序列号\" is locked under the signed job \"sensor v2.1\"."));

  // The run, reloading first, verifies the file again and programs the job's image.
  Click(w.checkBox(CheckBoxId::CheckBoxReload));
  ASSERT_TRUE(ClickAndWait(w.button(ButtonId::BtnPRG), form::Operation::MultiWireRun));
  ASSERT_TRUE(log_.Last(form::Operation::MultiWireRun)->passed)
      << w.memo2().toPlainText().toStdString();
  EXPECT_TRUE(Holds(firmware().Target().mainFlash, Words(image_)));

  const std::vector<station::StoredAttempt> rows = Recorded();
  // Without this the loop would pass on an empty store.
  ASSERT_FALSE(rows.empty());
  for (const station::StoredAttempt& row : rows) {
    // The identity is computed from the bytes of the signed file, so `job` has to be exactly what
    // MakeJob wrote.
    EXPECT_EQ(row.record.jobId, station::JobId(job));
    EXPECT_EQ(row.record.jobName, "sensor v2.1");
    EXPECT_EQ(row.record.jobSigner, Signer());
  }

  // A job file changed after its load is refused before anything is sent.
  const struct {
    const char* what;
    std::function<void()> change;
    const char* reason;
  } changes[] = {
      {"a byte changed",
       [&] {
         std::vector<std::uint8_t> bytes = job;
         // An exclusive or always changes the byte, whatever value it had.
         bytes[bytes.size() - 100] ^= 0x01;
         WriteBytes("line.pgmjob", bytes);
       },
       "its content was changed after signing"},
      {"another signed job", [&] { MakeJob("line.pgmjob", Named("sensor v2.2")); },
       "the file was replaced by another job since it was loaded"},
      {"gone", [&] { std::filesystem::remove(File("line.pgmjob")); }, "cannot be read again"},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    c.change();
    // The refused run still ends with an outcome, so waiting works; its result and the row count
    // then show that it stopped before anything was sent.
    ASSERT_TRUE(ClickAndWait(w.button(ButtonId::BtnPRG), form::Operation::MultiWireRun));
    EXPECT_FALSE(log_.Last(form::Operation::MultiWireRun)->passed);
    EXPECT_TRUE(Shows(w, c.reason)) << w.memo2().toPlainText().toStdString();
    EXPECT_EQ(Recorded().size(), rows.size());  // nothing was sent, so nothing recorded
  }
}

TEST_F(ConsoleJobTest,
       AJobNotWholeNotTrustedOrBreakingARuleIsRefusedWithItsReasonAndNothingChanges) {
  // `trusted` says whether the window gets a key. The files are made later, inside the loop, but
  // the reasons are put together here, so the stranger's fingerprint is already fixed.
  const struct {
    const char* what;
    bool trusted;
    std::function<void()> make;
    std::string reason;
  } cases[] = {
      {"signed by another key", true, [&] { MakeJob("x.pgmjob", Named("a"), "stranger"); },
       "signed by an unknown key (" + Signer("stranger") + ")"},
      {"changed after signing", true,
       [&] {
         std::vector<std::uint8_t> bytes = MakeJob("x.pgmjob", Named("a"));
         bytes[bytes.size() - 80] ^= 0x40;
         WriteBytes("x.pgmjob", bytes);
       },
       "its content was changed after signing"},
      {"cut short", true,
       [&] {
         std::vector<std::uint8_t> bytes = MakeJob("x.pgmjob", Named("a"));
         bytes.resize(bytes.size() / 2);
         WriteBytes("x.pgmjob", bytes);
       },
       "the file is cut short"},
      {"no trusted keys", false, [&] { MakeJob("x.pgmjob", Named("a")); },
       "a signed job, and no key to check its signer against"},
      {"whole and trusted, with a patch beyond the flash", true,
       [&] {
         // Signed by the trusted key, so the signature passes and only the rule on patches can
         // refuse it. Q5F12 has 0x4000 words before its configuration, 0x10000 bytes, which makes
         // this address the first one beyond.
         station::JobManifest manifest = Named("a");
         station::JobPatch beyond;
         beyond.address = 0x10000;
         beyond.length = 4;
         beyond.source = station::JobPatch::Source::Random;
         manifest.patches = {beyond};
         MakeJob("x.pgmjob", manifest);
       },
       "patch 0x00010000:4:random lies outside the flash the image goes into"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TForm1& w = MakeJobWindow(c.trusted);
    ASSERT_TRUE(Connected());
    // A plain image is loaded first so that there is something to lose: status, listing, length
    // and enabled widgets are noted and must be the same after the refusal.
    Load(w, "fw.bin");
    const QString code = w.memo1().toPlainText();
    const QString length = w.edit(EditId::EditFLEN).text();
    // Compared with the state before, not with "all enabled", so the check also holds for a widget
    // that is disabled for another reason.
    const std::vector<bool> enabled = EnabledOf(LockedWidgets(w));
    // Made only now, after the plain image is loaded. The rename that follows replaces the x.bin
    // of the case before.
    c.make();
    // Named as an image: a job is told by its content.
    std::filesystem::rename(File("x.pgmjob"), File("x.bin"));
    Load(w, "x.bin");
    // Named by the file's own name: its folders would run the line past the area's width.
    EXPECT_TRUE(Shows(w, "Job refused: x.bin: " + c.reason + " (nothing was loaded)"))
        << w.memo2().toPlainText().toStdString();
    EXPECT_FALSE(w.model().heldJob());
    EXPECT_EQ(w.statusPanel().text(), ToQString(File("fw.bin")));
    EXPECT_EQ(w.statusJob().text(), QString());
    EXPECT_EQ(w.memo1().toPlainText(), code);
    EXPECT_EQ(w.edit(EditId::EditFLEN).text(), length);
    EXPECT_EQ(log_.Last(form::Operation::Load)->codeName, "JobRefused");
    EXPECT_FALSE(w.model().controls().jobLocked);
    EXPECT_EQ(EnabledOf(LockedWidgets(w)), enabled);
  }
}

// The console runs a job's units as every front end does: each unit's patches in its image, its
// serial number from the job's source, and the unit past the job's limit refused before the box.
// The window tells what the next unit gets: the length sent (a patch beyond the image's end grows
// every unit's), the serial number, and the units left of the limit.
TEST_F(ConsoleJobTest, AJobsUnitsArePatchedCountedAndRefusedPastTheLimit) {
  TForm1& w = MakeJobWindow();
  ASSERT_TRUE(Connected());
  station::JobManifest manifest = Named("sensor");
  // Two units are allowed, so the loop below uses up the limit and the third run must be refused.
  manifest.countLimit = 2;
  // Unit numbers count from 0 and are added to the start: the serial numbers are 0x1000 and
  // 0x1001, and 0x1002 is the one on display after the second pass.
  manifest.serialSource = "counter:0x1000";
  station::JobPatch counter;
  counter.address = 0x40;
  counter.length = 4;
  counter.source = station::JobPatch::Source::Counter;
  counter.start = 0x55AA;
  // Copied from the first patch, so it keeps the length of 4 and the counter source; only address
  // and start differ.
  station::JobPatch beyond = counter;  // past the image's 1200 bytes
  beyond.address = 0x900;
  beyond.start = 7;
  manifest.patches = {counter, beyond};
  MakeJob("line.pgmjob", manifest);
  Load(w, "line.pgmjob");
  ASSERT_TRUE(w.model().heldJob()) << w.memo2().toPlainText().toStdString();
  // The last patched byte decides the length: 0x900 + 4 is 2308 bytes, against 1200 for the image
  // alone.
  const QString sent = QString::number(0x900 + 4);
  const QString job = ToQString("Job: sensor · " + Signer());

  const struct {
    std::uint32_t unit;
    const char* left;  // once the unit has passed
  } units[] = {{0, "1 of 2 left"}, {1, "0 of 2 left"}};
  // Both figures are correct from the load on, before any unit has run.
  EXPECT_EQ(w.edit(EditId::EditFLEN).text(), sent);
  EXPECT_EQ(w.statusJob().text(), job + " · 2 of 2 left");
  for (const auto& u : units) {
    SCOPED_TRACE(u.unit);
    // Read before the run: the field shows the serial number that the coming unit will get, and
    // the target's info block is checked for the same one afterwards.
    EXPECT_EQ(w.edit(EditId::EditRFID).text(), ToQString(Hex8(0x1000 + u.unit)));
    ASSERT_TRUE(ClickAndWait(w.button(ButtonId::BtnPRG), form::Operation::MultiWireRun));
    ASSERT_TRUE(log_.Last(form::Operation::MultiWireRun)->passed)
        << w.memo2().toPlainText().toStdString();
    EXPECT_EQ(w.edit(EditId::EditPNUM).text(), sent) << "the progress counts another length";
    EXPECT_EQ(w.edit(EditId::EditFLEN).text(), sent);
    std::vector<std::uint32_t> expected = Words(image_);
    // The gap between image and far patch is erased flash. Filled up to 0x900 / 4 = 576 words, the
    // vector is just long enough for the next push_back to land on the patched word.
    expected.resize(0x900 / 4, 0xFFFFFFFF);
    expected.push_back(7 + u.unit);
    // Byte address 0x40 is word 16, inside the image. Unit 0 gets 0x55AA there and unit 1 gets
    // 0x55AB, while the far word goes from 7 to 8.
    expected.at(0x40 / 4) = 0x55AA + u.unit;
    EXPECT_TRUE(Holds(firmware().Target().mainFlash, expected));
    EXPECT_EQ(firmware().Target().userInfoBlock[protocol::kInfoBlockSerialWord], 0x1000 + u.unit);
    // The number left goes down with a passed unit: "2 of 2" before the first run, "1 of 2" after
    // it, "0 of 2" after the second.
    EXPECT_EQ(w.statusJob().text(), job + " · " + u.left);
  }
  EXPECT_EQ(w.edit(EditId::EditRFID).text(), QStringLiteral("00001002"));

  ASSERT_TRUE(ClickAndWait(w.button(ButtonId::BtnPRG), form::Operation::MultiWireRun));
  EXPECT_FALSE(log_.Last(form::Operation::MultiWireRun)->passed);
  EXPECT_EQ(log_.Last(form::Operation::MultiWireRun)->codeName, "LimitReached");
  EXPECT_TRUE(Shows(w, "Job sensor: its limit of 2 units is reached"))
      << w.memo2().toPlainText().toStdString();
  EXPECT_FALSE(Shows(w, "All is OK!")) << "the refused unit shows the last unit's pass";
  // A refused run uses up nothing, so the count stays at zero.
  EXPECT_EQ(w.statusJob().text(), job + " · 0 of 2 left");
}

TEST_F(ConsoleJobTest, TheEngineersPasswordUnlocksAndWrongOnesAreCounted) {
  TForm1& w = MakeJobWindow();
  ASSERT_TRUE(Connected());
  MakeJob("line.pgmjob", Named("sensor v2.1"));
  Load(w, "line.pgmjob");
  ASSERT_TRUE(w.model().heldJob());
  EngineerDialog& dialog = w.engineerDialog();

  // Opens the dialog by its shortcut, types the password and presses Enter. False means that the
  // dialog did not come up within two seconds or was still open after Enter; a wrong password
  // closes it too, so true does not mean unlocked.
  const auto give = [&](const QString& password) {
    QTest::keyClick(&w, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    if (!QTest::qWaitFor([&] { return dialog.isVisible(); }, 2000)) {
      return false;
    }
    EXPECT_EQ(dialog.passwordEdit().echoMode(), QLineEdit::Password);
    // Checked at each opening, so a password typed in an earlier try may not still stand in the
    // field.
    EXPECT_TRUE(dialog.passwordEdit().text().isEmpty());
    QTest::keyClicks(&dialog.passwordEdit(), password);
    QTest::keyClick(&dialog.passwordEdit(), Qt::Key_Return);
    return !dialog.isVisible();
  };
  // The count runs across separate openings of the dialog, and its wording changes from "try" to
  // "tries" at two.
  for (const char* counted :
       {"Engineer password refused (1 wrong try)", "Engineer password refused (2 wrong tries)"}) {
    // Differs from the right password in the case of one letter only.
    ASSERT_TRUE(give(QStringLiteral("bench-7 engineeR")));
    EXPECT_TRUE(Shows(w, counted)) << w.memo2().toPlainText().toStdString();
    // A wrong try must leave the whole lock in place, not just the buttons.
    for (QWidget* widget : LockedWidgets(w)) {
      EXPECT_FALSE(widget->isEnabled()) << NameOf(widget);
    }
  }
  EXPECT_EQ(w.statusEngineer().text(), QString());
  ASSERT_TRUE(give(QString::fromUtf8(kEngineerPassword)));
  EXPECT_TRUE(Shows(w, "Engineer password accepted")) << w.memo2().toPlainText().toStdString();
  // The unlocked state shows for as long as it lasts, the session.
  EXPECT_EQ(w.statusEngineer().text(), QStringLiteral("Unlocked by the engineer"));
  // The right password and the wrong one begin alike, so this one search shows that neither was
  // written to the information area.
  EXPECT_FALSE(w.memo2().toPlainText().contains(QStringLiteral("bench-7")));
  EXPECT_TRUE(dialog.passwordEdit().text().isEmpty());
  for (const ButtonId id : {ButtonId::BtnINPUT, ButtonId::BtnCFG, ButtonId::BtnSavePRJ}) {
    EXPECT_TRUE(w.button(id).isEnabled()) << NameOf(&w.button(id));
  }
  for (const CheckBoxId id :
       {CheckBoxId::ChkBoxVadSeries, CheckBoxId::ChkBoxPPara, CheckBoxId::ChkBoxInputVezad}) {
    EXPECT_TRUE(w.checkBox(id).isEnabled()) << NameOf(&w.checkBox(id));
  }
  EXPECT_TRUE(w.comboBox(ComboBoxId::ComboBoxMCU).isEnabled());
  EXPECT_TRUE(w.radioItem(1).isEnabled());

  // Unlocked, loading is the engineer's: a plain image is still refused, another job is taken.
  Load(w, "fw.bin");
  EXPECT_TRUE(Shows(w, "Refused: fw.bin: not a signed job"))
      << w.memo2().toPlainText().toStdString();
  // The refused image has not displaced the job that was held.
  EXPECT_EQ(w.model().heldJob()->manifest.name, "sensor v2.1");
  MakeJob("next.pgmjob", Named("sensor v2.2"));
  Load(w, "next.pgmjob");
  EXPECT_EQ(w.model().heldJob()->manifest.name, "sensor v2.2");
  // The unlock belongs to the session and not to one job, so a job loaded afterwards comes in
  // unlocked.
  EXPECT_TRUE(w.button(ButtonId::BtnCFG).isEnabled());

  // A setting the engineer changes is no longer the released job: the console leaves it, and the
  // runs after it are not recorded as the job.
  Click(w.checkBox(CheckBoxId::ChkBoxPPara));
  EXPECT_FALSE(w.model().heldJob());
  EXPECT_TRUE(Shows(w,
                    "The option \"烧录配置位\" changed by the engineer: no longer the job "
                    "\"sensor v2.2\"."))
      << w.memo2().toPlainText().toStdString();
  EXPECT_EQ(w.statusJob().text(), QString());
  EXPECT_EQ(w.statusEngineer().text(), QStringLiteral("Unlocked by the engineer"));
  ASSERT_TRUE(ClickAndWait(w.button(ButtonId::BtnPRG), form::Operation::MultiWireRun));
  const std::vector<station::StoredAttempt> rows = Recorded();
  ASSERT_FALSE(rows.empty());
  // This is the test's only run, so the last row is that run. An empty identity marks a run
  // outside any job.
  EXPECT_EQ(rows.back().record.jobId, "");
}

// What a job sets is the job's: the settings written at close keep the operator's own choices
// from before it, whether the job is still held then or the engineer left it; a choice that a job
// does not hold (the monitor) is saved as the operator left it.
TEST_F(ConsoleJobTest, AJobsChoicesAreNotSavedAsTheOperatorsSettings) {
  // Chosen to differ from what the job brings, for example `programConfig` off against the job's
  // fuse choice on: if the job's values were saved as the operator's, the comparison at the end
  // would show it.
  ConsoleSettings operators;
  operators.model = 2;
  operators.port = ProgrammingPort::Swd;
  operators.programSerial = true;
  operators.programConfig = false;
  operators.config.disableXtal = true;
  station::JobManifest manifest = Named("sensor");
  manifest.fuse = true;
  MakeJob("line.pgmjob", manifest);

  const struct {
    const char* what;
    bool engineerLeaves;
  } sessions[] = {{"the job held at close", false}, {"the job left by the engineer", true}};
  for (const auto& session : sessions) {
    SCOPED_TRACE(session.what);
    // Written again for each session, because closing the window writes this file and the second
    // session must start from the same choices.
    std::ofstream(File("user/user.ini"), std::ios::binary | std::ios::trunc)
        << FormatSettingsFile(operators);
    TForm1& w = MakeJobWindow();
    ASSERT_TRUE(Connected());
    Load(w, "line.pgmjob");
    ASSERT_TRUE(w.model().heldJob()) << w.memo2().toPlainText().toStdString();
    ASSERT_TRUE(w.checkBox(CheckBoxId::ChkBoxPPara).isChecked());  // the job's fuse choice
    // The one choice the operator makes while the job is held. The job says nothing about the
    // monitor, so it must be saved, unlike the rest.
    Click(w.checkBox(CheckBoxId::ChkBoxHIDMonitor));
    if (session.engineerLeaves) {
      // Unlocked through the model, as the dialog has its own test. The click on ChkBoxPower then
      // changes a setting of the job, and the console leaves it.
      ASSERT_EQ(w.model().EnterEngineerPassword(kEngineerPassword),
                ConsoleModel::EngineerResult::Unlocked);
      Click(w.checkBox(CheckBoxId::ChkBoxPower));
      ASSERT_FALSE(w.model().heldJob());
    }
    // Closing writes the settings, so the file can be read only after this.
    w.close();

    std::ifstream file(File("user/user.ini"), std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being read as the
    // declaration of a function.
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const ConsoleSettings saved = ParseSettingsFile(text).settings;
    // The port, the model and the options come from the operator's file in both sessions, even
    // where the engineer changed an option after unlocking.
    EXPECT_EQ(saved.model, operators.model);
    EXPECT_EQ(saved.port, operators.port);
    EXPECT_EQ(saved.config, operators.config);
    EXPECT_EQ(saved.programSerial, operators.programSerial);
    EXPECT_EQ(saved.autoMakeId, operators.autoMakeId);
    EXPECT_EQ(saved.programConfig, operators.programConfig);
    EXPECT_TRUE(saved.hidMonitor);
  }
}

TEST_F(ConsoleJobTest, WithoutAHashFileTheKeyAsksNothingAndTheJobStaysLocked) {
  // No file of this name is made, so there is no hash to check a password against.
  TForm1& w = MakeJobWindow(true, "missing.hash");
  ASSERT_TRUE(Connected());
  // Pressed first with no job held: the answer is a line in the information area and no dialog, as
  // there is nothing to unlock.
  QTest::keyClick(&w, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(Shows(w, "Nothing is locked: no signed job is loaded."));
  MakeJob("line.pgmjob", Named("sensor v2.1"));
  Load(w, "line.pgmjob");
  ASSERT_TRUE(w.model().heldJob());
  QTest::keyClick(&w, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
  // Gives a dialog time to appear; checked at once, its absence would prove nothing.
  QTest::qWait(50);
  EXPECT_FALSE(w.engineerDialog().isVisible());
  EXPECT_TRUE(Shows(w, "No engineer password: ")) << w.memo2().toPlainText().toStdString();
  // Even the right password unlocks nothing without the hash file, also when the dialog is passed
  // by. The lock stays on rather than falling open.
  EXPECT_EQ(w.model().EnterEngineerPassword(kEngineerPassword),
            ConsoleModel::EngineerResult::NoHashFile);
  EXPECT_FALSE(w.button(ButtonId::BtnCFG).isEnabled());
}

}  // namespace
}  // namespace pgm::console::ui::testing
