// pgm info, program and set-id as a user runs them against a boxsim process: the output, the
// exit status, and what the simulated target holds afterwards.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>

#include "common/hex_format.h"
#include "common/link_keys.h"
#include "image/project_file.h"
#include "link/box_protocol.h"
#include "link/sim_device_name.h"
#include "sim/box_dump.h"
#include "sim/box_firmware.h"
#include "sim/sim_box.h"
#include "sim/target_mcu.h"
#include "support/box_host.h"
#include "support/key_file_text.h"
#include "support/pgm_process.h"
#include "support/temp_folder.h"
#include "tests/support/files.h"

namespace pgm {
namespace {

using test::PgmOutcome;

constexpr std::uint32_t kErased = 0xFFFFFFFFU;

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// An image of `words` distinct words, none of them erased flash, written little-endian.
std::vector<std::uint32_t> WriteImage(const std::filesystem::path& path, std::size_t words) {
  std::vector<std::uint32_t> image;
  std::string bytes;
  for (std::uint32_t i = 0; i < words; ++i) {
    const std::uint32_t word = (i << 16) | ((i * 7 + 3) & 0xFFFFU);
    image.push_back(word);
    for (int shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<char>((word >> shift) & 0xFFU));
    }
  }
  WriteFile(path, bytes);
  return image;
}

// pgm's arguments with "FILE" replaced by `path`.
std::vector<std::string> WithFile(std::vector<std::string> arguments, const std::string& path) {
  std::replace(arguments.begin(), arguments.end(), std::string("FILE"), path);
  return arguments;
}

// A key file with the built-in keys, but for the line of `key`.
std::string KeyFileWithout(const std::string& key) {
  std::istringstream lines(test::KeyFileText(DefaultLinkKeys()));
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(key + ":")) {
      kept += line + "\n";
    }
  }
  return kept;
}

// One bench: pgm's working folder, a folder of simulated devices with at most one box, and a
// folder for images and the target's dump.
class Bench {
 public:
  bool StartBox(const std::vector<std::string>& options) {
    // The box writes what its target holds to target.dump after every end request.
    std::vector<std::string> arguments = {"--dump", File("target.dump")};
    arguments.insert(arguments.end(), options.begin(), options.end());
    box_.emplace(devices_.path(), arguments);
    return box_->up();
  }
  void KillBox() { box_->Kill(); }
  // Stops the box as its operator does; it dumps what it holds on the way out, also what no
  // request of a run made it dump.
  void StopBox() { box_.reset(); }

  // pgm with the bench's devices, run in the bench's working folder.
  PgmOutcome Pgm(std::vector<std::string> arguments,
                 test::ErrorStream error = test::ErrorStream::Pipe) const {
    arguments.insert(arguments.begin(), {"--sim-dir", devices_.path()});
    return test::RunPgm(arguments, work_.path(), {}, error);
  }
  test::PgmProcess Start(std::vector<std::string> arguments,
                         test::ErrorStream error = test::ErrorStream::Pipe) const {
    arguments.insert(arguments.begin(), {"--sim-dir", devices_.path()});
    return test::PgmProcess(arguments, work_.path(), {}, error);
  }

  std::string File(const std::string& name) const { return files_.path() + "/" + name; }
  std::filesystem::path WorkFile(const std::string& name) const {
    return std::filesystem::path(work_.path()) / name;
  }

  // Everything the box holds, as its last dump showed it; nothing before any dump.
  std::optional<sim::BoxContents> Contents() const {
    if (!std::filesystem::exists(File("target.dump"))) {
      return std::nullopt;
    }
    sim::BoxContents contents;
    if (!sim::ParseBoxDump(test::ReadText(File("target.dump")), contents)) {
      return std::nullopt;
    }
    return contents;
  }

  // What the target holds after the last completed run; nothing when no run was completed.
  std::optional<sim::TargetMcu> Target() const {
    if (!std::filesystem::exists(File("target.dump"))) {
      return std::nullopt;
    }
    sim::TargetMcu target;
    if (!sim::ParseTargetDump(test::ReadText(File("target.dump")), target)) {
      return std::nullopt;
    }
    return target;
  }

 private:
  test::TempFolder work_;
  test::TempFolder devices_;
  test::TempFolder files_;
  std::optional<test::BoxsimProcess> box_;
};

class PgmLinkCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    LinkKeys otherHost = DefaultLinkKeys();
    otherHost.hostKey[0] ^= 0xFF;
    WriteFile(Shared("other-host.ini"), test::KeyFileText(otherHost));
    LinkKeys otherGuard = DefaultLinkKeys();
    for (std::uint32_t& word : otherGuard.idGuard) {
      word ^= 0x00010000U;
    }
    WriteFile(Shared("other-guard.ini"), test::KeyFileText(otherGuard));
  }

  std::string Shared(const std::string& name) const { return shared_.path() + "/" + name; }

  test::TempFolder shared_;
};

TEST_F(PgmLinkCommands, InfoConnectsOnlyWhenBoxAndConsoleShareTheKeys) {
  enum class Box { None, BuiltInKeys, OtherKeys };
  enum class ConsoleKeys { BuiltIn, KeysOption, LinkIni };
  struct Case {
    const char* name;
    Box box;
    ConsoleKeys keys;
    int status;
    int crcErrors;
    std::string lastLine;
  };
  const Case cases[] = {
      {"same keys", Box::BuiltInKeys, ConsoleKeys::BuiltIn, 0, 0, "Default port: STB"},
      {"no box", Box::None, ConsoleKeys::BuiltIn, 1, 0, "Remove a programmer!"},
      {"box with other keys", Box::OtherKeys, ConsoleKeys::BuiltIn, 1, 3, "Connect error! "},
      {"console with other keys", Box::BuiltInKeys, ConsoleKeys::KeysOption, 1, 3,
       "Connect error! "},
      {"box's keys named by --keys", Box::OtherKeys, ConsoleKeys::KeysOption, 0, 0,
       "Default port: STB"},
      {"box's keys in user/link.ini", Box::OtherKeys, ConsoleKeys::LinkIni, 0, 0,
       "Default port: STB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench;
    if (c.box != Box::None) {
      std::vector<std::string> options = {"--default-port", "1"};
      if (c.box == Box::OtherKeys) {
        options.insert(options.end(), {"--keys", Shared("other-host.ini")});
      }
      ASSERT_TRUE(bench.StartBox(options));
    }
    std::vector<std::string> arguments = {"info"};
    if (c.keys == ConsoleKeys::KeysOption) {
      arguments.insert(arguments.begin(), {"--keys", Shared("other-host.ini")});
    } else if (c.keys == ConsoleKeys::LinkIni) {
      WriteFile(bench.WorkFile("user/link.ini"), test::ReadText(Shared("other-host.ini")));
    }
    const PgmOutcome info = bench.Pgm(arguments);
    EXPECT_EQ(info.status, c.status) << info.err;
    EXPECT_EQ(Count(info.out, "Connect fail,crc error!\n"), c.crcErrors) << info.out;
    EXPECT_TRUE(EndsWith(info.out, c.lastLine + "\n")) << info.out;
    if (c.status == 0) {
      EXPECT_EQ(info.out.rfind("Find a programmer! \nConnect pass: ", 0), 0U) << info.out;
    }
  }
}

TEST_F(PgmLinkCommands, FaultyKeyFileIsRefusedBeforeAnyConnection) {
  struct Case {
    const char* name;
    std::string linkIni;  // user/link.ini in the working folder; empty: none
    bool named;           // the file is named by --keys instead
    std::string errorNames;
  };
  const Case cases[] = {
      {"named file missing", "", true, "missing.ini: cannot be read: No such file or directory"},
      {"named file malformed", "HOSTKEY: 0102\n", true, "HOSTKEY"},
      {"user/link.ini malformed", "CHALLENGE2: 12x4\n", false, "CHALLENGE2"},
      // An empty file used to give the built-in keys without a word.
      {"named file empty", "\n", true, "keys.ini: HOSTKEY: missing"},
      {"user/link.ini without a key", "# only the guard\n" + KeyFileWithout("DEVICEKEY"), false,
       "link.ini: DEVICEKEY: missing"},
      {"control bytes escaped", "HOST\x1B[2JKEY: 00\n", true, "\"HOST\\x1B[2JKEY\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench;
    ASSERT_TRUE(bench.StartBox({}));
    std::vector<std::string> arguments = {"info"};
    if (c.named) {
      const std::string path = bench.File(c.linkIni.empty() ? "missing.ini" : "keys.ini");
      if (!c.linkIni.empty()) {
        WriteFile(path, c.linkIni);
      }
      arguments.insert(arguments.begin(), {"--keys", path});
    } else {
      WriteFile(bench.WorkFile("user/link.ini"), c.linkIni);
    }
    const PgmOutcome info = bench.Pgm(arguments);
    EXPECT_EQ(info.status, 2);
    EXPECT_EQ(info.out, "");
    EXPECT_NE(info.err.find(c.errorNames), std::string::npos) << info.err;
    EXPECT_EQ(info.err.find('\x1B'), std::string::npos)
        << "a raw control byte reached the terminal";
  }
}

TEST_F(PgmLinkCommands, EveryCommandChecksTheKeyFileItIsGiven) {
  Bench bench;
  WriteImage(bench.File("fw.bin"), 100);
  WriteFile(bench.File("keys.ini"), KeyFileWithout("IDGUARD"));
  // The file commands need no keys, but a bad file named on the command line is still a mistake
  // to report.
  const std::vector<std::vector<std::string>> commands = {
      {"show", bench.File("fw.bin")},
      {"project", bench.File("fw.bin"), "-o", bench.File("out.qxprj")},
      {"devices"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front());
    std::vector<std::string> arguments = {"--keys", bench.File("keys.ini")};
    arguments.insert(arguments.end(), command.begin(), command.end());
    const PgmOutcome run = test::RunPgm(arguments, bench.File(""));
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_NE(run.err.find("keys.ini: IDGUARD: missing"), std::string::npos) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(bench.File("out.qxprj")));
}

TEST_F(PgmLinkCommands, ProgramWritesImageIdAndSerialIntoTheTarget) {
  struct Case {
    const char* model;
    int modelIndex;
    const char* serial;
    bool fuse;
    std::optional<std::uint32_t> serialValue;  // nothing: generated
  };
  const Case cases[] = {
      {"Q5F11", 0, "12ab34CD", true, 0x12AB34CDU},
      {"Q5F12", 1, "beef", false, 0xBEEFU},
      {"Q5F12", 1, "auto", true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " --serial " + c.serial);
    Bench bench;
    ASSERT_TRUE(bench.StartBox({"--id", "7"}));
    const auto image = WriteImage(bench.File("fw.bin"), 250);
    std::vector<std::string> arguments = {"program", bench.File("fw.bin"), "--model",
                                          c.model,   "--serial",           c.serial};
    if (c.fuse) {
      arguments.push_back("--fuse");
    }
    const PgmOutcome run = bench.Pgm(arguments);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Count(run.out, "Start to program.......\n"), 1) << run.out;
    EXPECT_NE(run.out.find("VezadID: 7\nMcuSeries: 0x"), std::string::npos) << run.out;
    EXPECT_TRUE(EndsWith(run.out.substr(0, run.out.rfind("Timer:")), "All is OK!\n")) << run.out;

    std::smatch logged;
    ASSERT_TRUE(std::regex_search(run.out, logged, std::regex("McuSeries: 0x([0-9A-F]{8})\n")));
    const std::uint32_t serial = static_cast<std::uint32_t>(std::stoul(logged[1], nullptr, 16));
    if (c.serialValue) {
      EXPECT_EQ(serial, *c.serialValue);
    } else {
      EXPECT_NE(serial, 0U) << "no serial generated";
    }

    const auto target = bench.Target();
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->model, c.modelIndex);
    EXPECT_EQ(target->endRequests, 1);
    EXPECT_EQ(target->mainFlash, image);
    EXPECT_EQ(target->userInfoBlock[0], 7U);
    EXPECT_EQ(target->userInfoBlock[1], serial);
    for (std::size_t k = 2; k <= 13; ++k) {
      EXPECT_EQ(target->userInfoBlock[k], kErased) << "user-info word " << k;
    }
    if (c.fuse) {
      EXPECT_EQ(target->fuseBlock[0], 7U);
      EXPECT_EQ(target->fuseBlock[1], serial);
    } else {
      for (const std::uint32_t word : target->fuseBlock) {
        EXPECT_EQ(word, kErased) << "fuse block written without --fuse";
      }
    }
  }
}

