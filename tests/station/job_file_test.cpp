// Signing keys and the signed job file: what is accepted, and every way a file is refused.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "image/project_file.h"
#include "station/engineer_password.h"
#include "station/job_file.h"
#include "station/signing_keys.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace pgm::station {
namespace {

mode_t ModeOf(const std::filesystem::path& file) {
  struct stat status {};
  return ::stat(file.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// A key pair made in a folder of the test's own.
struct KeyPair {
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
  std::filesystem::path base;
  SecretKey secret;
};

std::vector<std::uint8_t> SmallProject() {
  ProjectFileContent content;
  content.mcuType = 1;
  content.projectLengthWords = 0x4000 + 384;
  content.imageWords = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
  return EncodeProjectFile(content);
}

JobManifest SomeManifest() {
  JobManifest manifest;
  manifest.name = "sensor v2.1";
  manifest.created = "2026-12-18T04:00:00.000Z";
  manifest.madeBy = "pgm test";
  manifest.power = true;
  manifest.countLimit = 25;
  manifest.serialSource = "counter:0x1000";
  JobPatch mac;
  mac.address = 0xFFF0;
  mac.length = 6;
  mac.source = JobPatch::Source::List;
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
  std::vector<std::uint8_t> file(kJobMagic.begin(), kJobMagic.end());
  const auto word = [&file](std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
      file.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  };
  word(kJobFormatVersion);
  word(static_cast<std::uint32_t>(manifest.size()));
  file.insert(file.end(), manifest.begin(), manifest.end());
  word(static_cast<std::uint32_t>(project.size()));
  file.insert(file.end(), project.begin(), project.end());
  const PublicKey signer = key.publicKey();
  file.insert(file.end(), signer.begin(), signer.end());
  const Signature signature = Sign(key, file);
  file.insert(file.end(), signature.begin(), signature.end());
  return file;
}

class JobFileTest : public ::testing::Test {
 protected:
  test::TempFolder folder_;
  KeyPair key_{folder_, "release"};
};

TEST_F(JobFileTest, KeysAreWrittenOnceWithTheSecretForItsOwnerAlone) {
  EXPECT_EQ(ModeOf(key_.base.string() + ".key"), 0600);
  EXPECT_EQ(ModeOf(key_.base.string() + ".pub"), 0644);
  std::string error;
  const auto pub = ReadPublicKey(key_.base.string() + ".pub", error);
  ASSERT_TRUE(pub) << error;
  EXPECT_EQ(*pub, key_.secret.publicKey());
  EXPECT_EQ(Fingerprint(*pub).size(), 7U + 32U);
  EXPECT_TRUE(Fingerprint(*pub).starts_with("SHA256:"));

  // Neither file is replaced: a second key of the name is refused and the first stays.
  const std::string before = test::ReadText(key_.base.string() + ".key");
  EXPECT_FALSE(GenerateSigningKey(key_.base, error));
  EXPECT_NE(error.find("there is a file of that name already"), std::string::npos) << error;
  EXPECT_EQ(test::ReadText(key_.base.string() + ".key"), before);
  const std::filesystem::path half = std::filesystem::path(folder_.path()) / "half";
  ASSERT_TRUE(test::WriteText(half.string() + ".pub", "someone's\n"));
  EXPECT_FALSE(GenerateSigningKey(half, error));
  EXPECT_FALSE(std::filesystem::exists(half.string() + ".key"));

  // A secret others may read is no secret: refused.
  ::chmod((key_.base.string() + ".key").c_str(), 0640);
  EXPECT_FALSE(ReadSecretKey(key_.base.string() + ".key", error));
  EXPECT_NE(error.find("group or others may read or write it"), std::string::npos) << error;
  EXPECT_FALSE(ReadPublicKey(half.string() + ".pub", error));
  EXPECT_NE(error.find("not a public key"), std::string::npos) << error;
}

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

  const KeyPair other(folder_, "other");
  std::string error;
  const auto mine = TrustedKeys::Load(key_.base.string() + ".pub", error);
  ASSERT_TRUE(mine) << error;
  EXPECT_TRUE(mine->Trusts(job.signer));
  const auto both = TrustedKeys::Load(folder_.path(), error);
  ASSERT_TRUE(both) << error;
  EXPECT_TRUE(both->Trusts(other.secret.publicKey()));
  const auto theirs = TrustedKeys::Load(other.base.string() + ".pub", error);
  ASSERT_TRUE(theirs) << error;
  EXPECT_FALSE(theirs->Trusts(job.signer));
}

TEST_F(JobFileTest, OneByteChangedAnywhereIsRefusedAndTakesNothing) {
  const std::vector<std::uint8_t> file = EncodeJobFile(SomeManifest(), SmallProject(), key_.secret);
  JobFile untouched;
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
  const std::size_t signatureAt = file.size() - 64;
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
  for (std::size_t length = 0; length < file.size(); ++length) {
    JobFile job;
    std::string why;
    const JobReadResult result = DecodeJobFile(std::span(file).first(length), job, why);
    ASSERT_TRUE(result == (length < kJobMagic.size() ? JobReadResult::NotAJob : JobReadResult::Cut))
        << length << ": " << why;
  }
  std::vector<std::uint8_t> longer = file;
  longer.push_back(0);
  std::vector<std::uint8_t> version2 = file;
  version2[8] = 2;

  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    JobReadResult result;
    const char* why;
  };
  std::vector<std::uint8_t> shortProject = project;
  shortProject.resize(100);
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

TEST(JobPatchTest, PatchesAreParsedAndCheckedAgainstTheFlashAndEachOther) {
  test::TempFolder folder;
  const std::string macs = folder.path() + "/macs.txt";
  ASSERT_TRUE(test::WriteText(macs, "# line 3\n0x0011223344AA\n\n0011223344ab\n"));
  const std::string bad = folder.path() + "/bad.txt";
  ASSERT_TRUE(test::WriteText(bad, "0011223344AA\nxyz\n"));

  struct Parse {
    std::string text;
    bool parses;
    std::string error;  // a part of it
  };
  const Parse parses[] = {
      {"0xFFE0:4:serial", true, ""},
      {"65504:4:random", true, ""},
      {"0xFFE0:4:counter:100", true, ""},
      {"0xFFE0:4:counter:0x100:2", true, ""},
      {"0xFFF0:6:list:" + macs, true, ""},
      {"0xFFE0:4", false, "ADDR:LEN:SOURCE"},
      {"0xFFE0:0:serial", false, "a length of 1 to 64 bytes"},
      {"0xFFE0:65:serial", false, "a length of 1 to 64 bytes"},
      {"0xFFE0:4:counter:1:0", false, "a step above 0"},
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
  JobPatch list;
  std::string error;
  ASSERT_TRUE(ParsePatch("0xFFF0:6:list:" + macs, list, error));
  EXPECT_EQ(list.values, (std::vector<std::string>{"0011223344AA", "0011223344ab"}));

  const auto patch = [](const std::string& text) {
    JobPatch parsed;
    std::string ignored;
    EXPECT_TRUE(ParsePatch(text, parsed, ignored)) << text;
    return parsed;
  };
  struct Check {
    const char* what;
    std::vector<JobPatch> patches;
    std::string error;  // empty: accepted
  };
  const Check checks[] = {
      {"side by side", {patch("0xFFE0:4:serial"), patch("0xFFE4:4:random")}, ""},
      {"the flash's last bytes", {patch("0xFFFC:4:serial")}, ""},
      {"one over another",
       {patch("0xFFE0:4:serial"), patch("0xFFE3:2:random")},
       "lies over patch 0x0000FFE0:4:serial"},
      {"beyond the flash", {patch("0xFFFE:4:random")}, "lies outside the flash"},
      {"below the flash", {patch("0x0:4:random")}, "lies outside the flash"},
      {"a serial number in 2 bytes", {patch("0xFFE0:2:serial")}, "a serial number takes 4 bytes"},
      {"a value wider than its patch", {patch("0xFFF0:5:list:" + macs)}, "takes more than 5 bytes"},
  };
  for (const Check& c : checks) {
    SCOPED_TRACE(c.what);
    std::string why;
    EXPECT_EQ(CheckPatches(c.patches, 0x100, 0x10000 - 0x100, why), c.error.empty()) << why;
    EXPECT_NE(why.find(c.error), std::string::npos) << why;
  }
}

TEST(EngineerPasswordTest, OnlyThePasswordItWasMadeOfMatchesItsHash) {
  const std::optional<std::string> hash = HashEngineerPassword("bench-7 unlock");
  ASSERT_TRUE(hash);
  EXPECT_TRUE(hash->starts_with("$argon2id$")) << *hash;
  EXPECT_EQ(hash->find("bench-7"), std::string::npos);
  EXPECT_TRUE(EngineerPasswordMatches(*hash, "bench-7 unlock"));
  for (const char* wrong : {"bench-7 unlocK", "bench-7 unlock ", "", "bench-7"}) {
    EXPECT_FALSE(EngineerPasswordMatches(*hash, wrong)) << wrong;
  }
  // Made again, the same password gets another salt: the hash tells nothing of a match.
  EXPECT_NE(*HashEngineerPassword("bench-7 unlock"), *hash);

  test::TempFolder folder;
  const std::string file = folder.path() + "/engineer.hash";
  ASSERT_TRUE(test::WriteText(file, *hash + "\n"));
  std::string read;
  std::string error;
  ASSERT_TRUE(ReadEngineerPasswordHash(file, read, error)) << error;
  EXPECT_EQ(read, *hash);
  ASSERT_TRUE(test::WriteText(file, "secret\n"));
  EXPECT_FALSE(ReadEngineerPasswordHash(file, read, error));
  EXPECT_NE(error.find("not a password hash"), std::string::npos) << error;
}

}  // namespace
}  // namespace pgm::station
