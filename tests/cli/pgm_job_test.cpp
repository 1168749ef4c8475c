// Signed jobs as a product owner makes them and a station checks them: pgm key generate and pgm
// job create, show and verify.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "box_bench.h"
#include "station/job_file.h"
#include "station/sha256.h"
#include "station/signing_keys.h"
#include "support/pgm_process.h"
#include "support/temp_folder.h"
#include "tests/support/files.h"

namespace pgm {
namespace {

using test::PgmOutcome;

// Gives each test a fresh folder with the same inputs: an image, a list of three MACs, a list of
// serial numbers and a key pair named release. Commands run inside that folder and name files
// relative to it, which is why the expected messages below can hold bare file names and be
// compared whole.
class PgmJob : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string bytes;
    // The pattern is truncated to a byte: 5, 18, 31 and so on. As 13 is odd, it passes through all
    // 256 values before it repeats. The 8192 bytes end at 0x2000, so the patches at 0xFFE0 and
    // 0xFFF0 used below lie beyond the image.
    for (int i = 0; i < 8192; ++i) {
      bytes.push_back(static_cast<char>(i * 13 + 5));
    }
    // Each stream is a temporary that is flushed and closed at the end of its statement, so the
    // pgm process started later finds the whole file.
    std::ofstream(File("fw.bin"), std::ios::binary) << bytes;
    std::ofstream(File("macs.txt")) << "0011223344AA\n0011223344AB\n0011223344AC\n";
    std::ofstream(File("serials.txt")) << "1000\n1001\n";
    // A fatal failure here keeps the test body from running, so no test goes on without its
    // signing key.
    ASSERT_EQ(Pgm({"key", "generate", "release"}).status, 0);
  }