TEST_F(PgmLinkCommands, ProgramTakesModelAndSerialFromAProject) {
  Bench bench;
  ASSERT_TRUE(bench.StartBox({"--id", "3"}));
  const auto image = WriteImage(bench.File("fw.bin"), 100);
  // A file command: the bench's device folder is no option of it.
  const PgmOutcome built = test::RunPgm({"project", bench.File("fw.bin"), "-o", bench.File("job"),
                                         "--model", "Q5F12", "--serial", "1a2b"},
                                        bench.File(""));
  ASSERT_EQ(built.status, 0) << built.err;

  const PgmOutcome run = bench.Pgm({"program", bench.File("job.qxprj")});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const auto target = bench.Target();
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(target->model, 1);
  EXPECT_EQ(target->mainFlash, image);
  EXPECT_EQ(target->userInfoBlock[0], 3U);
  EXPECT_EQ(target->userInfoBlock[1], 0x1A2BU);
}

TEST_F(PgmLinkCommands, DamagedProjectIsProgrammedOnlyWhenItsChecksumErrorIsAccepted) {
  Bench bench;
  ASSERT_TRUE(bench.StartBox({}));
  ProjectFileContent project;
  project.imageWords = WriteImage(bench.File("fw.bin"), 100);
  project.projectLengthWords = static_cast<std::int32_t>(project.imageWords.size());
  std::vector<std::uint8_t> bytes = EncodeProjectFile(project);
  bytes[kProjectHeaderBytes + 8] ^= 0x01;  // image word 2, as a bad sector would
  WriteFile(bench.File("bad.qxprj"), std::string(bytes.begin(), bytes.end()));

  const PgmOutcome refused = bench.Pgm({"program", bench.File("bad.qxprj")});
  EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("CheckSum error!"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--accept-checksum-error"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out.find("Start to program"), std::string::npos) << refused.out;
  EXPECT_FALSE(bench.Target().has_value()) << "the box programmed a damaged project";

  const PgmOutcome accepted =
      bench.Pgm({"program", bench.File("bad.qxprj"), "--accept-checksum-error"});
  EXPECT_EQ(accepted.status, 0) << accepted.out << accepted.err;
  const auto target = bench.Target();
  ASSERT_TRUE(target.has_value());
  project.imageWords[2] ^= 0x01;
  EXPECT_EQ(target->mainFlash, project.imageWords);
}

TEST_F(PgmLinkCommands, ProgramSetsUpTheMultiWirePortWithModelAndPower) {
  struct Case {
    const char* file;  // fw.bin, or swd.qxprj: a project saved with the SWD port selected
    std::vector<std::string> options;
    ParamWords setupWords;  // port, model, power-on programming
  };
  const Case cases[] = {
      {"fw.bin", {}, {0, 0, 0}},
      {"fw.bin", {"--power"}, {0, 0, 1}},
      {"fw.bin", {"--model", "Q5G12", "--power", "--port", "multiwire"}, {0, 2, 1}},
      {"swd.qxprj", {}, {0, 1, 0}},
      {"swd.qxprj", {"--power"}, {0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + ::testing::PrintToString(c.options));
    test::TempFolder devices;
    test::TempFolder work;
    sim::BoxFirmware firmware({});
    sim::SimBox box(
        {.folder = devices.path(), .responder = [&firmware](const ProgrammerReport& request) {
           return firmware.Respond(request);
         }});
    ASSERT_EQ(box.Plug(), 0);
    ProjectFileContent project;
    project.imageWords = WriteImage(work.path() + "/fw.bin", 100);
    project.projectLengthWords = static_cast<std::int32_t>(project.imageWords.size());
    project.mcuType = 1;
    project.port = ProgrammingPort::Swd;
    const std::vector<std::uint8_t> bytes = EncodeProjectFile(project);
    WriteFile(work.path() + "/swd.qxprj", std::string(bytes.begin(), bytes.end()));

    std::vector<std::string> arguments = {"--sim-dir", devices.path(), "program", c.file};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const PgmOutcome run = test::RunPgm(arguments, work.path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;

    std::vector<ParamWords> setups;
    for (const ProgrammerReport& request : box.Requests()) {
      if (protocol::OpcodeOf(request.commandWord) == protocol::op::kSetup) {
        setups.push_back(request.paramWords);
      }
    }
    ASSERT_EQ(setups.size(), 1U);
    EXPECT_EQ(setups[0], c.setupWords);
  }
}

TEST_F(PgmLinkCommands, ProgramFailuresLeaveNoCompletedRun) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> box;  // nothing: no box
    std::size_t imageWords;
    std::vector<std::string> options;
    int status;
    int attempts;
    std::string outEnd;
    std::string errPart;
  };
  const Case cases[] = {
      {"no target",
       std::vector<std::string>{"--no-target"},
       250,
       {},
       1,
       3,
       "Fail to connect to MCU!\n",
       ""},
      // 250 words go in 17 packets; the last one starts at word 240.
      {"last packet refused",
       std::vector<std::string>{"--fault", "status@83"},
       250,
       {},
       1,
       3,
       "Page:240 error...\n",
       ""},
      // Refused as it is loaded: a run needs 65 words.
      {"image of 64 words",
       std::vector<std::string>{},
       64,
       {},
       2,
       0,
       "",
       "Image too short to program: 256 bytes"},
      {"no box", std::nullopt, 250, {}, 1, 0, "Remove a programmer!\n", ""},
      {"box with other keys",
       std::vector<std::string>{"--keys", Shared("other-host.ini")},
       250,
       {},
       1,
       0,
       "Connect error! \n",
       ""},
      // The SWD run writes the firmware alone: a fuse option would be silently dropped.
      {"fuse through SWD",
       std::vector<std::string>{},
       250,
       {"--port", "swd", "--fuse"},
       2,
       0,
       "",
       "--fuse: programming through SWD does not use it"},
      {"missing image", std::vector<std::string>{}, 0, {}, 2, 0, "", ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench;
    if (c.box) {
      ASSERT_TRUE(bench.StartBox(*c.box));
    }
    if (c.imageWords > 0) {
      WriteImage(bench.File("fw.bin"), c.imageWords);
    }
    std::vector<std::string> arguments = {"program", bench.File("fw.bin")};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const PgmOutcome run = bench.Pgm(arguments);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_EQ(Count(run.out, "Start to program.......\n"), c.attempts) << run.out;
    EXPECT_TRUE(EndsWith(run.out, c.outEnd)) << run.out;
    EXPECT_NE(run.err.find(c.errPart), std::string::npos) << run.err;
    EXPECT_FALSE(bench.Target().has_value()) << "a run was completed";
  }
}

TEST_F(PgmLinkCommands, SetIdFollowsTheRuleOfTheIdButton) {
  struct Case {
    const char* name;
    std::vector<std::string> box;
    std::vector<std::string> arguments;
    int status;
    std::string errPart;
    int idAfter;
  };
  const Case cases[] = {
      {"box without ID", {"--id", "0"}, {"set-id", "42"}, 0, "设置成功!\n", 42},
      {"box with an ID", {"--id", "7"}, {"set-id", "42"}, 1, "--allow-id-change", 7},
      {"change allowed",
       {"--id", "7"},
       {"set-id", "42", "--allow-id-change"},
       0,
       "设置成功!\n",
       42},
      {"box with another guard",
       {"--id", "7", "--keys", Shared("other-guard.ini")},
       {"set-id", "42", "--allow-id-change"},
       1,
       "设置失败:7\n",
       7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench;
    ASSERT_TRUE(bench.StartBox(c.box));
    const PgmOutcome set = bench.Pgm(c.arguments);
    EXPECT_EQ(set.status, c.status) << set.out;
    EXPECT_NE(set.err.find(c.errPart), std::string::npos) << set.err;

    // The ID the box holds now is the one the next target gets.
    WriteImage(bench.File("fw.bin"), 100);
    const PgmOutcome run = bench.Pgm({"program", bench.File("fw.bin")});
    EXPECT_NE(run.out.find("VezadID: " + std::to_string(c.idAfter) + "\n"), std::string::npos)
        << run.out;
    const auto target = bench.Target();
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->userInfoBlock[0], static_cast<std::uint32_t>(c.idAfter));
  }
}

TEST_F(PgmLinkCommands, StopSignalEndsARunAgainstASilentBoxAtOnce) {
  const std::pair<int, std::string> signals[] = {
      {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  for (const auto& [signal, name] : signals) {
    SCOPED_TRACE(name);
    Bench bench;
    ASSERT_TRUE(bench.StartBox({"--fault", "no-reply@82"}));
    WriteImage(bench.File("fw.bin"), 100);
    test::PgmProcess process = bench.Start({"program", bench.File("fw.bin")});
    ASSERT_TRUE(process.started());
    ASSERT_TRUE(process.WaitForOutput("Program Main flash ...\n", 10000))
        << process.outcome().out << process.outcome().err;
    const auto signalled = std::chrono::steady_clock::now();
    process.Signal(signal);
    const PgmOutcome run = process.Finish(5000);
    const auto took = std::chrono::steady_clock::now() - signalled;
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_TRUE(EndsWith(run.out, "Program Main flash ...\nPage:15 error...\n")) << run.out;
    EXPECT_EQ(Count(run.out, "Start to program.......\n"), 1) << "another attempt started";
    EXPECT_TRUE(EndsWith(run.err, "pgm: stopped (" + name + ")\n")) << run.err;
  }
}

TEST_F(PgmLinkCommands, ABoxThatDiesEndsTheRunWithinASecond) {
  Bench bench;
  const std::string faults = bench.File("faults.log");
  ASSERT_TRUE(bench.StartBox({"--fault", "no-reply@82", "--fault-log", faults}));
  WriteImage(bench.File("fw.bin"), 100);
  // No reply limit: only the box's loss can end this wait.
  test::PgmProcess process = bench.Start({"--reply-timeout", "0", "program", bench.File("fw.bin")});
  ASSERT_TRUE(process.started());
  // The box dies once it has swallowed the request pgm then waits on.
  ASSERT_TRUE(test::WaitFor(
      [&faults] { return std::filesystem::exists(faults) && !test::ReadText(faults).empty(); },
      10000))
      << process.outcome().out << process.outcome().err;
  const auto killed = std::chrono::steady_clock::now();
  bench.KillBox();
  const PgmOutcome run = process.Finish(5000);
  EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(1));
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  // Said when the wait ends, and again as the last line: the reason no further attempt came.
  EXPECT_TRUE(EndsWith(run.out,
                       "Program Main flash ...\nThe box is gone (unplugged or switched "
                       "off).\nPage:15 error...\nThe box is gone (unplugged or switched off).\n"))
      << run.out;
  EXPECT_EQ(Count(run.out, "Start to program.......\n"), 1) << "another attempt started";
}

TEST_F(PgmLinkCommands, ReplyTimeoutEndsEveryUnansweredRequest) {
  Bench bench;
  ASSERT_TRUE(bench.StartBox({"--fault", "no-reply@82"}));
  WriteImage(bench.File("fw.bin"), 100);
  const auto start = std::chrono::steady_clock::now();
  const PgmOutcome run = bench.Pgm({"--reply-timeout", "0.3", "program", bench.File("fw.bin")});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  // Every attempt stops at the same silent packet, after the limit.
  const int attempts = Count(run.out, "Start to program.......\n");
  EXPECT_GE(attempts, 1);
  EXPECT_EQ(Count(run.out, "No reply from the box within 0.3 s.\nPage:15 error...\n"), attempts)
      << run.out;
  EXPECT_GE(took, attempts * std::chrono::milliseconds(300));
  EXPECT_LT(took, attempts * std::chrono::milliseconds(300) + std::chrono::seconds(3));
}

TEST_F(PgmLinkCommands, SwdRunLeavesTheTargetHoldingTheImage) {
  struct Case {
    const char* name;
    std::vector<std::string> box;
    std::size_t imageWords;
    int status;
    int attempts;
    std::string lastLines;  // before the end time, or the last line
    bool targetHoldsImage;
  };
  const Case cases[] = {
      {"pass", {}, 300, 0, 1, "Program Pass\n", true},  // two full pages and 44 words
      // Page 1 is the last word and 127 erased words. The box sums as many words as the final
      // check names, so the pass also says it named 129.
      {"one word past a page", {}, 129, 0, 1, "Program Pass\n", true},
      // A single page is too little to program: the target stays erased, and the run is no
      // success.
      {"a single page", {}, 128, 1, 1, "There aren't any to download ...\n", false},
      // A wrong sum whose clean-up erase passes is not repeated, and is no success.
      {"wrong sum", {"--target-fault", "sum"}, 300, 1, 1, "Program Fail: ", false},
      {"every page refused",
       {"--target-fault", "page"},
       300,
       1,
       3,
       "Swd Flash Page:0 error...\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench;
    ASSERT_TRUE(bench.StartBox(c.box));
    const auto image = WriteImage(bench.File("fw.bin"), c.imageWords);
    const PgmOutcome run = bench.Pgm({"program", bench.File("fw.bin"), "--port", "swd"});
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_EQ(Count(run.out, "Start to download.......\n"), c.attempts) << run.out;
    EXPECT_NE(run.out.rfind(c.lastLines), std::string::npos) << run.out;
    // Success is the target's sum found equal, and nothing else.
    EXPECT_EQ(Count(run.out, "Program Pass\n"), c.status == 0 ? 1 : 0) << run.out;
    const auto contents = bench.Contents();
    ASSERT_TRUE(contents.has_value());
    if (c.targetHoldsImage) {
      // The dump ends at the last programmed word, so this also says the rest of the last page
      // is still erased.
      EXPECT_EQ(contents->swd.flash, image);
    } else {
      // Every failure leaves the target erased again.
      for (const std::uint32_t word : contents->swd.flash) {
        ASSERT_EQ(word, kErased);
      }
    }
  }
}

TEST_F(PgmLinkCommands, DownloadStoresTheProjectInTheBox) {
  struct Case {
    const char* name;
    std::vector<std::string> box;
    int status;
    std::string line;
  };
  const Case cases[] = {
      {"accepted", {}, 0, "Download is OK!\n"},
      // A refused description is not repeated, and is no success.
      {"description refused", {"--fault", "status@A5=1"}, 1, "Download is fail...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench;
    ASSERT_TRUE(bench.StartBox(c.box));
    const auto image = WriteImage(bench.File("fw.bin"), 65);
    const PgmOutcome run = bench.Pgm({"download", bench.File("fw.bin")});
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_EQ(Count(run.out, "Start to download.......\n"), 1) << run.out;
    EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
    const auto contents = bench.Contents();
    ASSERT_TRUE(contents.has_value());
    // 134 pages of the first model's project: the image, erased words, the configuration area.
    ASSERT_EQ(contents->store.words.size(), 134U * 64U);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), contents->store.words.begin()));
    EXPECT_EQ(contents->store.words[65], kErased);
    if (c.status == 0) {
      ASSERT_TRUE(contents->store.description.has_value());
      EXPECT_EQ((*contents->store.description)[0], 34304U);
      EXPECT_EQ((*contents->store.description)[2], 260U);
    }
  }
}

TEST_F(PgmLinkCommands, ProgressBarIsDrawnOnlyOnATerminal) {
  struct Case {
    std::string run;  // as the bar names it
    std::vector<std::string> arguments;
    std::string logLine;
    std::int64_t totalBytes;
  };
  const Case cases[] = {
      {"multi-wire run", {"program", "FILE"}, "All is OK!\n", 300 * 4},
      {"SWD run", {"program", "FILE", "--port", "swd"}, "Program Pass\n", 300 * 4},
      // The download sends the whole project: 134 pages of 64 words.
      {"download", {"download", "FILE"}, "Download is OK!\n", 134 * 64 * 4},
  };
  for (const Case& c : cases) {
    for (const auto error : {test::ErrorStream::Terminal, test::ErrorStream::Pipe}) {
      const bool terminal = error == test::ErrorStream::Terminal;
      SCOPED_TRACE(c.run + (terminal ? " on a terminal" : " into a pipe"));
      Bench bench;
      ASSERT_TRUE(bench.StartBox({}));
      WriteImage(bench.File("fw.bin"), 300);
      const PgmOutcome run = bench.Pgm(WithFile(c.arguments, bench.File("fw.bin")), error);
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      EXPECT_NE(run.out.find(c.logLine), std::string::npos) << run.out;
      if (!terminal) {
        EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("bytes,"), std::string::npos) << run.err;
        continue;
      }
      // Every drawing is this run's; the last one shows it all done. Before a log line the bar
      // is cleared, never left above it, so the terminal gets no new line from it.
      const std::regex drawing("\r([^\r\\[]*) \\[");
      bool drawn = false;
      for (auto it = std::sregex_iterator(run.err.begin(), run.err.end(), drawing);
           it != std::sregex_iterator(); ++it) {
        EXPECT_EQ((*it)[1], c.run);
        drawn = true;
      }
      EXPECT_TRUE(drawn) << run.err;
      const std::string total = std::to_string(c.totalBytes);
      EXPECT_TRUE(std::regex_search(
          run.err, std::regex("\r" + c.run + " \\[#{30}\\] " + total + " / " + total +
                              " bytes, \\d+\\.\\d KiB/s, 0 s left\x1B\\[K\r\x1B\\[K$")))
          << ::testing::PrintToString(run.err);
      EXPECT_EQ(run.err.find('\n'), std::string::npos) << ::testing::PrintToString(run.err);
    }
  }
}

TEST_F(PgmLinkCommands, StopSignalEndsAnSwdRunOrDownloadPartWay) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool swd;  // the run writes the SWD target; else the box's project store
    std::size_t pageWords;
    std::string passLine;
  };
  const Case cases[] = {
      {"SWD run", {"program", "FILE", "--port", "swd"}, true, 128, "Program Pass"},
      {"download", {"download", "FILE"}, false, 64, "Download is OK!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench;
    // Some two seconds for either run: 64 SWD pages of nine reports, or 134 download pages of
    // five.
    ASSERT_TRUE(bench.StartBox({"--latency-us", "3000"}));
    const auto image = WriteImage(bench.File("fw.bin"), 8192);
    test::PgmProcess process =
        bench.Start(WithFile(c.arguments, bench.File("fw.bin")), test::ErrorStream::Terminal);
    ASSERT_TRUE(process.started());
    // The bar shows some pages done: four of the SWD run, eight of the download.
    constexpr std::size_t kShownBytes = 2048;
    ASSERT_TRUE(process.WaitForError("] " + std::to_string(kShownBytes) + " / ", 10000))
        << process.outcome().out << process.outcome().err;
    const auto signalled = std::chrono::steady_clock::now();
    process.Signal(SIGINT);
    const PgmOutcome run = process.Finish(5000);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(1));
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(EndsWith(run.err, "pgm: stopped (SIGINT)\n")) << run.err;
    EXPECT_EQ(Count(run.out, "Start to download.......\n"), 1) << "another attempt started";
    EXPECT_EQ(run.out.find(c.passLine), std::string::npos) << run.out;

    // The signal nearly always finds pgm waiting for a reply, and ends the page being written.
    // The SWD run follows a broken page with its clean-up erase, whose reply it no longer waits
    // for; the box erases the target all the same. A signal just after a page, and any signal in
    // a download, leaves the pages written as they are.
    if (c.swd && run.out.find("Swd Flash Page:") != std::string::npos) {
      ASSERT_TRUE(test::WaitFor(
          [&bench] {
            const auto contents = bench.Contents();
            return contents && contents->swd.erases == 2;
          },
          5000))
          << "no clean-up erase reached the target";
      EXPECT_TRUE(bench.Contents()->swd.flash.empty()) << "the target kept words of the run";
      continue;
    }
    bench.StopBox();
    const auto contents = bench.Contents();
    ASSERT_TRUE(contents.has_value());
    const std::vector<std::uint32_t>& held = c.swd ? contents->swd.flash : contents->store.words;
    EXPECT_EQ(held.size() % c.pageWords, 0U);
    EXPECT_GE(held.size(), kShownBytes / 4) << "the bar showed pages the box does not hold";
    ASSERT_LT(held.size(), image.size());
    EXPECT_TRUE(std::equal(held.begin(), held.end(), image.begin()));
  }
}

