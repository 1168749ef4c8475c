// Each programming operation on its own, on a simulated box in this process: a table of boxes
// and faults, each run checked by what it reported (lines, progress, attempts) and its result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/crc16.h"
#include "ops/download.h"
#include "ops/multi_wire_run.h"
#include "ops/swd_run.h"
#include "ops_bench.h"
#include "support/image_record.h"

namespace pgm::ops {
namespace {

constexpr int kModel = 1;

// The time a run's time line shows.
class PinnedClock final : public Clock {
 public:
  LocalDateTime Now() const override { return {2026, 12, 17, 9, 5, 7}; }
};

enum class Work { MultiWire, Swd, Download };

struct Case {
  const char* name;
  Work work;
  sim::BoxFirmware::Config box;
  std::vector<sim::FaultRule> faults;
  // What the run must report.
  std::string_view result;
  bool passed;
  std::vector<int> attempts;
  std::string_view line;  // a line the information area must hold
};

struct Ended {
  std::string_view result;
  bool passed = false;
};

Ended RunWork(Bench& bench, Context& context, Work work, const ImageRecord& image) {
  switch (work) {
    case Work::MultiWire: {
      MultiWireRun run;
      run.image = image;
      run.target = {0, kModel, false};
      run.serial = {SerialPolicy::Kind::Fixed, 0x00C0FFEE};
      run.programmerId = static_cast<std::int32_t>(bench.firmware.programmerId());
      run.attempts.between = std::chrono::milliseconds(1);
      const MultiWireEnd end = RunMultiWire(context, run);
      return {ResultName(end.result), end.result == MultiWireResult::Programmed};
    }
    case Work::Swd: {
      SwdRun run{image, {1, kModel, true}, {}, ConnectionResult::Connected};
      run.attempts.between = std::chrono::milliseconds(1);
      const RunAttempt<SwdResult> end = RunSwd(context, run);
      return {ResultName(end.result), end.passed};
    }
    case Work::Download: {
      Download run;
      run.image = image;
      run.model = kModel;
      run.attempts.between = std::chrono::milliseconds(1);
      const RunAttempt<DownloadResult> end = RunDownload(context, run);
      return {ResultName(end.result), end.passed};
    }
  }
  return {};
}

sim::BoxFirmware::Config WithTargetFault(sim::TargetFaultKind kind) {
  sim::BoxFirmware::Config config;
  config.faults = {{kind, 0}};
  return config;
}

sim::BoxFirmware::Config WithoutTarget() {
  sim::BoxFirmware::Config config;
  config.targetAttached = false;
  return config;
}

class Operations : public ::testing::TestWithParam<Case> {};

TEST_P(Operations, ReportTheirLinesProgressAttemptsAndResult) {
  const Case& c = GetParam();
  Bench bench(c.box, c.faults);
  ASSERT_TRUE(bench.plugged());
  const PinnedClock clock;
  Context context(bench.link(), bench.events, clock);
  ASSERT_EQ(bench.Connect(context).result, ConnectionResult::Connected);
  bench.events.Clear(Area::Info);
  std::vector<std::uint32_t> words(700);
  for (std::size_t k = 0; k < words.size(); ++k) {
    words[k] = 0x9E3779B9U * static_cast<std::uint32_t>(k + 1);
  }

  ImageRecord image = test::ImageRecordOf(words, kModel);
  // The project's checksum, which the download describes and the box checks what it stored against.
  image.projectChecksum = Crc16Words(image.words.data(), image.projectLengthWords);
  const Ended ended = RunWork(bench, context, c.work, image);

  EXPECT_EQ(ended.result, c.result);
  EXPECT_EQ(ended.passed, c.passed);
  EXPECT_EQ(bench.events.attempts, c.attempts);
  const std::vector<std::string> lines = bench.events.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end())
      << ::testing::PrintToString(lines);
  // A run that passed in one attempt went forward to its end.
  const std::vector<Progress>& progress = bench.events.progress;
  if (c.passed) {
    ASSERT_FALSE(progress.empty());
    for (std::size_t k = 1; k < progress.size(); ++k) {
      EXPECT_LE(progress[k - 1].done, progress[k].done) << "at " << k;
    }
    EXPECT_EQ(progress.back().done, progress.back().total);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Operations,
    ::testing::Values(
        Case{"MultiWireProgramsTheImage",
             Work::MultiWire,
             {},
             {},
             "Programmed",
             true,
             {1},
             "All is OK!"},
        Case{"MultiWireWithoutATarget",
             Work::MultiWire,
             WithoutTarget(),
             {},
             "TargetNotConnected",
             false,
             {1, 2, 3},
             "Fail to connect to MCU!"},
        Case{"SwdProgramsTheImage", Work::Swd, {}, {}, "Finished", true, {1}, "Program Pass"},
        Case{"SwdWhoseSumIsWrong",
             Work::Swd,
             WithTargetFault(sim::TargetFaultKind::WrongSum),
             {},
             "Finished",
             false,
             {1},
             "Program Fail: 00006F47 - 00006F48"},
        Case{"SwdWhoseEraseFails",
             Work::Swd,
             WithTargetFault(sim::TargetFaultKind::FailingErase),
             {},
             "EraseFailed",
             false,
             {1, 2, 3},
             "Earse Flash NG: 82000000 - 00000009"},
        Case{"DownloadStoresTheProject",
             Work::Download,
             {},
             {},
             "Finished",
             true,
             {1},
             "Download is OK!"},
        Case{"DownloadWhosePageIsRefused",
             Work::Download,
             WithTargetFault(sim::TargetFaultKind::RefusedStorePage),
             {},
             "PageFailed",
             false,
             {1, 2, 3},
             "Spi Flash Page:0 error..."}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pgm::ops
