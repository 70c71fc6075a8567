#pragma once

// The fixed-step clock of the own vehicle's prediction: time since the last
// step is run off in whole steps, a long stall is dropped rather than
// simulated, and one frame never runs more than a bounded number of steps.

#include <cstdint>

namespace quorvel::client {

/// Time the clock keeps at most before a frame; the excess is dropped. A
/// step longer than this raises the bound to the step, so one step can run.
inline constexpr std::uint64_t kMaxPredictionBacklogMs = 500;
/// Steps one frame may run. A 40 ms step needs at most 12 from the backlog
/// bound; a 1 ms step keeps real time up to 32 ms frames.
inline constexpr std::uint32_t kMaxPredictionStepsPerFrame = 32;

struct PredictionSteps {
  std::uint32_t count = 0;       // steps to run now
  std::uint64_t dropped_ms = 0;  // time not simulated
};

/// The steps due at `now_ms` for a clock last stepped at `clock_base_ms`;
/// moves the base past the steps and the dropped time, leaving less than
/// one step (or nothing, once steps were capped) on the clock. A clock
/// ahead of `now_ms` restarts at it. A zero step runs nothing.
PredictionSteps TakeDueSteps(std::uint64_t now_ms, std::uint64_t& clock_base_ms, std::uint32_t step_ms);

}  // namespace quorvel::client