TEST_F(PgmLinkCommands, NeverReadsOrWritesTheSettingsFile) {
  // These settings would program model Q5F12 with the fuse block and a generated serial.
  const std::string settings = "MCU:Q5F12\nProgramPara:1\nVadSeriesIndex:1\nAutoSeriesIndex:1\n";
  for (const bool present : {false, true}) {
    SCOPED_TRACE(present ? "settings file present" : "no settings file");
    Bench bench;
    ASSERT_TRUE(bench.StartBox({}));
    if (present) {
      WriteFile(bench.WorkFile("user/user.ini"), settings);
    }
    WriteImage(bench.File("fw.bin"), 100);
    const PgmOutcome run = bench.Pgm({"program", bench.File("fw.bin")});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const auto target = bench.Target();
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->model, 0);
    EXPECT_EQ(target->fuseBlock[0], kErased);
    EXPECT_EQ(target->userInfoBlock[1], 0U);
    if (present) {
      EXPECT_EQ(test::ReadText(bench.WorkFile("user/user.ini")), settings);
    } else {
      EXPECT_FALSE(std::filesystem::exists(bench.WorkFile("user")));
    }
  }
}

TEST_F(PgmLinkCommands, SimulateProgramsTheSampleIntoTheEmbeddedBox) {
  test::TempFolder work;
  const PgmOutcome run = test::RunPgm(
      {"--simulate", "program", PGM_EXAMPLES_DIR "/sample.bin", "--fuse", "--serial", "auto"},
      work.path());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // Redirected output is a Linux program's: lines end with LF alone.
  EXPECT_EQ(run.out.find('\r'), std::string::npos) << ::testing::PrintToString(run.out);
  const std::string attempt = run.out.substr(run.out.rfind("Start to program......."));
  const std::vector<std::string> expected = {
      "Start to program.......",
      "Timer:\\d{1,2}:\\d{1,2}:\\d{1,2}",
      "Program Main flash \\.\\.\\.",
      "MainFlash is OK!",
      "",
      "Erase Fuse Flash \\.\\.\\.",
      "Write Fuse Flash pass!",
      "",
      "Erase User InfoFlash \\.\\.\\.",
      "VezadID: \\d+",
      "McuSeries: 0x[0-9A-F]{8}",
      "Write User InfoFlash pass!",
      "",
      "All is OK!",
      "Timer:\\d{1,2}:\\d{1,2}:\\d{1,2}",
  };
  std::istringstream lines(attempt);
  std::string line;
  std::size_t index = 0;
  while (std::getline(lines, line)) {
    ASSERT_LT(index, expected.size()) << attempt;
    EXPECT_TRUE(std::regex_match(line, std::regex(expected[index])))
        << "line " << index << ": " << line;
    ++index;
  }
  EXPECT_EQ(index, expected.size()) << attempt;
}

}  // namespace
}  // namespace pgm
