// pgm show and pgm project as a user runs them: output, files and exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "common/crc16.h"
#include "common/hex_format.h"
#include "image/project_file.h"
#include "support/pgm_process.h"
#include "support/unprivileged.h"
#include "target/config_words.h"
#include "target/mcu_models.h"
#include "tests/console/console_fixture.h"

namespace pgm::console::testing {
namespace {

using Outcome = test::PgmOutcome;

// Runs pgm as a real process inside a temporary folder. GoogleTest makes a new fixture object for
// each test, so the tests share no files, and a test may compare the folder's whole content with
// Entries(). Files are named through Path() with their full path.
class PgmConsoleCommands : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder.path() + "/" + name; }

  // pgm with blank-separated arguments (the test's paths hold no blanks), run in the folder.
  Outcome Run(const std::string& arguments) const {
    // Splitting at blanks drops empty arguments and has no quoting. A test that must pass an empty
    // argument, such as an output name of "", calls test::RunPgm with a vector instead.
    std::vector<std::string> split;
    std::istringstream words(arguments);
    for (std::string word; words >> word;) {
      split.push_back(word);
    }
    return test::RunPgm(split, folder.path());
  }

  // The names in the folder.
  std::set<std::string> Entries() const {
    // Subfolders appear by name but are not entered. Comparing this set for equality also catches
    // a temporary file left behind, which a check for single files would miss.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  test::TempFolder folder;
};

// Each text appears in `text`, in this order.
::testing::AssertionResult HoldsInOrder(const std::string& text,
                                        const std::vector<std::string>& parts) {
  std::size_t at = 0;
  for (const std::string& part : parts) {
    const std::size_t found = text.find(part, at);
    if (found == std::string::npos) {
      return ::testing::AssertionFailure() << "no \"" << part << "\" in order in:\n" << text;
    }
    // The search goes on behind the part just found, so parts may have other text between them but
    // cannot overlap, and a part listed twice must occur twice.
    at = found + part.size();
  }
  return ::testing::AssertionSuccess();
}

TEST_F(PgmConsoleCommands, ShowPrintsLengthsAndBothChecksums) {
  const auto bytes = CountingBytes(1000);
  WriteBytes(Path("fw.bin"), bytes);
  const Outcome shown = Run("show " + Path("fw.bin") + " --model Q5F12");
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("model: Q5F12\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("image length: 1000 bytes\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("project length: 67072 bytes\n"), std::string::npos) << shown.out;
  // The expected checksum is computed here over the 1000 raw bytes of the image, independently of
  // pgm's output. For the project checksum only the label is checked, not the value.
  EXPECT_NE(shown.out.find("file checksum: 0x" + Hex4(Crc16Bytes(bytes.data(), bytes.size()))),
            std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("project checksum: 0x"), std::string::npos) << shown.out;
}

TEST_F(PgmConsoleCommands, ProjectIsBuiltWithTheOptionsAndShownAgain) {
  WriteBytes(Path("fw.bin"), CountingBytes(400));
  // The serial number is hexadecimal without a prefix and in either case: 1a2B must arrive as
  // 0x1A2B in the decoded file below.
  const Outcome built = Run("project " + Path("fw.bin") + " -o " + Path("job") +
                            " --model Q5G12 --xtal-off --clkout-off --pvd 2 --otp --serial 1a2B");
  ASSERT_EQ(built.status, 0) << built.err;
  // The whole output is compared, so any further line on stdout fails the test. The number is the
  // model's type, the same 2 that the decoded file must hold as mcuType.
  EXPECT_EQ(built.out, "MCU:2\n");

  ProjectFileContent content;
  ProjectChecksumCheck checksum;
  const auto file = ReadBytes(Path("job.qxprj"));
  ASSERT_EQ(DecodeProjectFile(file, content, checksum), ProjectDecodeResult::Ok);
  EXPECT_TRUE(checksum.matches());
  EXPECT_EQ(content.mcuType, 2);
  EXPECT_EQ(content.serialNumber, 0x1A2BU);
  EXPECT_TRUE(content.config.pvdEnable);
  EXPECT_EQ(content.pvdCode, 2);
  EXPECT_TRUE(content.config.otp);
  EXPECT_TRUE(content.config.disableSwd);
  EXPECT_TRUE(content.config.disableXtal);
  EXPECT_FALSE(content.config.disableRstout);
  // The array begins with word 96 of the page, so word 125 is at index 29. The three expected
  // values are written out rather than built with BuildConfigWordValues, so an error in that
  // function cannot hide itself here.
  EXPECT_EQ(content.page2Words[125 - 96], 0xC26DFF92U);
  EXPECT_EQ(content.page2Words[126 - 96], 0xFFFFFF9BU) << "no crystal words on this model";
  EXPECT_EQ(content.page2Words[127 - 96], 0xFFD2B3A8U);
  // The image of 400 bytes makes 100 words of four bytes.
  EXPECT_EQ(content.imageWords.size(), 100U);

  const Outcome shown = Run("show " + Path("job.qxprj"));
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("model: Q5G12\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("project checksum: 0x" +
                           Hex4(static_cast<std::uint32_t>(content.projectChecksum))),
            std::string::npos)
      << shown.out;
  EXPECT_FALSE(std::filesystem::exists(Path("user"))) << "pgm keeps no settings";
}

