/*
 * Computes the accelerations, drag and friction of a hovering vehicle for one step, and queues the
 * inputs that steer it. RunVehicleController takes the due input, sets hover heights, probes the
 * ground, then adds up drive, turning, jet feedback and the Tank's servos before trying a jump.
 * JetState is the shared scratch between these stages: ProbeGround fills heights, normals and
 * slopes that the later ones read, so the order matters. The pitch hold, the jump latch and the
 * fuel carry over from step to step. Gravity, the check for non-finite results and the fuel refill
 * come last.
 */
#include "physics/vehicle_controller.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "maths/matrix3.h"
#include "maths/vector3.h"
#include "physics/contact_solver.h"
#include "physics/physics_world.h"
#include "physics/thread_scratch.h"
#include "physics/work_budget.h"
#include "physics/world_operations.h"

namespace quorvel::client::physics {
namespace {

constexpr float kPi = 3.1415927f;
// Pitch angle of a full tilt control (0.45 pi).
constexpr float kTiltPerControl = 1.4137167f;
// Height of a jet above the ground when nothing is below it.
constexpr double kNoGroundHeight = 5000.0;
// Hover height reference above the maximum altitude, per class.
constexpr double kTankReferenceLift = 9.813613;
constexpr float kScoutReferenceLift = 8.527237f;
// Horizontal length of the ground normal at which slope assist is full.
constexpr float kFullSlopeAssist = 0.76040596f;

constexpr std::uint8_t kTank = 1;
constexpr std::uint8_t kScout = 2;

// The solids ProbeGround tries under each jet; kept for its storage.
struct ProbeList {
  // Points into the caller's list of solids, so the entries mean something only during one
  // ProbeGround call, which clears them before use.
  std::vector<const SolidEntry*> solids;
};

// Needs to run before ProbeGround, which reads these positions. Indices matter: jets 0 and 2, and
// 1 and 3, form the front-rear pairs; 0 and 1, and 2 and 3, the left-right ones.
void CopySupportJets(const SupportJetSet& support_jets, JetState& jets) {
  for (std::size_t i = 0; i < 4; ++i) {
    jets.positions[i] = support_jets[i].position;
    jets.directions[i] = support_jets[i].direction;
  }
}

// Reference of the jets-off probe, and of a slow or Tank hover.
double StandingHeightReference(std::uint8_t vehicle_class, const MovementTuning& tuning) {
  if (vehicle_class == kScout) {
    // The full speed pickup is already included, so a Scout's reference is the same number slow or
    // fast; only speed_height changes with its speed.
    return static_cast<double>(static_cast<float>(tuning.maximum_altitude) +
                               static_cast<float>(tuning.speed_height_pickup) + kScoutReferenceLift);
  }
  return tuning.maximum_altitude + kTankReferenceLift;
}

// A fast Scout hovers higher, by the square of its share of 0.8 times the
// maximum velocity.
void SetHoverHeights(JetState& jets, std::uint8_t vehicle_class, const MovementTuning& tuning, float forward_speed) {
  jets.altitude = tuning.maximum_altitude;
  const double fast = 0.8 * tuning.maximum_velocity;
  if (vehicle_class == kScout && forward_speed > 0.0f && tuning.speed_height_pickup > 0.0 && fast > 0.0) {
    // With a maximum velocity of 50, fast is 40; at a forward speed of 20 the share is 0.5 and a
    // quarter of the pickup is added. From 40 upwards the whole pickup applies.
    const double share = std::min(1.0, static_cast<double>(forward_speed) / fast);
    jets.speed_height = share * share * tuning.speed_height_pickup;
    jets.height_reference = static_cast<double>(static_cast<float>(tuning.speed_height_pickup) +
                                                static_cast<float>(tuning.maximum_altitude) + kScoutReferenceLift);
    return;
  }
  // JetState outlives the step, so the lift of an earlier fast step must be cleared here.
  jets.speed_height = 0.0;
  jets.height_reference = StandingHeightReference(vehicle_class, tuning);
}

}  // namespace

// Positive when the ground under a is the higher one: a 3 units above b at a distance of 5 gives
// asin(0.6), about 0.64 radians. The levelling in ComputeJetForces relies on this sign.
float PairSlope(const JetState& jets, int a, int b) {
  if (!jets.ground_found[a] || !jets.ground_found[b]) return 0.0f;
  const Vector3 d = Minus(jets.ground_points[b], jets.ground_points[a]);
  const float length = Length(d);
  if (length <= 1e-6f) return 0.0f;
  // Rounding can push the ratio just past 1, where asin would return NaN; hence the clamp.
  return std::asin(Clamp((jets.ground_points[a].z - jets.ground_points[b].z) / length, -1.0f, 1.0f));
}

void ProbeGround(JetState& jets, const BodyState& body, const Heightfield& terrain,
                 const std::vector<SolidEntry>& solids, std::uint64_t body_id, std::uint64_t tick,
                 std::uint32_t step_ms, std::vector<PhysicsEvent>& events) {
  const float speed = std::sqrt(body.velocity.x * body.velocity.x + body.velocity.y * body.velocity.y);
  const bool terrain_valid = terrain.IsValid();
  // A body like one probed before finds what that one found, and the
  // ground is never lower than that since, so the first of a stack keeps
  // the answer. The last few probed are enough for stacks of a few models.
  // Which those are does not depend on the jet: chosen once for all four.
  constexpr std::size_t kProbedKept = 4;
  // Reusing the thread's vector avoids an allocation for each vehicle and step once it has grown.
  std::vector<const SolidEntry*>& probe = ThreadScratch<ProbeList>().solids;
  probe.clear();
  {
    std::array<const SolidEntry*, kProbedKept> probed{};
    std::size_t probed_next = 0;
    for (const SolidEntry& solid : solids) {
      // The vehicle is itself among the solids and must not hover on its own surface.
      if (solid.id == body_id) continue;
      if (std::any_of(probed.begin(), probed.end(),
                      [&solid](const SolidEntry* e) { return e != nullptr && SameProbeAnswer(*e, solid); })) {
        continue;
      }
      // The array is a ring: a fifth distinct solid overwrites the first. A duplicate that comes
      // later than that is merely probed again, which costs time but leaves the result the same.
      probed[probed_next] = &solid;
      probed_next = (probed_next + 1) % kProbedKept;
      probe.push_back(&solid);
    }
  }
  Vector3 normal_sum;
  for (int i = 0; i < 4; ++i) {
    const Vector3 jet = Plus(Transform(body.orientation, jets.positions[i]), body.position);
    jets.world_positions[i] = jet;
    jets.force_directions[i] = jets.directions[i];

    const TerrainSample sample = terrain.Sample(jet.x, jet.y);
    Vector3 ground{sample.x, sample.y, sample.height};
    Vector3 normal = sample.normal;
    // Without valid terrain the sample still fills the event, but only a solid can then count as
    // ground.
    bool found = terrain_valid;
    std::uint64_t ground_body = 0;
    Vector3 ground_velocity;
    for (const SolidEntry* solid : probe) {
      Vector3 hit;
      Vector3 hit_normal;
      if (!HighestBodySurface(jet, *solid, hit, hit_normal)) continue;
      // Only a strictly higher surface replaces the current one, so on a tie the terrain, or the
      // earlier solid in the list, stays the ground.
      if (found && !(hit.z > ground.z)) continue;
      ground = hit;
      normal = hit_normal;
      ground_body = solid->id;
      found = true;
      ground_velocity = solid->state.VelocityAtPoint(hit);
    }

    jets.ground_points[i] = ground;
    jets.ground_normals[i] = normal;
    jets.ground_found[i] = found;
    jets.ground_bodies[i] = ground_body;
    jets.ground_velocities[i] = ground_velocity;
    // Goes negative when the jet is below the surface found; the readers clamp it themselves.
    jets.heights[i] = found ? static_cast<double>(jet.z) - static_cast<double>(ground.z) : kNoGroundHeight;
    if (found) normal_sum.Add(normal);

    PhysicsEvent event = NewEvent(PhysicsEventType::JetProbe, tick, body_id, step_ms);
    event.feature = i;
    event.point = jet;
    event.normal = normal;
    event.value = ground;
    event.scalar0 = jets.heights[i];
    // A ground_body of 0 stands for terrain or no ground at all. For a solid, the mask keeps the
    // low 31 bits of its id so that the signed field never goes negative.
    if (ground_body == 0) {
      event.scalar1 = static_cast<double>(sample.feature);
    } else {
      event.scalar1 = -1.0;
      event.secondary = static_cast<std::int32_t>(static_cast<std::uint32_t>(ground_body) & 0x7FFFFFFFu);
    }
    events.push_back(event);
  }
  const float sum_length = Length(normal_sum);
  // With no ground found, or normals that cancel out, straight up is used, which also switches off
  // the slope term of the drive.
  jets.ground_normal = sum_length > 1e-4f ? DividedBy(normal_sum, sum_length) : Vector3{0.0f, 0.0f, 1.0f};
  // The order must match the pairs table in ComputeJetForces: two front-rear slopes, then two
  // left-right ones.
  jets.pair_slopes = {PairSlope(jets, 0, 2), PairSlope(jets, 1, 3), PairSlope(jets, 0, 1), PairSlope(jets, 2, 3)};
  // This is the raw horizontal speed. The hover path divides it by max_xy_speed before any curve
  // reads it.
  jets.speed = speed;
}

JetForces ComputeJetForces(const BodyState& body, const JetState& jets, const JetTables& tables) {
  // Levelling biases raise the lower jet of each pair toward the commanded
  // pitch (pairs front-rear) and roll (pairs left-right).
  float bias[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // Biases only ever raise a jet's target height: v = -0.3 adds 0.3 to b rather than lowering a.
  const auto add_bias = [&bias](int a, int b, float v) {
    if (v < 0.0f) {
      bias[b] -= v;
    } else {
      bias[a] += v;
    }
  };
  const int pairs[4][2] = {{0, 2}, {1, 3}, {0, 1}, {2, 3}};
  for (int p = 0; p < 4; ++p) {
    const int a = pairs[p][0];
    const int b = pairs[p][1];
    const float slope = jets.pair_slopes[p];
    float x = 0.0f;
    float span = 0.0f;
    float gain = 0.0f;
    if (p < 2) {
      const float limit = tables.tilt_max * kPi / 2.0f;
      // When nothing is clamped, x minus slope is just the negated tilt target, so without a
      // command the vehicle stays parallel to the ground. On ground steeper than the limit the
      // clamp leaves a difference, which levels it.
      x = Clamp(slope - jets.tilt_target, -limit, limit);
      span = std::fabs(jets.positions[a].x - jets.positions[b].x);
      gain = tables.tilt_err_mag;
    } else {
      const float limit = tables.roll_max * kPi / 2.0f;
      x = Clamp(jets.roll_target * kPi / 2.0f + slope, -limit, limit);
      span = std::fabs(jets.positions[a].y - jets.positions[b].y);
      gain = tables.roll_err_mag;
    }
    // The bracket equals sin(x - slope) / cos(slope). On flat ground with a tilt target of 0.3
    // inside the limit it is about -0.296, so the rear jet of the pair is raised and the nose goes
    // down.
    add_bias(a, b, (std::sin(x) - std::cos(x) * std::tan(slope)) * span * gain);
  }

  Vector3 force;
  Vector3 torque;
  const float ws = EvaluateCurve(tables.jet_speed, jets.speed);
  const float wc = EvaluateCurve(tables.jet_height_consider, jets.speed);
  for (int i = 0; i < 4; ++i) {
    // The floor keeps the ratio positive for a jet at or below the ground.
    const double h = std::max(0.5, jets.heights[i]);
    const double ratio = h / jets.height_reference;
    const double g = std::min(1.0, ratio);
    // The height this jet aims for: levelling bias, plus the altitude scaled by the jet control,
    // plus the Scout's speed lift.
    const double target = static_cast<double>(bias[i]) + jets.altitude * jets.jet_level + jets.speed_height;
    const float error = static_cast<float>(target - h);
    const float abate =
        EvaluateCurve(tables.jet_abate, static_cast<float>(ratio / static_cast<double>(tables.jet_abate_max)));
    const float rate = body.VelocityAtPoint(jets.world_positions[i]).z;
    const double fast = tables.fast_react.Evaluate(error, rate);
    const double slow = tables.slow_react.Evaluate(error, rate);
    const float wh = EvaluateCurve(tables.jet_height, static_cast<float>(g));
    // Weighs the fast reaction against the slow one. With wh = 1, wc = 1 and ws = 0 the blend is
    // 0.5.
    const double blend = static_cast<float>((static_cast<double>(wh) * wc + ws) /
                                            static_cast<double>(static_cast<float>(static_cast<double>(wc) + 1.0)));
    // With no reaction and an abate of 1, each jet gives a third of gravity, four thirds for all
    // four before slope weights.
    double d =
        (((1.0 - blend) * slow + blend * fast) * jets.gravity_percent * jets.gravity + jets.gravity) * abate / 3.0;
    if (tables.degen_on_slope) d *= jets.slope_weights[i];
    // Jets push but never pull. Written as a negation so that a NaN is skipped too.
    if (!(d > 1e-5)) continue;
    const float f = static_cast<float>(-d);
    // The force uses the direction without the body's rotation, so tilting does not reduce the
    // lift; the torque below does use the rotated direction.
    force.Add(Scaled(jets.force_directions[i], f));
    // The slope part fades to zero as the jet reaches the reference height, or as the vehicle
    // comes to a stop, leaving base_react alone.
    const float react = static_cast<float>(
        (static_cast<double>(tables.slope_react) * std::min(1.0 - g, static_cast<double>(jets.speed)) +
         static_cast<double>(tables.base_react)) *
        f);
    const Vector3 arm = Minus(jets.world_positions[i], body.position);
    const Vector3 push = Scaled(Transform(body.orientation, jets.force_directions[i]), react);
    torque.Add(TransformTransposed(body.orientation, Cross(arm, push)));
  }
  // Horizontal motion is left to the drive and yaw to the turn control, so those components are
  // dropped.
  return {{0.0f, 0.0f, force.z}, {torque.x, torque.y, 0.0f}};
}

Vector3 TankPitchServo(const BodyState& body, const JetState& jets, const MovementTuning& tuning,
                       const Vector3& jet_torque, bool zoom_turning, PitchHold& hold) {
  if (jets.height_reference <= 0.0) return {};
  const JetTables& tables = tuning.jet_tables;
  double lowest = jets.heights[0];
  float rise = std::numeric_limits<float>::infinity();
  for (int i = 0; i < 4; ++i) {
    lowest = std::min(lowest, jets.heights[i]);
    // The slowest-rising jet decides, measured against the ground's own motion, so riding up on a
    // moving solid does not count as a climb.
    rise = std::min(rise, body.VelocityAtPoint(jets.world_positions[i]).z - jets.ground_velocities[i].z);
  }
  // 0 while the lowest jet is within the reference height, 1 at jet_abate_max times it. With
  // jet_abate_max = 1.5, a lowest jet at 1.25 references gives 0.5.
  const double air =
      Clamp((lowest / jets.height_reference - 1.0) / std::max(0.01, static_cast<double>(tables.jet_abate_max) - 1.0),
            0.0, 1.0);
  // A rise of 10 or less gives 0, 25 gives 0.5, and 40 or more gives 1.
  const float climb = Clamp((rise - 10.0f) / 30.0f, 0.0f, 1.0f);
  const double weight = zoom_turning ? 1.0 : std::max(static_cast<double>(climb), air);

  const Vector3 forward = Transform(body.orientation, {1.0f, 0.0f, 0.0f});
  const float level = std::sqrt(forward.x * forward.x + forward.y * forward.y);
  // Pointing almost straight up or down, the vehicle has no heading from which to build a pitch
  // axis.
  if (level < 1e-4f) return {};
  // The horizontal axis at right angles to the heading, in the body frame. Turning about it
  // positively lowers the nose, which matches the sign of pitch.
  const Vector3 axis = TransformTransposed(body.orientation, {-forward.y / level, forward.x / level, 0.0f});
  const float pitch = std::atan2(-forward.z, level);

  // The pitch held on leaving the ground is kept, relative to the command,
  // until the vehicle is back on the ground and no longer rising.
  if (!hold.active && hold.armed && climb > 0.0f) {
    hold.armed = false;
    hold.active = true;
    hold.offset = pitch - hold.base;
  }
  if (air == 0.0 && rise <= 0.0f) {
    hold.armed = true;
    hold.active = false;
    hold.base = jets.tilt_target;
  } else if (!hold.active && air == 0.0 && climb == 0.0f) {
    hold.armed = true;
    hold.base = jets.tilt_target;
  }
  // Comes after the hold update on purpose: the hold must follow the ground contact even in steps
  // where the servo adds nothing.
  if (weight == 0.0) return {};

  const float limit = tables.tilt_max * kPi / 2.0f;
  const float offset = hold.active ? hold.offset : 0.0f;
  const float target = Clamp(offset + jets.tilt_target, -limit, limit);
  const double k = std::max(tuning.turn_adjust, 0.0);
  double stiffness = 4.0 * k;
  if (zoom_turning) stiffness = std::max(stiffness, 64.0);
  // A spring with critical damping: the rate gain is twice the root of the stiffness, so a
  // stiffness of 64 gives 16. The result never exceeds the turn strength k.
  const double u = Clamp(stiffness * (static_cast<double>(target) - pitch) -
                             static_cast<double>(Dot(body.spin, axis)) * 2.0 * std::sqrt(stiffness),
                         -k, k);
  // Taking off the jets' own torque makes the two together come to (1 - weight) * jets + weight *
  // u along the axis, so at full weight the servo alone decides.
  return Scaled(axis, static_cast<float>(weight * (u - static_cast<double>(Dot(jet_torque, axis)))));
}

void ApplyYawRateServo(const BodyState& body, float turn, const MovementTuning& tuning, Vector3& angular_acceleration) {
  const Vector3 up = UnrotateByEuler({0.0f, 0.0f, 1.0f}, body.euler);
  const double k = std::max(tuning.turn_adjust, 0.0);
  const double rate = Dot(body.spin, up);
  const double drag = body.angular_drag;
  // The wanted rate is the one at which drag would use up the full turn acceleration. With turn 1,
  // k = 2 and drag 4 it is 0.5; from rest the demand of 6 is clamped to 2.
  const double u = Clamp((static_cast<double>(turn) * k / std::max(0.1, drag) - rate) * 12.0 + drag * rate, -k, k);
  // Replaces the component along up instead of adding to it, so whatever is added before this call
  // is overridden on that axis.
  angular_acceleration.Add(Scaled(up, static_cast<float>(u - static_cast<double>(Dot(angular_acceleration, up)))));
}

double DriveScale(float move, float forward_speed, float fuel, const MovementTuning& tuning) {
  double scale = 1.0;
  // Driving against the current motion is braking and keeps its full strength at any speed.
  const bool same_sign = (move > 0.0f && forward_speed > 0.0f) || (move < 0.0f && forward_speed < 0.0f);
  const double speed = std::fabs(static_cast<double>(forward_speed));
  if (same_sign && speed > tuning.maximum_velocity) {
    // With a maximum of 20, a speed of 22 is 0.1 over and gives a factor of 0.5.
    scale = (0.2 - std::min(0.2, (speed - tuning.maximum_velocity) / tuning.maximum_velocity)) / 0.2;
  }
  if (fuel < tuning.low_fuel_level) {
    // At half the low fuel level this gives 0.7. The smaller of the two factors wins; they are not
    // multiplied.
    scale = std::min(scale, static_cast<double>(fuel) * 0.6 / tuning.low_fuel_level + 0.4);
  }
  return scale;
}

Vector3 DriveAcceleration(const ControlState& c, double scale, const Vector3& euler, const Vector3& ground_normal,
                          const MovementTuning& tuning) {
  const double forward_gain = c.move > 0.0f ? tuning.move_adjust : tuning.backward_adjust;
  const Vector3 local{static_cast<float>(c.move * scale * forward_gain),
                      static_cast<float>(c.strafe * scale * tuning.strafe_adjust), 0.0f};
  Vector3 d = RotateByEuler(local, euler);
  // One cap, taken from the forward gain, bounds move and strafe together, so a diagonal drive
  // cannot exceed it.
  const double cap = tuning.move_adjust * static_cast<double>(tuning.acceleration_limit);
  const float length = Length(d);
  if (length > cap) d = Scaled(d, static_cast<float>(cap / length));

  // On a slope the drive gains the share of itself that points along the
  // downhill direction, so vehicles climb as they descend.
  const float nx = ground_normal.x;
  const float ny = ground_normal.y;
  const float slope = std::sqrt(nx * nx + ny * ny);
  if (slope > 0.1f) {
    const float w = std::min(1.0f, slope / kFullSlopeAssist);
    const float k = w / slope;
    // The normal leans downhill and q is never negative, so the added part points downhill
    // whichever way the drive goes. At w = 0.5 a drive of 10 straight downhill becomes 11.25, and
    // one straight uphill 8.75.
    const float q = std::fabs(w * (k * ny * d.y + k * nx * d.x));
    d.x += nx * k * q;
    d.y += ny * k * q;
  }
  return d;
}

bool TryJump(BodyState& body, const JetState& jets, const MovementTuning& tuning, bool jump_pressed,
             std::uint64_t jump_sequence, bool& jump_latched, float& fuel, std::uint64_t body_id, std::uint64_t tick,
             std::uint32_t step_ms, std::vector<PhysicsEvent>& events) {
  const double reference = std::max(0.001, jets.height_reference);
  double weights[4] = {0.0, 0.0, 0.0, 0.0};
  double total = 0.0;
  int counted = 0;
  for (int i = 0; i < 4; ++i) {
    if (!jets.ground_found[i] || !(jets.heights[i] < reference)) continue;
    // Closer jets weigh more: at a reference of 10, heights 2 and 6 give 0.8 and 0.4, hence two
    // thirds and one third of the impulse. A jet below the ground counts as 1.
    weights[i] = 1.0 - Clamp(jets.heights[i] / reference, 0.0, 1.0);
    if (weights[i] > 0.0) {
      ++counted;
      total += weights[i];
    }
  }
  // The latch opens only here, once no jet is near the ground, so one ground contact allows one
  // jump however long the control is held.
  if (!(total > 0.0)) {
    jump_latched = false;
    return false;
  }
  const double cost = std::max(0.0, tuning.jump_fuel_cost);
  if (!jump_pressed || jump_latched || !(tuning.jump_velocity > 0.0) || !(body.mass > 0.0f) ||
      !(static_cast<double>(fuel) >= cost)) {
    return false;
  }

  // Measuring the jets from their mean puts the push points evenly around the body position, so
  // equal weights and parallel jets add no spin.
  const Vector3 centre =
      Scaled(Plus(Plus(Plus(jets.positions[0], jets.positions[1]), jets.positions[2]), jets.positions[3]), 0.25f);
  const double impulse = static_cast<double>(body.mass) * tuning.jump_velocity;
  const Vector3 up = Transform(body.orientation, {0.0f, 0.0f, 1.0f});
  Vector3 velocity_change;
  Vector3 spin_change;
  for (int i = 0; i < 4; ++i) {
    if (!(weights[i] > 0.0)) continue;
    const Vector3 direction = NormalizedOr(Transform(body.orientation, Negated(jets.directions[i])), up);
    const Vector3 point = Plus(body.position, Transform(body.orientation, Minus(jets.positions[i], centre)));
    Vector3 dv;
    Vector3 dw;
    ApplyImpulse(body, point, direction, weights[i] / total * impulse, dv, dw);
    velocity_change.Add(dv);
    spin_change.Add(dw);
  }
  body.velocity.Add(velocity_change);
  body.spin.Add(spin_change);
  fuel = static_cast<float>(static_cast<double>(fuel) - cost);
  jump_latched = true;

  PhysicsEvent event = NewEvent(PhysicsEventType::Jump, tick, body_id, step_ms);
  event.feature = counted;
  event.point = body.position;
  event.normal = jets.ground_normal;
  event.value = velocity_change;
  event.scalar0 = cost;
  event.scalar1 = static_cast<double>(jump_sequence);
  events.push_back(event);
  return true;
}

void RunVehicleController(PhysicsWorld& world, std::uint64_t id, PhysicsBody& body, std::uint64_t tick,
                          std::uint32_t step_ms, const std::vector<SolidEntry>& solids) {
  BodyState& state = body.state;
  // Such a body takes no input and regains no fuel in this pass; old accelerations are cleared so
  // that none linger.
  if (body.motion_kind != 0) {
    state.acceleration = {};
    state.angular_acceleration = {};
    return;
  }
  const MovementTuning& tuning = world.BodyTuning(body);
  const JetTables& tables = tuning.jet_tables;
  const double dt = static_cast<double>(step_ms) / 1000.0;

  const DueControls due =
      DueInput(body.queued_inputs, body.controls, body.last_input_sequence, tick, world.time_ms, step_ms);
  const ControlState& c = due.controls;
  PhysicsEvent applied = NewEvent(PhysicsEventType::InputApplied, tick, id, step_ms);
  applied.point = {c.tilt, c.roll, 0.0f};
  applied.value = {c.move, c.strafe, c.turn};
  applied.scalar0 = c.jet;
  applied.scalar1 = static_cast<double>(body.last_input_sequence);
  world.events.push_back(applied);

  const bool commanded = c.turn != 0.0f || c.move != 0.0f || c.strafe != 0.0f || c.jet != 0.0f || c.tilt != 0.0f ||
                         c.roll != 0.0f || due.jump_pressed;
  if (state.sleeping && commanded) world.WakeBody(id);

  const bool vehicle = body.vehicle_class == kTank || body.vehicle_class == kScout;
  JetState& jets = body.jets;
  if (body.solid && vehicle && !state.sleeping) {
    // May throw StepOutOfWork when the budget is spent. By then the due input has been fetched and
    // its event emitted, so the caller has to deal with a half-done pass.
    SpendWork(kControllerWork);
    // Only the share gravity_percent of gravity acts on a jet-borne vehicle.
    state.acceleration.z += (1.0f - static_cast<float>(tuning.gravity_percent)) * static_cast<float>(tuning.gravity);
    float jet = c.jet;
    // Any nonzero control is lifted to the minimum: 0.1 becomes 0.3 when minimum_jet is 0.3.
    // Exactly 0 stays the jets-off case.
    if (jet != 0.0f) jet = static_cast<float>(std::max(static_cast<double>(jet), tuning.minimum_jet));
    body.jet_level = jet;

    if (jet != 0.0f) {
      state.friction = tuning.active_jet_friction;
      CopySupportJets(body.support_jets, jets);
      const float forward_speed = Dot(state.velocity, RotateByEuler({1.0f, 0.0f, 0.0f}, state.euler));
      SetHoverHeights(jets, body.vehicle_class, tuning, forward_speed);
      jets.gravity_percent = tuning.gravity_percent;
      jets.gravity = tuning.gravity;
      jets.jet_level = jet;
      ProbeGround(jets, state, world.terrain, solids, id, tick, step_ms, world.events);
      // Has to follow ProbeGround, which writes the raw speed, and precede the roll and jet
      // curves, which expect a share of at most 1.
      jets.speed = std::min(1.0f, jets.speed / tables.max_xy_speed);

      const double scale = DriveScale(c.move, forward_speed, body.fuel, tuning);
      state.drag = static_cast<float>(static_cast<double>(body.mass_properties.linear_drag) + tuning.jet_response);
      state.acceleration.Add(DriveAcceleration(c, scale, state.euler, jets.ground_normal, tuning));
      state.angular_acceleration.Add(
          UnrotateByEuler({0.0f, 0.0f, static_cast<float>(c.turn * tuning.turn_adjust)}, state.euler));
      jets.tilt_target = c.tilt * kTiltPerControl;
      jets.roll_target = Clamp(c.roll + (c.turn * tables.roll_turn_fac + c.strafe * tables.roll_strafe_fac) *
                                            EvaluateCurve(tables.speed_roll, jets.speed),
                               -1.0f, 1.0f);

      const JetForces forces = ComputeJetForces(state, jets, tables);
      state.acceleration.Add(forces.force);
      state.angular_acceleration.Add(forces.torque);
      if (body.vehicle_class == kTank) {
        state.angular_acceleration.Add(
            TankPitchServo(state, jets, tuning, forces.torque, body.zoom_turning, body.pitch_hold));
        // Last of the angular terms, because it overrides what the others put on the yaw axis.
        if (body.zoom_turning) ApplyYawRateServo(state, c.turn, tuning, state.angular_acceleration);
      }

      PhysicsEvent controller = NewEvent(PhysicsEventType::ControllerForces, tick, id, step_ms);
      controller.point = state.position;
      controller.normal = jets.ground_normal;
      controller.value = forces.force;
      controller.scalar0 = forces.torque.x;
      controller.scalar1 = forces.torque.y;
      world.events.push_back(controller);

      // Jumping after the feedback keeps the sudden change of velocity and spin out of this step's
      // jet forces.
      TryJump(state, jets, tuning, due.jump_pressed, due.jump_sequence, body.jump_latched, body.fuel, id, tick, step_ms,
              world.events);
    } else {
      state.friction = body.mass_properties.friction;
      state.drag = 2.0f;
      // A latched jump needs the probe even without a press, since only TryJump can notice that
      // the vehicle has left the ground and release the latch.
      if (due.jump_pressed || body.jump_latched) {
        CopySupportJets(body.support_jets, jets);
        jets.height_reference = StandingHeightReference(body.vehicle_class, tuning);
        ProbeGround(jets, state, world.terrain, solids, id, tick, step_ms, world.events);
        TryJump(state, jets, tuning, due.jump_pressed, due.jump_sequence, body.jump_latched, body.fuel, id, tick,
                step_ms, world.events);
      }
    }
  }

  // Measured before gravity is subtracted; otherwise gravity alone would count as a force and keep
  // waking a resting body.
  const float load = LengthSquared(state.acceleration) + LengthSquared(state.angular_acceleration);
  state.forces_active = load > 0.001f;
  if (state.sleeping && state.forces_active) world.WakeBody(id);
  if (!state.sleeping) {
    state.acceleration.z = static_cast<float>(static_cast<double>(state.acceleration.z) - tuning.gravity);
  }
  // Tuning or state from outside that is not finite would carry NaN into the
  // integrators and the sweeps; the body gets no forces this step instead.
  if (!IsFinite(state.acceleration) || !IsFinite(state.angular_acceleration)) {
    state.acceleration = {};
    state.angular_acceleration = {};
    state.forces_active = false;
    ++world.refused.forces;
  }

  if (body.solid && vehicle) {
    // Also runs for sleeping vehicles, so they refuel at rest. With 0.0 as the first argument,
    // std::max turns a NaN tuning value into 0.
    const double capacity = std::max(0.0, tuning.maximum_fuel);
    double fuel = static_cast<double>(body.fuel) + std::max(0.0, tuning.fuel_regeneration) * dt;
    // Must be caught before the clamp, whose comparisons cannot be relied on to remove a NaN.
    if (std::isnan(fuel)) {
      fuel = 0.0;
      ++world.refused.fuel;
    }
    body.fuel = static_cast<float>(Clamp(fuel, 0.0, capacity));
  }
}

}  // namespace quorvel::client::physics

namespace quorvel::client::physics {

// Accepts an input only for a Tank or Scout with motion_kind 0, and only if its sequence is newer
// than the last applied one and not queued already. Inputs are kept in order of arrival, which
// need not be sequence order.
bool PhysicsWorld::QueueInput(std::uint64_t id, const ControlInput& input) {
  PhysicsBody* body = FindBody(id);
  if (body == nullptr || (body->vehicle_class != kTank && body->vehicle_class != kScout) || body->motion_kind != 0 ||
      input.sequence <= body->last_input_sequence) {
    return false;
  }
  for (const ControlInput& queued : body->queued_inputs) {
    if (queued.sequence == input.sequence) return false;
  }
  // Bindings and mods can hand over values that are not finite; they would
  // turn every later state into NaN.
  if (!HasFiniteControls(input.controls)) {
    ++refused.inputs;
    return false;
  }
  body->queued_inputs.push_back(input);
  return true;
}

}  // namespace quorvel::client::physics
