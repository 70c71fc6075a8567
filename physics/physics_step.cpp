// One fixed tick of the world: wake pass, solid and static lists, the
// controller of every body, integration with collisions, impact
// bookkeeping, settling and sleep, the clock.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
#include "physics/thread_scratch.h"
#include "physics/vehicle_controller.h"

namespace quorvel::client::physics {

namespace {

constexpr float kSupportMoveLimit = 1e-8f;  // squared distance
constexpr float kWakeForceLimit = 0.001f;   // sum of squared accelerations
constexpr float kSupportProbeDepth = 0.15f;

bool IsZero(const Vector3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// The kinematic part of a state that the sweeps and searches compute with:
// no float of it has the exponent of an infinity or a NaN (std::isfinite of
// each, without a branch for each).
bool HasFiniteMotion(const BodyState& s) {
  std::uint32_t bits[18];
  static_assert(sizeof bits == 6 * sizeof(Vector3));
  std::memcpy(bits, &s.position, sizeof bits);
  std::uint32_t infinite = 0;
  for (const std::uint32_t b : bits) infinite |= static_cast<std::uint32_t>((b & 0x7F800000u) == 0x7F800000u);
  return infinite == 0;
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

// One body the step moves, in id order.
struct StepMember {
  std::uint64_t id = 0;
  PhysicsBody* body = nullptr;
};

JetReach ReachOf(const PhysicsBody& body) {
  double norm = 0.0;
  for (const double m : body.state.orientation.m) norm += m * m;
  double longest = 0.0;
  for (const SupportJet& jet : body.support_jets) {
    const double length = Length(jet.position);
    longest = std::isnan(length) ? length : std::max(longest, length);
  }
  const Vector3& p = body.state.position;
  const double scale = std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z);
  return {p, std::sqrt(norm) * longest * 1.01 + 0.5 + scale * 1e-5};
}

// The last query of BeyondEveryJet: a stack of copies at one point asks
// the grid once, and each spends what the query spent.
struct JetQuery {
  bool asked = false;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint64_t reach = 0;
  bool beyond = false;
  std::size_t candidates = 0;
};

// No jet probe of this step can find the body: every probe point lies
// horizontally beyond the body's probe reach at its pose, where no triangle
// can take it. Leaving it out of the probe list changes no probe's answer.
// `grid` holds the probers' reaches; only those it cannot rule out are
// measured. The answer reads the body's place and reach alone: `last`
// gives it again for the same bits.
bool BeyondEveryJet(const PhysicsBody& body, double own_reach, const std::vector<JetReach>& probers,
                    const BroadPhase& grid, std::vector<std::size_t>& near, JetQuery& last) {
  if (probers.empty()) return true;
  if (!std::isfinite(own_reach)) return false;
  const Vector3& p = body.state.position;
  const std::uint32_t x = std::bit_cast<std::uint32_t>(p.x);
  const std::uint32_t y = std::bit_cast<std::uint32_t>(p.y);
  const std::uint64_t reach = std::bit_cast<std::uint64_t>(own_reach);
  if (last.asked && last.x == x && last.y == y && last.reach == reach) {
    SpendWork((1 + last.candidates) * kCandidateWork);
    return last.beyond;
  }
  grid.Near({p.x, p.y, own_reach}, near);
  bool beyond = true;
  for (const std::size_t i : near) {
    const JetReach& prober = probers[i];
    const double dx = static_cast<double>(p.x) - prober.origin.x;
    const double dy = static_cast<double>(p.y) - prober.origin.y;
    const double limit = own_reach + prober.reach + 0.5;
    // NaN anywhere keeps the body in.
    if (!(std::sqrt(dx * dx + dy * dy) > limit)) {
      beyond = false;
      break;
    }
  }
  last = {true, x, y, reach, beyond, near.size()};
  return beyond;
}

// The step's lists keep their storage from one step to the next: building
// them afresh every tick made the allocator hand pages back and forth, which
// cost more than the step itself. Steps run on one thread and never nest.
struct StepLists {
  std::vector<StepMember> all;      // every body
  std::vector<StepMember> members;  // those the step moves
  std::vector<double> apart;
  std::vector<PhysicsBody*> record_bodies;  // each world body's record's, in record order
  std::vector<JetReach> probers;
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

StepLists& ReusedLists() { return ThreadScratch<StepLists>(); }

// How far the focus body may get beyond its own travel over the step (a
// push apart, a bounce off a faster copy) before a copy left out of the
// step could have met it; a step that carries it farther runs again with
// every copy. Larger keeps more copies in every step, smaller reruns more.
constexpr double kFocusRoom = 8.0;

// A near-rigid pose (IsNearlyRigid) keeps the shape within this of its origin.
double PoseRadius(const PhysicsBody& body) { return static_cast<double>(body.mesh.outer_radius) * (1.0 + 1e-3) + 1e-3; }

// Where a copy whose motion is finite can get within the step before it
// meets the focus body: it meets nothing else and runs no controller, so it
// moves as its state carries it, or not at all when static or asleep. False
// for a pose the bound cannot take, and for a sleeper resting on a body,
// which could wake with it.
bool FreeTravel(const PhysicsBody& body, double dt, TravelBound& bound) {
  const BodyState& s = body.state;
  if (!IsNearlyRigid(s.orientation)) return false;
  if (s.sleeping && s.supported && s.support_id != 0) return false;
  const bool moves = body.motion_kind == 0 && !s.sleeping;
  bound = BoundTravel(s, static_cast<float>(PoseRadius(body)), 0.0, moves ? dt : 0.0);
  return true;
}

bool EqualBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// HasFiniteMotion and FreeTravel give `b` what they give `a`: all they read
// is the same bit for bit.
bool SameTravel(const PhysicsBody& a, const PhysicsBody& b) {
  const BodyState& s = a.state;
  const BodyState& t = b.state;
  return a.motion_kind == b.motion_kind && EqualBits(a.mesh.outer_radius, b.mesh.outer_radius) && SamePoseBits(s, t) &&
         EqualBits(s.drag, t.drag) && s.drag_enabled == t.drag_enabled && s.unaccelerated == t.unaccelerated &&
         s.sleeping == t.sleeping && s.supported == t.supported && s.support_id == t.support_id;
}

// How a step of a world with a focus body treats its copies.
struct FocusPlan {
  SweepFocus room;
  std::size_t left_out = 0;     // copies not stepped
  std::size_t left_moving = 0;  // of them dynamic: the sweep's choice counts them
};

// The members of a step of a world with a focus body, in id order: every
// body, or, with `leave_out`, the focus body and the copies that could meet
// it or its jets within the step. Nothing is left out when the focus body's
// motion or pose is past the bounds, or when the step would sweep one body
// alone.
FocusPlan PlanFocusStep(const PhysicsBody& focus, double dt, bool leave_out, StepLists& lists) {
  FocusPlan plan;
  std::vector<StepMember>& members = lists.members;
  members = lists.all;
  const BodyState& f = focus.state;
  const bool bounded = focus.motion_kind == 0 && HasFiniteMotion(f) && IsNearlyRigid(f.orientation);
  if (!leave_out || !bounded) {
    SpendWork((members.size() - 1) * kCopyWork);
    return plan;
  }
  const TravelBound own = BoundTravel(f, static_cast<float>(PoseRadius(focus)), 0.0, dt);
  const double need = own.pad + kFocusRoom;
  const bool probes = focus.solid && focus.vehicle_class != 0;
  const JetReach jets = ReachOf(focus);

  // How far each copy stays from the focus body; 0: it may meet it.
  std::vector<double>& apart = lists.apart;
  apart.assign(members.size(), 0.0);
  std::size_t dynamic = 0;
  // Every copy's share, spent at once: nothing below spends or changes the world.
  SpendWork((members.size() - 1) * kCopyWork);
  // The last copy measured: a stack of like copies is measured once.
  const PhysicsBody* measured = nullptr;
  bool measured_finite = false;
  bool measured_free = false;
  TravelBound measured_bound;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const PhysicsBody& body = *members[i].body;
    if (&body == &focus) {
      if (body.motion_kind == 0 && HasFiniteMotion(body.state)) ++dynamic;
      continue;
    }
    if (measured == nullptr || !SameTravel(*measured, body)) {
      measured = &body;
      measured_finite = HasFiniteMotion(body.state);
      measured_free = measured_finite && FreeTravel(body, dt, measured_bound);
    }
    const bool finite = measured_finite;
    // The sweep chooses by every dynamic body it would have had.
    if (body.motion_kind == 0 && finite) ++dynamic;
    if (!measured_free) continue;
    const TravelBound& bound = measured_bound;
    const double dx = bound.x - own.x, dy = bound.y - own.y, dz = bound.z - own.z;
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz) - bound.pad;
    if (!(d > need)) continue;
    if (probes && body.solid) {
      // Out of reach of the focus body's jet probes (BeyondEveryJet).
      const double jx = static_cast<double>(body.state.position.x) - jets.origin.x;
      const double jy = static_cast<double>(body.state.position.y) - jets.origin.y;
      if (!(std::sqrt(jx * jx + jy * jy) > body.mesh.ProbeReach(body.state) + jets.reach + 0.5)) continue;
    }
    apart[i] = d;
  }
  // One dynamic body is swept alone, against the static ones, with no room kept.
  if (dynamic < 2) return plan;

  double room = std::numeric_limits<double>::infinity();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (apart[i] > 0.0) {
      room = std::min(room, apart[i]);
      ++plan.left_out;
      if (members[i].body->motion_kind == 0) ++plan.left_moving;
      continue;
    }
    members[kept++] = members[i];
  }
  members.resize(kept);
  if (std::isfinite(room)) {
    plan.room.room_bounded = true;
    plan.room.x = own.x;
    plan.room.y = own.y;
    plan.room.z = own.z;
    plan.room.radius = room;
    // Its settling looks a little below it; its reach is by the vertex radius.
    plan.room.extra = kSupportProbeDepth + PoseRadius(focus) - static_cast<double>(focus.mesh.radius);
  }
  return plan;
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

