#pragma once

// Physics sessions at the edges of what the codec accepts, for the scripted
// server, the session tests, the fuzz seeds and the benchmarks: each one a
// valid message that drives the prediction's searches to their caps.

#include <cstddef>
#include <optional>
#include <string_view>

#include "net/protocol/physics_session.h"
#include "physics/movement_tuning.h"

namespace quorvel::tools::fake_server {

enum class StressSession {
  kReference,      // the reference tunings and jet sets, 40 ms step
  kLongStep,       // the reference tunings at the longest step, 550 ms
  kLargest,        // 1 ms step, every tuning number at +1e12
  kNegativeTiny,   // 1 ms step, every signed number at its most negative, the
                   // ones the codec wants positive at the smallest positive value
  kNegativeLarge,  // the same, the ones it wants positive at 1e12
};

inline constexpr StressSession kStressSessions[] = {StressSession::kReference, StressSession::kLongStep,
                                                    StressSession::kLargest, StressSession::kNegativeTiny,
                                                    StressSession::kNegativeLarge};

/// 1e12 as a float: the largest magnitude the codec takes.
inline constexpr float kLargestTuning = 999999995904.0f;

/// "reference", "long-step", "largest", "negative-tiny", "negative-large".
const char* StressSessionName(StressSession session);
std::optional<StressSession> ParseStressSession(std::string_view name);

/// The reference tunings with the built-in jet sets of both vehicles.
server::protocol::PhysicsSessionSettings ReferenceSession();
server::protocol::PhysicsSessionSettings StressSessionSettings(StressSession session);

/// Every number of a tuning at `wide` (its doubles) and `narrow` (its floats),
/// every curve `samples` long, every flag set.
void SetEveryNumber(client::physics::MovementTuning& m, double wide, float narrow, std::size_t samples);
/// The fields the codec wants positive, at `wide` and `narrow`; gravity at `gravity`.
void SetLimits(client::physics::MovementTuning& m, double wide, float narrow, double gravity);
/// Every jet of every set at `value`, position and direction.
void SetEveryJet(server::protocol::PhysicsSessionSettings& s, float value);

}  // namespace quorvel::tools::fake_server
