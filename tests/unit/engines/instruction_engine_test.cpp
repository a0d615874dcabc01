/*
 * Drives the instruction engine with scripted device answers and compares what it sends and
 * reports with the expected exchange. An offer only sets busy; later steps send, read an answer or
 * finish, until the engine is idle or failed. Answers are queued before the offer, one for each
 * send, and the owner's log keeps the order of events where it matters. A failed engine stays
 * failed until it is reset, so the table tests build a new fixture for each case.
 */
#include <gtest/gtest.h>

#include "engines/EngineTexts.h"
#include "engines/InstructionEngine.h"
#include "support/ScriptedOwner.h"

namespace orbex {
namespace {

using Texts = std::vector<std::string>;

// The instruction engine with its own reports (versions, card answers) recorded by the owner.
struct InstFixture {
  // The order of the members matters: the owner is built from the engine, and the references below
  // bind to fields of the owner.
  InstructionEngine engine;
  ScriptedOwner owner{engine};
  std::vector<int32_t>& same = owner.same_versions;
  std::vector<int32_t>& card_errors = owner.card_errors;
  std::vector<int32_t>& card_ready = owner.card_ready;
};

TEST(InstructionEngine, ClaimsLinesByCaseSensitiveKeyword) {
  struct Case {
    std::string line;
    bool claimed;
  };
  // The keyword is matched as a prefix, not as a word, so "waiting" goes with "wait" and
  // "Vanything" with "V". A lone "F", "O" or "U" is not enough, because these commands need their
  // second letter.
  const Case cases[] = {
      {"prompt hello", true}, {"Prompt hello", false},
      {"wait 10", true},      {"waiting", true},
      {"RS", true},           {"rs", false},
      {"NP", true},           {"FI", true},
      {"FY", true},           {"F", false},
      {"Vanything", true},    {"T", true},
      {"Mx", true},           {"UV 0102", true},
      {"OP 0000", true},      {"O", false},
      {"PB file.hex", false}, {"SYN", false},
      {"U", false},           {"", false},
  };
  for (const Case& k : cases) {
    InstFixture f;
    EXPECT_EQ(f.owner.Offer(k.line), k.claimed) << k.line;
    EXPECT_EQ(f.engine.Busy(), k.claimed) << k.line;
    // Busy begins with the offer; the work of the first state waits for the next step.
    EXPECT_TRUE(f.owner.sent.empty()) << k.line;
  }
}

// One instruction from the offer to its end, the device answering each send in turn.
struct Exchange {
  std::string line;
  Texts replies;  // one per send
  Texts sent;
  Texts infos;
  std::string error;  // empty: the instruction completes
  int progress_steps = 0;
  // 100 is the engine's initial value, so it stands here for an instruction that never set a
  // maximum.
  int32_t max_progress = 100;
  // Filled when the version read back equals the one in the line. The number comes from the
  // character after "T": 1 gives 1, A gives 10 and z gives 0.
  std::vector<int32_t> same = {};
  std::vector<int32_t> card_errors = {};
  std::vector<int32_t> card_ready = {};
};

TEST(InstructionEngine, Exchanges) {
  const std::string unknown(kMsgInstructionUnknown);
  const std::string bad_write(kMsgErrorWritingVersion);
  // For "V" the first character after the letter belongs to the command and the trimmed rest is
  // the version, so "V10102" sends "V1" and then "0102". Each accepted send is one of two progress
  // steps, which is why a refused version stops at 1. "OP" sets its maximum of 2 before sending,
  // while "V", "UV" and "T" leave 100 in place when the command itself is refused.
  const Exchange cases[] = {
      {"RS", {"."}, {"RS"}, {"Reset"}, ""},
      {"RS", {"I"}, {"RS"}, {"Reset"}, unknown},
      {"NP", {"."}, {"NP"}, {}, ""},
      {"NP", {"I"}, {"NP"}, {}, unknown},
      {"FI", {"."}, {"FI"}, {}, ""},
      {"FI", {"I"}, {"FI"}, {}, unknown},
      {"FY", {"."}, {"FY"}, {" Starting "}, ""},
      {"FY", {"I"}, {"FY"}, {" Starting "}, unknown},
      {"prompt  Insert the card ", {}, {}, {"Insert the card"}, ""},
      {"prompt", {}, {}, {""}, ""},
      {"V1 0102", {".", "."}, {"V1", "0102"}, {}, "", 2, 2},
      {"V10102", {".", "."}, {"V1", "0102"}, {}, "", 2, 2},
      {"V 1 01 02 ", {".", "."}, {"V1", "01 02"}, {}, "", 2, 2},
      {"V1 0102", {"I"}, {"V1"}, {}, unknown},
      {"V1 0102", {".", "X"}, {"V1", "0102"}, {}, bad_write, 1, 2},
      {"UV 0203", {".", "."}, {"UV", "0203"}, {}, "", 2, 2},
      {"UV 0203", {"I"}, {"UV"}, {}, unknown},
      {"UV 0203", {".", "X"}, {"UV", "0203"}, {}, bad_write, 1, 2},
      {"OP 0000", {".", "."}, {"OP", "0000"}, {}, "", 2, 2},
      {"OP 0000", {"I"}, {"OP"}, {}, unknown, 0, 2},
      {"OP 0000", {".", "X"}, {"OP", "0000"}, {}, bad_write, 1, 2},
      // The version reply may come with the acknowledgement or after it.
      {"T1 0102", {".0102."}, {"T1"}, {}, "", 2, 2, {1}},
      {"T1 0102", {".0103."}, {"T1"}, {}, "", 2, 2},
      {"TA 0100", {".0100."}, {"TA"}, {}, "", 2, 2, {10}},
      {"Tz 0100", {".0100."}, {"Tz"}, {}, "", 2, 2, {0}},
      {"T1 0102", {".0102.0103."}, {"T1"}, {}, "", 2, 2, {1}},  // the rest of the input is dropped
      {"T1 abcd", {".ABCD."}, {"T1"}, {}, "", 2, 2},            // compared with letter case
      {"T1 0102", {"I"}, {"T1"}, {}, unknown},
      {"T1 0102", {".X"}, {"T1"}, {}, std::string(kMsgErrorReadingVersion), 1, 2},
      {"M3", {"."}, {"M3"}, {"Ping Card 3", "Ping OK"}, "", 0, 100, {}, {}, {3}},
      // A failed ping is no error: the script goes on without the card.
      {"M3", {"I"}, {"M3"}, {"Ping Card 3", "Ping Error"}, "", 0, 100, {}, {3}},
      {"M 0", {"X"}, {"M0"}, {"Ping Card 0", "Ping Error"}, "", 0, 100, {}, {0}},
  };
  for (const Exchange& k : cases) {
    SCOPED_TRACE(k.line + " answered " + ::testing::PrintToString(k.replies));
    InstFixture f;
    for (const std::string& r : k.replies) f.owner.Reply(r);
    ASSERT_TRUE(f.owner.Offer(k.line));
    // A result equal to the limit means that the engine was still busy when the steps ran out.
    EXPECT_LT(f.owner.RunUntilIdle(50), 50);
    EXPECT_FALSE(f.owner.busy);
    EXPECT_EQ(f.owner.sent, k.sent);
    EXPECT_EQ(f.owner.infos, k.infos);
    EXPECT_EQ(f.owner.errors, k.error.empty() ? Texts{} : Texts{k.error});
    EXPECT_EQ(f.owner.progress_steps, k.progress_steps);
    EXPECT_EQ(f.owner.max_progress, k.max_progress);
    EXPECT_EQ(f.same, k.same);
    EXPECT_EQ(f.card_errors, k.card_errors);
    EXPECT_EQ(f.card_ready, k.card_ready);
    EXPECT_EQ(f.owner.raw, "");  // every answer consumed
    // Busy ends after success and after failure alike, so only the state tells the two apart.
    EXPECT_EQ(f.engine.CurrentState(),
              k.error.empty() ? InstructionEngine::State::kIdle : InstructionEngine::State::kFailed);
  }
}

TEST(InstructionEngine, SimpleCommandStepByStep) {
  InstFixture f;
  ASSERT_TRUE(f.owner.Offer("RS"));
  f.owner.Step();
  EXPECT_EQ(f.owner.sent, Texts{"RS"});
  // Unexpected characters are never skipped: the engine waits with them at the front.
  f.owner.Device("?.");
  for (int i = 0; i < 5; ++i) f.owner.Step();
  EXPECT_EQ(f.owner.raw, "?.");
  EXPECT_TRUE(f.engine.Busy());

  // The buffer is replaced by hand, since with "?" in front the dot would never be reached.
  f.owner.raw = ".";
  f.owner.Step();  // the answer
  EXPECT_TRUE(f.engine.Busy());
  f.owner.Step();  // the finish
  EXPECT_FALSE(f.engine.Busy());
  EXPECT_EQ(f.owner.log, (Texts{"busy 1", "info Reset", "send RS", "busy 0"}));
}

TEST(InstructionEngine, VersionWriteEventOrder) {
  InstFixture f;
  f.owner.Reply(".");
  f.owner.Reply(".");
  ASSERT_TRUE(f.owner.Offer("OP 0000"));
  f.owner.RunUntilIdle(50);
  // The maximum comes before the first send, and each progress entry follows an accepted send, so
  // the owner never sees progress against an old maximum.
  EXPECT_EQ(f.owner.log,
            (Texts{"busy 1", "max 2", "send OP", "progress", "send 0000", "progress", "busy 0"}));
}

TEST(InstructionEngine, VersionReplyOfAnotherLengthIsNeverTaken) {
  // The first dot accepts the command. The version must then be as long as the one in the line, 4
  // characters, before its closing dot; with 3 or 5 the engine waits on through all 100 steps and
  // reports nothing.
  for (const char* reply : {".012.", ".01023."}) {
    InstFixture f;
    f.owner.Reply(reply);
    ASSERT_TRUE(f.owner.Offer("T1 0102"));
    EXPECT_EQ(f.owner.RunUntilIdle(100), 100) << reply;
    EXPECT_TRUE(f.same.empty());
    EXPECT_TRUE(f.owner.errors.empty());
  }
}

TEST(InstructionEngine, ErrorClearsBusyBeforeReportingAndFailsUntilReset) {
  InstFixture f;
  f.owner.Reply("I");
  ASSERT_TRUE(f.owner.Offer("NP"));
  f.owner.RunUntilIdle(50);
  EXPECT_EQ(f.owner.log, (Texts{"busy 1", "send NP", "busy 0", "error Instruction unknown"}));

  // A failed engine declines everything, its own instructions included, and ignores Step.
  for (const char* line : {"NP", "RS", "prompt x"}) EXPECT_FALSE(f.owner.Offer(line)) << line;
  EXPECT_EQ(f.owner.sent, Texts{"NP"});

  f.owner.log.clear();
  f.engine.Reset();
  EXPECT_TRUE(f.owner.log.empty());
  EXPECT_EQ(f.engine.CurrentState(), InstructionEngine::State::kIdle);
  EXPECT_TRUE(f.owner.Offer("RS"));
}

TEST(InstructionEngine, BusyEngineDoesNotClaimAnotherLine) {
  InstFixture f;
  ASSERT_TRUE(f.owner.Offer("RS"));
  f.owner.Step();  // "RS" sent, waiting for the answer
  // Goes to the engine directly. The waiting instruction must survive it: the dot below completes
  // "RS", and "NP" is never sent.
  f.engine.Claim("NP");
  EXPECT_EQ(f.owner.sent, Texts{"RS"});
  f.owner.Device(".");
  f.owner.RunUntilIdle(10);
  EXPECT_EQ(f.owner.sent, Texts{"RS"});
}

TEST(InstructionEngine, WaitReadsTheReplaceableClock) {
  struct Case {
    std::string line;
    uint32_t start;
    uint32_t not_yet;  // still waiting at this tick
    uint32_t done;     // over at this tick
  };
  // The wait is over only when more ticks than asked have passed, so "wait 0" begun at 100 still
  // waits at 100 and ends at 101. The last case starts 256 ticks before the wrap: 1000 ticks later
  // the clock reads 744, and 744 minus the start is still 1000 in unsigned arithmetic.
  const Case cases[] = {
      {"wait 0", 100, 100, 101},
      {"wait 1000", 0, 1000, 1001},
      {"wait   25  ", 7, 32, 33},
      {"wait +25", 7, 32, 33},
      // The unsigned difference survives the wrap of the tick count.
      {"wait 1000", 0xFFFFFF00u, 0xFFFFFF00u + 1000, 0xFFFFFF00u + 1001},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line + " from " + std::to_string(k.start));
    InstFixture f;
    f.owner.clock.Set(k.start);
    ASSERT_TRUE(f.owner.Offer(k.line));
    // The time counts from this step and not from the offer, so the clock may move on only after
    // it.
    f.owner.Step();  // reads the tick
    f.owner.clock.Set(k.not_yet);
    for (int i = 0; i < 3; ++i) f.owner.Step();
    EXPECT_TRUE(f.engine.Busy());
    f.owner.clock.Set(k.done);
    // Two steps are needed: one notices that the time is over, the next finishes and clears busy.
    f.owner.Step();
    f.owner.Step();
    EXPECT_FALSE(f.engine.Busy());
    EXPECT_TRUE(f.owner.errors.empty());
    EXPECT_TRUE(f.owner.sent.empty());
  }
}

TEST(InstructionEngine, BadArgumentsEndTheInstructionWithAnError) {
  struct Case {
    std::string line, error;
  };
  const std::string wait(kMsgBadWaitTime), card(kMsgBadCardNumber);
  // The message ends with the trimmed argument as written. One plus sign before the digits is
  // allowed, but no minus, fraction or "$"; 2147483648 is one more than a signed 32-bit number
  // holds. A card number takes no letter, although "TA" reads A as 10.
  const Case cases[] = {
      {"wait", wait},
      {"wait abc", wait + "abc"},
      {"wait -5", wait + "-5"},
      {"wait +", wait + "+"},
      {"wait +-5", wait + "+-5"},
      {"wait 1.5", wait + "1.5"},
      {"wait $10", wait + "$10"},
      {"wait 2147483648", wait + "2147483648"},
      {"M", card},
      {"Mx", card + "x"},
      {"M A", card + "A"},
  };
  for (const Case& k : cases) {
    InstFixture f;
    // The line is claimed in spite of its bad argument, which is judged only in a later step.
    ASSERT_TRUE(f.owner.Offer(k.line)) << k.line;
    f.owner.RunUntilIdle(10);
    EXPECT_EQ(f.owner.errors, Texts{k.error}) << k.line;
    EXPECT_TRUE(f.owner.sent.empty()) << k.line;
    EXPECT_TRUE(f.card_errors.empty()) << k.line;
    EXPECT_EQ(f.engine.CurrentState(), InstructionEngine::State::kFailed) << k.line;
  }
}

}  // namespace
}  // namespace orbex
