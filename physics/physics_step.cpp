// One fixed tick of the world: wake pass, solid and static lists, the
// controller of every body, integration with collisions, impact
// bookkeeping, settling and sleep, the clock.

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "physics/broad_phase.h"
#include "physics/collision_detection.h"
#include "physics/integration_sweep.h"
#include "physics/physics_world.h"
#include "physics/reach_bounds.h"
#include "physics/sweep_support.h"
#include "physics/vehicle_controller.h"

namespace quorvel::client::physics {

namespace {

constexpr float kSupportMoveLimit = 1e-8f;  // squared distance
constexpr float kWakeForceLimit = 0.001f;   // sum of squared accelerations
constexpr float kSupportProbeDepth = 0.15f;

bool IsZero(const Vector3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// The kinematic part of a state that the sweeps and searches compute with.
bool HasFiniteMotion(const BodyState& s) {
  return IsFinite(s.position) && IsFinite(s.velocity) && IsFinite(s.acceleration) && IsFinite(s.euler) &&
         IsFinite(s.spin) && IsFinite(s.angular_acceleration);
}

bool SupportMoved(const BodyState& resting, const PhysicsBody* support) {
  if (support == nullptr || !support->solid) return true;
  return LengthSquared(Minus(support->state.position, resting.support_position)) > kSupportMoveLimit ||
         LengthSquared(Minus(support->state.euler, resting.support_euler)) > kSupportMoveLimit;
}

// Weight of the rest thresholds: full below 25 Hz, none above 5 Hz.
double RestWeight(double dt) {
  if (dt < 0.04) return 1.0;
  if (dt > 0.2) return 0.0;
  return (1.0 / dt - 5.0) / 20.0;
}

// The body, lowered a little, touches the ground: the terrain itself for a
// shape without faces, else the first of the tiles around it.
bool RestsOnTerrain(const BodyState& lowered, const CollisionShape& shape, const Heightfield& terrain) {
  Contact touch;
  if (!HasMesh(shape)) return FirstTileContact(lowered, shape, terrain, touch);
  const float r = ShapeRadius(shape);
  const Vector3& p = lowered.position;
  for (const Heightfield* tile : terrain.TilesOverlapping(p.x - r, p.y - r, p.x + r, p.y + r)) {
    if (tile != nullptr && FirstTileContact(lowered, shape, *tile, touch)) return true;
  }
  return false;
}

// How far, horizontally, the jet probes of a body that can run its
// controller reach from its origin: |M p| <= |M|_F |p| for each jet, whatever
// the matrix, with margins for the rounding of the jet's world position
// (relative to its coordinates). NaN or infinite values give a NaN or
// infinite reach.
struct JetReach {
  Vector3 origin;
  double reach = 0.0;
};

std::vector<JetReach> JetReaches(const std::map<std::uint64_t, std::unique_ptr<PhysicsBody>>& bodies) {
  std::vector<JetReach> out;
  for (const auto& [id, body] : bodies) {
    if (body->motion_kind != 0) continue;
    double norm = 0.0;
    for (const double m : body->state.orientation.m) norm += m * m;
    double longest = 0.0;
    for (const SupportJet& jet : body->support_jets) {
      const double length = Length(jet.position);
      longest = std::isnan(length) ? length : std::max(longest, length);
    }
    const Vector3& p = body->state.position;
    const double scale = std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z);
    out.push_back({p, std::sqrt(norm) * longest * 1.01 + 0.5 + scale * 1e-5});
  }
  return out;
}

// No jet probe of this step can find the body: every probe point lies
// horizontally beyond the body's probe reach at its pose, where no triangle
// can take it. Leaving it out of the probe list changes no probe's answer.
// `grid` holds the probers' reaches; only those it cannot rule out are
// measured.
bool BeyondEveryJet(const PhysicsBody& body, double own_reach, const std::vector<JetReach>& probers,
                    const BroadPhase& grid, std::vector<std::size_t>& near) {
  if (probers.empty()) return true;
  if (!std::isfinite(own_reach)) return false;
  grid.Near({body.state.position.x, body.state.position.y, own_reach}, near);
  for (const std::size_t i : near) {
    const JetReach& prober = probers[i];
    const double dx = static_cast<double>(body.state.position.x) - prober.origin.x;
    const double dy = static_cast<double>(body.state.position.y) - prober.origin.y;
    const double limit = own_reach + prober.reach + 0.5;
    // NaN anywhere keeps the body in.
    if (!(std::sqrt(dx * dx + dy * dy) > limit)) return false;
  }
  return true;
}

// The step's lists keep their storage from one step to the next: building
// them afresh every tick made the allocator hand pages back and forth, which
// cost more than the step itself. Steps run on one thread and never nest.
struct StepLists {
  std::vector<SolidEntry> solids;
  std::vector<ObstacleEntry> statics;
  std::vector<SweepBody> records;
  std::vector<Contact> contacts;
  std::vector<SphereBound> spheres;
  std::vector<ReachDisc> discs;
  BroadPhase jet_grid;
  BroadPhase sphere_grid;
  std::vector<std::size_t> near;
};

// SpheresApart needs the centres within the two pads; a sphere that is not
// rigid is near everything.
ReachDisc SphereDisc(const SphereBound& sphere) {
  return {sphere.x, sphere.y, sphere.rigid ? sphere.pad : std::numeric_limits<double>::infinity()};
}

StepLists& ReusedLists() {
  thread_local StepLists lists;
  return lists;
}

}  // namespace

bool PhysicsWorld::Step(std::uint64_t step_tick, std::uint32_t step_ms, std::vector<TransientBody>&& transients_in) {
  std::vector<TransientBody> transients = std::move(transients_in);
  transients_in.clear();

  if (step_tick < tick) return false;
  std::set<std::uint64_t> transient_ids;
  for (const TransientBody& t : transients) {
    if (t.id == 0 || t.shape == nullptr || bodies.count(t.id) != 0 || !transient_ids.insert(t.id).second) {
      return false;
    }
  }

  // The passes are not all-or-nothing: a step cut part-way is undone whole,
  // as if it never ran, so that the next one starts from a whole world.
  if (work_budget != nullptr) SaveUndo();
  const std::uint64_t tick_before = tick;
  const std::size_t events_before = events.size();
  tick = step_tick;
  events.push_back(NewEvent(PhysicsEventType::StepBegin, tick, 0, step_ms));
  last_step_cut = false;
  try {
    const WorkBudgetScope budget(work_budget);
    RunStep(static_cast<double>(step_ms) / 1000.0, step_ms, transients);
  } catch (const StepOutOfWork&) {
    last_step_cut = true;
  }
  if (last_step_cut) {
    RestoreUndo();
    tick = tick_before;
    events.resize(events_before);
    return false;
  }
  time_ms += step_ms;
  events.push_back(NewEvent(PhysicsEventType::StepEnd, tick, 0, step_ms));
  return true;
}

void PhysicsWorld::SaveUndo() {
  undo_bodies_.resize(bodies.size());
  std::size_t i = 0;
  for (auto& [id, body] : bodies) {
    BodyUndo& u = undo_bodies_[i++];
    u.body = body.get();
    u.state = body->state;
    u.jets = body->jets;
    u.zoom_turning = body->zoom_turning;
    u.pitch_hold = body->pitch_hold;
    u.fuel = body->fuel;
    u.jet_level = body->jet_level;
    u.controls = body->controls;
    u.queued_inputs.assign(body->queued_inputs.begin(), body->queued_inputs.end());
    u.last_input_sequence = body->last_input_sequence;
    u.last_contact_tick = body->last_contact_tick;
    u.jump_latched = body->jump_latched;
  }
  undo_solver_counter_ = solver_counter;
  undo_refused_ = refused;
}

void PhysicsWorld::RestoreUndo() {
  // A step adds and removes no bodies, so the saved pointers still hold.
  for (BodyUndo& u : undo_bodies_) {
    PhysicsBody& body = *u.body;
    body.state = u.state;
    body.jets = u.jets;
    body.zoom_turning = u.zoom_turning;
    body.pitch_hold = u.pitch_hold;
    body.fuel = u.fuel;
    body.jet_level = u.jet_level;
    body.controls = u.controls;
    body.queued_inputs.assign(u.queued_inputs.begin(), u.queued_inputs.end());
    body.last_input_sequence = u.last_input_sequence;
    body.last_contact_tick = u.last_contact_tick;
    body.jump_latched = u.jump_latched;
  }
  solver_counter = undo_solver_counter_;
  refused = undo_refused_;
}

void PhysicsWorld::RunStep(double dt, std::uint32_t step_ms, std::vector<TransientBody>& transients) {
  // Wake pass: a sleeper wakes when its support moved or went, or when it
  // carries motion or force.
  for (auto& [id, body] : bodies) {
    const BodyState& s = body->state;
    if (!s.sleeping) continue;
    bool wake = false;
    if (s.supported && s.support_id != 0) {
      const auto support = bodies.find(s.support_id);
      wake = SupportMoved(s, support == bodies.end() ? nullptr : support->second.get());
    }
    wake = wake || LengthSquared(s.acceleration) + LengthSquared(s.angular_acceleration) > kWakeForceLimit ||
           !IsZero(s.velocity) || !IsZero(s.spin);
    if (wake) WakeBody(id);
  }

  // Copies taken before anything moves: every probe of this step sees the
  // other bodies as they were when it began.
  StepLists& lists = ReusedLists();
  std::vector<SolidEntry>& solids = lists.solids;
  std::vector<ObstacleEntry>& statics = lists.statics;
  solids.clear();
  statics.clear();
  solids.reserve(bodies.size());
  statics.reserve(bodies.size());
  const std::vector<JetReach> probers = JetReaches(bodies);
  std::vector<ReachDisc>& discs = lists.discs;
  std::vector<std::size_t>& near = lists.near;
  discs.clear();
  for (const JetReach& prober : probers) discs.push_back({prober.origin.x, prober.origin.y, prober.reach + 0.5});
  lists.jet_grid.Build(discs);
  for (auto& [id, body] : bodies) {
    SpendWork(kBodyStepWork);
    if (!body->solid) continue;
    const double reach = body->mesh.ProbeReach(body->state);
    if (BeyondEveryJet(*body, reach, probers, lists.jet_grid, near)) {
      if (body->motion_kind == 1) statics.push_back({id, body->state, body->shape.get(), body->state.friction});
      continue;
    }
    solids.push_back(SolidEntry{id, body->state, body->shape.get(), &body->mesh, reach});
    if (body->motion_kind == 1) statics.push_back({id, body->state, body->shape.get(), body->state.friction});
  }

  for (auto& [id, body] : bodies) RunVehicleController(*this, id, *body, tick, step_ms, solids);

  // A body whose motion is not finite cannot be swept: it is left where it
  // is for this step instead of feeding NaN into the searches.
  std::vector<SweepBody>& records = lists.records;
  records.clear();
  records.reserve(bodies.size() + transients.size());
  std::size_t dynamic_count = 0;
  for (auto& [id, body] : bodies) {
    if (!body->solid && body->motion_kind == 1) continue;
    if (!HasFiniteMotion(body->state)) {
      ++refused.sweeps;
      continue;
    }
    SweepBody record;
    record.id = id;
    record.state = &body->state;
    record.shape = body->shape.get();
    record.dynamic = body->motion_kind == 0;
    record.radius = body->mesh.radius;
    record.mesh = &body->mesh;
    if (record.dynamic) ++dynamic_count;
    records.push_back(record);
  }
  for (TransientBody& t : transients) {
    if (!HasFiniteMotion(t.state)) {
      ++refused.sweeps;
      continue;
    }
    SweepBody record;
    record.id = t.id;
    record.state = &t.state;
    record.shape = t.shape;
    record.dynamic = false;
    record.radius = ShapeRadius(*t.shape);
    records.push_back(record);
  }

  const std::size_t first_sweep_event = events.size();
  if ((dynamic_count >= 2 || contact_filter || !transients.empty()) && dt > 0.0) {
    EventSweep(records, terrain, dt, tick, step_ms, events, contact_point_events, solver_counter, contact_filter);
  } else {
    for (const SweepBody& record : records) {
      if (!record.dynamic || record.state->sleeping) continue;
      PerBodySweep(*record.state, *record.shape, terrain, statics, dt, record.id, tick, step_ms, events,
                   contact_point_events, solver_counter);
    }
  }

  for (std::size_t e = first_sweep_event; e < events.size(); ++e) {
    const PhysicsEvent& ev = events[e];
    if (ev.type != PhysicsEventType::Impact) continue;
    for (const std::uint64_t named : {ev.body, ev.other}) {
      const auto found = bodies.find(named);
      if (found != bodies.end()) found->second->last_contact_tick = tick;
    }
  }

  const double rest_weight = RestWeight(dt);
  std::vector<Contact>& scratch = lists.contacts;
  // Bounding spheres of the sweep records, for the support search: a record
  // out of reach cannot carry the body.
  std::vector<SphereBound>& spheres = lists.spheres;
  spheres.clear();
  for (auto& [id, body] : bodies) {
    BodyState& s = body->state;
    s.acceleration = {};
    s.angular_acceleration = {};
    if (!(dt > 0.0) || body->motion_kind != 0 || s.sleeping || body->vehicle_class != 0) continue;

    const Vector3 moved = Minus(s.position, s.rest_position);
    const double move = std::fabs(moved.x) + std::fabs(moved.y) + std::fabs(moved.z);
    const Vector3 ahead = RotateByEuler({1.0f, 0.0f, 0.0f}, s.euler);
    const Vector3 ahead_at_rest = RotateByEuler({1.0f, 0.0f, 0.0f}, s.rest_euler);
    const double turn = std::fabs(1.0f - Dot(ahead, ahead_at_rest));
    const double speed = body->mesh.radius * Length(s.spin) + Length(s.velocity);
    const double tolerance = s.rest_tolerance;
    const bool at_rest = !s.forces_active && rest_weight * move < tolerance + 0.03 &&
                         rest_weight * turn < tolerance / 100.0 + 0.006 && rest_weight * speed < tolerance * 1.4 + 1.3;

    BodyState lowered = s;
    lowered.position.z -= kSupportProbeDepth;
    // A body at a non-finite place has nothing to rest on.
    const bool placed = IsFinite(s.position);
    // A body high above the ground, or far from another, rests on neither.
    const bool on_terrain = placed && !(HasMesh(body->shape) && TerrainFarBelow(lowered, body->mesh, 0.0, terrain)) &&
                            RestsOnTerrain(lowered, body->shape, terrain);
    s.supported = on_terrain;
    s.support_id = 0;
    if (!on_terrain && placed) {
      if (spheres.empty()) {
        discs.clear();
        for (const SweepBody& record : records) {
          spheres.push_back(BoundSphere(*record.state, record.radius));
          discs.push_back(SphereDisc(spheres.back()));
        }
        lists.sphere_grid.Build(discs);
      }
      const SphereBound own = BoundSphere(lowered, body->mesh.radius);
      // A filter sees every record, as it always has.
      if (contact_filter) {
        lists.sphere_grid.All(near);
      } else {
        lists.sphere_grid.Near(SphereDisc(own), near);
      }
      for (const std::size_t k : near) {
        const SweepBody& record = records[k];
        if (record.id == id || record.state->position.z > s.position.z || record.pinned) continue;
        if (contact_filter && contact_filter(id, record.id) != 0) continue;
        if (SpheresApart(own, spheres[k])) continue;
        scratch.clear();
        if (CollideBodies(lowered, body->shape, *record.state, *record.shape, true, scratch, &body->mesh,
                          record.mesh)) {
          s.supported = true;
          s.support_id = record.id;
          s.support_position = record.state->position;
          s.support_euler = record.state->euler;
          break;
        }
      }
    }

    s.rest_time = at_rest && s.supported ? s.rest_time + dt : 0.0;
    s.rest_position = s.position;
    s.rest_euler = s.euler;
    if (at_rest && s.supported && s.rest_time > 0.48 * rest_weight) SleepBody(id);
  }
}

}  // namespace quorvel::client::physics
