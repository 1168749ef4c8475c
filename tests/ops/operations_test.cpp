// Each programming operation on its own, on a simulated box in this process: a table of boxes
// and faults, each run checked by what it reported (lines, progress, attempts) and its result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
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

// The time a run's time line shows.
class PinnedClock final : public Clock {
 public:
  LocalDateTime Now() const override { return {2026, 12, 17, 9, 5, 7}; }
};

enum class Work { MultiWire, Swd, Download };

struct Case {
  const char* name;
  Work work;
  bool targetAttached;
  std::optional<sim::TargetFaultKind> targetFault;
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

// What the box holds where the run writes: the target's flash, the SWD target's, or its own store.
std::vector<std::uint32_t> HeldBy(const Bench& bench, Work work) {
  switch (work) {
    case Work::MultiWire:
      return bench.firmware.Target().mainFlash;
    case Work::Swd:
      return bench.firmware.Contents().swd.flash;
    case Work::Download:
      return bench.firmware.Contents().store.words;
  }
  return {};
}

class Operations : public ::testing::TestWithParam<Case> {};

TEST_P(Operations, ReportTheirLinesProgressAttemptsAndResult) {
  const Case& c = GetParam();
  sim::BoxFirmware::Config box;
  box.targetAttached = c.targetAttached;
  if (c.targetFault) {
    box.faults = {{*c.targetFault, 0}};
  }
  Bench bench(std::move(box));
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
    // A pass is a pass the box holds.
    const std::vector<std::uint32_t> held = HeldBy(bench, c.work);
    ASSERT_GE(held.size(), words.size());
    EXPECT_TRUE(std::equal(words.begin(), words.end(), held.begin()));
  }
}

// clang-format off
const Case kCases[] = {
    {"MultiWireProgramsTheImage", Work::MultiWire, true, std::nullopt,
     "Programmed", true, {1}, "All is OK!"},
    {"MultiWireWithoutATarget", Work::MultiWire, false, std::nullopt,
     "TargetNotConnected", false, {1, 2, 3}, "Fail to connect to MCU!"},
    {"SwdProgramsTheImage", Work::Swd, true, std::nullopt,
     "Finished", true, {1}, "Program Pass"},
    {"SwdWhoseSumIsWrong", Work::Swd, true, sim::TargetFaultKind::WrongSum,
     "Finished", false, {1}, "Program Fail: 00006F47 - 00006F48"},
    {"SwdWhoseEraseFails", Work::Swd, true, sim::TargetFaultKind::FailingErase,
     "EraseFailed", false, {1, 2, 3}, "Earse Flash NG: 82000000 - 00000009"},
    {"DownloadStoresTheProject", Work::Download, true, std::nullopt,
     "Finished", true, {1}, "Download is OK!"},
    {"DownloadWhosePageIsRefused", Work::Download, true, sim::TargetFaultKind::RefusedStorePage,
     "PageFailed", false, {1, 2, 3}, "Spi Flash Page:0 error..."},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, Operations, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pgm::ops