// Every option of the configuration table is a flag of pgm that reaches the project's choices and
// its words.
TEST_F(PgmConsoleCommands, EveryConfigurationOptionIsAFlag) {
  WriteBytes(Path("fw.bin"), CountingBytes(400));
  const std::uint8_t code = 6;
  // Numbers the output files job0, job1 and so on, so that no option's project is saved over the
  // one before it.
  int n = 0;
  for (const ConfigOption& option : ConfigOptionTable()) {
    const std::string flag(option.flag);
    SCOPED_TRACE(flag);
    const std::string out = Path("job" + std::to_string(n++));
    const Outcome built = Run("project " + Path("fw.bin") + " -o " + out + " --model Q5F11 " +
                              flag + (option.hasLevel() ? " " + std::to_string(code) : ""));
    ASSERT_EQ(built.status, 0) << built.err;

    // The expected choices start from the defaults and gain the option's own field and, where the
    // table names one, the field it implies. Comparing the whole structure then also shows that
    // the flag set nothing else.
    ConfigChoices only;
    only.*option.field = true;
    if (option.implies != nullptr) {
      only.*option.implies = true;
    }
    ProjectFileContent content;
    ProjectChecksumCheck checksum;
    ASSERT_EQ(DecodeProjectFile(ReadBytes(out + ".qxprj"), content, checksum),
              ProjectDecodeResult::Ok);
    EXPECT_EQ(content.config, only);
    const ConfigWords words = BuildConfigWordValues(only, code, true);
    for (std::size_t w = 0; w < words.page2Tail.size(); ++w) {
      // Two numberings meet here: w counts from the first built word, while page2Words counts from
      // the first word of the page that the project file stores. Going through the page's own word
      // number converts one into the other.
      EXPECT_EQ(content.page2Words[kPage2FirstBuiltWord + w - kProjectPage2FirstWord],
                words.page2Tail[w])
          << "page 2 word " << kPage2FirstBuiltWord + w;
    }
  }
}

// What an operator chooses for a project, in the console's window or as pgm's options.
struct ProjectChoices {
  std::string model;  // empty: none chosen
  // Pointers to the fields of ConfigChoices identify the options for both ways of saving:
  // ConfigOptionIndexOf finds the table row, which gives the console its check box and pgm its
  // flag.
  std::vector<bool ConfigChoices::*> options;
  // Used only when one of the options has a level; otherwise neither side passes it on.
  std::uint8_t pvdCode = 0;
  bool fuse = false;
  bool power = false;
  // Without a value neither side sets a serial number, so the result rests on the source file and
  // the defaults. Zero could not mean this, since it is itself a number one could ask for.
  std::optional<std::uint32_t> serial;
};

struct ProjectCase {
  // Becomes part of the GoogleTest test name, so it must be unique and made of letters, digits and
  // underscores.
  std::string name;
  std::string source;  // fw.bin, or start.qxprj: a project with a threshold and a serial number
  ProjectChoices choices;
};

// GoogleTest finds this function by its name and argument type. Without it, a failure would show
// the parameter as raw bytes.
void PrintTo(const ProjectCase& c, std::ostream* out) {
  *out << c.name;
}

