/*
 * Turns elapsed time into whole simulation steps and advances the caller's clock base, bounding
 * first the backlog and then the step count.
 */
#include "net/session/prediction_steps.h"

#include <algorithm>

namespace quorvel::client {

PredictionSteps TakeDueSteps(std::uint64_t now_ms, std::uint64_t& clock_base_ms, std::uint32_t step_ms) {
  PredictionSteps result;
  // Must come first, as the unsigned differences below would wrap.
  if (now_ms < clock_base_ms) clock_base_ms = now_ms;
  if (step_ms == 0) {
    clock_base_ms = now_ms;
    return result;
  }
  const std::uint64_t bound = std::max<std::uint64_t>(kMaxPredictionBacklogMs, step_ms);
  // Base 1000, now 1700 and step 40 drop 200 ms, run 12 steps and leave the base at 1680.
  if (now_ms - clock_base_ms > bound) {
    result.dropped_ms = now_ms - clock_base_ms - bound;
    clock_base_ms = now_ms - bound;
  }
  const std::uint64_t due = (now_ms - clock_base_ms) / step_ms;
  result.count = static_cast<std::uint32_t>(std::min<std::uint64_t>(due, kMaxPredictionStepsPerFrame));
  clock_base_ms += std::uint64_t{result.count} * step_ms;
  if (due > result.count) {
    // Whole steps past the cap are dropped; the part of a step stays.
    const std::uint64_t skipped = (due - result.count) * step_ms;
    result.dropped_ms += skipped;
    clock_base_ms += skipped;
  }
  return result;
}

}  // namespace quorvel::client
