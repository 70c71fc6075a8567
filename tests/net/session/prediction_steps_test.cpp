#include "net/session/prediction_steps.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace quorvel::client {
namespace {

TEST(PredictionStepsTest, RunsWholeStepsDropsLagAndCapsTheFrame) {
  struct Case {
    const char* name;
    std::uint32_t step_ms;
    std::uint64_t elapsed_ms;
    std::uint32_t steps;
    std::uint64_t dropped_ms;
    std::uint64_t left_ms;  // time still on the clock afterwards
  };
  const Case cases[] = {
      {"two seconds at the default step", 40, 2000, 12, 1500, 20},
      {"just under one step", 40, 39, 0, 0, 39},
      {"exactly one step", 40, 40, 1, 0, 0},
      {"the whole backlog", 40, 500, 12, 0, 20},
      {"one ms over the backlog", 40, 501, 12, 1, 20},
      // A server step above the backlog bound still runs once it is due.
      {"550 ms step not yet due", 550, 520, 0, 0, 520},
      {"550 ms step due", 550, 550, 1, 0, 0},
      {"510 ms step after a stall", 510, 2000, 1, 1490, 0},
      // A 1 ms step runs at most the frame cap; whole steps past it are dropped.
      {"1 ms step, 16 ms frame", 1, 16, 16, 0, 0},
      {"1 ms step, 40 ms frame", 1, 40, 32, 8, 0},
      {"1 ms step after a stall", 1, 2000, 32, 1968, 0},
      {"3 ms step keeps its partial step", 3, 100, 32, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t start = 10'000;
    std::uint64_t base = start;
    const PredictionSteps due = TakeDueSteps(start + c.elapsed_ms, base, c.step_ms);
    EXPECT_EQ(due.count, c.steps);
    EXPECT_EQ(due.dropped_ms, c.dropped_ms);
    EXPECT_EQ(start + c.elapsed_ms - base, c.left_ms);
  }
}

TEST(PredictionStepsTest, ClockAheadOfNowRestartsThere) {
  std::uint64_t base = 5000;
  const PredictionSteps due = TakeDueSteps(4000, base, 40);
  EXPECT_EQ(due.count, 0u);
  EXPECT_EQ(due.dropped_ms, 0u);
  EXPECT_EQ(base, 4000u);
}

TEST(PredictionStepsTest, ZeroStepRunsNothing) {
  std::uint64_t base = 1000;
  const PredictionSteps due = TakeDueSteps(1300, base, 0);
  EXPECT_EQ(due.count, 0u);
  EXPECT_EQ(base, 1300u);
}

TEST(PredictionStepsTest, OneMsStepKeepsRealTimeAtSixtyFrames) {
  // 60 frames of 16 or 17 ms: every ms is simulated, none dropped.
  std::uint64_t base = 1;
  std::uint64_t now = 1;
  std::uint64_t steps = 0;
  std::uint64_t dropped = 0;
  for (int frame = 0; frame < 60; ++frame) {
    now += frame % 3 == 0 ? 17 : 16;
    const PredictionSteps due = TakeDueSteps(now, base, 1);
    steps += due.count;
    dropped += due.dropped_ms;
  }
  EXPECT_EQ(steps, now - 1);
  EXPECT_EQ(dropped, 0u);
}

}  // namespace
}  // namespace quorvel::client