// pgm builds a project through the steps an operator takes in the console: the same file and
// choices give the same bytes as the console's save, from an image and from a project.
class PgmProjectAsTheConsole : public ConsoleModelTest,
                               public ::testing::WithParamInterface<ProjectCase> {
 protected:
  // Prepares both sources before each case. start.qxprj carries a model, a level of 5 and a serial
  // number, so a save that lost or wrongly reset one of them differs from a save that kept it. As
  // pgm itself makes this file, a failing project command shows up here first.
  void SetUp() override {
    WriteBytes(File("fw.bin"), CountingBytes(1234));
    SaveWithPgm("fw.bin",
                {.model = "Q5F12",
                 .options = {&ConfigChoices::pvdEnable},
                 .pvdCode = 5,
                 .serial = 0x00C0FFEE},
                "start");
  }

  // The console, as it starts without a settings file: the choices set in the window and its
  // dialog, then saved.
  std::vector<std::uint8_t> SaveInTheConsole(const std::string& source, const ProjectChoices& c,
                                             const std::string& name) {
    model.ApplyDefaultSettings();
    // The model is selected before the load, so that the file is loaded under it, and again
    // afterwards, so that the choice stands even if loading a project has changed the selection.
    // With no model chosen, both steps are left out and the load decides.
    if (!c.model.empty()) {
      EXPECT_EQ(model.SelectComboBoxItem(ComboBoxId::ComboBoxMCU, ModelIndexOfName(c.model)),
                SelectResult::Selected);
    }
    EXPECT_TRUE(IsLoaded(Load(File(source))));
    if (!c.model.empty()) {
      EXPECT_EQ(model.SelectComboBoxItem(ComboBoxId::ComboBoxMCU, ModelIndexOfName(c.model)),
                SelectResult::Selected);
    }
    // The order follows an operator's: first the options and their level, then OK, then the fuse
    // and power boxes, the serial number and the save. OK is clicked even when no option was set,
    // so the unchanged cases take the same path.
    for (bool ConfigChoices::*field : c.options) {
      const std::size_t option = ConfigOptionIndexOf(field);
      model.SetChecked(DialogBoxOf(option), true);
      if (ConfigOptionTable()[option].hasLevel()) {
        model.SetComboBoxItemIndex(ComboBoxId::ComboBox1, c.pvdCode);
      }
    }
    model.BtnOKClick();
    if (c.fuse) {
      model.SetChecked(CheckBoxId::ChkBoxPPara, true);
    }
    if (c.power) {
      model.SetChecked(CheckBoxId::ChkBoxPower, true);
    }
    if (c.serial) {
      model.UseFixedSerialNumber(*c.serial);
    }
    EXPECT_EQ(Save(File(name)), SaveResult::Saved);
    return ReadBytes(File(name + ".qxprj"));
  }

  // pgm: the same choices as options.
  std::vector<std::uint8_t> SaveWithPgm(const std::string& source, const ProjectChoices& c,
                                        const std::string& name) {
    std::vector<std::string> arguments = {"project", File(source).string(), "-o",
                                          File(name).string()};
    // An option is passed only for a choice that was made. Passing defaults explicitly would hide
    // a difference in how pgm and the console treat what was left open.
    if (!c.model.empty()) {
      arguments.insert(arguments.end(), {"--model", c.model});
    }
    for (bool ConfigChoices::*field : c.options) {
      const ConfigOption& option = ConfigOptionTable()[ConfigOptionIndexOf(field)];
      arguments.emplace_back(option.flag);
      if (option.hasLevel()) {
        arguments.push_back(std::to_string(c.pvdCode));
      }
    }
    if (c.fuse) {
      arguments.emplace_back("--fuse");
    }
    if (c.power) {
      arguments.emplace_back("--power");
    }
    if (c.serial) {
      // --serial reads hexadecimal digits, so the number is formatted with Hex8; std::to_string
      // would give decimal digits that pgm reads as another number.
      arguments.insert(arguments.end(), {"--serial", Hex8(*c.serial)});
    }
    const Outcome built = test::RunPgm(arguments, folder.path());
    EXPECT_EQ(built.status, 0) << built.err;
    return ReadBytes(File(name + ".qxprj"));
  }
};

