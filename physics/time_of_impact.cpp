#include "physics/time_of_impact.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "physics/collision_detection.h"
#include "physics/collision_mesh.h"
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

// A pair's trial poses that cannot touch, passed over without their test.
// Between two of its poses a moving body's points move at most `rate`
// units a second: its velocity and acceleration from its live state (one
// closed form however far it is advanced), and its spin about points as
// far as its vertices (one turn at the live spin while it is advanced no
// further than kTurnStep). Each shape lies in a box of its vertices and
// origin (what the overlap test reaches: its triangles and the origin it
// tests inside the other), so a pose whose boxes lie `gap` apart along some
// axis leaves every pose within gap / rate of it apart too. `margin` holds
// the rounding of the poses and of the tests many times over.
class TrialSkip {
 public:
  TrialSkip(const SweepBody& a, const SweepBody& b, double end) {
    usable_ = Figures(a, end, box_[0]) && Figures(b, end, box_[1]);
    rate_ = box_[0].rate + box_[1].rate;
    // Poses apart still need no test, but the next trial does.
    if (!(rate_ >= 0.0)) rate_ = std::numeric_limits<double>::infinity();
  }

  // How many trials after one at these poses, `step` seconds apart, are
  // apart as well; -1 when these may touch or the boxes are not known.
  std::int64_t ApartAfter(const BodyState& a, const BodyState& b, double step) const {
    if (!usable_) return -1;
    SpendSearchWork();
    const double gap = Gap(a, b);
    if (!(gap > 0.0)) return -1;
    const double travel = rate_ * step;  // between two trials
    if (step < 0.0 || !(travel < std::numeric_limits<double>::infinity())) return 0;
    if (!(travel > 0.0)) return std::numeric_limits<std::int32_t>::max();
    const double trials = std::ceil(gap / travel) - 1.0;
    if (!(trials < std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return trials > 0.0 ? static_cast<std::int64_t>(trials) : 0;
  }

 private:
  struct Figure {
    double low[3] = {0.0, 0.0, 0.0};
    double high[3] = {0.0, 0.0, 0.0};
    double reach = 0.0;  // the farthest vertex from the origin
    double rate = 0.0;
    double turn = 0.0;  // radians turned by the end
  };

  static bool Figures(const SweepBody& body, double end, Figure& figure) {
    if (body.mesh == nullptr || !body.mesh->valid) return false;
    const CollisionMesh& mesh = *body.mesh;
    const Vector3& low = mesh.local_min;
    const Vector3& high = mesh.local_max;
    const double lows[3] = {low.x, low.y, low.z}, highs[3] = {high.x, high.y, high.z};
    for (int k = 0; k < 3; ++k) {
      figure.low[k] = std::min(lows[k], 0.0);
      figure.high[k] = std::max(highs[k], 0.0);
    }
    figure.reach = mesh.radius;
    const BodyState& s = *body.state;
    if (!Moving(body, end)) return true;
    const double span = end - body.time;
    if (!(span <= kTurnStep)) {
      figure.rate = std::numeric_limits<double>::infinity();
      return true;
    }
    // |M x| <= |x| sqrt(1 + |M^T M - I|) for the live orientation M.
    double skew = 0.0;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        double dot = 0.0;
        for (int k = 0; k < 3; ++k) dot += s.orientation(k, i) * s.orientation(k, j);
        const double e = dot - (i == j ? 1.0 : 0.0);
        skew += e * e;
      }
    }
    const double stretch = std::sqrt(1.0 + std::sqrt(skew));
    figure.turn = static_cast<double>(Length(s.spin)) * span;
    figure.rate = static_cast<double>(Length(s.velocity)) + static_cast<double>(Length(NetAcceleration(s))) * span +
                  static_cast<double>(Length(s.spin)) * figure.reach * stretch;
    return true;
  }

