#include "faults.h"

#include <gtest/gtest.h>

using namespace orbex::devsim;
using namespace std::chrono_literals;

TEST(DevsimFaults, RuleTexts) {
  struct Case {
    std::string text;
    FaultStep step;
    int index;
    int count;
    std::string command;
  };
  const Case good[] = {
      {"erase", FaultStep::kErase, 0, 1, ""},
      {"line:3", FaultStep::kLine, 3, 1, ""},
      {"line:3x300@PB", FaultStep::kLine, 3, 300, "PB"},
      {"verify@P1", FaultStep::kVerify, 0, 1, "P1"},
      {"versionx2@OP", FaultStep::kVersion, 0, 2, "OP"},
      {"jtag:12", FaultStep::kJtag, 12, 1, ""},
  };
  for (const Case& c : good) {
    std::string error;
    const auto rule = ParseFaultRule(c.text, 'X', error);
    ASSERT_TRUE(rule) << c.text << ": " << error;
    EXPECT_EQ(rule->step, c.step) << c.text;
    EXPECT_EQ(rule->index, c.index) << c.text;
    EXPECT_EQ(rule->remaining, c.count) << c.text;
    EXPECT_EQ(rule->command, c.command) << c.text;
    EXPECT_EQ(rule->answer, 'X');
  }
  for (const char* bad :
       {"", "line", "line:0", "erase:2", "jtag:x", "line:2x0", "line:2x", "verify@PBX", "flash"}) {
    std::string error;
    EXPECT_FALSE(ParseFaultRule(bad, 'R', error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(DevsimFaults, RulesFireOnTheirFirstMatches) {
  std::string e;
  FaultPlan plan({*ParseFaultRule("line:2x2@P1", 'R', e), *ParseFaultRule("line:2", 'X', e)}, 0, 1, 0, 0);
  EXPECT_FALSE(plan.At(FaultStep::kLine, 1, "P1"));
  EXPECT_EQ(plan.At(FaultStep::kLine, 2, "PB"), 'X');  // the P1 rule does not apply; the other fires
  EXPECT_FALSE(plan.At(FaultStep::kLine, 2, "PB"));    // and is used up
  EXPECT_EQ(plan.At(FaultStep::kLine, 2, "P1"), 'R');
  EXPECT_EQ(plan.At(FaultStep::kLine, 2, "P1"), 'R');
  EXPECT_FALSE(plan.At(FaultStep::kLine, 2, "P1"));
  EXPECT_FALSE(plan.At(FaultStep::kVerify, 0, "P1"));
}

TEST(DevsimFaults, GarbageComesAtItsRateAndWaitsForTheLink) {
  const GarbageStream::TimePoint t0{};
  GarbageStream trickle(200ms, t0);
  EXPECT_EQ(trickle.Take(t0 - 1ms, 10), "");  // nothing before it starts
  EXPECT_EQ(trickle.Take(t0, 10), "Z");
  EXPECT_EQ(trickle.Take(t0 + 199ms, 10), "");
  EXPECT_EQ(trickle.NextDue(), t0 + 200ms);
  EXPECT_EQ(trickle.Take(t0 + 650ms, 10), "ZZZ");  // the bytes of 200, 400 and 600 ms
  EXPECT_EQ(trickle.Take(t0 + 1s, 1), "Z");        // the link has room for one of two
  EXPECT_EQ(trickle.NextDue(), t0 + 1s);           // the other is still owed
  EXPECT_EQ(trickle.Take(t0 + 1s, 10), "Z");
  EXPECT_EQ(trickle.Take(t0 + 1s, 10), "");

  GarbageStream flood(0ns, t0);  // as much as the link takes, at once
  EXPECT_EQ(flood.Take(t0, 4096), std::string(4096, 'Z'));
  EXPECT_EQ(flood.Take(t0, 0), "");
  EXPECT_EQ(flood.Take(t0 + 1ms, 3), "ZZZ");
  EXPECT_LE(flood.NextDue(), t0);

  GarbageStream zeros(0ns, t0, '\0');  // the byte chosen
  EXPECT_EQ(zeros.Take(t0, 3), std::string(3, '\0'));
}