// Both results go into one folder under different names, so neither save overwrites the other and
// it does not matter which argument the compiler evaluates first. Both read the same source file,
// which neither of them writes.
TEST_P(PgmProjectAsTheConsole, SavesTheSameBytes) {
  const ProjectCase& c = GetParam();
  EXPECT_EQ(SaveWithPgm(c.source, c.choices, "pgm"),
            SaveInTheConsole(c.source, c.choices, "console"));
}

// An image and a project are each saved once untouched and once with choices. The changed project
// gets another model, option and serial number but no word about the threshold option already in
// start.qxprj, so both sides must treat inherited options alike.
INSTANTIATE_TEST_SUITE_P(
    Choices, PgmProjectAsTheConsole,
    ::testing::Values(ProjectCase{"NothingChosen", "fw.bin", {}},
                      ProjectCase{"EveryKindOfChoice",
                                  "fw.bin",
                                  {.model = "Q5F12",
                                   .options = {&ConfigChoices::disableXtal,
                                               &ConfigChoices::pvdEnable, &ConfigChoices::otp},
                                   .pvdCode = 6,
                                   .fuse = true,
                                   .power = true,
                                   .serial = 0x12AB}},
                      ProjectCase{"AProjectAsItIs", "start.qxprj", {}},
                      ProjectCase{"AProjectChanged",
                                  "start.qxprj",
                                  {.model = "Q5G12",
                                   .options = {&ConfigChoices::disableRstout},
                                   .serial = 0x1234ABCD}}),
    [](const ::testing::TestParamInfo<ProjectCase>& info) { return info.param.name; });

