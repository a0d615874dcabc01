#include "line_pacer.h"

#include <gtest/gtest.h>

using namespace orbex::devsim;
using namespace std::chrono_literals;

namespace {
const LinePacer::TimePoint kT0{};
}

TEST(DevsimPacer, BytesCrossTheLineAtTenBitsEach) {
  LinePacer pacer(1000, 0ms);  // 10 ms a byte
  EXPECT_EQ(pacer.ByteTime(), 10ms);
  pacer.Receive("abc", kT0);
  pacer.Receive("d", kT0 + 5ms);  // queues behind the first three
  EXPECT_EQ(pacer.TakeInput(kT0 + 9ms), "");
  EXPECT_EQ(pacer.NextDue(), kT0 + 30ms);  // the loop wakes at the end of the request
  EXPECT_EQ(pacer.NextInputDue(), kT0 + 10ms);
  EXPECT_FALSE(pacer.NextOutputDue());
  EXPECT_EQ(pacer.TakeInput(kT0 + 10ms), "a");
  EXPECT_EQ(pacer.TakeInput(kT0 + 35ms), "bc");
  EXPECT_EQ(pacer.TakeInput(kT0 + 39ms), "");
  EXPECT_EQ(pacer.TakeInput(kT0 + 40ms), "d");
  EXPECT_TRUE(pacer.Idle());
  EXPECT_FALSE(pacer.NextDue());
}

TEST(DevsimPacer, AnswersWaitTheTurnaroundAndEachOther) {
  LinePacer pacer(1000, 5ms);
  pacer.Send("..", kT0);        // on the line from 5 ms to 25 ms
  pacer.Send("X", kT0 + 10ms);  // ready at 15 ms, but the line is busy until 25 ms
  EXPECT_EQ(pacer.QueuedOutput(), 3u);
  EXPECT_EQ(pacer.TakeOutput(kT0 + 14ms), "");
  EXPECT_EQ(pacer.TakeOutput(kT0 + 15ms), ".");
  EXPECT_EQ(pacer.QueuedOutput(), 2u);
  EXPECT_EQ(pacer.TakeOutput(kT0 + 34ms), ".");
  pacer.Receive("?", kT0 + 30ms);  // a request while the answer is still on the line
  EXPECT_EQ(pacer.NextOutputDue(), kT0 + 35ms);
  EXPECT_EQ(pacer.NextInputDue(), kT0 + 40ms);
  EXPECT_EQ(pacer.NextDue(), kT0 + 35ms);
  EXPECT_EQ(pacer.TakeOutput(kT0 + 35ms), "X");
  EXPECT_EQ(pacer.QueuedOutput(), 0u);
  EXPECT_EQ(pacer.NextDue(), kT0 + 40ms);

  LinePacer fast(0, 3ms);  // no line rate: only the turnaround
  fast.Send("DEV32\r\n", kT0);
  EXPECT_EQ(fast.TakeOutput(kT0 + 2ms), "");
  EXPECT_EQ(fast.TakeOutput(kT0 + 3ms), "DEV32\r\n");
  fast.Receive("?", kT0);
  EXPECT_EQ(fast.TakeInput(kT0), "?");
}

TEST(DevsimPacer, DatagramsLeaveWhole) {
  LinePacer pacer(1000, 0ms, /*whole_answers=*/true);
  pacer.Send("abc", kT0);
  EXPECT_EQ(pacer.NextDue(), kT0 + 30ms);
  EXPECT_EQ(pacer.TakeOutput(kT0 + 29ms), "");
  EXPECT_EQ(pacer.TakeOutput(kT0 + 30ms), "abc");
}
