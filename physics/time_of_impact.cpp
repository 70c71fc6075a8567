#include "physics/time_of_impact.h"

#include <algorithm>
#include <cmath>

#include "physics/collision_detection.h"
#include "physics/work_budget.h"

namespace quorvel::client::physics {
namespace {

constexpr double kBisectionLimit = 0.0025;  // seconds
constexpr double kStuckTime = 0.005;        // progress reported when no free time is found
constexpr double kMaxSubSteps = 4096.0;

BodyState Integrated(const BodyState& s, double h) {
  BodyState copy = s;
  copy.IntegratePosition(h);
  copy.IntegrateOrientation(h);
  return copy;
}

// How far any point of the body can travel over h seconds.
double TravelDistanceBound(const BodyState& s, const CollisionShape& shape, double h) {
  const double r = ShapeRadius(shape);
  const double speed = Length(s.velocity);
  const double turn = static_cast<double>(Length(s.spin)) * r;
  const double push = static_cast<double>(Length(s.acceleration)) + speed * s.drag;
  return (speed + turn) * h + push * h * h;
}

double SmallestExtent(const CollisionShape& shape) {
  return std::min({static_cast<double>(shape.max.x - shape.min.x), static_cast<double>(shape.max.y - shape.min.y),
                   static_cast<double>(shape.max.z - shape.min.z)});
}

// ceil(x) clamped to [1, 4096] before conversion; NaN gives 1.
int SubStepCount(double x) {
  const double n = std::ceil(x);
  if (!(n > 1.0)) return 1;
  return static_cast<int>(std::min(n, kMaxSubSteps));
}

// Sub-steps and bisection of a body moving from s over dt; `touches` tests
// one trial state and gives its first contact.
template <typename Touches>
bool SweepFrom(const BodyState& s, double dt, double w, double m, Touches touches, double& toi, BodyState& free_state,
               Contact& contact) {
  Contact kept;
  double x = dt;
  if (w > 0.8 * m) {
    const int n = SubStepCount(w / (0.4 * m));
    bool hit = false;
    for (int i = 1; i <= n && !hit; ++i) {
      SpendWork(kTrialWork);
      const double t = i * dt / n;
      Contact ignored;
      if (touches(Integrated(s, t), ignored)) {
        hit = true;
        x = t;
      }
    }
    if (!hit) return false;
  }
  if (!touches(Integrated(s, x), kept)) return false;
  const double first_trial = x;
  BodyState free = s;
  double half = x / 2.0;
  double sum = 0.0;
  bool found = false;
  bool last_hit = true;
  while (half > kBisectionLimit) {
    SpendWork(kTrialWork);
    x = last_hit ? x - half : x + half;
    const BodyState trial = Integrated(free, x);
    Contact c;
    if (touches(trial, c)) {
      kept = c;
      last_hit = true;
    } else {
      free = trial;
      sum += x;
      x = 0.0;
      found = true;
      last_hit = false;
    }
    half /= 2.0;
  }
  toi = found ? sum : std::min(kStuckTime, first_trial);
  free_state = free;
  contact = kept;
  return true;
}

bool Moving(const SweepBody& body, double t) { return body.dynamic && !body.state->sleeping && t > body.time; }

bool HasTriangles(const CollisionShape* shape) { return shape != nullptr && !shape->triangles.empty(); }

}  // namespace

const BodyState& SweepBody::StateAt(double t) {
  if (!Moving(*this, t)) return *state;
  if (!state_cache_valid || state_cache_changes != changes || state_cache_time != t) {
    state_cache = AdvancedState(*this, t);
    state_cache_valid = true;
    state_cache_changes = changes;
    state_cache_time = t;
  }
  return state_cache;
}

const Vector3& SweepBody::PositionAt(double t) {
  if (!Moving(*this, t)) return state->position;
  if (!position_cache_valid || position_cache_changes != changes || position_cache_time != t) {
    position_cache = AdvancedState(*this, t).position;
    position_cache_valid = true;
    position_cache_changes = changes;
    position_cache_time = t;
  }
  return position_cache;
}

const BodyState& SweepBody::TrialStateAt(double t) {
  if (!Moving(*this, t)) return *state;
  for (const TrialState& kept : trial_states) {
    if (kept.valid && kept.changes == changes && kept.time == time && kept.t == t) return kept.state;
  }
  if (trial_states.empty()) trial_states.resize(kTrialStates);
  TrialState& slot = trial_states[next_trial_state];
  next_trial_state = (next_trial_state + 1) % kTrialStates;
  slot.state = AdvancedState(*this, t);
  slot.valid = true;
  slot.changes = changes;
  slot.time = time;
  slot.t = t;
  return slot.state;
}

BodyState AdvancedState(const SweepBody& body, double t) {
  if (!Moving(body, t)) return *body.state;
  return Integrated(*body.state, t - body.time);
}

Vector3 NetAcceleration(const BodyState& s) {
  if (s.sleeping || s.unaccelerated) return {};
  if (!s.drag_enabled) return s.acceleration;
  return Minus(s.acceleration, Scaled(s.velocity, s.drag));
}

bool SweepAgainstBody(const BodyState& s, const CollisionShape& shape, const ObstacleEntry& other, double dt,
                      double& toi, BodyState& free_state, Contact& contact) {
  if (other.shape == nullptr) return false;
  const CollisionShape& other_shape = *other.shape;
  Contact now;
  if (FirstBodyContact(s, shape, other.state, other_shape, now)) {
    const Vector3 v = s.VelocityAtPoint(now.point);
    if (Dot(v, now.normal) < 0.0f || Dot(v, now.alt_normal) < 0.0f) {
      toi = 0.0;
      free_state = s;
      contact = now;
      return true;
    }
  }
  const double m = std::max(std::min(SmallestExtent(shape), SmallestExtent(other_shape)), 0.05);
  const auto touches = [&](const BodyState& trial, Contact& c) {
    return FirstBodyContact(trial, shape, other.state, other_shape, c);
  };
  return SweepFrom(s, dt, TravelDistanceBound(s, shape, dt), m, touches, toi, free_state, contact);
}

bool SweepAgainstTerrain(const BodyState& s, const CollisionShape& shape, const Heightfield& terrain, double dt,
                         double& toi, BodyState& free_state, Contact& contact) {
  Contact now;
  if (FirstTerrainContact(s, shape, terrain, now) && Dot(s.VelocityAtPoint(now.point), now.normal) < 0.0f) {
    toi = 0.0;
    free_state = s;
    contact = now;
    return true;
  }
  const double m = std::max(SmallestExtent(shape), 0.05);
  const auto touches = [&](const BodyState& trial, Contact& c) {
    return FirstTerrainContact(trial, shape, terrain, c);
  };
  return SweepFrom(s, dt, TravelDistanceBound(s, shape, dt), m, touches, toi, free_state, contact);
}

bool PairMayTouch(SweepBody& a, SweepBody& b, double end) {
  if (!HasTriangles(a.shape) || !HasTriangles(b.shape)) return false;
  const double t0 = std::max(a.time, b.time);
  if (end <= t0) return false;
  // References: each body's state cache is its own, and a and b differ.
  const BodyState& a0 = a.StateAt(t0);
  const BodyState& b0 = b.StateAt(t0);
  const Vector3 d0 = Minus(a0.position, b0.position);
  const Vector3 a_end = a.PositionAt(end);
  const Vector3 d = Minus(Minus(a_end, b.PositionAt(end)), d0);
  const float dd = LengthSquared(d);
  float s = 0.0f;
  if (dd > 0.0f) s = std::clamp(-Dot(d0, d) / dd, 0.0f, 1.0f);
  const double h = end - t0;
  const double u = Length(Minus(NetAcceleration(a0), NetAcceleration(b0))) * h * h * 0.125;
  const double closest = Length(Plus(d0, Scaled(d, s)));
  return !(closest > static_cast<double>(a.radius) + b.radius + u);
}

bool PairTimeOfImpact(SweepBody& a, SweepBody& b, double end, PairImpact& out) {
  if (!HasTriangles(a.shape) || !HasTriangles(b.shape)) return false;
  const CollisionShape& sa = *a.shape;
  const CollisionShape& sb = *b.shape;
  const double t0 = std::max(a.time, b.time);
  // References: nothing below asks either body for another StateAt.
  const BodyState& start_a = a.StateAt(t0);
  const BodyState& start_b = b.StateAt(t0);
  const double h = end - t0;
  Contact contact;
  if (BodiesOverlap(start_a, sa, start_b, sb, contact, a.mesh, b.mesh)) {
    out.overlapping = true;
    out.time = out.free_time = t0;
    out.free_a = out.hit_a = start_a;
    out.free_b = out.hit_b = start_b;
    out.contact = contact;
    return true;
  }
  const double m = std::max(0.05, std::min(SmallestExtent(sa), SmallestExtent(sb)));
  const double closing =
      static_cast<double>(Length(Minus(start_a.velocity, start_b.velocity))) * h +
      static_cast<double>(Length(Minus(NetAcceleration(start_a), NetAcceleration(start_b)))) * h * 0.5 * h +
      (static_cast<double>(Length(start_a.spin)) * a.radius + static_cast<double>(Length(start_b.spin)) * b.radius) * h;
  const int n = SubStepCount(closing / (0.4 * m));
  double free_time = t0;
  BodyState free_a = start_a, free_b = start_b;
  double hit_time = 0.0;
  bool hit = false;
  for (int i = 1; i <= n; ++i) {
    SpendWork(kTrialWork);
    const double t = t0 + i * h / n;
    const BodyState& trial_a = a.TrialStateAt(t);
    const BodyState& trial_b = b.TrialStateAt(t);
    if (BodiesOverlap(trial_a, sa, trial_b, sb, contact, a.mesh, b.mesh)) {
      out.hit_a = trial_a;
      out.hit_b = trial_b;
      out.contact = contact;
      hit_time = t;
      hit = true;
      break;
    }
    free_time = t;
    free_a = trial_a;
    free_b = trial_b;
  }
  if (!hit) return false;
  while ((hit_time - free_time) * 0.5 > kBisectionLimit) {
    SpendWork(kTrialWork);
    const double t = (hit_time + free_time) / 2.0;
    const BodyState& trial_a = a.TrialStateAt(t);
    const BodyState& trial_b = b.TrialStateAt(t);
    if (BodiesOverlap(trial_a, sa, trial_b, sb, contact, a.mesh, b.mesh)) {
      hit_time = t;
      out.hit_a = trial_a;
      out.hit_b = trial_b;
      out.contact = contact;
    } else {
      free_time = t;
      free_a = trial_a;
      free_b = trial_b;
    }
  }
  out.overlapping = false;
  out.time = free_time > t0 ? free_time : std::min(t0 + kStuckTime, end);
  out.free_time = free_time;
  out.free_a = free_a;
  out.free_b = free_b;
  return true;
}

}  // namespace quorvel::client::physics