TEST_F(PgmConsoleCommands, UnusableInputAndFailures) {
  WriteBytes(Path("fw.hex"), CountingBytes(100));
  WriteBytes(Path("tiny.bin"), CountingBytes(64));
  WriteBytes(Path("fw.bin"), CountingBytes(400));
  auto damaged = CountingBytes(400);
  struct Case {
    std::string arguments;
    int status;
    std::string message;
  };
  // Status 2 stands for input or options that pgm cannot use, status 1 for work that failed on the
  // way, here creating the output in a folder that does not exist.
  const Case cases[] = {
      {"show " + Path("fw.hex"), 2, "Can't support this file format!"},
      {"show " + Path("absent.bin"), 2, ": No such file or directory"},
      {"project " + Path("tiny.bin") + " -o " + Path("t"), 2,
       "Image too short to program: 64 bytes"},
      {"project " + Path("fw.bin") + " -o " + Path("x") + " --pvd 8", 2, "--pvd"},
      {"project " + Path("fw.bin") + " -o " + Path("x") + " --serial 123456789", 2, "--serial"},
      {"project " + Path("fw.bin") + " -o " + Path("no/such/folder"), 1, "open Creat file error!"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Run(c.arguments);
    EXPECT_EQ(outcome.status, c.status) << c.arguments;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.arguments << ": " << outcome.err;
  }

  ASSERT_EQ(Run("project " + Path("fw.bin") + " -o " + Path("job")).status, 0);
  auto file = ReadBytes(Path("job.qxprj"));
  // Flipping one bit is certain to change the byte, whatever it holds. Offset 0x150 lies inside
  // the image, which starts at 0x100 in the file and is 400 bytes long, so the file stays well
  // formed and only its checksum is wrong.
  file[0x150] ^= 1;
  WriteBytes(Path("job.qxprj"), file);
  const Outcome shown = Run("show " + Path("job.qxprj"));
  // A project with a wrong checksum is reported on both streams: the error goes to stderr, while
  // the checksum line still goes to stdout.
  EXPECT_EQ(shown.status, 1);
  EXPECT_NE(shown.err.find("CheckSum error!"), std::string::npos) << shown.err;
  EXPECT_NE(shown.out.find("CheckSum=0x"), std::string::npos) << shown.out;
}

TEST_F(PgmConsoleCommands, FilesThatCannotBeUsedAreNamedWithTheSystemsReason) {
  WriteBytes(Path("fw.bin"), CountingBytes(400));
  // One folder has an image's extension, one has no extension and one sits where the output should
  // go. With the FIFO, they are names that exist but cannot be read or written as regular files.
  std::filesystem::create_directory(Path("folder.bin"));
  std::filesystem::create_directory(Path("firmware"));
  std::filesystem::create_directory(Path("out.qxprj"));
  ASSERT_EQ(::mkfifo(Path("pipe.qxprj").c_str(), 0600), 0);
  // The 250 characters fit a file name, but pgm appends ".qxprj", and the resulting 256 pass the
  // limit of 255 that common Linux file systems set. The system's reason must therefore name the
  // extended path.
  const std::string tooLong = Path(std::string(250, 'n'));
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> err;  // in this order
  };
  const Case cases[] = {
      {{"show", Path("absent.bin")},
       2,
       {"pgm: " + Path("absent.bin") + ": No such file or directory\n"}},
      {{"show", Path("folder.bin")}, 2, {"pgm: " + Path("folder.bin") + ": is a folder\n"}},
      // A folder's name without a dot is still a folder, not a name that lacks an extension.
      {{"show", Path("firmware")}, 2, {"pgm: " + Path("firmware") + ": is a folder\n"}},
      {{"project", Path("firmware"), "-o", Path("job")},
       2,
       {"pgm: " + Path("firmware") + ": is a folder\n"}},
      // At once: nothing waits for a writer of the FIFO.
      {{"show", Path("pipe.qxprj")},
       2,
       {"pgm: " + Path("pipe.qxprj") + ": is not a regular file\n"}},
      {{"project", Path("absent.qxprj"), "-o", Path("job")},
       2,
       {"pgm: " + Path("absent.qxprj") + ": No such file or directory\n"}},
      {{"project", Path("fw.bin"), "-o", tooLong},
       1,
       {"open Creat file error!\n", "pgm: " + tooLong + ".qxprj: File name too long\n"}},
      {{"project", Path("fw.bin"), "-o", Path("no/such/folder")},
       1,
       {"open Creat file error!\n",
        "pgm: " + Path("no/such/folder.qxprj") + ": No such file or directory\n"}},
      {{"project", Path("fw.bin"), "-o", Path("out.qxprj")},
       1,
       {"open Creat file error!\n", "pgm: " + Path("out.qxprj") + ": Is a directory\n"}},
  };
  for (const Case& c : cases) {
    // Finish gets a time limit because opening a FIFO for reading blocks until a writer comes, and
    // none does here. If pgm opened it that way, the case would fail instead of hanging the test
    // run.
    test::PgmProcess process(c.arguments, folder.path());
    const Outcome outcome = process.Finish(5000);
    EXPECT_EQ(outcome.status, c.status) << c.arguments[1];
    EXPECT_TRUE(HoldsInOrder(outcome.err, c.err)) << c.arguments[1];
    // The window's message box text is the window's: pgm says it in its own words.
    EXPECT_EQ(outcome.err.find("打开文件失败!"), std::string::npos) << outcome.err;
  }
  // Just the files set up above remain: the failed saves left neither a project nor a temporary
  // file, and the folder in the output's place is still there.
  EXPECT_EQ(Entries(),
            (std::set<std::string>{"firmware", "fw.bin", "folder.bin", "out.qxprj", "pipe.qxprj"}));
}

TEST_F(PgmConsoleCommands, SaveBeyondTheFileSizeLimitFailsAndLeavesNoTemporary) {
  WriteBytes(Path("fw.bin"), CountingBytes(1000));
  // These bytes are no valid project, which does not matter: they only have to be recognisable
  // when the file is read back after the failed save.
  const std::vector<std::uint8_t> old(150, 0x4F);
  struct Case {
    bool oldFile;
    // The line break belongs to the check. "Write file error!\n" does not match the longer
    // message, so pgm may not claim to have kept an old file when there was none.
    std::string message;
  };
  const Case cases[] = {
      {true, "Write file error! The old file is kept.\n"},
      {false, "Write file error!\n"},
  };
  for (const Case& c : cases) {
    // Clears what the previous case left, so that the second case really starts without an old
    // file. In the first case there is nothing to remove, which std::filesystem::remove does not
    // treat as an error.
    std::filesystem::remove(Path("job.qxprj"));
    if (c.oldFile) {
      WriteBytes(Path("job.qxprj"), old);
    }
    // The project file takes 1256 bytes.
    const Outcome outcome = test::RunPgm({"project", Path("fw.bin"), "-o", Path("job.qxprj")},
                                         folder.path(), {.fileSizeBytes = 600});
    // The limit of 600 lies below the 1256 bytes needed, which are 256 bytes before the image and
    // 1000 of image. The file can thus be created, and it is the writing that fails, part of the
    // way through.
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_TRUE(
        HoldsInOrder(outcome.err, {c.message, "pgm: " + Path("job.qxprj") + ": File too large\n"}));
    if (c.oldFile) {
      EXPECT_EQ(ReadBytes(Path("job.qxprj")), old);
      EXPECT_EQ(Entries(), (std::set<std::string>{"fw.bin", "job.qxprj"}));
    } else {
      EXPECT_EQ(Entries(), std::set<std::string>{"fw.bin"});
    }
  }
}

