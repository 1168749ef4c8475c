// The fuzz harnesses' seeds (fuzz/corpus/<harness>/) and the inputs that once broke a property
// (fuzz/regressions/<harness>/), run through the same property as ordinary tests. Files are
// listed when the test runs, so an input copied into a folder is replayed without a rebuild.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/image_load_property.h"
#include "fuzz/job_reader_property.h"
#include "fuzz/key_file_property.h"
#include "fuzz/project_decoder_property.h"
#include "fuzz/settings_property.h"
#include "fuzz/toolchain_load_property.h"
#include "tests/support/files.h"

namespace pgm::fuzz {
namespace {

struct Harness {
  const char* name;
  PropertyCheck check;
};

void PrintTo(const Harness& harness, std::ostream* out) {
  *out << harness.name;
}

const Harness kHarnesses[] = {
    {"image_loader", CheckImageLoad},
    {"key_file", CheckKeyFileParse},
    {"project_decoder", CheckProjectDecode},
    {"settings_reader", CheckSettingsRoundTrip},
    {"intel_hex_reader", CheckIntelHexLoad},
    {"srecord_reader", CheckSRecordLoad},
    {"job_reader", CheckJobRead},
};

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file()) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

class ReplayTest : public ::testing::TestWithParam<Harness> {};

// A seed named "valid..." is a file the project's own writers made: it must also be accepted, so
// the fuzzer starts from the accepting path.
TEST_P(ReplayTest, EverySeedAndKeptInputKeepsTheProperty) {
  const std::filesystem::path root(PGM_FUZZ_DIR);
  const std::vector<std::filesystem::path> seeds = FilesIn(root / "corpus" / GetParam().name);
  ASSERT_FALSE(seeds.empty()) << "no seeds in " << (root / "corpus" / GetParam().name);
  std::vector<std::filesystem::path> inputs = seeds;
  const std::vector<std::filesystem::path> kept = FilesIn(root / "regressions" / GetParam().name);
  inputs.insert(inputs.end(), kept.begin(), kept.end());

  for (const std::filesystem::path& input : inputs) {
    SCOPED_TRACE(input.string());
    const Verdict verdict = GetParam().check(test::ReadBytes(input));
    EXPECT_TRUE(verdict.Held()) << verdict.broken;
    if (input.filename().string().starts_with("valid")) {
      EXPECT_EQ(verdict.fate, InputFate::Accepted);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Harnesses, ReplayTest, ::testing::ValuesIn(kHarnesses),
                         [](const ::testing::TestParamInfo<Harness>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pgm::fuzz
