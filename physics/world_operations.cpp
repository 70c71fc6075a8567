/*
 * Folds queued inputs into one set of controls per step, and edits single bodies outside the step:
 * sleep, zoom turning, server corrections and spawn lifting. DueInput works on the queue and
 * controls handed to it and reads no world state. The PhysicsWorld methods look the body up by id
 * first and report an unknown one through false, null or an empty optional. Sleep and corrections
 * both drop the queued inputs, so nothing queued earlier acts on the new state, and both can add
 * to the world's event list.
 */
#include "physics/world_operations.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "physics/collision_detection.h"
#include "physics/collision_mesh.h"
#include "physics/physics_world.h"

namespace quorvel::client::physics {
namespace {

// NaN passes through unchanged.
float ClampUnit(float v) {
  if (v < -1.0f) return -1.0f;
  if (1.0f < v) return 1.0f;
  return v;
}

// The finite values a server correction copies into a body.
bool IsFiniteCorrection(const BodyState& s) {
  // The two accelerations are left out because ApplyAuthoritativeState zeroes them instead of
  // copying them. The orientation matrix is rebuilt from euler, so only the angles need testing.
  return IsFinite(s.position) && IsFinite(s.velocity) && IsFinite(s.euler) && IsFinite(s.spin) &&
         std::isfinite(s.rest_time) && IsFinite(s.support_position) && IsFinite(s.support_euler);
}

float GroundHeight(const Heightfield& terrain, const Vector3& p) { return terrain.Sample(p.x, p.y).height; }

}  // namespace

bool HasFiniteControls(const ControlState& c) {
  return std::isfinite(c.turn) && std::isfinite(c.move) && std::isfinite(c.strafe) && std::isfinite(c.jet) &&
         std::isfinite(c.tilt) && std::isfinite(c.roll);
}

// Averages turn, move and strafe by the milliseconds each value was in force; the other controls
// end the step at their latest value. For a step from 1000 to 1032 ms with move at 0, an input at
// 1008 that sets move to 1 gives (8 x 0 + 24 x 1) / 32 = 0.75. The caller's controls keep the
// unaveraged 1, which the next step starts from.
DueControls DueInput(std::vector<ControlInput>& queued_inputs, ControlState& controls,
                     std::uint64_t& last_input_sequence, std::uint64_t tick, std::uint64_t start_ms,
                     std::uint32_t step_ms) {
  const std::uint64_t end = start_ms + step_ms;
  DueControls result;
  // An input is due only when both its tick and its time have come. The stable partition keeps the
  // rest in queue order for later steps.
  const auto due_end = std::stable_partition(queued_inputs.begin(), queued_inputs.end(), [&](const ControlInput& in) {
    return in.tick <= tick && in.time_ms <= end;
  });
  // Equal times fall back to the sequence number, so the outcome does not depend on the order of
  // arrival.
  std::stable_sort(queued_inputs.begin(), due_end, [](const ControlInput& a, const ControlInput& b) {
    return a.time_ms < b.time_ms || (a.time_ms == b.time_ms && a.sequence < b.sequence);
  });

  std::uint64_t prev = start_ms;
  float sum_turn = 0.0f;
  float sum_move = 0.0f;
  float sum_strafe = 0.0f;
  for (auto it = queued_inputs.begin(); it != due_end; ++it) {
    // Clamping keeps t between prev and end, so the unsigned subtraction below cannot wrap. An
    // input older than the step counts from its start: its span is 0 and it replaces the controls
    // at once.
    const std::uint64_t t = std::min(end, std::max(prev, it->time_ms));
    const float span = static_cast<float>(t - prev);
    // The span before this input belongs to the controls still in force, so the sums must grow
    // before controls is overwritten.
    sum_turn += span * controls.turn;
    sum_move += span * controls.move;
    sum_strafe += span * controls.strafe;
    const bool jump_before = controls.jump != 0.0f;  // NaN counts as pressed

    controls = it->controls;
    controls.turn = ClampUnit(controls.turn);
    controls.move = ClampUnit(controls.move);
    controls.strafe = ClampUnit(controls.strafe);
    controls.tilt = ClampUnit(controls.tilt);
    controls.roll = ClampUnit(controls.roll);
    controls.jump = controls.jump != 0.0f ? 1.0f : 0.0f;
    // Only a change from released to pressed counts, and the first one in the step supplies the
    // sequence. A jump held over from an earlier step reports nothing.
    if (!jump_before && controls.jump == 1.0f && !result.jump_pressed) {
      result.jump_pressed = true;
      result.jump_sequence = it->sequence;
    }
    last_input_sequence = std::max(last_input_sequence, it->sequence);
    prev = t;
  }
  queued_inputs.erase(queued_inputs.begin(), due_end);

  result.controls = controls;
  // A step of zero length has nothing to average and would divide by zero, so the latest controls
  // stand as they are.
  if (step_ms != 0) {
    // Formed in double so that controls held over the whole step come back
    // exactly as they were.
    const double rest = static_cast<double>(end - prev);
    const auto weighted = [&](float final_value, float sum) {
      return ClampUnit(static_cast<float>((rest * final_value + sum) / static_cast<double>(step_ms)));
    };
    result.controls.turn = weighted(controls.turn, sum_turn);
    result.controls.move = weighted(controls.move, sum_move);
    result.controls.strafe = weighted(controls.strafe, sum_strafe);
  }
  return result;
}

// The map keeps ownership; the pointer is valid only while the body stays in it.
PhysicsBody* PhysicsWorld::FindBody(std::uint64_t id) {
  const auto it = bodies.find(id);
  return it == bodies.end() ? nullptr : it->second.get();
}

std::optional<float> PhysicsWorld::BodyFuel(std::uint64_t id) const {
  const auto it = bodies.find(id);
  if (it == bodies.end()) return std::nullopt;
  return it->second->fuel;
}

bool PhysicsWorld::SleepBody(std::uint64_t id) {
  PhysicsBody* body = FindBody(id);
  if (body == nullptr) return false;
  // Must come before the first change, so that the state kept is the one from before the sleep.
  KeepForUndo(*body);
  BodyState& s = body->state;
  body->controls = {};
  body->queued_inputs.clear();
  s.velocity = {};
  s.acceleration = {};
  s.spin = {};
  s.angular_acceleration = {};
  s.forces_active = false;
  // Putting a sleeping body to sleep again still clears its motion and inputs but adds no second
  // event.
  if (!s.sleeping) events.push_back(NewEvent(PhysicsEventType::Slept, tick, id, 0));
  s.sleeping = true;
  return true;
}

bool PhysicsWorld::SetZoomTurning(std::uint64_t id, bool on) {
  PhysicsBody* body = FindBody(id);
  if (body == nullptr || body->vehicle_class != 1) return false;
  body->zoom_turning = on;
  return true;
}

bool PhysicsWorld::ApplyAuthoritativeState(std::uint64_t id, const BodyState& state, const ControlState& controls,
                                           std::uint64_t last_input_sequence, std::uint64_t new_tick,
                                           std::uint64_t new_time_ms) {
  PhysicsBody* body = FindBody(id);
  if (body == nullptr) return false;
  // A correction that is not finite would poison every later replay.
  if (!IsFiniteCorrection(state) || !HasFiniteControls(controls)) {
    // Nothing has been written yet at this point, so a refused correction leaves body and clock
    // untouched. An unknown id is not counted.
    ++refused.states;
    return false;
  }
  BodyState& s = body->state;
  s.position = state.position;
  s.velocity = state.velocity;
  s.euler = state.euler;
  s.spin = state.spin;
  s.sleeping = state.sleeping;
  s.rest_time = state.rest_time;
  s.supported = state.supported;
  s.support_id = state.support_id;
  s.support_position = state.support_position;
  s.support_euler = state.support_euler;
  // Derived from the angles just copied, so matrix and angles agree; the incoming matrix is
  // ignored.
  s.orientation = Matrix3::FromEuler(s.euler);
  s.acceleration = {};
  s.angular_acceleration = {};
  s.rest_position = s.position;
  s.rest_euler = s.euler;

  body->queued_inputs.clear();
  body->controls = controls;
  body->last_input_sequence = last_input_sequence;
  body->jump_latched = controls.jump != 0.0f;  // NaN counts as pressed
  body->pitch_hold = {};

  // The clock belongs to the whole world, not to this body. It is set before the event is made so
  // that the event carries the corrected tick.
  tick = new_tick;
  time_ms = new_time_ms;
  PhysicsEvent event = NewEvent(PhysicsEventType::StateApplied, tick, id, 0);
  event.point = s.position;
  events.push_back(event);
  return true;
}

// Moves the body straight up, never down, and returns the total lift; 0 means it already stood
// clear. The terrain comes first, for every body, then a vehicle is also raised off the static
// bodies it overlaps.
std::optional<float> PhysicsWorld::FindSpawnPose(std::uint64_t id) {
  PhysicsBody* body = FindBody(id);
  if (body == nullptr || !terrain.IsValid()) return std::nullopt;
  BodyState& s = body->state;
  const CollisionShape& shape = body->shape;
  // Captures the state by reference, so points computed after a lift already include it.
  const auto world_point = [&s](const Vector3& local) { return Plus(s.position, Transform(s.orientation, local)); };
  // Comparisons written so that a NaN never becomes a lift.
  const auto raise = [](float& lift, float candidate) {
    if (candidate > lift) lift = candidate;
  };

  float lift = 0.0f;
  if (shape.vertices.empty()) {
    raise(lift, GroundHeight(terrain, s.position) - s.position.z);
  } else {
    for (const Vector3& v : shape.vertices) {
      const Vector3 w = world_point(v);
      raise(lift, GroundHeight(terrain, w) - w.z);
    }
  }
  const bool vehicle = body->vehicle_class != 0;
  float clearance = 0.0f;
  if (vehicle) {
    const MovementTuning& tuning = BodyTuning(*body);
    raise(clearance, static_cast<float>(tuning.maximum_altitude) * body->jet_level);
    for (const SupportJet& jet : body->support_jets) {
      const Vector3 w = world_point(jet.position);
      // Each jet needs the full clearance below it. With ground at 10, a jet at 9 and a clearance
      // of 2, the lift is at least 2 + 10 - 9 = 3.
      raise(lift, clearance + GroundHeight(terrain, w) - w.z);
    }
  }
  s.position.z += lift;
  float total = lift;
  if (!vehicle) return total;

  // Static bodies the vehicle overlaps: stand it on top of each, jets clear.
  constexpr float kAbove = std::numeric_limits<float>::max();
  for (auto& [other_id, other] : bodies) {
    if (other_id == id || !other->solid || other->motion_kind != 1) continue;
    Contact contact;
    // The test uses the position as raised so far, so a body cleared by an earlier lift is
    // skipped.
    if (!BodiesOverlap(s, shape, other->state, other->shape, contact)) continue;
    const SolidEntry entry{other_id, other->state, other->shape.get(), nullptr};
    const auto surface = [&entry](const Vector3& p, float& z) {
      Vector3 hit;
      Vector3 normal;
      if (!HighestBodySurface({p.x, p.y, kAbove}, entry, hit, normal)) return false;
      z = hit.z;
      return true;
    };
    float more = 0.0f;
    float z = 0.0f;
    // Centre and vertices end 0.01 above the surface, while the jets below ask for the whole
    // clearance. The largest need wins, and the position changes only after all points are
    // measured.
    if (surface(s.position, z)) raise(more, z + 0.01f - s.position.z);
    for (const Vector3& v : shape.vertices) {
      const Vector3 w = world_point(v);
      if (surface(w, z)) raise(more, z + 0.01f - w.z);
    }
    for (const SupportJet& jet : body->support_jets) {
      const Vector3 w = world_point(jet.position);
      if (surface(w, z)) raise(more, z + clearance - w.z);
    }
    s.position.z += more;
    total += more;
  }
  return total;
}

}  // namespace quorvel::client::physics