TEST_F(PgmConsoleCommands, OutputNamesThatNameNoFileAreUsageErrors) {
  WriteBytes(Path("fw.bin"), CountingBytes(400));
  struct Case {
    std::string output;
    std::string message;
  };
  const Case cases[] = {
      {"", "Error file's name"},
      {"*.qxprj", "*.qxprj: not a usable project file name"},
      {Path("*.qxprj"), "not a usable project file name"},
  };
  for (const Case& c : cases) {
    const Outcome outcome =
        test::RunPgm({"project", Path("fw.bin"), "-o", c.output}, folder.path());
    EXPECT_EQ(outcome.status, 2) << "-o '" << c.output << "'";
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
  }
  // No case may create a file, not even one literally named "*.qxprj", which Linux would allow.
  EXPECT_EQ(Entries(), std::set<std::string>{"fw.bin"});
}

TEST_F(PgmConsoleCommands, OptionsACommandDoesNotUseAreRefused) {
  WriteBytes(Path("fw.bin"), CountingBytes(400));
  // These options stand before the command, where pgm accepts them in general, so the refusal has
  // to come from the chosen command. The message must name both the option and that command.
  const struct {
    std::string arguments;
    std::string named;
  } cases[] = {
      {"--sim-dir " + Path("") + " show " + Path("fw.bin"), "--sim-dir: the show command"},
      {"--simulate project " + Path("fw.bin") + " -o " + Path("out"),
       "--simulate: the project command"},
      {"--reply-timeout 5 show " + Path("fw.bin"), "--reply-timeout: the show command"},
      {"--device a show " + Path("fw.bin"), "--device: the show command"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Run(c.arguments);
    EXPECT_EQ(outcome.status, 2) << c.arguments;
    EXPECT_EQ(outcome.out, "") << c.arguments;
    EXPECT_NE(outcome.err.find(c.named), std::string::npos) << c.arguments << ": " << outcome.err;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("out.qxprj")));
}

TEST_F(PgmConsoleCommands, DamagedProjectIsRebuiltOnlyWhenItsChecksumErrorIsAccepted) {
  WriteBytes(Path("fw.bin"), CountingBytes(400));
  ASSERT_EQ(Run("project " + Path("fw.bin") + " -o " + Path("job")).status, 0);
  auto damaged = ReadBytes(Path("job.qxprj"));
  // The same single bit in the image as above, with the stored checksum left as it was.
  damaged[0x150] ^= 1;
  WriteBytes(Path("job.qxprj"), damaged);

  const Outcome refused = Run("project " + Path("job.qxprj") + " -o " + Path("clean"));
  // Without the option, the refusal is a usage error that names the option to give, and no output
  // file appears.
  EXPECT_EQ(refused.status, 2);
  EXPECT_TRUE(HoldsInOrder(refused.err, {"CheckSum error!\n", "--accept-checksum-error"}));
  EXPECT_FALSE(std::filesystem::exists(Path("clean.qxprj")));

  const Outcome accepted =
      Run("project " + Path("job.qxprj") + " -o " + Path("clean") + " --accept-checksum-error");
  EXPECT_EQ(accepted.status, 0) << accepted.err;
  ProjectFileContent content;
  ProjectChecksumCheck checksum;
  ASSERT_EQ(DecodeProjectFile(ReadBytes(Path("clean.qxprj")), content, checksum),
            ProjectDecodeResult::Ok);
  // The new file's checksum fits its content although the damaged image was taken over unchanged.
  // Accepting the error therefore makes a valid project of the damaged data; it repairs nothing.
  EXPECT_TRUE(checksum.matches());
  // File offset 0x150 is byte 80 of the image, so index 20. The undamaged bytes 0x50 to 0x53 read
  // as 0x53525150 in little-endian order, and the flipped bit is in the lowest byte, hence the XOR
  // with 1 on the whole word.
  EXPECT_EQ(content.imageWords[(0x150 - 0x100) / 4], 0x53525150U ^ 1U) << "the damage is kept";
}