  const double dt = static_cast<double>(step_ms) / 1000.0;
  // Copies are left out only where nothing but the focus body could meet
  // them: no filter or transient sees them.
  bool skip_copies = focus_body != 0 && skip_unreachable_copies && !contact_filter && transients.empty() && dt > 0.0;
  // The passes are not all-or-nothing: a step cut part-way is undone whole,
  // as if it never ran, so that the next one starts from a whole world; a
  // step whose focus body left its room runs again from the start.
  if (work_budget != nullptr || skip_copies) BeginUndo();
  const std::uint64_t tick_before = tick;
  const std::size_t events_before = events.size();
  tick = step_tick;
  events.push_back(NewEvent(PhysicsEventType::StepBegin, tick, 0, step_ms));
  last_step_cut = false;
  FocusCounts reruns;
  {
    const WorkBudgetScope budget(work_budget);
    const std::uint64_t spent_before = work_budget != nullptr ? work_budget->spent : 0;
    for (;;) {
      try {
        RunStep(dt, step_ms, transients, skip_copies);
        break;
      } catch (const StepOutOfWork&) {
        last_step_cut = true;
        break;
      } catch (const FocusRoomLeft&) {
        RestoreUndo();
        events.resize(events_before + 1);
        ++reruns.steps_rerun;
        skip_copies = false;
        // The rerun is the step of every copy, on the budget that step
        // would have had: charging it the undone attempt too would cut
        // steps the skip was meant to save.
        if (work_budget != nullptr) {
          reruns.undone_work += work_budget->spent - spent_before;
          work_budget->spent = spent_before;
        }
      }
    }
  }
  undo_active_ = false;
  if (last_step_cut) RestoreUndo();
  // Counted after the undo: a cut step was still run again.
  focus_counts.steps_rerun += reruns.steps_rerun;
  focus_counts.undone_work += reruns.undone_work;
  if (last_step_cut) {
    tick = tick_before;
    events.resize(events_before);
    return false;
  }
  time_ms += step_ms;
  events.push_back(NewEvent(PhysicsEventType::StepEnd, tick, 0, step_ms));
  return true;
}

void PhysicsWorld::BeginUndo() {
  undo_active_ = true;
  ++undo_step_;
  undo_count_ = 0;
  undo_solver_counter_ = solver_counter;
  undo_refused_ = refused;
  undo_focus_counts_ = focus_counts;
}

void PhysicsWorld::KeepForUndo(PhysicsBody& body) {
  if (!undo_active_ || body.undo_step == undo_step_) return;
  body.undo_step = undo_step_;
  if (undo_count_ == undo_bodies_.size()) undo_bodies_.emplace_back();
  BodyUndo& u = undo_bodies_[undo_count_++];
  u.body = &body;
  // Copy-assigned: the queued inputs' storage is reused once warm.
  u.saved = static_cast<const BodyStepState&>(body);
}

void PhysicsWorld::RestoreUndo() {
  // A step adds and removes no bodies, so the saved pointers still hold.
  for (std::size_t i = 0; i < undo_count_; ++i) {
    static_cast<BodyStepState&>(*undo_bodies_[i].body) = undo_bodies_[i].saved;
  }
  solver_counter = undo_solver_counter_;
  refused = undo_refused_;
  focus_counts = undo_focus_counts_;
}

void PhysicsWorld::RunStep(double dt, std::uint32_t step_ms, std::vector<TransientBody>& transients, bool skip_copies) {
  StepLists& lists = ReusedLists();
  std::vector<StepMember>& all = lists.all;
  all.clear();
  for (auto& [id, body] : bodies) all.push_back({id, body.get()});
  // Wake pass: a sleeper wakes when its support moved or went, or when it
  // carries motion or force.
  for (const auto& [id, body] : all) {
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

  PhysicsBody* focus = nullptr;
  if (focus_body != 0) {
    const auto found = bodies.find(focus_body);
    if (found != bodies.end()) focus = found->second.get();
  }
  const bool copies = focus != nullptr;
  const auto is_copy = [&](std::uint64_t id) { return copies && id != focus_body; };
  std::vector<StepMember>& members = lists.members;
  FocusPlan plan;
  if (copies) {
    plan = PlanFocusStep(*focus, dt, skip_copies, lists);
    plan.room.ask_like_copies_once = skip_copies;
    plan.room.unpushed_crowd_copies = unpushed_crowd_copies;
    plan.room.fired = &focus_counts.crowd_rules;
    focus_counts.copies_not_stepped += plan.left_out;
  } else {
    members = all;
  }
  // A copy is kept for undo only once the sweep first changes it.
  for (const auto& [id, body] : members) {
    if (!is_copy(id)) KeepForUndo(*body);
  }

  // Copies taken before anything moves: every probe of this step sees the
  // other bodies as they were when it began.
  std::vector<SolidEntry>& solids = lists.solids;
  std::vector<ObstacleEntry>& statics = lists.statics;
  solids.clear();
  statics.clear();
  solids.reserve(members.size());
  statics.reserve(members.size());
  std::vector<JetReach>& probers = lists.probers;
  probers.clear();
  for (const auto& [id, body] : members) {
    // A copy runs no controller.
    if (!is_copy(id) && body->motion_kind == 0) probers.push_back(ReachOf(*body));
  }
  std::vector<ReachDisc>& discs = lists.discs;
  std::vector<std::size_t>& near = lists.near;
  discs.clear();
  for (const JetReach& prober : probers) discs.push_back({prober.origin.x, prober.origin.y, prober.reach + 0.5});
  lists.jet_grid.Build(discs);
  JetQuery last_query;
  for (const auto& [id, body] : members) {
    SpendWork(kBodyStepWork);
    if (!body->solid) continue;
    const double reach = body->mesh.ProbeReach(body->state);
    if (BeyondEveryJet(*body, reach, probers, lists.jet_grid, near, last_query)) {
      if (body->motion_kind == 1) statics.push_back({id, body->state, body->shape.get(), body->state.friction});
      continue;
    }
    solids.push_back(SolidEntry{id, body->state, body->shape.get(), &body->mesh, reach});
    if (body->motion_kind == 1) statics.push_back({id, body->state, body->shape.get(), body->state.friction});
  }

  for (const auto& [id, body] : members) {
    if (!is_copy(id)) RunVehicleController(*this, id, *body, tick, step_ms, solids);
  }

  // A body whose motion is not finite cannot be swept: it is left where it
  // is for this step instead of feeding NaN into the searches.
  std::vector<SweepBody>& records = lists.records;
  std::vector<PhysicsBody*>& record_bodies = lists.record_bodies;
  record_bodies.clear();
  // The last step's records, renewed: made afresh, hundreds of them cost
  // more than the sweep of a crowd it does not meet.
  std::size_t used = 0;
  const auto next_record = [&]() -> SweepBody& {
    if (used == records.size()) {
      records.emplace_back();
    } else {
      records[used].Renew();
    }
    return records[used++];
  };
  std::size_t dynamic_count = plan.left_moving;
  for (const auto& [id, body] : members) {
    if (!body->solid && body->motion_kind == 1) continue;
    if (!HasFiniteMotion(body->state)) {
      ++refused.sweeps;
      continue;
    }
    if (copies && id == focus_body) plan.room.index = used;
    SweepBody& record = next_record();
    record.id = id;
    record.state = &body->state;
    record.shape = body->shape.get();
    record.dynamic = body->motion_kind == 0;
    record.radius = body->mesh.radius;
    record.mesh = &body->mesh;
    record.copy = is_copy(id);
    if (record.dynamic) ++dynamic_count;
    record_bodies.push_back(body);
  }
  for (TransientBody& t : transients) {
    if (!HasFiniteMotion(t.state)) {
      ++refused.sweeps;
      continue;
    }
    SweepBody& record = next_record();
    record.id = t.id;
    record.state = &t.state;
    record.shape = t.shape;
    record.dynamic = false;
    record.radius = ShapeRadius(*t.shape);
  }
  records.resize(used);

  const std::size_t first_sweep_event = events.size();
  plan.room.before_copy_changes = [&](std::size_t k) { KeepForUndo(*record_bodies[k]); };
  // A copy moving alone meets nothing: the focus body does not move, and
  // the owner overwrites the copy before the next step.
  if ((dynamic_count >= 2 || contact_filter || !transients.empty()) && dt > 0.0) {
    EventSweep(records, terrain, dt, tick, step_ms, events, contact_point_events, solver_counter, contact_filter,
               copies ? &plan.room : nullptr);
  } else {
    for (const SweepBody& record : records) {
      if (!record.dynamic || record.state->sleeping || record.copy) continue;
      PerBodySweep(*record.state, *record.shape, terrain, statics, dt, record.id, tick, step_ms, events,
                   contact_point_events, solver_counter);
    }
  }

  for (std::size_t e = first_sweep_event; e < events.size(); ++e) {
    const PhysicsEvent& ev = events[e];
    if (ev.type != PhysicsEventType::Impact) continue;
    for (const std::uint64_t named : {ev.body, ev.other}) {
      const auto found = bodies.find(named);
      if (found == bodies.end()) continue;
      KeepForUndo(*found->second);
      found->second->last_contact_tick = tick;
    }
  }

  const double rest_weight = RestWeight(dt);
  std::vector<Contact>& scratch = lists.contacts;
  // Bounding spheres of the sweep records, for the support search: a record
  // out of reach cannot carry the body.
  std::vector<SphereBound>& spheres = lists.spheres;
  spheres.clear();
  for (const auto& [id, body] : members) {
    // The owner overwrites a copy before the next step: it neither settles
    // nor sleeps.
    if (is_copy(id)) continue;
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
