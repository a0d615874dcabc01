// The component tracker alone, on a clock the test moves: what it reports of each kind of line.
#include "run/Components.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orbex {
namespace {

// A rate is measured only for what moves data; a version check's or a ping's exchanges have none,
// however quickly they go.
TEST(ComponentTracker, OnlyUploadsAndPlaysHaveARate) {
  struct Case {
    const char* line;
    int64_t bytes;  // the upload's size, 0 for none
    bool rated;
  };
  const Case cases[] = {
      {"P0 PSD_BANK0.HEX", 512, true}, {"P8 CHAIN.SVF", 0, true}, {"T0 0102", 0, false},
      {"V0 0102", 0, false},           {"M0", 0, false},          {"wait 100", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    uint32_t now = 1000;
    std::vector<ComponentReport> reports;
    ComponentTracker tracker([&now] { return now; },
                             [&reports](const ComponentReport& r) { reports.push_back(r); });
    tracker.Begin("MB", c.line, 7);
    tracker.SetSteps(4);
    if (c.bytes > 0) tracker.SetBytes(c.bytes);
    for (int step = 0; step < 4; ++step) {
      now += 1;
      tracker.StepDone();
      if (c.bytes > 0) tracker.AddBytes(c.bytes / 4);
    }
    tracker.End(ComponentResult::kDone);
    ASSERT_FALSE(reports.empty());
    const ComponentReport& end = reports.back();
    EXPECT_EQ(end.phase, ComponentPhase::kEnded);
    EXPECT_EQ(end.line_number, 7);
    EXPECT_EQ(end.steps_done, 4);
    EXPECT_EQ(end.elapsed_ms, 4);
    EXPECT_EQ(end.bytes_per_second > 0, c.rated);
    if (!c.rated) {
      EXPECT_EQ(end.eta_ms, -1);
    }
  }
}

// A line the run skips is reported as ended at once, with its own line number.
TEST(ComponentTracker, SkippedLinesKeepTheirLineNumbers) {
  std::vector<ComponentReport> reports;
  ComponentTracker tracker([] { return 0u; }, [&reports](const ComponentReport& r) { reports.push_back(r); });
  tracker.Begin("MB", "T0 0102", 2);
  tracker.Skip("MB", "P0 PSD_BANK0.HEX", 5, "device has 0102");
  tracker.End(ComponentResult::kDone);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[1].line, "T0 0102");
  EXPECT_EQ(reports[1].line_number, 2);
  EXPECT_EQ(reports[2].line, "P0 PSD_BANK0.HEX");
  EXPECT_EQ(reports[2].line_number, 5);
  EXPECT_EQ(reports[2].result, ComponentResult::kSkipped);
}

// Progress is reported at most four times a second; what was held back goes out when asked (the
// device has gone quiet), once.
TEST(ComponentTracker, HeldBackProgressIsReportedWhenAsked) {
  uint32_t now = 0;
  std::vector<ComponentReport> reports;
  ComponentTracker tracker([&now] { return now; },
                           [&reports](const ComponentReport& r) { reports.push_back(r); });
  tracker.Begin("MB", "PB BOOT.HEX", 5);
  tracker.SetBytes(512);
  now = 10;
  tracker.AddBytes(48);
  ASSERT_EQ(reports.size(), 1u);  // the start alone
  now = 3000;
  tracker.ReportProgressNow();
  tracker.ReportProgressNow();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].phase, ComponentPhase::kProgress);
  EXPECT_EQ(reports[1].bytes_done, 48);
  EXPECT_EQ(reports[1].bytes_total, 512);
}

}  // namespace
}  // namespace orbex
