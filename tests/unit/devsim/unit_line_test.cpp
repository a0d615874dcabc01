// The simulator as a production line: when a unit's update has ended, when it leaves, when the
// next one arrives and when the line is over.
#include "unit_line.h"

#include <gtest/gtest.h>

#include <string>

namespace orbex::devsim {
namespace {

using namespace std::chrono_literals;
using TimePoint = UnitLine::TimePoint;

Reply Answer(std::string rx, std::string tx, std::string step, std::string phase) {
  return Reply{std::move(rx), std::move(tx), std::move(step), std::move(phase)};
}

TEST(UnitLine, WhatEndsAUnitsUpdate) {
  struct Case {
    const char* what;
    Reply reply;
    bool ends;
  };
  const Case cases[] = {
      {"FI acknowledged", Answer("FI", ".", "FI", "command"), true},
      {"a refused erase", Answer("", "X", "erase", "command"), true},
      {"asked again in its boot loader", Answer("??", "I", "unknown", "command"), true},
      {"asked in its normal firmware", Answer("?", "DEV32\r\n", "query", "var"), false},
      {"a record acknowledged", Answer(":00000001FF", ".", "line", "upload"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TimePoint start{};
    UnitLine line({2, 3000, 1000, 0}, start);
    line.Saw(c.reply, start);
    EXPECT_EQ(line.Deadline().has_value(), c.ends);
    EXPECT_EQ(line.Advance(start + 1000ms), c.ends ? UnitLine::Change::kLeft : UnitLine::Change::kNone);
  }
}

TEST(UnitLine, UnitsFollowOneAnotherWithTheGapBetween) {
  const TimePoint start{};
  UnitLine line({2, 3000, 1000, 2}, start);
  EXPECT_EQ(line.Unit(), 1);
  EXPECT_EQ(line.DeviceId(0xAAAA), 0xAAAA);
  EXPECT_FALSE(line.FaultsApply());
  // A peer that goes away in the normal firmware leaves the unit there; in update mode it ends it.
  line.SessionEnded(false, start);
  EXPECT_FALSE(line.Deadline());
  line.SessionEnded(true, start);
  EXPECT_EQ(line.Advance(start + 999ms), UnitLine::Change::kNone);
  EXPECT_TRUE(line.Present());
  EXPECT_EQ(line.Advance(start + 1000ms), UnitLine::Change::kLeft);
  EXPECT_FALSE(line.Present());
  EXPECT_EQ(line.Advance(start + 3999ms), UnitLine::Change::kNone);
  EXPECT_EQ(line.Advance(start + 4000ms), UnitLine::Change::kArrived);
  EXPECT_EQ(line.Unit(), 2);
  EXPECT_EQ(line.DeviceId(0xAAAA), 0xAAAB);
  EXPECT_TRUE(line.FaultsApply());
  EXPECT_EQ(line.Updates(), 0);

  line.Saw(Answer("FI", ".", "FI", "command"), start + 5000ms);
  EXPECT_EQ(line.Updates(), 1);
  EXPECT_EQ(line.Advance(start + 6000ms), UnitLine::Change::kLeft);
  EXPECT_TRUE(line.Over());
  EXPECT_FALSE(line.Deadline());
}

}  // namespace
}  // namespace orbex::devsim
