// The run's share of its known work: it never goes back, and only completion makes 100.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "run/RunOnItsOwn.h"
#include "run/RunWork.h"

namespace orbex {
namespace {

using test::RunOnItsOwn;

TEST(RunWork, CountsDoneAndPartialWorkAndOnlyCompletionMakesAHundred) {
  RunWork work;
  work.Reset(1000);
  work.Partial(500, 0.5);
  EXPECT_EQ(work.Percent(), 25);
  work.Done(500);
  EXPECT_EQ(work.Percent(), 50);
  work.Remove(400);  // skipped: 500 of 600 done
  EXPECT_EQ(work.Percent(), 83);
  work.Done(100);
  EXPECT_EQ(work.Percent(), 99);
  work.Done(1000);  // more than planned: still not complete
  EXPECT_EQ(work.Percent(), 99);
  work.Complete();
  EXPECT_EQ(work.Percent(), 100);
}

TEST(RunWork, ReportedShareOfWholeRuns) {
  struct Case {
    std::string name;
    std::function<void(RunOnItsOwn&, RunSettings&)> prepare;
    RunEnd end;
  };
  const Case cases[] = {
      {"update", [](RunOnItsOwn&, RunSettings&) {}, RunEnd::kCompleted},
      {"read id", [](RunOnItsOwn&, RunSettings& s) { s.read_id = true; }, RunEnd::kCompleted},
      {"components skipped",
       [](RunOnItsOwn& r, RunSettings&) {
         r.device.versions['0'] = "0102";
         r.device.present_cards.clear();
       },
       RunEnd::kCompleted},
      {"refused erase", [](RunOnItsOwn& r, RunSettings&) { r.device.refused.insert("P3"); }, RunEnd::kError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOnItsOwn r;
    RunSettings settings;
    settings.base_folder = test::kPackage;
    settings.link.serial_port = "COM1";
    c.prepare(r, settings);
    EXPECT_EQ(r.RunToEnd(settings).end, c.end);
    const std::vector<int32_t>& percents = r.observer.percents;
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.front(), 0);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    const bool completed = c.end == RunEnd::kCompleted;
    EXPECT_EQ(percents.back() == 100, completed);
    EXPECT_EQ(std::count(percents.begin(), percents.end(), 100), completed ? 1 : 0);
    // A completed run moves through its work, not from nothing to everything at its end.
    if (completed) {
      EXPECT_GT(percents.size(), 3u);
    }
  }
}

}  // namespace
}  // namespace orbex