  // For the test's own file access, since the test process does not run in the work folder as pgm
  // does.
  std::string File(const std::string& name) const { return work_.path() + "/" + name; }
  PgmOutcome Pgm(const std::vector<std::string>& arguments) const {
    return test::RunPgm(arguments, work_.path());
  }
  // pgm job create of fw.bin, signed with `key`, and `more`.
  PgmOutcome Create(const std::vector<std::string>& more,
                    const std::string& key = "release.key") const {
    // The output name is fixed, so a caller knows which file to look for after a refusal. The
    // options in `more` come after the fixed ones.
    std::vector<std::string> arguments = {"job",    "create", "fw.bin",  "--out", "x.pgmjob",
                                          "--sign", key,      "--model", "Q5F12"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return Pgm(arguments);
  }

  test::TempFolder work_;
};

// Follows one job from key to verification. The steps build on each other: x.pgmjob is made once,
// then shown, checked against several keys, and at last copied with one bit changed.
TEST_F(PgmJob, AJobMadeAndSignedShowsWhatItHoldsAndVerifiesAgainstItsKeyAlone) {
  struct stat status {};
  ASSERT_EQ(::stat(File("release.key").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600U);
  // A second generate under the same name must fail rather than replace the key, or jobs signed
  // with the old one could no longer be matched to it.
  const PgmOutcome again = Pgm({"key", "generate", "release"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("release.key: there is a file of that name already"), std::string::npos)
      << again.err;

  // The limit of 3 is the highest the three values of macs.txt can serve. The patches take 0xFFF0
  // to 0xFFF5 and 0xFFE0 to 0xFFE3, so they do not touch.
  const PgmOutcome made =
      Create({"--name", "sensor v2.1", "--count-limit", "3", "--power", "--serial-source",
              "counter:0x1000", "--patch", "0xFFF0:6:list:macs.txt", "--patch", "0xFFE0:4:serial"});
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  // The match holds iterators into made.out, so `made` has to outlive it. Group 1 is the 64-digit
  // ID that show must print again.
  std::smatch id;
  ASSERT_TRUE(std::regex_search(made.out, id, std::regex("ID ([0-9a-f]{64})"))) << made.out;

  const PgmOutcome shown = Pgm({"job", "show", "x.pgmjob"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  // Patches come back in normal form: the address padded to eight digits, and the list's file name
  // replaced by the number of values read from it. The image entry has no newline because only the
  // start of that line is checked.
  for (const std::string& line : std::vector<std::string>{
           "job: sensor v2.1\n", "ID: " + id[1].str() + "\n", "model: Q5F12\n", "port: multiwire\n",
           "power-on programming: yes\n", "fuse: no\n", "image: 8192 bytes",
           "serial numbers: counter:0x1000\n", "unit limit: 3\n",
           "patch: 0x0000FFF0:6:list (3 values)\n", "patch: 0x0000FFE0:4:serial\n"}) {
    EXPECT_NE(shown.out.find(line), std::string::npos) << line << "\n" << shown.out;
  }

  const PgmOutcome trusted = Pgm({"job", "verify", "x.pgmjob", "--trust", "release.pub"});
  EXPECT_EQ(trusted.status, 0) << trusted.err;
  EXPECT_NE(trusted.out.find("x.pgmjob: whole, signed by SHA256:"), std::string::npos)
      << trusted.out;

  // A key, or a folder of keys, that others may write could be made to trust anyone.
  std::filesystem::create_directory(File("keys"));
  std::filesystem::copy_file(File("release.pub"), File("keys/release.pub"));
  ::chmod(File("keys").c_str(), 0755);
  // The folder is accepted first with its mode tight, so the refusals in the loop can only come
  // from the mode that each round loosens.
  EXPECT_EQ(Pgm({"job", "verify", "x.pgmjob", "--trust", "keys"}).status, 0);
  // Each round opens one path only, the key file to its group (0664) or the folder to everyone
  // (0777), and closes it again at the end. Without that, the second round would have two open
  // paths, and the message could name the wrong one.
  for (const auto& [name, mode] :
       {std::pair{std::string("keys/release.pub"), 0664}, std::pair{std::string("keys"), 0777}}) {
    ::chmod(File(name).c_str(), mode);
    const PgmOutcome open = Pgm({"job", "verify", "x.pgmjob", "--trust", "keys"});
    // Status 2, not 1: the trust option itself is refused, which says nothing about the job.
    EXPECT_EQ(open.status, 2) << name;
    EXPECT_EQ(open.err, "pgm: --trust: " + name +
                            ": group or others may write it, so anyone could add a key (chmod "
                            "go-w " +
                            name + ")\n");
    ::chmod(File(name).c_str(), name.ends_with(".pub") ? 0644 : 0755);
  }

  // A second valid key pair separates an unknown signer from a broken signature: the job is whole,
  // but its key is not the one given.
  ASSERT_EQ(Pgm({"key", "generate", "stranger"}).status, 0);
  const PgmOutcome unknown = Pgm({"job", "verify", "x.pgmjob", "--trust", "stranger.pub"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("x.pgmjob: signed by an unknown key (SHA256:"), std::string::npos)
      << unknown.err;

  // One byte of the image changed after signing.
  std::vector<std::uint8_t> bytes = test::ReadBytes(File("x.pgmjob"));
  // The exclusive or always changes the byte, whatever it held, and leaves the file's length as it
  // was.
  bytes[bytes.size() - 200] ^= 0x40;
  std::ofstream(File("changed.pgmjob"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // show is given no key and still has to report the change, so finding it must not depend on
  // --trust.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"job", "show", "changed.pgmjob"},
        std::vector<std::string>{"job", "verify", "changed.pgmjob", "--trust", "release.pub"}}) {
    const PgmOutcome changed = Pgm(command);
    EXPECT_EQ(changed.status, 1) << command[1];
    EXPECT_EQ(changed.err, "pgm: changed.pgmjob: its content was changed after signing\n");
  }
  // The plain image must be told apart from a damaged job, so it gets its own message.
  const PgmOutcome image = Pgm({"job", "verify", "fw.bin", "--trust", "release.pub"});
  EXPECT_EQ(image.status, 1);
  EXPECT_EQ(image.err, "pgm: fw.bin: not a job file\n");
}

// Runs create once for each broken rule and compares the whole message, so a case cannot pass
// because some other rule refused it.
TEST_F(PgmJob, AJobThatCouldNotBeKeptAsMadeIsRefusedAndNoFileIsWritten) {
  // A sound key pair whose secret half is then opened to readers, so the mode is the only thing
  // wrong with it.
  ASSERT_EQ(Pgm({"key", "generate", "open"}).status, 0);
  ::chmod(File("open.key").c_str(), 0644);
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string error;
    // Defaults to the fixture's key; only the case about the key's mode names another.
    std::string key = "release.key";
  };
  // Each case breaks its rule narrowly. The patch at 0xFFE0 ends at 0xFFE3, so one at 0xFFE2
  // shares two bytes with it. A list of 3 values meets a limit of 4, and the unit limit is one
  // above 1000000000.
  const Case cases[] = {
      {"patches over each other",
       {"--patch", "0xFFE0:4:serial", "--patch", "0xFFE2:4:random"},
       "pgm: --patch: patch 0x0000FFE2:4:random lies over patch 0x0000FFE0:4:serial\n"},
      {"a patch beyond the flash",
       {"--patch", "0x10000:4:random"},
       "pgm: --patch: patch 0x00010000:4:random lies outside the flash the image goes into\n"},
      {"a list serial source",
       {"--serial-source", "list:serials.txt"},
       "pgm: --serial-source: a job's serial numbers come from clock or counter:START[:STEP]\n"},
      {"half a serial number",
       {"--patch", "0xFFE0:2:serial"},
       "pgm: --patch: patch 0x0000FFE0:2:serial: a serial number takes 4 bytes\n"},
      {"a list too short for the limit",
       {"--count-limit", "4", "--patch", "0xFFF0:6:list:macs.txt"},
       "pgm: --patch: patch 0x0000FFF0:6:list (3 values): its list holds 3 distinct values, too "
       "few for 4 units\n"},
      {"more units than a line makes",
       {"--count-limit", "1000000001"},
       "pgm: --count-limit: a limit of 1 to 1000000000 units\n"},
      {"a key others may read",
       {},
       "pgm: --sign: open.key: group or others may read or write it (chmod 600 open.key)\n",
       "open.key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PgmOutcome refused = Create(c.arguments, c.key);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, c.error);
    // Nothing removes x.pgmjob between rounds, so a case that wrongly wrote it would make the
    // later cases fail here too. Look at the first failing case.
    EXPECT_FALSE(std::filesystem::exists(File("x.pgmjob")));
  }
}

// The hash of the engineer's password is its owner's alone, whatever mode the file it replaces
// had: anyone who may read it may guess the password away from the station.
TEST_F(PgmJob, TheEngineersHashIsWrittenForItsOwnerAloneWhateverTheFileItReplacesHad) {
  ASSERT_TRUE(test::WriteText(File("passwords.txt"), "bench-7 unlock\nbench-7 unlock\n"));
  ASSERT_TRUE(test::WriteText(File("engineer.hash"), "left by someone\n"));
  // Set by chmod because the umask may have taken write bits away when the file was created. The
  // old mode has to be wide for the check below to show that it is not inherited.
  ASSERT_EQ(::chmod(File("engineer.hash").c_str(), 0666), 0);
  test::PgmProcess written({"engineer-password", "engineer.hash"}, work_.path(), {},
                           test::ErrorStream::Pipe, "passwords.txt");
  const PgmOutcome outcome = written.Finish();
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "engineer.hash: the engineer's password hash\n");
  struct stat status {};
  ASSERT_EQ(::stat(File("engineer.hash").c_str(), &status), 0);
  // The mask 07777 also takes in the set-user-ID, set-group-ID and sticky bits, which the key
  // check's 0777 leaves out.
  EXPECT_EQ(status.st_mode & 07777, 0600U);
  // Looking at the start of the text also shows that the old content was replaced and not appended
  // to.
  EXPECT_TRUE(test::ReadText(File("engineer.hash")).starts_with("$argon2id$"));
}

// A signed job programmed as it was released, and every way of running it otherwise refused
// before anything reaches the box.
TEST(PgmSignedRun, AJobRunsAsReleasedAndIsRecordedAndAnythingElseIsRefusedBeforeTheBox) {
  test::BoxBench bench;
  ASSERT_TRUE(bench.StartBox("b1", 0));
  // 2048 words, which is 8192 bytes.
  const std::string image = bench.WriteImage("fw.bin", 0x21, 2048);
  const auto pgm = [&bench](const std::vector<std::string>& arguments) {
    return bench.Pgm(arguments);
  };
  for (const char* key : {"release", "stranger"}) {
    ASSERT_EQ(bench.PgmWithoutBoxes({"key", "generate", key}).status, 0);
  }
  // The job fixes the model, the oscillator option and the serial source. The refused cases below
  // try to change some of these, and the last run repeats two of them unchanged.
  const PgmOutcome made = bench.PgmWithoutBoxes(
      {"job", "create", image, "--model", "Q5F12", "--xtal-off", "--serial-source", "counter:0x700",
       "--name", "sensor v2.1", "--out", "job.pgmjob", "--sign", "release.key"});
  ASSERT_EQ(made.status, 0) << made.err;
  std::vector<std::uint8_t> bytes = test::ReadBytes(bench.work() + "/job.pgmjob");
  bytes[bytes.size() - 300] ^= 0x04;
  std::ofstream(bench.work() + "/changed.pgmjob", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));

  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string error;
  };
  // The last two cases pass the signature check and are refused for their options alone. The run
  // stops with status 2 in every case, also for an unknown signer or changed content, where job
  // verify answers 1.
  const Case refused[] = {
      {"no key to check it against",
       {"program", "job.pgmjob"},
       "pgm: job.pgmjob: a signed job, and no key to check its signer against (--trust, or "
       "/etc/pgm-tools/trusted-keys/)\n"},
      {"an untrusted signer",
       {"program", "job.pgmjob", "--trust", "stranger.pub"},
       "pgm: job.pgmjob: signed by an unknown key (SHA256:"},
      {"a byte changed",
       {"program", "changed.pgmjob", "--trust", "release.pub"},
       "pgm: changed.pgmjob: its content was changed after signing\n"},
      {"a plain image under --require-signed",
       {"program", image, "--trust", "release.pub", "--require-signed"},
       "pgm: " + image + ": not a signed job (--require-signed takes nothing else)\n"},
      {"another model and the fuse",
       {"program", "job.pgmjob", "--trust", "release.pub", "--model", "Q5F11", "--fuse"},
       "pgm: job.pgmjob: the options would change the signed job (the model, the fuse, the "
       "image); it runs as it was released\n"},
      {"another serial source",
       {"program", "job.pgmjob", "--trust", "release.pub", "--serial-source", "counter:1"},
       "pgm: --serial-source: the signed job's numbers come from counter:0x700\n"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    const PgmOutcome run = pgm(c.arguments);
    EXPECT_EQ(run.status, 2);
    // Only the start is compared, because the unknown-key message goes on with a fingerprint that
    // differs for each generated key.
    EXPECT_TRUE(run.err.starts_with(c.error)) << run.err;
    // This holds only while no run has programmed the box, so the refused cases must come before
    // the accepted run below.
    EXPECT_FALSE(bench.Target("b1").has_value()) << "the box was programmed";
  }

  // The options it holds may be given again.
  const PgmOutcome run =
      pgm({"program", "job.pgmjob", "--trust", "release.pub", "--model", "Q5F12", "--xtal-off"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  test::ExpectHolds(bench.Target("b1"), bench.Image("fw.bin"));
  const PgmOutcome records = bench.PgmWithoutBoxes({"--json", "records", "show"});
  std::smatch id;
  // Taken from what create printed, so the record is checked against the ID the product owner saw.
  ASSERT_TRUE(std::regex_search(made.out, id, std::regex("ID ([0-9a-f]{64})")));
  // 1792 is 0x700, the counter's first number, so none of the refused runs used one up. The comma
  // keeps a longer number such as 17920 from matching.
  EXPECT_NE(records.out.find("\"serial\":1792,"), std::string::npos) << records.out;
  EXPECT_NE(records.out.find("\"job_id\":\"" + id[1].str() +
                             "\",\"job_name\":\"sensor v2.1\","
                             "\"job_signer\":\"SHA256:"),
            std::string::npos)
      << records.out;
  EXPECT_EQ(bench.PgmWithoutBoxes({"records", "verify"}).status, 0);
}

// A job written by hand and signed with a trusted key is whole, yet breaks a rule pgm job create
// keeps: it is refused where it is read, with the rule, and nothing reaches the box.
TEST(PgmSignedRun, AJobSignedByHandThatBreaksARuleIsRefusedBeforeTheBox) {
  test::BoxBench bench;
  ASSERT_TRUE(bench.StartBox("b1", 0));
  const std::string image = bench.WriteImage("fw.bin", 0x21, 2048);
  ASSERT_EQ(bench.PgmWithoutBoxes({"key", "generate", "release"}).status, 0);
  ASSERT_EQ(bench
                .PgmWithoutBoxes({"job", "create", image, "--model", "Q5F12", "--out",
                                  "made.pgmjob", "--sign", "release.key"})
                .status,
            0);
  // The job is made by pgm and then decoded, so the cases start from a manifest and project known
  // to be accepted, and each adds only its own fault.
  station::JobFile made;
  std::string why;
  ASSERT_EQ(station::DecodeJobFile(test::ReadBytes(bench.work() + "/made.pgmjob"), made, why),
            station::JobReadResult::Ok)
      << why;
  std::string error;
  const std::optional<station::SecretKey> key =
      station::ReadSecretKey(bench.work() + "/release.key", error);
  ASSERT_TRUE(key) << error;

  using Source = station::JobPatch::Source;
  // The step is left at its default, which the expected texts show to be 1, as in counter:9:1.
  // `start` matters only to the counter patches.
  const auto patch = [](std::uint32_t address, std::uint32_t length, Source source,
                        std::uint64_t start = 0) {
    station::JobPatch made;
    made.address = address;
    made.length = length;
    made.source = source;
    made.start = start;
    return made;
  };
  struct Case {
    const char* what;
    std::vector<station::JobPatch> patches;
    std::string why;
  };
  // In the first case the patch's end, 0x100 + 0xFFFFFFFF, would wrap to 0xFF in 32 bits and seem
  // to lie inside the flash. The message must therefore name the length rule, not the flash or an
  // overlap.
  const Case cases[] = {
      {"a random patch of 4 GiB",
       {patch(0x100, 0xFFFFFFFF, Source::Random)},
       "patch 0x00000100:4294967295:random: a length of 1 to 64 bytes"},
      {"two counters over each other",
       {patch(0x200, 4, Source::Counter, 1), patch(0x202, 4, Source::Counter, 9)},
       "patch 0x00000202:4:counter:9:1 lies over patch 0x00000200:4:counter:1:1"},
      {"a patch beyond the model's flash",
       {patch(0x10000, 4, Source::Counter, 1)},
       "patch 0x00010000:4:counter:1:1 lies outside the flash the image goes into"},
      {"half a serial number",
       {patch(0x100, 2, Source::Serial)},
       "patch 0x00000100:2:serial: a serial number takes 4 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy for each round, so one case's patches never reach the next.
    station::JobManifest manifest = made.manifest;
    manifest.countLimit = 5;
    manifest.patches = c.patches;
    // Encoded anew with the trusted key, so the signature matches the broken manifest and neither
    // the content check nor the signer check can be what refuses it.
    const std::vector<std::uint8_t> bytes = station::EncodeJobFile(manifest, made.project, *key);
    std::ofstream(bench.work() + "/hand.pgmjob", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));

    const PgmOutcome run = bench.Pgm({"program", "hand.pgmjob", "--trust", "release.pub"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "pgm: hand.pgmjob: " + c.why + "\n");
    EXPECT_FALSE(bench.Target("b1").has_value()) << "the box was programmed";
    const PgmOutcome verified =
        bench.PgmWithoutBoxes({"job", "verify", "hand.pgmjob", "--trust", "release.pub"});
    // The same rule and text as in the run, but verify reports a failed check with 1 where program
    // refuses its input with 2.
    EXPECT_EQ(verified.status, 1);
    EXPECT_EQ(verified.err, "pgm: hand.pgmjob: " + c.why + "\n");
  }
}

// The bytes of `flash` from byte address `address` on.
std::vector<std::uint8_t> FlashBytes(const std::vector<std::uint32_t>& flash, std::uint32_t address,
                                     std::size_t count) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = address; i < address + count; ++i) {
    // Words hold their lowest address in the low byte. Address 0x202 is in word 0x80 and is
    // reached by a shift of 16. at() throws if the flash is shorter than the range asked for.
    bytes.push_back(static_cast<std::uint8_t>(flash.at(i / 4) >> (8 * (i % 4))));
  }
  return bytes;
}

// Each unit of a job gets its own data written into its image before it is programmed, the
// record says which, a unit that fails gives its place under the limit back (its list value is
// never used again), and the unit past the limit is refused before the box and recorded.
TEST(PgmSignedRun, EachUnitIsPatchedWithItsOwnValuesAndTheLimitStopsTheUnitPastIt) {
  test::BoxBench bench;
  ASSERT_TRUE(bench.StartBox("b1", 0));
  const std::string image = bench.WriteImage("fw.bin", 0x33, 2048);  // 8 KB from address 0
  std::ofstream(bench.work() + "/macs.txt") << "0011223344AA\n0011223344AB\n0011223344AC\n";
  ASSERT_EQ(bench.PgmWithoutBoxes({"key", "generate", "release"}).status, 0);
  // The list patch lies beyond the image's end, which grows to it.
  const PgmOutcome made = bench.PgmWithoutBoxes({"job",
                                                 "create",
                                                 image,
                                                 "--model",
                                                 "Q5F12",
                                                 "--name",
                                                 "sensor",
                                                 "--count-limit",
                                                 "2",
                                                 "--serial-source",
                                                 "counter:0x700",
                                                 "--patch",
                                                 "0x2008:6:list:macs.txt",
                                                 "--patch",
                                                 "0x100:4:serial",
                                                 "--patch",
                                                 "0x202:2:counter:0x50:2",
                                                 "--patch",
                                                 "0x300:16:random",
                                                 "--out",
                                                 "job.pgmjob",
                                                 "--sign",
                                                 "release.key"});
  ASSERT_EQ(made.status, 0) << made.err;
  // The same command is run four times: a pass, a unit that fails, a pass, and one past the limit.
  // Each step relies on the counters and places the earlier ones left in the station's store.
  const std::vector<std::string> run = {"program", "job.pgmjob", "--trust", "release.pub"};
  // The box would program units on its own, past the limit and without their values.
  const PgmOutcome download = bench.Pgm({"download", "job.pgmjob", "--trust", "release.pub"});
  EXPECT_EQ(download.status, 2);
  EXPECT_EQ(download.err,
            "pgm: job.pgmjob: a job with a unit limit or patches is not downloaded: the box would "
            "program units on its own\n");
  EXPECT_FALSE(bench.Target("b1").has_value()) << "the box was written";

  // The values one unit should get; `mac` is in the order the record prints it, not the order in
  // flash.
  struct Unit {
    std::uint32_t serial;
    std::uint16_t counter;
    std::string mac;
  };
  // Builds the whole flash a unit should hold from the plain image and its values, then compares
  // every word, so a stray write shows too. A failed ASSERT in here leaves only the lambda; the
  // test itself goes on.
  const auto expectUnit = [&](const Unit& unit) {
    const std::optional<sim::TargetMcu> target = bench.Target("b1");
    ASSERT_TRUE(target.has_value());
    std::vector<std::uint32_t> expected = bench.Image("fw.bin");
    // The image ends at word 0x800 and the list patch reaches byte 0x200D, so four words are
    // added. The bytes between the image and the patch, and those after it, must read as erased.
    expected.resize(0x2010 / 4, 0xFFFFFFFF);
    expected[0x100 / 4] = unit.serial;
    // Address 0x202 is the upper half of the word at 0x200, so the lower half must still be the
    // image's.
    expected[0x200 / 4] = (expected[0x200 / 4] & 0xFFFF) | std::uint32_t{unit.counter} << 16;
    // The MAC's last byte first, as every value is written.
    std::vector<std::uint8_t> mac;
    for (std::size_t i = unit.mac.size(); i >= 2; i -= 2) {
      mac.push_back(static_cast<std::uint8_t>(std::stoul(unit.mac.substr(i - 2, 2), nullptr, 16)));
    }
    // For 0011223344aa the reversed bytes are AA 44 33 22 11 00, giving 0x223344AA here and
    // 0xFFFF0011 in the next word. The cast keeps a byte of 0x80 or more from being shifted into
    // the sign bit of an int.
    expected[0x2008 / 4] = mac[0] | mac[1] << 8 | mac[2] << 16 | std::uint32_t{mac[3]} << 24;
    expected[0x200C / 4] = 0xFFFF0000U | mac[4] | mac[5] << 8;
    // Has to come before the copy below, which would otherwise read past the end of a shorter
    // flash.
    ASSERT_GE(target->mainFlash.size(), expected.size());
    std::vector<std::uint32_t> held(target->mainFlash.begin(),
                                    target->mainFlash.begin() + expected.size());
    // The random value is taken as the box holds it, and checked against its record below.
    for (std::size_t word = 0x300 / 4; word < 0x310 / 4; ++word) {
      expected[word] = held[word];
    }
    EXPECT_EQ(held, expected);
    // The serial number also goes to its usual place in the user-info block, besides the patch.
    EXPECT_EQ(target->userInfoBlock[protocol::kInfoBlockSerialWord], unit.serial);
  };

  const PgmOutcome first = bench.Pgm(run);
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  expectUnit({0x700, 0x50, "0011223344aa"});
  // Kept now, because the next unit overwrites what the box holds. The record names only the hash
  // of these bytes.
  const std::vector<std::uint8_t> firstRandom =
      FlashBytes(bench.Target("b1")->mainFlash, 0x300, 16);

  // No target answers: the unit fails, its place comes back.
  ASSERT_TRUE(bench.StartBox("b1", 0, {"--no-target"}));
  EXPECT_EQ(bench.Pgm(run).status, 1);
  const PgmOutcome status = bench.PgmWithoutBoxes({"job", "status", "job.pgmjob"});
  // The store read comes first, by its whole path.
  EXPECT_TRUE(status.out.starts_with("store: " + bench.work() + "/records/station.db" + "\njob: "))
      << status.out;
  // Left is the limit less the passed and reserved units: 2 - 1 - 0 = 1. A place still held by the
  // failed unit would leave 0, and the next run could not start.
  EXPECT_NE(status.out.find("limit: 2\npassed: 1\nreserved: 0\nleft: 1\n"), std::string::npos)
      << status.out;
  // The output may have several lines, each its own JSON value, so only the first is parsed; it is
  // the one that must name the store.
  const PgmOutcome statusEvent = bench.PgmWithoutBoxes({"--json", "job", "status", "job.pgmjob"});
  EXPECT_EQ(nlohmann::json::parse(statusEvent.out.substr(0, statusEvent.out.find('\n')))["store"],
            bench.work() + "/records/station.db")
      << statusEvent.out;

  ASSERT_TRUE(bench.StartBox("b1", 0));
  const PgmOutcome second = bench.Pgm(run);
  // The third values of each sequence, since the failed unit took the second: serial 0x700 + 2,
  // counter 0x50 + 2 * 2 = 0x54, and the last MAC of the list.
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  // The failed unit's number, counter value and MAC are not handed out again.
  expectUnit({0x702, 0x54, "0011223344ac"});
  const std::vector<std::uint8_t> secondRandom =
      FlashBytes(bench.Target("b1")->mainFlash, 0x300, 16);
  EXPECT_NE(firstRandom, secondRandom);

  // The second unit's dump would still be there and make the check below fail, so it goes before
  // the run that must not write one.
  std::filesystem::remove(bench.Dump("b1"));
  const PgmOutcome past = bench.Pgm(run);
  EXPECT_EQ(past.status, 1);
  EXPECT_NE(past.out.find("Job sensor: its limit of 2 units is reached"), std::string::npos)
      << past.out;
  EXPECT_FALSE(bench.Target("b1").has_value()) << "the box was programmed";

  const PgmOutcome records = bench.PgmWithoutBoxes({"--json", "records", "show"});
  std::vector<nlohmann::json> rows;
  std::istringstream lines(records.out);
  for (std::string line; std::getline(lines, line);) {
    nlohmann::json row = nlohmann::json::parse(line);
    // Other kinds of JSON lines may stand among the records and would upset the row numbers used
    // below.
    if (row["type"] == "record") {
      rows.push_back(std::move(row));
    }
  }
  ASSERT_EQ(rows.size(), 6U) << records.out;  // a pass, three failed attempts, a pass, a refusal
  // Patches are recorded in the order they were given to create, not by address. Numbers are
  // padded to the patch's length, so the two-byte counter reads 0050, and the random value appears
  // as a hash.
  EXPECT_EQ(rows[0]["patches"],
            "0x00002008=0011223344aa 0x00000100=00000700 0x00000202=0050 "
            "0x00000300=sha256:" +
                station::Sha256Hex(firstRandom));
  // Rows 1 to 3 are the failed unit's attempts. The values are drawn once for the unit, not for
  // each attempt, so three tries use up one MAC. The text is compared only up to the random patch,
  // whose bytes never reached a target that could be read.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    EXPECT_EQ(rows[attempt]["passed"], false);
    EXPECT_TRUE(rows[attempt]["patches"].get<std::string>().starts_with(
        "0x00002008=0011223344ab 0x00000100=00000701 0x00000202=0052 "))
        << "every attempt at a unit writes the same values";
  }
  EXPECT_EQ(rows[4]["patches"],
            "0x00002008=0011223344ac 0x00000100=00000702 0x00000202=0054 "
            "0x00000300=sha256:" +
                station::Sha256Hex(secondRandom));
  EXPECT_EQ(rows[4]["serial"], 0x702);
  // The unit past the limit leaves a row of its own although the box was never touched.
  EXPECT_EQ(rows[5]["result"], "LimitReached");
  EXPECT_EQ(rows[5]["passed"], false);
  EXPECT_EQ(bench.PgmWithoutBoxes({"records", "verify"}).status, 0);
}

}  // namespace
}  // namespace pgm