  // A lower bound on the distance between the two boxes, less the margin,
  // along their 15 separating axes: 0 or less when they may meet.
  double Gap(const BodyState& a, const BodyState& b) const {
    double centre[2][3], axis[2][3][3], half[2][3];
    double scale = 1.0;
    const BodyState* states[2] = {&a, &b};
    for (int s = 0; s < 2; ++s) {
      const BodyState& state = *states[s];
      const Figure& figure = box_[s];
      const double position[3] = {state.position.x, state.position.y, state.position.z};
      double local[3];
      for (int k = 0; k < 3; ++k) {
        local[k] = 0.5 * (figure.low[k] + figure.high[k]);
        half[s][k] = 0.5 * (figure.high[k] - figure.low[k]);
        scale += std::fabs(position[k]);
      }
      for (int i = 0; i < 3; ++i) {
        centre[s][i] = position[i];
        for (int k = 0; k < 3; ++k) {
          axis[s][k][i] = state.orientation(i, k);
          centre[s][i] += state.orientation(i, k) * local[k];
        }
      }
      scale += figure.reach;
    }
    const double d[3] = {centre[1][0] - centre[0][0], centre[1][1] - centre[0][1], centre[1][2] - centre[0][2]};
    const auto dot = [](const double* p, const double* q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; };
    double best = -std::numeric_limits<double>::infinity();
    const auto along = [&](const double* l) {
      const double length = std::sqrt(dot(l, l));
      if (!(length > 1e-6)) return;
      double extent = 0.0;
      for (int s = 0; s < 2; ++s) {
        for (int k = 0; k < 3; ++k) extent += half[s][k] * std::fabs(dot(l, axis[s][k]));
      }
      best = std::max(best, (std::fabs(dot(l, d)) - extent) / length);
    };
    for (int s = 0; s < 2; ++s) {
      for (int k = 0; k < 3; ++k) along(axis[s][k]);
    }
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        const double* p = axis[0][i];
        const double* q = axis[1][j];
        const double l[3] = {p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
        along(l);
      }
    }
    // A turn below 1e-5 radians is none, and a turn's axis is rounded.
    const double turned = box_[0].reach * (1e-5 + 1e-6 * box_[0].turn) + box_[1].reach * (1e-5 + 1e-6 * box_[1].turn);
    return best - (1e-3 + 1e-5 * scale + turned);
  }

  bool usable_ = false;
  double rate_ = 0.0;
  Figure box_[2];
};

bool HasTriangles(const CollisionShape* shape) { return shape != nullptr && !shape->triangles.empty(); }

}  // namespace

void SweepBody::Renew() {
  id = 0;
  state = nullptr;
  shape = nullptr;
  dynamic = false;
  radius = 0.0f;
  mesh = nullptr;
  time = 0.0;
  changes = 0;
  generation = 0;
  impacts = 0;
  zero_time_repeats = 0;
  pinned = false;
  copy = false;
  unpushed = false;
  passes = false;
  position_cache_valid = false;
  position_cache_changes = 0;
  position_cache_time = 0.0;
  state_cache_valid = false;
  state_cache_changes = 0;
  state_cache_time = 0.0;
  for (TrialState& kept : trial_states) kept.valid = false;
  next_trial_state = 0;
}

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
  const double m = std::max(0.05, std::min(SmallestExtent(sa), SmallestExtent(sb)));
  const double closing =
      static_cast<double>(Length(Minus(start_a.velocity, start_b.velocity))) * h +
      static_cast<double>(Length(Minus(NetAcceleration(start_a), NetAcceleration(start_b)))) * h * 0.5 * h +
      (static_cast<double>(Length(start_a.spin)) * a.radius + static_cast<double>(Length(start_b.spin)) * b.radius) * h;
  const int n = SubStepCount(closing / (0.4 * m));
  const TrialSkip skip(a, b, end);
  // Trials up to this one are apart (0: the start), known without their
  // overlap test; -1: none yet.
  std::int64_t apart = skip.ApartAfter(start_a, start_b, h / n);
  Contact contact;
  if (apart < 0 && BodiesOverlap(start_a, sa, start_b, sb, contact, a.mesh, b.mesh)) {
    out.overlapping = true;
    out.time = out.free_time = t0;
    out.free_a = out.hit_a = start_a;
    out.free_b = out.hit_b = start_b;
    out.contact = contact;
    return true;
  }
  double free_time = t0;
  BodyState free_a = start_a, free_b = start_b;
  double hit_time = 0.0;
  bool hit = false;
  for (int i = static_cast<int>(std::clamp<std::int64_t>(apart, 0, n)) + 1; i <= n; ++i) {
    SpendWork(kTrialWork);
    const double t = t0 + i * h / n;
    const BodyState& trial_a = a.TrialStateAt(t);
    const BodyState& trial_b = b.TrialStateAt(t);
    const std::int64_t after = skip.ApartAfter(trial_a, trial_b, h / n);
    if (after >= 0) {
      apart = i + std::min<std::int64_t>(after, n - i);
      i = static_cast<int>(apart);
      continue;
    }
    if (BodiesOverlap(trial_a, sa, trial_b, sb, contact, a.mesh, b.mesh)) {
      out.hit_a = trial_a;
      out.hit_b = trial_b;
      out.contact = contact;
      hit_time = t;
      hit = true;
      // The free trial the bisection starts from, when it was passed over.
      if (apart == i - 1 && i > 1) {
        free_time = t0 + (i - 1) * h / n;
        free_a = a.TrialStateAt(free_time);
        free_b = b.TrialStateAt(free_time);
      }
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
    if (skip.ApartAfter(trial_a, trial_b, 0.0) < 0 &&
        BodiesOverlap(trial_a, sa, trial_b, sb, contact, a.mesh, b.mesh)) {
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
