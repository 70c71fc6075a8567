// Forced changes of a body's pose or motion from outside the step.

#include <algorithm>
#include <cmath>
#include <optional>

#include "physics/collision_detection.h"
#include "physics/physics_world.h"
#include "physics/time_of_impact.h"
#include "physics/world_queries.h"

namespace quorvel::client::physics {
namespace {

// The interval a swept move is checked over, and the speed that covers the
// move in it.
constexpr double kSweepSeconds = 0.04;
// Reciprocal of kSweepSeconds, so the two change together: a move of 2 units becomes a speed of
// 50, which covers 2 units in 0.04 s.
constexpr float kSweepSpeed = 25.0f;

bool IsFiniteMutation(const BodyMutation& m) {
  if (m.has_position && !IsFinite(m.position)) return false;
  if (m.has_velocity && !IsFinite(m.velocity)) return false;
  if (m.has_spin && !IsFinite(m.spin)) return false;
  if (m.has_orientation) {
    for (double e : m.orientation.m) {
      if (!std::isfinite(e)) return false;
    }
  }
  return true;
}

}  // namespace

// Writes the request into the live state, then tests it and rolls back on a hit. An unknown id
// returns false with no event; every other outcome queues one. A forced pose skips all collision
// tests and ignores the requested velocity and spin.
bool PhysicsWorld::MutateBody(std::uint64_t id, const BodyMutation& m) {
  PhysicsBody* body = FindBody(id);
  if (body == nullptr) return false;
  // A pose that is not finite cannot be tested against anything and would
  // reach the sweeps of every later step: rejected like a blocked move.
  if (!IsFiniteMutation(m)) {
    ++refused.mutations;
    PhysicsEvent rejected = NewEvent(PhysicsEventType::MutationRejected, tick, id, 0);
    rejected.point = m.has_position ? m.position : body->state.position;
    events.push_back(rejected);
    return false;
  }
  // Taken before the first write, because s refers to the live body and a rejection has to restore
  // all of it.
  const BodyState kept = body->state;
  BodyState& s = body->state;
  if (m.has_position) s.position = m.position;
  if (m.has_orientation) {
    s.orientation = m.orientation;
    s.euler = ToEuler(m.orientation);
  }

  PhysicsEvent event;
  event.tick = tick;
  event.body = id;
  if (m.forced_pose) {
    const bool full_pose = m.has_position && m.has_orientation;
    // Only a full pose on a body with forces_active keeps its motion. Any other forced change
    // stops the body, and a full pose also puts it to sleep there.
    if (!(full_pose && s.forces_active)) {
      s.velocity = {};
      s.acceleration = {};
      s.spin = {};
      s.angular_acceleration = {};
      if (full_pose) {
        // A body already asleep gets a new rest pose but no second Slept event.
        if (!s.sleeping) {
          PhysicsEvent slept = event;
          slept.type = PhysicsEventType::Slept;
          events.push_back(slept);
        }
        s.rest_position = s.position;
        s.rest_euler = s.euler;
        s.sleeping = true;
        s.rest_time = 0.0;
        s.supported = false;
      }
    }
    // The maximum keeps a late, lower sequence from moving the counter back.
    body->last_input_sequence = std::max(body->last_input_sequence, m.input_sequence);
    event.type = PhysicsEventType::StateApplied;
    events.push_back(event);
    return true;
  }

  if (m.has_velocity) s.velocity = m.velocity;
  if (m.has_spin) s.spin = m.spin;
  const CollisionShape& shape = body->shape;
  bool hit = false;
  const Vector3 move = Minus(s.position, kept.position);
  // Moves of about 1e-5 units or less skip the sweep and get only the end pose test below.
  if (m.swept && m.has_position && LengthSquared(move) > 1e-10f) {
    hit = CastSegment(kept.position, s.position, id, 0, std::nullopt).hit;
    // The trial keeps the old orientation, so a requested turn is tested only at the end pose.
    BodyState trial = kept;
    trial.velocity = Scaled(move, kSweepSpeed);
    double toi = 0.0;
    BodyState free_state;
    Contact contact;
    if (!hit) hit = SweepAgainstTerrain(trial, shape, terrain, kSweepSeconds, toi, free_state, contact);
    for (const auto& [other_id, other] : bodies) {
      if (hit) break;
      if (other_id == id || !other->solid) continue;
      const ObstacleEntry obstacle{other_id, other->state, other->shape.get(), other->state.friction};
      hit = SweepAgainstBody(trial, shape, obstacle, kSweepSeconds, toi, free_state, contact);
    }
  }
  // Also covers unswept moves and pure turns. A change of velocity or spin alone reaches neither
  // test and is accepted.
  if (!hit && (m.has_position || m.has_orientation)) {
    Contact contact;
    hit = FirstTerrainContact(s, shape, terrain, contact) || PointBelowTerrain(s.position, terrain);
    for (const auto& [other_id, other] : bodies) {
      if (hit) break;
      if (other_id == id || !other->solid) continue;
      hit = BodiesOverlapCoarse(s, shape, other->state, other->shape);
    }
  }

  event.type = hit ? PhysicsEventType::MutationRejected : PhysicsEventType::StateApplied;
  // Set before the rollback, so a rejection reports the position that was asked for.
  event.point = s.position;
  events.push_back(event);
  if (hit) {
    // Undoes velocity and spin along with the pose.
    s = kept;
    return false;
  }
  body->last_input_sequence = std::max(body->last_input_sequence, m.input_sequence);
  WakeBody(id);
  return true;
}

}  // namespace quorvel::client::physics
