/*
 * Carries one body through a time interval by going from impact to impact. A pass of PerBodySweep
 * ends early with a push-out if the body already touches something, and otherwise searches the
 * terrain and the obstacles in reach for the earliest impact. The body then takes the free state
 * that search found, the solver works on the contacts, and the next pass gets the time left.
 * Obstacles are read but not moved, and events are appended to the caller's list as the passes
 * produce them.
 */
#include "physics/integration_sweep.h"

#include <algorithm>
#include <cmath>

#include "physics/collision_detection.h"
#include "physics/contact_solver.h"
#include "physics/sweep_support.h"

namespace quorvel::client::physics {

namespace {

constexpr double kNegligibleInterval = 1e-8;

const Vector3 kUp{0.0f, 0.0f, 1.0f};

// Uses the contact's face normal, whereas PushOutOfBody falls back on contact.normal. The type is
// Impact until a caller overwrites it, as the contact point events do.
PhysicsEvent ImpactEvent(const Contact& contact, std::uint64_t body_id, std::uint64_t other_id, std::uint64_t tick,
                         std::uint32_t step_ms) {
  PhysicsEvent ev = NewEvent(PhysicsEventType::Impact, tick, body_id, step_ms);
  ev.feature = contact.face;
  ev.point = contact.point;
  ev.normal = contact.face_normal;
  ev.secondary = contact.other_feature;
  ev.other = other_id;
  return ev;
}

// The earliest impact of the per-body sweep: the terrain, or one obstacle.
struct Candidate {
  const ObstacleEntry* obstacle = nullptr;  // null: the terrain
  // Seconds from the start of the current pass, not of the whole step.
  double toi = 0.0;
  BodyState free_state;
  Contact contact;
};

// Obstacles the body cannot reach within the interval are left out: every
// overlap test against them could only answer no. The origin of a body
// whose speed obeys v' = a - drag * v moves at most (|v| + |a| T) e^(|drag| T)
// per second; rotation does not move it, and the shapes stay within their
// radii of their origins. Generous margins cover rounding; long or
// non-finite intervals are not filtered.
class ReachFilter {
 public:
  // With radius 2, speed 10, no acceleration and 0.1 s, reach_ is 2 + 1.5 * 10 * 0.1 + 0.2 = 3.7.
  // An obstacle of radius 1 is then left out beyond a distance of 4.7. Returning early leaves
  // active_ false, which keeps every obstacle in.
  ReachFilter(const BodyState& s, const CollisionShape& shape, double interval) {
    if (!(interval >= 0.0 && interval <= 0.25)) return;
    const bool accelerated = !s.unaccelerated;
    const double speed = Length(s.velocity);
    const double accel = accelerated ? static_cast<double>(Length(s.acceleration)) : 0.0;
    const double drag = accelerated && s.drag_enabled ? std::fabs(static_cast<double>(s.drag)) : 0.0;
    const double top_speed = (speed + accel * interval) * std::exp(drag * interval);
    reach_ = ShapeRadius(shape) + 1.5 * top_speed * interval + 0.2;
    origin_ = s.position;
    active_ = std::isfinite(reach_) && std::isfinite(origin_.x) && std::isfinite(origin_.y) && std::isfinite(origin_.z);
  }

  // `radius` is ShapeRadius of the obstacle's shape.
  bool OutOfReach(const ObstacleEntry& obstacle, float radius) const {
    if (!active_) return false;
    const double dx = static_cast<double>(obstacle.state.position.x) - origin_.x;
    const double dy = static_cast<double>(obstacle.state.position.y) - origin_.y;
    const double dz = static_cast<double>(obstacle.state.position.z) - origin_.z;
    const double limit = reach_ + radius;
    // A NaN distance fails the test and keeps the obstacle in.
    return dx * dx + dy * dy + dz * dz > limit * limit;
  }

