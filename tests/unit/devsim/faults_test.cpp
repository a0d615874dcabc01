#include "faults.h"

#include <gtest/gtest.h>

using namespace orbex::devsim;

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