TEST_F(PgmConsoleCommands, ImageLongerThanTheModelsFirmwareAreaIsRefused) {
  // 0x8004 is 32772 bytes, a single word more than the 32768 that Q5F11 holds. Q5F12 takes it, so
  // large.qxprj can serve below as a project that becomes too long when the model is changed.
  WriteBytes(Path("big.bin"), CountingBytes(0x8004));
  ASSERT_EQ(Run("project " + Path("big.bin") + " -o " + Path("large") + " --model Q5F12").status,
            0);
  const std::string refusal =
      "Image too long for Q5F11: 32772 bytes; its firmware area holds "
      "32768 bytes.\n";
  struct Case {
    std::string arguments;
    int status;
  };
  // The cases without --model that start from big.bin expect the refusal for Q5F11, so they also
  // pin down which model pgm assumes when none is given.
  const Case cases[] = {
      {"show " + Path("big.bin"), 2},
      {"show " + Path("big.bin") + " --model Q5F12", 0},
      {"project " + Path("big.bin") + " -o " + Path("small"), 2},
      {"project " + Path("large.qxprj") + " -o " + Path("small") + " --model Q5F11", 2},
      {"project " + Path("big.bin") + " -o " + Path("other") + " --model Q5G12", 0},
      // Refused before any box is looked for.
      {"--simulate program " + Path("big.bin"), 2},
      {"--simulate program " + Path("large.qxprj") + " --model Q5F11", 2},
      {"--simulate download " + Path("big.bin") + " --model Q5F11", 2},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Run(c.arguments);
    EXPECT_EQ(outcome.status, c.status) << c.arguments << ": " << outcome.err;
    // Checks both directions: the refusal must appear with status 2 and must be absent with status
    // 0. A status 2 for some other reason, such as a mistyped option, would fail here.
    EXPECT_EQ(outcome.err.find(refusal) != std::string::npos, c.status == 2)
        << c.arguments << ": " << outcome.err;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("small.qxprj")));
  EXPECT_TRUE(std::filesystem::exists(Path("other.qxprj")));
}

// A project file its owner may not write is not replaced by way of its folder. Run
// unprivileged, so the bits count for root too.
TEST_F(PgmConsoleCommands, ProjectOverAFileTheUserMayNotWriteFailsAndKeepsIt) {
  WriteBytes(Path("fw.bin"), CountingBytes(400));
  const std::vector<std::uint8_t> old(150, 0x4F);
  WriteBytes(Path("job.qxprj"), old);
  ASSERT_EQ(::chmod(Path("job.qxprj").c_str(), 0444), 0);
  // The other user can now create and rename files in the folder, so replacing job.qxprj by a
  // rename would succeed. Only the file's own mode 0444 speaks against it, and pgm has to respect
  // that.
  test::GiveToUnprivileged(folder.path());
  // The body hands its result back as one text, the status on the first line and stderr behind it.
  // HoldsInOrder then checks the status as the part "1\n" ahead of the messages.
  const std::optional<std::string> report = test::RunUnprivileged([this] {
    const Outcome outcome = Run("project " + Path("fw.bin") + " -o " + Path("job.qxprj"));
    return std::to_string(outcome.status) + "\n" + outcome.err;
  });
  ASSERT_TRUE(report.has_value()) << "the body could not run without privileges";
  EXPECT_TRUE(HoldsInOrder(*report, {"1\n", "open Creat file error!\n",
                                     "pgm: " + Path("job.qxprj") + ": Permission denied\n"}));
  EXPECT_EQ(ReadBytes(Path("job.qxprj")), old);
  EXPECT_EQ(Entries(), (std::set<std::string>{"fw.bin", "job.qxprj"}));
}

}  // namespace
}  // namespace pgm::console::testing