 private:
  bool active_ = false;
  double reach_ = 0.0;
  Vector3 origin_;
};

// Lets the sweep repeat the winning search through the same call, with a null obstacle choosing
// the terrain. An obstacle's shape must be non-null, and out.obstacle is set even when nothing is
// hit, so the result counts only on true.
bool SearchImpact(const BodyState& state, const CollisionShape& shape, const Heightfield& terrain,
                  const ObstacleEntry* obstacle, double interval, Candidate& out) {
  out.obstacle = obstacle;
  if (obstacle == nullptr) {
    return SweepAgainstTerrain(state, shape, terrain, interval, out.toi, out.free_state, out.contact);
  }
  return SweepAgainstBody(state, shape, *obstacle, interval, out.toi, out.free_state, out.contact);
}

}  // namespace

std::int32_t TimeBucket(double time, double end) {
  if (!(end > 0.0)) return 0;
  const double scaled = std::floor(30.0 * time / end);
  // A NaN fails both tests and lands in bucket 0 before any conversion.
  if (!(scaled >= 0.0)) return 0;
  // Capped while still a double, so a huge time cannot overflow the conversion. Time 0.5 of 2
  // gives 7.5 and bucket 7; time equal to end gives 30 and is held at 29.
  return static_cast<std::int32_t>(std::min(29.0, scaled));
}

void PushOutOfBody(BodyState& state, const CollisionShape& shape, const ObstacleEntry& other, const Contact& contact,
                   bool with_fallback, const Heightfield* terrain, const CollisionMesh* mesh,
                   const CollisionMesh* other_mesh) {
  if (other.shape == nullptr) return;
  const Vector3 start = state.position;
  const Vector3 fallback = NormalizedOr(contact.normal, kUp);
  const Vector3 away = NormalizedOr(Minus(start, other.state.position), fallback);
  float straightness = 1.0f;
  float distance = 1.0f;
  const bool check_terrain = terrain != nullptr && terrain->IsValid();
  for (int attempt = 0; attempt < kMaxPushOutTries; ++attempt) {
    Contact scratch;
    const bool overlapping = with_fallback
                                 ? BodiesOverlap(state, shape, other.state, *other.shape, scratch, mesh, other_mesh)
                                 : FirstBodyContact(state, shape, other.state, *other.shape, scratch, mesh, other_mesh);
    // The height test catches a body whose origin has sunk below the ground, even where no contact
    // is reported.
    const bool blocked =
        check_terrain && (FirstTerrainContact(state, shape, *terrain, scratch) ||
                          terrain->Sample(state.position.x, state.position.y).height > state.position.z);
    if (!overlapping && !blocked) return;
    // Falls only on blocked tries and never recovers. The first blocked try mixes 0.9 of away with
    // 0.1 of up, and after about ten the direction is straight up.
    if (blocked) straightness = std::max(0.0f, straightness - 0.1f);
    // The exact comparison is sound because straightness starts at 1 and changes only when a try
    // is blocked.
    const Vector3 direction =
        straightness == 1.0f
            ? away
            : NormalizedOr(Plus(Scaled(kUp, 1.0f - straightness), Scaled(away, straightness)), fallback);
    state.position = Plus(start, Scaled(direction, distance));
    // Tested after use, so one try may go slightly past 1000 before the distance drops back to
    // 200.
    distance = distance > 1000.0f ? 200.0f : distance * 1.2f;
  }
}

// Unlike PushOutOfBody, this bends toward up on every try, blocked or not. The first goes straight
// away from the contact point; with away along x and blend 0.5 the direction is 45 degrees up, and
// after about twenty tries it is vertical.
void PushOutOfTerrain(BodyState& state, const CollisionShape& shape, const Heightfield& terrain,
                      const Contact& contact) {
  const Vector3 start = state.position;
  const Vector3 away = NormalizeOrKeep(Minus(start, contact.point));
  float distance = 1.0f;
  float blend = 1.0f;
  for (int attempt = 0; attempt < kMaxPushOutTries; ++attempt) {
    Contact scratch;
    if (!FirstTerrainContact(state, shape, terrain, scratch)) return;
    if (distance > 1000.0f) distance = 200.0f;
    blend = std::max(blend, 0.0f);
    const Vector3 direction = NormalizeOrKeep({blend * away.x, blend * away.y, blend * away.z + 1.0f - blend});
    state.position = Plus(start, Scaled(direction, distance));
    distance *= 1.2f;
    blend -= 0.05f;
  }
}

void PerBodySweep(BodyState& state, const CollisionShape& shape, const Heightfield& terrain,
                  const std::vector<ObstacleEntry>& obstacles, double dt, std::uint64_t body_id, std::uint64_t tick,
                  std::uint32_t step_ms, std::vector<PhysicsEvent>& events, bool contact_point_events,
                  std::uint64_t& solver_counter) {
  const bool mesh = HasMesh(shape);
  // With nothing to hit, or no mesh and no sample points to test with, the whole interval is free
  // motion.
  if ((!terrain.IsValid() && obstacles.empty()) || (!mesh && shape.sample_points.empty())) {
    Advance(state, dt);
    return;
  }
  double remaining = dt;
  int impacts = 0;
  std::vector<Contact> scratch_list;
  // The obstacles' radii, measured once for every pass of the loop below.
  std::vector<float> radii(obstacles.size(), 0.0f);
  // Only a body with a mesh is tested against obstacles, so for others the radii stay 0 and are
  // not read.
  if (mesh) {
    for (std::size_t k = 0; k < obstacles.size(); ++k) {
      if (obstacles[k].shape != nullptr) radii[k] = ShapeRadius(*obstacles[k].shape);
    }
  }
  const auto out_of_reach = [&](const ReachFilter& reach, const ObstacleEntry& obstacle) {
    // The index comes from the entry's address, so the argument must be a reference into
    // obstacles; a copy would give a meaningless index.
    return reach.OutOfReach(obstacle, radii[static_cast<std::size_t>(&obstacle - obstacles.data())]);
  };
  while (true) {
    // Written as a negated test so that a NaN ends the loop too.
    if (!(remaining > kNegligibleInterval)) return;
    BodyState work = state;
    work.orientation = Matrix3::FromEuler(work.euler);

    // Built again on each pass, because an impact may change the velocity and the time left
    // shrinks.
    const ReachFilter reach(state, shape, remaining);

    // Already touching at the start: push out and move on without checks.
    Contact overlap;
    const ObstacleEntry* overlapped = nullptr;
    bool overlapping = FirstTerrainContact(work, shape, terrain, overlap);
    if (!overlapping && mesh) {
      for (const ObstacleEntry& obstacle : obstacles) {
        if (obstacle.shape == nullptr || out_of_reach(reach, obstacle)) continue;
        scratch_list.clear();
        if (CollideBodies(work, shape, obstacle.state, *obstacle.shape, true, scratch_list)) {
          overlap = scratch_list.front();
          overlapped = &obstacle;
          overlapping = true;
          break;
        }
      }
    }
    if (overlapping) {
      state.orientation = work.orientation;
      // Other id 0 stands for the terrain here and in the impact events below.
      PhysicsEvent ev = ImpactEvent(overlap, body_id, overlapped ? overlapped->id : 0, tick, step_ms);
      ev.bucket = 0;
      events.push_back(ev);
      if (overlapped != nullptr) {
        PushOutOfBody(state, shape, *overlapped, overlap, false, nullptr);
      } else {
        PushOutOfTerrain(state, shape, terrain, overlap);
      }
      // The push-out takes no time, so the body still moves for all that remains; the solver is
      // not run on this path.
      Advance(state, remaining);
      return;
    }

    // The earliest impact; a later search wins only when strictly earlier.
    Candidate best;
    bool found = SearchImpact(state, shape, terrain, nullptr, remaining, best);
    if (mesh) {
      for (const ObstacleEntry& obstacle : obstacles) {
        if (obstacle.shape == nullptr || out_of_reach(reach, obstacle)) continue;
        Candidate candidate;
        if (SearchImpact(state, shape, terrain, &obstacle, remaining, candidate) &&
            (!found || candidate.toi < best.toi)) {
          best = candidate;
          found = true;
        }
      }
    }
    if (!found) {
      Advance(state, remaining);
      return;
    }

    state.orientation = work.orientation;
    // The matrix drifts from the angles it is rebuilt from, so a grazing
    // impact found with the one may be missed with the other. A miss gives
    // no free state; the first search's result then stands.
    Candidate hit;
    if (!SearchImpact(state, shape, terrain, best.obstacle, remaining, hit)) hit = best;
    const double toi = hit.toi;
    // Two states are needed: contacts are gathered with the body advanced to the impact, while the
    // sweep goes on from the free state the search returned.
    BodyState at_impact = state;
    Advance(at_impact, toi);
    state = hit.free_state;
    // Of 0.05 s left, an impact at 0.02 leaves 0.03; the clamp stops rounding from making it
    // negative.
    remaining = std::max(0.0, remaining - toi);
    const std::int32_t bucket = dt <= 0.0 ? 0 : TimeBucket(toi, dt);

    const std::vector<Contact> contacts =
        hit.obstacle != nullptr ? BodyContacts(at_impact, shape, hit.obstacle->state, *hit.obstacle->shape)
                                : TerrainContacts(at_impact, shape, terrain);
    const std::uint64_t other_id = hit.obstacle != nullptr ? hit.obstacle->id : 0;
    if (contact_point_events) {
      for (const Contact& k : contacts) {
        PhysicsEvent ev = ImpactEvent(k, body_id, other_id, tick, step_ms);
        ev.type = PhysicsEventType::ContactPoint;
        ev.value = {static_cast<float>(k.kind), static_cast<float>(k.sub_index), static_cast<float>(k.index)};
        ev.scalar0 = toi;
        ev.scalar1 = Length(Minus(k.point, hit.contact.point));
        ev.bucket = bucket;
        events.push_back(ev);
      }
    }

    PhysicsEvent impact = ImpactEvent(hit.contact, body_id, other_id, tick, step_ms);
    impact.scalar0 = toi;
    impact.bucket = bucket;
    // The solver gets a copy, so nothing it writes to the other body reaches the obstacle list. It
    // must outlive both solver passes, as must contacts.
    BodyState other_copy;
    SolverImpact solver;
    solver.contacts = &contacts;
    solver.own_contact = &hit.contact;
    solver.body = &state;
    solver.other_static = true;
    if (hit.obstacle != nullptr) {
      other_copy = hit.obstacle->state;
      solver.other = &other_copy;
      solver.other_friction = hit.obstacle->friction;
    }
    std::vector<double> slots(SolverSlotCount(contacts.size()), 0.0);
    // The second pass, with its flag set, runs only when the first reports that it applied
    // nothing.
    const bool applied = SolverPass(slots, solver, impact, false, solver_counter) ||
                         SolverPass(slots, solver, impact, true, solver_counter);
    events.push_back(impact);

    // An impact at time 0 that the solver left unapplied uses up no time and could be found again
    // on every pass, so the rest is moved without checks.
    if (toi <= 0.0 && !applied) {
      Advance(state, remaining);
      return;
    }
    // At the cap the time left is still used, but without looking for further impacts.
    if (++impacts == kMaxStepImpacts) {
      if (remaining > kNegligibleInterval) Advance(state, remaining);
      return;
    }
  }
}

}  // namespace quorvel::client::physics
