// pgm project's save as a user meets it: the name it writes, and what a stop signal in the middle
// of a slow save leaves behind.
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/box_host.h"
#include "support/pgm_process.h"
#include "support/temp_folder.h"
#include "tests/support/files.h"

namespace pgm {
namespace {

constexpr const char* kSample = PGM_EXAMPLES_DIR "/sample.bin";

// Every name below `folder`, relative to it.
std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    names.insert(entry.path().lexically_relative(folder).string());
  }
  return names;
}

// An environment variable set while this lives; the processes started meanwhile inherit it.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) {
      old_ = old;
    }
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// pgm on storage where every flush takes a second (a USB stick, say).
std::unique_ptr<test::PgmProcess> StartOnSlowStorage(const std::vector<std::string>& arguments,
                                                     const std::string& folder) {
  const ScopedVariable preload("LD_PRELOAD", SLOW_FSYNC_PATH);
  // A sanitized pgm accepts a library loaded before its run-time library.
  const char* asanOptions = ::getenv("ASAN_OPTIONS");
  const ScopedVariable asan(
      "ASAN_OPTIONS", std::string(asanOptions ? asanOptions : "") + ":verify_asan_link_order=0");
  return std::make_unique<test::PgmProcess>(arguments, folder);
}

// The temporary file is there from the start of the save until its slow flush ends.
bool SaveUnderWay(const std::string& folder) {
  return test::WaitFor(
      [&] {
        const auto names = Entries(folder);
        return std::any_of(names.begin(), names.end(),
                           [](const std::string& n) { return n.starts_with(".pgm-"); });
      },
      10000);
}

TEST(PgmSave, OnlyTheFilesOwnNameDecidesTheExtension) {
  struct Case {
    std::string output;
    std::string written;
  };
  const Case cases[] = {
      {"v1.qxprj.d/station1", "v1.qxprj.d/station1.qxprj"},
      {"v1.qxprj.d/station1.qxprj", "v1.qxprj.d/station1.qxprj"},
      {"v1.qxprj.d/station1.qxprj.bak", "v1.qxprj.d/station1.qxprj.bak"},
      {"station1", "station1.qxprj"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    test::TempFolder work;
    std::filesystem::create_directory(work.path() + "/v1.qxprj.d");
    const test::PgmOutcome run = test::RunPgm({"project", kSample, "-o", c.output}, work.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Entries(work.path()), (std::set<std::string>{"v1.qxprj.d", c.written}));
  }
}

TEST(PgmSave, StopSignalDuringASlowSaveLeavesAWholeFileAndNoTemporary) {
  test::TempFolder reference;
  ASSERT_EQ(test::RunPgm({"project", kSample, "-o", "new"}, reference.path()).status, 0);
  const std::string fresh = test::ReadText(reference.path() + "/new.qxprj");
  const std::string old = "an older project";
  const std::pair<int, std::string> signals[] = {
      {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};
  for (const auto& [signal, name] : signals) {
    SCOPED_TRACE(name);
    test::TempFolder work;
    const std::string job = work.path() + "/job.qxprj";
    std::ofstream(job, std::ios::binary) << old;
    const auto process = StartOnSlowStorage({"project", kSample, "-o", job}, work.path());
    ASSERT_TRUE(process->started());
    ASSERT_TRUE(SaveUnderWay(work.path()));
    process->Signal(signal);
    const test::PgmOutcome run = process->Finish(20000);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(run.err.ends_with("pgm: stopped (" + name + ")\n")) << run.err;
    EXPECT_EQ(Entries(work.path()), std::set<std::string>{"job.qxprj"});
    const std::string left = test::ReadText(job);
    EXPECT_TRUE(left == old || left == fresh) << "a file of " << left.size() << " bytes";
  }
}

// pgm project ... | head, with the reader gone before the save prints its line (once its
// temporary file exists).
TEST(PgmSave, AReaderThatGoesAwayDuringASaveLeavesAWholeFileAndNoTemporary) {
  test::TempFolder work;
  const std::string job = work.path() + "/job.qxprj";
  const auto process = StartOnSlowStorage({"project", kSample, "-o", job}, work.path());
  ASSERT_TRUE(process->started());
  process->CloseOutput();
  const test::PgmOutcome run = process->Finish(20000);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Entries(work.path()), std::set<std::string>{"job.qxprj"});
  test::TempFolder reference;
  ASSERT_EQ(test::RunPgm({"project", kSample, "-o", "new"}, reference.path()).status, 0);
  EXPECT_TRUE(test::ReadText(job) == test::ReadText(reference.path() + "/new.qxprj"))
      << "not the whole project";
}

}  // namespace
}  // namespace pgm
