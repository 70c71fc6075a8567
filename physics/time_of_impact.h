#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "maths/vector3.h"
#include "physics/body_state.h"
#include "physics/collision_primitives.h"
#include "physics/collision_shape.h"
#include "physics/heightfield.h"

namespace quorvel::client::physics {

/// One body taking part in the event sweep. Times are seconds into the step.
struct SweepBody {
  std::uint64_t id = 0;
  BodyState* state = nullptr;  // the live state
  const CollisionShape* shape = nullptr;
  bool dynamic = false;                 // moves in this sweep
  float radius = 0.0f;                  // the body's collision-mesh radius
  const CollisionMesh* mesh = nullptr;  // the body's, null for a transient
  double time = 0.0;                    // state is valid up to here
  std::uint64_t changes = 0;            // bumped whenever state or time change; keys the memos
  std::uint64_t generation = 0;
  std::int32_t impacts = 0;
  std::int32_t zero_time_repeats = 0;
  bool pinned = false;
  /// A copy of a world with a focus body: meets that body alone, which finds
  /// every meeting (a copy asks nothing itself).
  bool copy = false;
  /// A copy of a crowd the focus body could meet: it goes on at its own
  /// motion, and the focus body takes its share of meeting it, once.
  bool unpushed = false;
  /// An unpushed copy the focus body has met, or one of a large crowd it
  /// began the sweep inside: the two pass through each other.
  bool passes = false;

  bool position_cache_valid = false;
  std::uint64_t position_cache_changes = 0;
  double position_cache_time = 0.0;
  Vector3 position_cache;
  bool state_cache_valid = false;
  std::uint64_t state_cache_changes = 0;
  double state_cache_time = 0.0;
  BodyState state_cache;

  /// AdvancedState at the last trial times the pair searches asked for,
  /// each kept with the `changes` and `time` it was made from: a pair is
  /// searched from both sides at the same trial times. Sized on first use,
  /// so bodies that never meet another carry no states.
  struct TrialState {
    bool valid = false;
    std::uint64_t changes = 0;
    double time = 0.0;
    double t = 0.0;
    BodyState state;
  };
  static constexpr std::size_t kTrialStates = 16;
  std::vector<TrialState> trial_states;
  std::size_t next_trial_state = 0;

  /// Back to a record made afresh (SweepBody{}), keeping the storage of the
  /// trial states and what the caches hold: both are read only while marked
  /// valid. A step's records are renewed rather than made.
  void Renew();

  /// The state at time t: the live one when the body does not move or t is
  /// not later than `time`, else integrated (memoised for one time).
  const BodyState& StateAt(double t);
  const Vector3& PositionAt(double t);
  /// AdvancedState(*this, t), from the trial states when one matches.
  const BodyState& TrialStateAt(double t);
};

/// Result of PairTimeOfImpact.
struct PairImpact {
  bool overlapping = false;  // already overlapping at the start
  double time = 0.0;         // impact time, seconds into the step
  double free_time = 0.0;    // the last collision-free trial
  BodyState free_a;
  BodyState free_b;
  BodyState hit_a;  // at the earliest overlapping trial found
  BodyState hit_b;
  Contact contact;
};

/// A copy of the body's live state moved on to time t when it is moving.
BodyState AdvancedState(const SweepBody& body, double t);
/// Acceleration less drag; zero for a sleeping or unaccelerated state.
Vector3 NetAcceleration(const BodyState& s);

/// First touch of a body moving over dt against a body that stays put;
/// toi counts from the start of the interval.
bool SweepAgainstBody(const BodyState& s, const CollisionShape& shape, const ObstacleEntry& other, double dt,
                      double& toi, BodyState& free_state, Contact& contact);
bool SweepAgainstTerrain(const BodyState& s, const CollisionShape& shape, const Heightfield& terrain, double dt,
                         double& toi, BodyState& free_state, Contact& contact);
/// First touch of two sweep bodies between the later of their times and
/// `end`; out.time counts from the start of the step.
bool PairTimeOfImpact(SweepBody& a, SweepBody& b, double end, PairImpact& out);
/// Cheap rejection before PairTimeOfImpact: false when the bodies cannot
/// come within reach of each other before `end`.
bool PairMayTouch(SweepBody& a, SweepBody& b, double end);

}  // namespace quorvel::client::physics
