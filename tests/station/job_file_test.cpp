// Signing keys and the signed job file: what is accepted, and every way a file is refused.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image/project_file.h"
#include "station/engineer_password.h"
#include "station/job_file.h"
#include "station/job_terms.h"
#include "station/signing_keys.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace pgm::station {
namespace {

// The mask 07777 drops the file type and keeps the permission bits with set-id and sticky, so
// comparing with 0600 or 0644 catches any extra bit. A failed stat gives 0, so a file that does
// not exist fails those comparisons instead of passing them.
mode_t ModeOf(const std::filesystem::path& file) {
  struct stat status {};
  return ::stat(file.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// A key pair made in a folder of the test's own.
struct KeyPair {
  // GenerateSigningKey writes both files next to `base`, and the secret is then read back from
  // disk, so each test that uses a pair also checks that a fresh .key passes ReadSecretKey's
  // permission check. A constructor cannot use gtest's ASSERT macros, which return from the
  // function; on failure `secret` keeps its default value and the test goes on, already marked as
  // failed.
  explicit KeyPair(const test::TempFolder& folder, const std::string& name)
      : base(std::filesystem::path(folder.path()) / name) {
    std::string error;
    EXPECT_TRUE(GenerateSigningKey(base, error)) << error;
    auto read = ReadSecretKey(base.string() + ".key", error);
    EXPECT_TRUE(read) << error;
    if (read) {
      secret = std::move(*read);
    }
  }
  // The path without an extension: callers append ".key" or ".pub" to reach the two files.
  std::filesystem::path base;
  SecretKey secret;
};

// The default model, 1, is the one with 64 KiB of flash (kQ5F12 below). Tests of a job's terms
// pass another number to move the bound that patches are checked against.
std::vector<std::uint8_t> SmallProject(std::uint8_t mcuType = 1) {
  ProjectFileContent content;
  content.mcuType = mcuType;
  // The length stays the same for every `mcuType`, so projects made for different models differ in
  // the model field and not in their content.
  content.projectLengthWords = 0x4000 + 384;
  content.imageWords = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
  return EncodeProjectFile(content);
}

// A manifest that keeps every rule, so that a refusal in a test comes from what the test changed.
// Its patches cover 0xFFE0 to 0xFFE3 and 0xFFF0 to 0xFFF5, which do not overlap and lie within 64
// KiB. The serial patch leaves its source at the struct's default.
JobManifest SomeManifest() {
  JobManifest manifest;
  manifest.name = "sensor v2.1";
  manifest.created = "2026-12-18T04:00:00.000Z";
  manifest.madeBy = "pgm test";
  manifest.power = true;
  manifest.countLimit = 2;
  manifest.serialSource = "counter:0x1000";
  JobPatch mac;
  mac.address = 0xFFF0;
  mac.length = 6;
  mac.source = JobPatch::Source::List;
  // Two distinct values are just enough for the limit of 2 units; raising the limit without adding
  // a value makes the manifest break the list rule.
  mac.values = {"0011223344AA", "0011223344AB"};
  JobPatch serial;
  serial.address = 0xFFE0;
  serial.length = 4;
  manifest.patches = {mac, serial};
  return manifest;
}

// A job file of `manifest` text as it stands (not necessarily a manifest at all), signed.
std::vector<std::uint8_t> SignedRaw(const std::string& manifest,
                                    const std::vector<std::uint8_t>& project,
                                    const SecretKey& key) {
  // Built by hand because EncodeJobFile takes a JobManifest and so cannot carry text such as
  // "{name". The layout is the magic (8 bytes), the format version (4), the manifest's length (4),
  // the manifest from offset 16, the project's length (4), the project, the signer's public key
  // (32) and the signature (64).
  std::vector<std::uint8_t> file(kJobMagic.begin(), kJobMagic.end());
  const auto word = [&file](std::uint32_t value) {
    // Lowest byte first: format version 1 becomes 01 00 00 00, which puts its one non-zero byte at
    // offset 8, the byte the tests change.
    for (int shift = 0; shift < 32; shift += 8) {
      file.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  };
  word(kJobFormatVersion);
  word(static_cast<std::uint32_t>(manifest.size()));
  file.insert(file.end(), manifest.begin(), manifest.end());
  word(static_cast<std::uint32_t>(project.size()));
  file.insert(file.end(), project.begin(), project.end());
  // The public key goes in before signing, so the signature covers it too: putting another
  // signer's key in its place breaks the signature.
  const PublicKey signer = key.publicKey();
  file.insert(file.end(), signer.begin(), signer.end());
  // Signs all the bytes gathered so far. The signature is appended afterwards, since it cannot
  // cover itself, and the reader has to check it against everything before the last 64 bytes.
  const Signature signature = Sign(key, file);
  file.insert(file.end(), signature.begin(), signature.end());
  return file;
}

// gtest builds a new fixture for each test, so every test has a folder and a key pair of its own
// and may change permissions or add files without disturbing the others.
class JobFileTest : public ::testing::Test {
 protected:
  // Must stay declared before `key_`: members are initialised in order of declaration, and `key_`
  // writes its files into this folder. It is also destroyed after `key_`.
  test::TempFolder folder_;
  KeyPair key_{folder_, "release"};
};

// All the steps share the fixture's one pair, so their order matters: the modes and contents are
// checked first, and the chmod that makes the .key unacceptable comes after everything that needs
// it intact.
TEST_F(JobFileTest, KeysAreWrittenOnceWithTheSecretForItsOwnerAlone) {
  EXPECT_EQ(ModeOf(key_.base.string() + ".key"), 0600);
  EXPECT_EQ(ModeOf(key_.base.string() + ".pub"), 0644);
  std::string error;
  const auto pub = ReadPublicKey(key_.base.string() + ".pub", error);
  ASSERT_TRUE(pub) << error;
  // Ties the two files together: the .pub on disk must be the key derived from the secret, not
  // just some well-formed key.
  EXPECT_EQ(*pub, key_.secret.publicKey());
  // 7 characters of "SHA256:" and 32 after it make 39. A whole SHA-256 in hex would take 64, so
  // the fingerprint is a shortened form.
  EXPECT_EQ(Fingerprint(*pub).size(), 7U + 32U);
  EXPECT_TRUE(Fingerprint(*pub).starts_with("SHA256:"));

  // Neither file is replaced: a second key of the name is refused and the first stays.
  const std::string before = test::ReadText(key_.base.string() + ".key");
  EXPECT_FALSE(GenerateSigningKey(key_.base, error));
  EXPECT_NE(error.find("there is a file of that name already"), std::string::npos) << error;
  EXPECT_EQ(test::ReadText(key_.base.string() + ".key"), before);
  const std::filesystem::path half = std::filesystem::path(folder_.path()) / "half";
  // With just the .pub taken, a generator that wrote the .key first and then failed on the .pub
  // would leave a stray secret behind; the exists() check below rules that out. The same file
  // serves further down as text that is not a public key.
  ASSERT_TRUE(test::WriteText(half.string() + ".pub", "someone's\n"));
  EXPECT_FALSE(GenerateSigningKey(half, error));
  EXPECT_FALSE(std::filesystem::exists(half.string() + ".key"));

  // A secret others may read is no secret: refused.
  ::chmod((key_.base.string() + ".key").c_str(), 0640);
  // 0640 adds a single bit, read for the group, to the 0600 the fixture's own read accepted, so
  // that one bit is what gets the key refused.
  EXPECT_FALSE(ReadSecretKey(key_.base.string() + ".key", error));
  EXPECT_NE(error.find("group or others may read or write it"), std::string::npos) << error;
  EXPECT_FALSE(ReadPublicKey(half.string() + ".pub", error));
  EXPECT_NE(error.find("not a public key"), std::string::npos) << error;
}

// Reading and trusting are separate steps. DecodeJobFile is given no trusted keys, so Ok means
// that the file is whole and signed by the key it carries; whether that signer counts is for
// TrustedKeys::Trusts to say afterwards.
TEST_F(JobFileTest, ASignedJobReadsBackWholeAndItsSignerIsJudgedByTheTrustedKeys) {
  const std::vector<std::uint8_t> project = SmallProject();
  const std::vector<std::uint8_t> file = EncodeJobFile(SomeManifest(), project, key_.secret);
  ASSERT_TRUE(LooksLikeJobFile(file));
  JobFile job;
  std::string why;
  ASSERT_EQ(DecodeJobFile(file, job, why), JobReadResult::Ok) << why;
  EXPECT_EQ(job.manifest, SomeManifest());
  EXPECT_EQ(job.project, project);
  EXPECT_EQ(job.signer, key_.secret.publicKey());
  EXPECT_EQ(JobId(file).size(), 64U);

  // Made in the fixture's folder on purpose: from here on the folder holds two pairs, which the
  // load of the whole folder below relies on.
  const KeyPair other(folder_, "other");
  std::string error;
  const auto mine = TrustedKeys::Load(key_.base.string() + ".pub", error);
  ASSERT_TRUE(mine) << error;
  EXPECT_TRUE(mine->Trusts(job.signer));
  // Load takes a folder as well as a single .pub file. The folder also holds the .key files, and
  // the load has to succeed with them there.
  const auto both = TrustedKeys::Load(folder_.path(), error);
  ASSERT_TRUE(both) << error;
  EXPECT_TRUE(both->Trusts(other.secret.publicKey()));
  const auto theirs = TrustedKeys::Load(other.base.string() + ".pub", error);
  ASSERT_TRUE(theirs) << error;
  // The job's signature is valid, yet its signer is refused, because the one key loaded here
  // belongs to someone else.
  EXPECT_FALSE(theirs->Trusts(job.signer));
}

// Flips the lowest bit of each byte in turn, so no part of the file, whether lengths, magic, key
// or signature, may go unchecked. The loop asks just for a refusal with some reason; the table
// after it pins the exact result for chosen offsets.
TEST_F(JobFileTest, OneByteChangedAnywhereIsRefusedAndTakesNothing) {
  const std::vector<std::uint8_t> file = EncodeJobFile(SomeManifest(), SmallProject(), key_.secret);
  JobFile untouched;
  // A marker to show that a refused decode leaves the caller's job alone: if the decoder filled in
  // the manifest before its checks were done, the name would change.
  untouched.manifest.name = "untouched";
  for (std::size_t at = 0; at < file.size(); ++at) {
    std::vector<std::uint8_t> changed = file;
    changed[at] ^= 0x01;
    JobFile job = untouched;
    std::string why;
    const JobReadResult result = DecodeJobFile(changed, job, why);
    ASSERT_NE(result, JobReadResult::Ok) << "byte " << at;
    EXPECT_FALSE(why.empty()) << "byte " << at;
    EXPECT_EQ(job.manifest.name, "untouched") << "byte " << at;
  }
  // Where it was changed decides the reason.
  struct Case {
    const char* what;
    std::size_t at;
    JobReadResult result;
    const char* why;
  };
  // The signature is the last 64 bytes and the signer's 32-byte key lies right before it, so
  // counting back from the end finds both whatever the manifest's length.
  const std::size_t signatureAt = file.size() - 64;
  // The offsets follow the layout: the version's low byte is at 8, where 1 ^ 1 gives the version 0
  // of the message, and the manifest starts at 16, so 40 is 24 bytes into its text. signatureAt -
  // 32 - 20 is 20 bytes before the project's end, and signatureAt - 1 is the key's last byte.
  // Magic and version have results of their own although changing them also breaks the signature,
  // so they must be judged before it.
  const Case cases[] = {
      {"the first byte", 0, JobReadResult::NotAJob, "not a job file"},
      {"the version", 8, JobReadResult::UnknownVersion,
       "a job file of format version 0, which this program does not read (it reads version 1)"},
      {"the manifest's text", 40, JobReadResult::ChangedAfterSigning,
       "its content was changed after signing"},
      {"the project", signatureAt - 32 - 20, JobReadResult::ChangedAfterSigning,
       "its content was changed after signing"},
      {"the signer's key", signatureAt - 1, JobReadResult::ChangedAfterSigning,
       "its content was changed after signing"},
      {"the signature", signatureAt + 10, JobReadResult::ChangedAfterSigning,
       "its content was changed after signing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> changed = file;
    changed[c.at] ^= 0x01;
    JobFile job;
    std::string why;
    EXPECT_EQ(DecodeJobFile(changed, job, why), c.result);
    EXPECT_EQ(why, c.why);
  }
}

TEST_F(JobFileTest, ACutFileAnotherVersionAndWhatAJobDoesNotHoldAreRefusedWithTheirReason) {
  const std::vector<std::uint8_t> project = SmallProject();
  const std::vector<std::uint8_t> file = EncodeJobFile(SomeManifest(), project, key_.secret);
  // Tries every shorter length, the empty file included. Below the 8 bytes of the magic the file
  // cannot be told for a job; from 8 on it can, and is reported as cut. At length 8, for instance,
  // the magic is whole and the version is not there.
  for (std::size_t length = 0; length < file.size(); ++length) {
    JobFile job;
    std::string why;
    const JobReadResult result = DecodeJobFile(std::span(file).first(length), job, why);
    ASSERT_TRUE(result == (length < kJobMagic.size() ? JobReadResult::NotAJob : JobReadResult::Cut))
        << length << ": " << why;
  }
  // The signed bytes and the signature are untouched here, so checking the signature alone would
  // accept this file; the reader must also insist that nothing comes after it.
  std::vector<std::uint8_t> longer = file;
  longer.push_back(0);
  std::vector<std::uint8_t> version2 = file;
  // The low byte of the version word. The file is not signed again, so the expected UnknownVersion
  // also shows that the version is looked at before the signature: a later format may be laid out
  // or signed differently.
  version2[8] = 2;

  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    JobReadResult result;
    const char* why;
  };
  std::vector<std::uint8_t> shortProject = project;
  // SignedRaw writes the length it is given, 100, so the job file around this project is
  // consistent and properly signed, and the refusal has to come from decoding the project itself.
  shortProject.resize(100);
  // The cases made with SignedRaw carry a valid signature, so they get past that check and are
  // refused for their content: text that does not parse, a number where `name` should be text, a
  // patch source outside the known four, and a cut project.
  const Case cases[] = {
      {"a byte after the signature", longer, JobReadResult::Damaged, "bytes follow its signature"},
      {"version 2", version2, JobReadResult::UnknownVersion,
       "a job file of format version 2, which this program does not read (it reads version 1)"},
      {"a manifest that is no JSON", SignedRaw("{name", project, key_.secret),
       JobReadResult::Damaged, "its manifest is not a JSON object"},
      {"a manifest of the wrong types",
       SignedRaw(R"({"name":1,"created_utc":"","made_by":"","power":false,"fuse":false,)"
                 R"("count_limit":null,"serial_source":"","patches":[]})",
                 project, key_.secret),
       JobReadResult::Damaged, "its manifest lacks a field or holds one of the wrong type"},
      {"a patch of no known source",
       SignedRaw(R"({"name":"","created_utc":"","made_by":"","power":false,"fuse":false,)"
                 R"("count_limit":null,"serial_source":"","patches":[{"address":1,"length":2,)"
                 R"("source":"dice"}]})",
                 project, key_.secret),
       JobReadResult::Damaged,
       "a patch's source \"dice\" is none of serial, counter, list, random"},
      {"a signed manifest over no project",
       SignedRaw(R"({"name":"","created_utc":"","made_by":"","power":false,"fuse":false,)"
                 R"("count_limit":null,"serial_source":"","patches":[]})",
                 shortProject, key_.secret),
       JobReadResult::Damaged, "its project is not a whole project file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JobFile job;
    std::string why;
    EXPECT_EQ(DecodeJobFile(c.file, job, why), c.result);
    EXPECT_EQ(why, c.why);
  }
}

// A manifest written by hand and signed with a trusted key is whole, and still refused by the
// reader when it breaks a rule that pgm job create keeps.
TEST_F(JobFileTest, AWholeJobWhoseTermsBreakARuleIsRefusedWithTheRule) {
  // `limit` goes in without quotes, so it can be a number or null, while `serials` is put in
  // quotes. `patches` lands between the brackets as it is, so the caller supplies the commas
  // between objects.
  const auto manifest = [](const std::string& limit, const std::string& serials,
                           const std::string& patches) {
    return R"({"name":"by hand","created_utc":"","made_by":"","power":false,"fuse":false,)"
           R"("count_limit":)" +
           limit + R"(,"serial_source":")" + serials + R"(","patches":[)" + patches + "]}";
  };
  struct Case {
    const char* what;
    std::string manifest;
    // Written into the project, not the manifest: the flash a patch must fit in is the one of the
    // project's own model.
    std::uint8_t mcuType;
    std::string why;  // empty: accepted
  };
  // The bounds in numbers: counters at 512 and 514 of 4 bytes share bytes 514 and 515; 65536 is
  // the first address past 64 KiB and 32768 the first past 32 KiB, which also applies to the
  // unknown model 7. A limit of 300 from 0 in steps of 1 reaches 299, more than the 255 one byte
  // holds. For the 4294967295-byte patch, address plus length would wrap to 255 in 32 bits; it is
  // refused by its length.
  const Case cases[] = {
      {"the rules kept",
       manifest("3", "counter:7",
                R"({"address":256,"length":4,"source":"serial"},)"
                R"({"address":260,"length":4,"source":"counter","start":1,"step":1},)"
                R"({"address":264,"length":2,"source":"list","values":["aa","bb","cc"]})"),
       1, ""},
      {"a random patch of 4 GiB",
       manifest("null", "", R"({"address":256,"length":4294967295,"source":"random"})"), 1,
       "patch 0x00000100:4294967295:random: a length of 1 to 64 bytes"},
      {"two counters over each other",
       manifest("null", "",
                R"({"address":512,"length":4,"source":"counter","start":1,"step":1},)"
                R"({"address":514,"length":4,"source":"counter","start":9,"step":1})"),
       1, "patch 0x00000202:4:counter:9:1 lies over patch 0x00000200:4:counter:1:1"},
      {"a patch beyond the model's flash",
       manifest("null", "",
                R"({"address":65536,"length":4,"source":"counter","start":1,"step":1})"),
       1, "patch 0x00010000:4:counter:1:1 lies outside the flash the image goes into"},
      {"a patch inside another model's flash, not the project's",
       manifest("null", "", R"({"address":32768,"length":4,"source":"random"})"), 0,
       "patch 0x00008000:4:random lies outside the flash the image goes into"},
      {"a project of no known model, taken as the first",
       manifest("null", "", R"({"address":32768,"length":4,"source":"random"})"), 7,
       "patch 0x00008000:4:random lies outside the flash the image goes into"},
      {"half a serial number",
       manifest("null", "", R"({"address":256,"length":2,"source":"serial"})"), 1,
       "patch 0x00000100:2:serial: a serial number takes 4 bytes"},
      {"no unit at all", manifest("0", "", ""), 1,
       "its unit limit of 0: a limit of 1 to 1000000000 units"},
      {"serial numbers from a station's list", manifest("null", "list:/etc/passwd", ""), 1,
       "its serial source list:/etc/passwd: a job's serial numbers come from clock or "
       "counter:START[:STEP]"},
      {"a list too short for the limit",
       manifest("5", "", R"({"address":256,"length":2,"source":"list","values":["aa","bb"]})"), 1,
       "patch 0x00000100:2:list (2 values): its list holds 2 distinct values, too few for 5 units"},
      {"a counter that outgrows its width",
       manifest("300", "", R"({"address":256,"length":1,"source":"counter","start":0,"step":1})"),
       1,
       "patch 0x00000100:1:counter:0:1: the counter's values for 300 units do not fit its 1 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JobFile job;
    // The signature is good in every case, so this checks that a job refused for its terms is not
    // handed to the caller either.
    job.manifest.name = "untouched";
    std::string why;
    const JobReadResult result =
        DecodeJobFile(SignedRaw(c.manifest, SmallProject(c.mcuType), key_.secret), job, why);
    if (c.why.empty()) {
      EXPECT_EQ(result, JobReadResult::Ok) << why;
      EXPECT_EQ(job.manifest.name, "by hand");
    } else {
      EXPECT_EQ(result, JobReadResult::TermsRefused);
      EXPECT_EQ(why, c.why);
      EXPECT_EQ(job.manifest.name, "untouched");
    }
  }
}

TEST(JobPatchTest, PatchesAreParsedFromTheirText) {
  test::TempFolder folder;
  const std::string macs = folder.path() + "/macs.txt";
  // Covers what a list file may hold besides plain values: a line starting with #, a blank line
  // and a 0x prefix. The check at the end of the test shows the first two skipped and the prefix
  // dropped, with the letters' case kept.
  ASSERT_TRUE(test::WriteText(macs, "# line 3\n0x0011223344AA\n\n0011223344ab\n"));
  const std::string bad = folder.path() + "/bad.txt";
  // The bad value stands on the second line, so the expected "bad.txt:2" checks the line number in
  // the message too.
  ASSERT_TRUE(test::WriteText(bad, "0011223344AA\nxyz\n"));

  struct Parse {
    std::string text;
    bool parses;
    std::string error;  // a part of it
  };
  // Addresses may be decimal or hex: 65504 is 0xFFE0. The length 0x100000000 is 2^32, one more
  // than 32 bits hold; it must be refused, as cutting it to 32 bits would give 0.
  const Parse parses[] = {
      {"0xFFE0:4:serial", true, ""},
      {"65504:4:random", true, ""},
      {"0xFFE0:4:counter:100", true, ""},
      {"0xFFE0:4:counter:0x100:2", true, ""},
      {"0xFFF0:6:list:" + macs, true, ""},
      {"0xFFE0:4", false, "ADDR:LEN:SOURCE"},
      {"0xFFE0:0x100000000:serial", false, "ADDR:LEN:SOURCE"},
      {"0xFFE0:4:counter:1:x", false, "counter:START[:STEP]"},
      {"0xFFE0:4:dice", false, "the source is serial"},
      {"0xFFF0:6:list:" + bad, false, "bad.txt:2: not a hex value"},
  };
  for (const Parse& p : parses) {
    SCOPED_TRACE(p.text);
    JobPatch patch;
    std::string error;
    EXPECT_EQ(ParsePatch(p.text, patch, error), p.parses) << error;
    EXPECT_NE(error.find(p.error), std::string::npos) << error;
  }
  // Parsing reads the list file at once: the patch carries the values themselves, not the path.
  JobPatch list;
  std::string error;
  ASSERT_TRUE(ParsePatch("0xFFF0:6:list:" + macs, list, error));
  EXPECT_EQ(list.values, (std::vector<std::string>{"0011223344AA", "0011223344ab"}));
}

// Leaves `start`, `step` and `values` at their defaults, which suits serial and random patches;
// Counter and List build on it for the rest.
JobPatch Patch(std::uint32_t address, std::uint32_t length, JobPatch::Source source) {
  JobPatch patch;
  patch.address = address;
  patch.length = length;
  patch.source = source;
  return patch;
}
JobPatch Counter(std::uint32_t address, std::uint32_t length, std::uint64_t start,
                 std::uint64_t step) {
  JobPatch patch = Patch(address, length, JobPatch::Source::Counter);
  patch.start = start;
  patch.step = step;
  return patch;
}
JobPatch List(std::uint32_t address, std::uint32_t length, std::vector<std::string> values) {
  JobPatch patch = Patch(address, length, JobPatch::Source::List);
  patch.values = std::move(values);
  return patch;
}

// These numbers match the project's `mcuType` in the cases above, where 0 is held to 32 KiB and 1
// to 64 KiB.
constexpr int kQ5F11 = 0;  // 32 KiB of flash
constexpr int kQ5F12 = 1;  // 64 KiB

// Calls CheckJobTerms directly, with no file or signature, so values can be tried without writing
// JSON. The result says which term is at fault (the limit, the serial source or the patches), and
// the text names the patch and the rule.
TEST(JobTermsTest, EachRuleRefusesWhatBreaksItAndNamesTheTermAndThePatch) {
  using Source = JobPatch::Source;
  struct Case {
    const char* what;
    std::optional<std::int64_t> limit;
    std::string serialSource;
    std::vector<JobPatch> patches;
    int model;
    JobTermsResult result;
    std::string why;  // exactly; empty when accepted
  };
  std::vector<JobPatch> many;
  // The 65 patches of 8 bytes lie back to back from 0x100 to 0x307, so they neither overlap nor
  // leave the flash, and their number is the one rule they break.
  for (std::uint32_t i = 0; i < kMaxPatches + 1; ++i) {
    many.push_back(Patch(0x100 + 8 * i, 8, Source::Random));
  }
  // Drops the last one, leaving 64, the largest number accepted.
  std::vector<JobPatch> most(many.begin(), many.end() - 1);
  // Edges worth knowing: 0xFFFC + 4 ends exactly at 64 KiB and passes. A one-byte counter from 15
  // in steps of 16 gives 255 as its 16th value and 271 as its 17th. The counter near 2^63 has
  // values ending in F0 and F8 that both fit; the step after them is 2^63 itself, and the case is
  // refused. "0Bb" fits one byte because its value counts, not its digits, and "0011223344AA"
  // equals "11223344aa" for the same reason. 0xFFFFFFF0 + 16 would wrap to 0 in 32 bits.
  const Case cases[] = {
      {"every source side by side",
       3,
       "counter:0x100:2",
       {Patch(0xFFE0, 4, Source::Serial), Patch(0xFFA0, 64, Source::Random),
        Counter(0x1000, 1, 0, 10), List(0x2000, 1, {"aA", "0Bb", "0c"})},
       kQ5F12,
       JobTermsResult::Ok,
       ""},
      {"the flash's last bytes",
       std::nullopt,
       "clock",
       {Patch(0xFFFC, 4, Source::Serial)},
       kQ5F12,
       JobTermsResult::Ok,
       ""},
      {"as many patches as a job holds", std::nullopt, "", most, kQ5F12, JobTermsResult::Ok, ""},
      {"a counter whose last value under the limit is its widest",
       16,
       "",
       {Counter(0, 1, 0x0F, 0x10)},
       kQ5F12,
       JobTermsResult::Ok,
       ""},
      {"no unit",
       0,
       "",
       {},
       kQ5F12,
       JobTermsResult::CountLimit,
       "a limit of 1 to 1000000000 units"},
      {"more units than a line makes",
       1'000'000'001,
       "",
       {},
       kQ5F12,
       JobTermsResult::CountLimit,
       "a limit of 1 to 1000000000 units"},
      {"serial numbers from a list",
       std::nullopt,
       "list:/etc/passwd",
       {},
       kQ5F12,
       JobTermsResult::SerialSource,
       "a job's serial numbers come from clock or counter:START[:STEP]"},
      {"serial numbers from nowhere",
       std::nullopt,
       "dice",
       {},
       kQ5F12,
       JobTermsResult::SerialSource,
       "a serial source is clock, counter:START[:STEP] or list:FILE"},
      {"a random patch of 4 GiB",
       std::nullopt,
       "",
       {Patch(0x100, 0xFFFFFFFF, Source::Random)},
       kQ5F12,
       JobTermsResult::Patches,
       "patch 0x00000100:4294967295:random: a length of 1 to 64 bytes"},
      {"a patch of no byte",
       std::nullopt,
       "",
       {Patch(0x100, 0, Source::Random)},
       kQ5F12,
       JobTermsResult::Patches,
       "patch 0x00000100:0:random: a length of 1 to 64 bytes"},
      {"counters over each other",
       std::nullopt,
       "",
       {Counter(0x200, 4, 1, 1), Counter(0x202, 4, 100, 1)},
       kQ5F12,
       JobTermsResult::Patches,
       "patch 0x00000202:4:counter:100:1 lies over patch 0x00000200:4:counter:1:1"},
      {"beyond the flash",
       std::nullopt,
       "",
       {Patch(0xFFFE, 4, Source::Random)},
       kQ5F12,
       JobTermsResult::Patches,
       "patch 0x0000FFFE:4:random lies outside the flash the image goes into"},
      {"beyond the smaller model's flash",
       std::nullopt,
       "",
       {Patch(0x8000, 4, Source::Random)},
       kQ5F11,
       JobTermsResult::Patches,
       "patch 0x00008000:4:random lies outside the flash the image goes into"},
      {"at the far end of the address space",
       std::nullopt,
       "",
       {Patch(0xFFFFFFF0, 16, Source::Random)},
       kQ5F12,
       JobTermsResult::Patches,
       "patch 0xFFFFFFF0:16:random lies outside the flash the image goes into"},
      {"half a serial number",
       std::nullopt,
       "",
       {Patch(0x100, 2, Source::Serial)},
       kQ5F12,
       JobTermsResult::Patches,
       "patch 0x00000100:2:serial: a serial number takes 4 bytes"},
      {"a counter that does not count",
       std::nullopt,
       "",
       {Counter(0x100, 4, 1, 0)},
       kQ5F12,
       JobTermsResult::Patches,
       "patch 0x00000100:4:counter:1:0: a counter steps by 1 or more"},
      {"a counter whose start is too wide",
       std::nullopt,
       "",
       {Counter(0x100, 1, 0x100, 1)},
       kQ5F12,
       JobTermsResult::Patches,
       "patch 0x00000100:1:counter:256:1: the counter's values for 1 unit do not fit its 1 bytes"},
      {"a counter that outgrows its width within the limit",
       17,
       "",
       {Counter(0, 1, 0x0F, 0x10)},
       kQ5F12,
       JobTermsResult::Patches,
       "patch 0x00000000:1:counter:15:16: the counter's values for 17 units do not fit its 1 "
       "bytes"},
      {"a counter past the store's numbers",
       2,
       "",
       {Counter(0x100, 8, 0x7FFFFFFFFFFFFFF0, 8)},
       kQ5F12,
       JobTermsResult::Patches,
       "patch 0x00000100:8:counter:9223372036854775792:8: the counter's values for 2 units run "
       "past what the store counts to (2^63 - 1)"},
      {"a list with no value",
       std::nullopt,
       "",
       {List(0x100, 6, {})},
       kQ5F12,
       JobTermsResult::Patches,
       "patch 0x00000100:6:list (0 values): its list holds 0 distinct values, too few for 1 "
       "unit"},
      {"a list shorter than the limit, a value twice",
       3,
       "",
       {List(0x100, 6, {"0011223344AA", "11223344aa", "0011223344AB"})},
       kQ5F12,
       JobTermsResult::Patches,
       "patch 0x00000100:6:list (3 values): its list holds 2 distinct values, too few for 3 "
       "units"},
      {"a list value wider than its patch",
       std::nullopt,
       "",
       {List(0x100, 5, {"0011223344", "AA0011223344"})},
       kQ5F12,
       JobTermsResult::Patches,
       "patch 0x00000100:5:list (2 values): the value AA0011223344 takes more than 5 bytes"},
      {"more patches than a job holds", std::nullopt, "", many, kQ5F12, JobTermsResult::Patches,
       "65 patches, more than the 64 a job holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the three fields set below vary between cases; name, times and the power flag stay as
    // in the valid manifest, so they cannot cause a refusal.
    JobManifest manifest = SomeManifest();
    manifest.countLimit = c.limit;
    manifest.serialSource = c.serialSource;
    manifest.patches = c.patches;
    std::string why;
    EXPECT_EQ(CheckJobTerms(manifest, c.model, why), c.result) << why;
    if (c.result != JobTermsResult::Ok) {
      EXPECT_EQ(why, c.why);
    }
  }
}

TEST(EngineerPasswordTest, OnlyThePasswordItWasMadeOfMatchesItsHash) {
  const std::optional<std::string> hash = HashEngineerPassword("bench-7 unlock");
  ASSERT_TRUE(hash);
  // The encoded Argon2 string carries its own salt and cost settings, which is why matching needs
  // nothing but this string and the password.
  EXPECT_TRUE(hash->starts_with("$argon2id$")) << *hash;
  EXPECT_EQ(hash->find("bench-7"), std::string::npos);
  EXPECT_TRUE(EngineerPasswordMatches(*hash, "bench-7 unlock"));
  // Near misses: one letter's case, a trailing space, nothing at all, and the beginning alone. The
  // one with the space shows that input is not trimmed before it is compared.
  for (const char* wrong : {"bench-7 unlocK", "bench-7 unlock ", "", "bench-7"}) {
    EXPECT_FALSE(EngineerPasswordMatches(*hash, wrong)) << wrong;
  }
  // Made again, the same password gets another salt: the hash tells nothing of a match.
  EXPECT_NE(*HashEngineerPassword("bench-7 unlock"), *hash);

  test::TempFolder folder;
  const std::string file = folder.path() + "/engineer.hash";
  // The file ends its line as an editor would; the value read back must equal the hash without
  // that newline.
  ASSERT_TRUE(test::WriteText(file, *hash + "\n"));
  std::string read;
  std::string error;
  ASSERT_TRUE(ReadEngineerPasswordHash(file, read, error)) << error;
  EXPECT_EQ(read, *hash);
  // A password written in clear where its hash belongs is refused by its form, so it is reported
  // when the file is read rather than as a password that does not match.
  ASSERT_TRUE(test::WriteText(file, "secret\n"));
  EXPECT_FALSE(ReadEngineerPasswordHash(file, read, error));
  EXPECT_NE(error.find("not a password hash"), std::string::npos) << error;
}

}  // namespace
}  // namespace pgm::station
