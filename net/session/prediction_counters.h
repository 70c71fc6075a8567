#pragma once

#include <cstdint>

namespace quorvel::client {

/// The prediction world's statistics, printed by the session report under
/// the names of the members.
struct PredictionCounters {
  std::uint64_t steps = 0;
  std::uint64_t replayed = 0;
  std::uint64_t corrections = 0;
  std::uint64_t hard_syncs = 0;
  std::uint64_t history_misses = 0;
  std::uint64_t dropped_time_ms = 0;
  std::uint64_t mutation_motion = 0;
  std::uint64_t mutation_forced_pose = 0;
  std::uint64_t mutation_sleep = 0;
  double max_mutation_distance = 0.0;
  double max_position_error = 0.0;
  double max_velocity_error = 0.0;
  double position_error_sum = 0.0;
  double last_position_error = 0.0;
  /// How far the own vehicle's prediction trailed the clock at the end of a
  /// frame (NetworkWorld::Lag), at most.
  std::uint64_t max_lag_ms = 0;
};

}  // namespace quorvel::client
