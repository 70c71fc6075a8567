#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "physics/body_state.h"
#include "physics/collision_primitives.h"
#include "physics/collision_shape.h"
#include "physics/heightfield.h"
#include "physics/physics_event.h"
#include "physics/time_of_impact.h"

namespace quorvel::client::physics {

/// The world's optional pair filter: 1 skips the pair, 2 pins the first
/// body, 3 pins the second, anything else has no effect.
using ContactFilter = std::function<std::int32_t(const std::uint64_t&, const std::uint64_t&)>;

/// Moves one body over dt seconds against the terrain and the static
/// obstacles, resolving up to 64 impacts on the way.
void PerBodySweep(BodyState& state, const CollisionShape& shape, const Heightfield& terrain,
                  const std::vector<ObstacleEntry>& obstacles, double dt, std::uint64_t body_id, std::uint64_t tick,
                  std::uint32_t step_ms, std::vector<PhysicsEvent>& events, bool contact_point_events,
                  std::uint64_t& solver_counter);

/// Sweeps where the crowd rule (SweepFocus::unpushed_crowd_copies) left
/// copies unpushed.
struct CrowdRuleCounts {
  std::uint64_t crowd = 0;        // the focus body could meet a crowd within the sweep
  std::uint64_t stopped = 0;      // of them, it was stopped inside a large crowd it began inside
  std::uint64_t met_at_once = 0;  // ... met those at its own point at once
};

/// The focus body of a sweep whose other bodies are copies (SweepBody::copy),
/// and the room it has: the bodies left out of the step lie beyond
/// `radius` of (x, y, z) whatever they would have done.
struct SweepFocus {
  std::size_t index = static_cast<std::size_t>(-1);  // of the focus body's record; none when out of range
  bool room_bounded = false;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double radius = 0.0;
  double extra = 0.0;                // added to the focus body's reach: what its later passes look beyond it
  bool ask_like_copies_once = true;  // a copy like an earlier one is not asked while both stand
  /// The crowd rule: a crowd the focus body could meet goes on unpushed
  /// (SweepBody::unpushed; EventSweep's MarkCrowdCopies states it).
  bool unpushed_crowd_copies = false;
  CrowdRuleCounts* fired = nullptr;  // counts the sweeps that left a copy unpushed
  /// Called with a copy's record before the sweep first changes its state.
  std::function<void(std::size_t)> before_copy_changes;
};

/// Thrown out of EventSweep when the focus body could get beyond its room;
/// the step catches it and runs again with every body.
struct FocusRoomLeft {};

/// Moves every dynamic body to `end` seconds, handling the impacts of all
/// pairs and the terrain roughly in time order through 30 time buckets.
/// With `focus`, two copies never meet, and a copy the focus body does not
/// meet is left as it is.
void EventSweep(std::vector<SweepBody>& bodies, const Heightfield& terrain, double end, std::uint64_t tick,
                std::uint32_t step_ms, std::vector<PhysicsEvent>& events, bool contact_point_events,
                std::uint64_t& solver_counter, const ContactFilter& filter, const SweepFocus* focus = nullptr);

/// Moves the body away from the other body (bending toward straight up when
/// the terrain blocks the way) until they no longer touch; at most 128 tries.
/// The meshes, when given, are the two shapes' measured ones.
void PushOutOfBody(BodyState& state, const CollisionShape& shape, const ObstacleEntry& other, const Contact& contact,
                   bool with_fallback, const Heightfield* terrain, const CollisionMesh* mesh = nullptr,
                   const CollisionMesh* other_mesh = nullptr);

/// Moves the body away from the contact point, bending toward straight up,
/// until it no longer touches the terrain; at most 128 tries.
void PushOutOfTerrain(BodyState& state, const CollisionShape& shape, const Heightfield& terrain,
                      const Contact& contact);

/// Bucket of an impact at `time` in a sweep of `end` seconds: 0 to 29, and 0
/// for a time or an end that is not a usable number.
std::int32_t TimeBucket(double time, double end);

}  // namespace quorvel::client::physics
