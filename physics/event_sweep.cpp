#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "physics/broad_phase.h"
#include "physics/collision_detection.h"
#include "physics/collision_mesh.h"
#include "physics/contact_solver.h"
#include "physics/integration_sweep.h"
#include "physics/keyed_slots.h"
#include "physics/reach_bounds.h"
#include "physics/sweep_support.h"
#include "physics/thread_scratch.h"
#include "physics/time_buckets.h"
#include "physics/work_budget.h"

namespace quorvel::client::physics {

namespace {

constexpr double kSameTime = 1e-8;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// The crowd rule (MarkCrowdCopies): copies the focus body could meet
// within a sweep that make a crowd.
constexpr std::size_t kCrowdCopies = 12;
// A crowd the focus body begins a sweep inside of this many copies or more:
// those at its own point are met at once; inside the rest it is stopped.
constexpr std::size_t kStoppedCrowd = 24;
// Centres this close (units) are at one point, as of a spawn onto an
// occupied pad.
constexpr float kSamePoint = 1e-3f;
// Not yet asked, in the crowd rule's per-copy answers.
constexpr std::uint8_t kUnasked = 2;

/// One queued impact. Stale events are recognised by the counters they
/// were made with rather than removed from their bucket.
struct SweepEvent {
  std::uint64_t body = 0;   // index into the sweep bodies
  std::uint64_t other = 0;  // unused when `terrain`
  bool terrain = false;
  PairImpact impact;
  std::uint64_t body_changes = 0;
  std::uint64_t other_changes = 0;
  std::uint64_t body_generation = 0;
};

class EventSweeper {
 public:
  EventSweeper(std::vector<SweepBody>& bodies, const Heightfield& terrain, double end, std::uint64_t tick,
               std::uint32_t step_ms, std::vector<PhysicsEvent>& events, bool contact_point_events,
               std::uint64_t& solver_counter, const ContactFilter& filter, const SweepFocus* focus)
      : bodies_(bodies),
        terrain_(terrain),
        end_(end),
        tick_(tick),
        step_ms_(step_ms),
        events_(events),
        contact_point_events_(contact_point_events),
        solver_counter_(solver_counter),
        filter_(filter),
        focus_(focus),
        travel_(KeptStore().travel),
        buckets_(KeptStore().buckets),
        moved_(KeptStore().moved),
        near_(KeptStore().near),
        like_(KeptStore().like),
        first_like_(KeptStore().first_like),
        at_once_(KeptStore().at_once) {
    // As new: a sweep cut short leaves its store as it was.
    travel_.clear();
    buckets_.Clear();
    moved_.clear();
    near_.clear();
    like_.clear();
    first_like_.clear();
    at_once_.clear();
  }

  void Run() {
    // Copies ask nothing: where the focus body alone asks, it could meet
    // nearly every body the step kept, and the grid would rule out few.
    focus_alone_ = focus_ != nullptr && !Filtered();
    for (std::size_t k = 0; k < bodies_.size() && focus_alone_; ++k) {
      focus_alone_ = k == focus_->index || bodies_[k].copy;
    }
    if (!focus_alone_) {
      std::vector<ReachDisc> discs;
      discs.reserve(bodies_.size());
      for (std::size_t k = 0; k < bodies_.size(); ++k) discs.push_back(Disc(Travel(k)));
      Grid().Build(discs);
    }
    KeptAnswers().Clear(bodies_.size());
    FindLikeCopies();
    MarkCrowdCopies();
    MeetAtOnce();
    StopInsideCrowd();
    for (std::size_t k = 0; k < bodies_.size(); ++k) ScheduleBody(k);
    SweepEvent event;
    while (buckets_.Take(event)) Handle(event);
    for (SweepBody& body : bodies_) {
      if (body.pinned || !body.dynamic || body.state->sleeping || body.impacts >= kMaxStepImpacts) continue;
      // Its owner overwrites a copy before the next step: one the focus body
      // did not meet is not worth moving on.
      if (body.copy && body.changes == 0) continue;
      if (end_ > body.time) {
        BodyState moved = *body.state;
        Advance(moved, end_ - body.time);
        *body.state = moved;
      }
    }
  }

 private:
  bool Filtered() const { return static_cast<bool>(filter_); }

  // Copies whose searches would answer as an earlier one's, bit for bit:
  // the same shape, state and time. While neither has changed, the earlier
  // one's answer stands for both, and an answer replaces another only when
  // strictly earlier: the later is not asked (a pile of one model at one
  // point is met as its first). Found for the crowd rule's inside test
  // too, and then stands for nothing unless asked to (shadow_like_).
  void FindLikeCopies() {
    like_.assign(bodies_.size(), kNone);
    first_like_.resize(bodies_.size());
    for (std::size_t k = 0; k < bodies_.size(); ++k) first_like_[k] = k;
    shadow_like_ = focus_ != nullptr && focus_->ask_like_copies_once;
    if (focus_ == nullptr || !(focus_->ask_like_copies_once || focus_->unpushed_crowd_copies)) return;
    std::vector<std::pair<std::uint64_t, std::size_t>>& order = KeptScratch().order;
    order.clear();
    for (std::size_t k = 0; k < bodies_.size(); ++k) {
      if (bodies_[k].copy && bodies_[k].dynamic) order.push_back({PoseBits(*bodies_[k].state), k});
    }
    // Copies placed in index order at one point come sorted already.
    if (!std::is_sorted(order.begin(), order.end())) std::sort(order.begin(), order.end());
    for (std::size_t r = 0; r < order.size();) {
      std::size_t end = r;
      while (end < order.size() && order[end].first == order[r].first) ++end;
      // Each like the latest before it: when one is met and so changed,
      // the next stands for those after it.
      for (std::size_t j = r + 1; j < end; ++j) {
        for (std::size_t e = j; e-- > r;) {
          if (Alike(bodies_[order[e].second], bodies_[order[j].second])) {
            like_[order[j].second] = order[e].second;
            // That one was placed before it, the head of its chain with it.
            first_like_[order[j].second] = first_like_[order[e].second];
            break;
          }
        }
      }
      r = end;
    }
  }

  static std::uint64_t PoseBits(const BodyState& s) {
    std::uint32_t bits[3];
    std::memcpy(bits, &s.position, sizeof bits);
    return (bits[0] * 0x9E3779B97F4A7C15ull) ^ (bits[1] * 0xC2B2AE3D27D4EB4Full) ^ (bits[2] * 0x165667B19E3779F9ull);
  }

  // Everything of two sweep bodies a pair search, a push or a contact reads.
  static bool Alike(const SweepBody& a, const SweepBody& b) {
    const auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    const BodyState& p = *a.state;
    const BodyState& q = *b.state;
    // The state's motion, pose, mass, drag, friction, type and flags.
    return a.shape == b.shape && (a.mesh == nullptr) == (b.mesh == nullptr) &&
           (a.mesh == nullptr || a.mesh->faces == b.mesh->faces) && same(a.radius, b.radius) && same(a.time, b.time) &&
           a.pinned == b.pinned && SameBodyBits(p, q) && p.sleeping == q.sleeping;
  }

  // The crowd rule. Pushed pair by pair, a crowd the focus body is in or
  // drives into costs an impact, a push and a search of every copy for
  // each copy met, the pushed ones searched again after every impact; the
  // owner overwrites the copies before the next step anyway. So when the
  // focus body could meet kCrowdCopies or more within the sweep, those go
  // on unpushed at their own motion, and each is met once (Handle): the
  // focus body takes the share of the push and of the impulse it would
  // take were the copy pushed, and passes it for the rest of the sweep, as
  // a pushed copy goes on at what it took. The next copy of a kind then
  // stands for the rest, so a pile is met one copy at a time, as the
  // server meets it. Fewer are pushed as the server pushes them.
  void MarkCrowdCopies() {
    // A filter may pin either body of a pair: the copies stay as they were.
    if (focus_ == nullptr || !focus_->unpushed_crowd_copies || Filtered() || focus_->index >= bodies_.size()) {
      return;
    }
    const std::size_t f = focus_->index;
    SweepBody& focus = bodies_[f];
    if (focus.pinned || !focus.dynamic || focus.state->sleeping) return;
    const TravelBound own = Travel(f);
    // A like copy may meet the focus body as the first of its kind does
    // (FindLikeCopies: the same shape, state and time); a stack of hundreds
    // is asked once.
    std::vector<std::uint8_t>& reach = KeptScratch().reach;
    reach.assign(bodies_.size(), kUnasked);
    const auto may_meet = [&](std::size_t j) {
      const std::size_t first = first_like_[j];
      if (reach[first] == kUnasked) {
        reach[first] = TravelsApart(own, Travel(first)) || !PairMayTouch(focus, bodies_[first], end_) ? 0 : 1;
      }
      return reach[first] == 1;
    };
    std::size_t reached = 0;
    for (const std::size_t j : NearBodies(own)) {
      SweepBody& copy = bodies_[j];
      if (j == f || !copy.copy || !copy.dynamic || copy.pinned) continue;
      SpendSearchWork();
      reach[j] = may_meet(j) ? 1 : 0;
      reached += reach[j];
    }
    // Copies the grid left out meet nothing.
    for (std::size_t j = 0; j < bodies_.size(); ++j) {
      if (reach[j] == kUnasked) reach[j] = 0;
    }
    const bool crowd = reached >= kCrowdCopies;
    for (std::size_t j = 0; j < bodies_.size(); ++j) bodies_[j].unpushed = crowd && reach[j] != 0;
    // Moved out of the copies of a crowd it begins inside one at a time, it
    // would search every other again after each: among kStoppedCrowd or
    // more, those at its own point are met at once (MeetAtOnce), and inside
    // the rest it is stopped for the sweep, as the zero-time repeats stop a
    // body that cannot get out. Pushed out instead, a stack on its axis
    // leaves it just outside, to meet each copy from there in the next
    // steps with a search of every other after each: the budget of several
    // frames. Those copies are passed. A like copy overlaps where the first
    // of its kind does; fewer reached cannot be so many.
    at_once_.clear();
    if (crowd && reached >= kStoppedCrowd) {
      std::vector<std::uint8_t>& inside = KeptScratch().inside;
      inside.assign(bodies_.size(), 0);
      std::size_t count = 0;
      for (std::size_t j = 0; j < bodies_.size(); ++j) {
        if (reach[j] == 0) continue;
        if (like_[j] == kNone) {
          SweepBody& copy = bodies_[j];
          const double t0 = std::max(focus.time, copy.time);
          Contact ignored;
          inside[j] = BodiesOverlap(focus.StateAt(t0), *focus.shape, copy.StateAt(t0), *copy.shape, ignored, focus.mesh,
                                    copy.mesh);
        } else {
          inside[j] = inside[first_like_[j]];
        }
        count += inside[j];
      }
      stopped_by_ = kNone;
      for (std::size_t j = 0; j < bodies_.size(); ++j) {
        SweepBody& copy = bodies_[j];
        copy.passes = false;
        if (count < kStoppedCrowd || inside[j] == 0) continue;
        const double t0 = std::max(focus.time, copy.time);
        if (Length(Minus(focus.StateAt(t0).position, copy.StateAt(t0).position)) <= kSamePoint) {
          at_once_.push_back(j);
        } else {
          copy.passes = true;
          if (stopped_by_ == kNone) stopped_by_ = j;
        }
      }
      if (focus_->fired != nullptr) focus_->fired->met_at_once += at_once_.empty() ? 0 : 1;
    } else if (crowd) {
      for (SweepBody& body : bodies_) body.passes = false;
    }
    if (focus_->fired != nullptr) focus_->fired->crowd += crowd ? 1 : 0;
  }

  // The copies of a large crowd at the focus body's own point, met at once
  // before any search: in index order, each it still overlaps from where
  // the ones before left it (as one at a time would, without searching
  // every other after each), for its share of the push and the impulse
  // (Handle), and all passed from then on.
  void MeetAtOnce() {
    if (at_once_.empty()) return;
    const std::size_t f = focus_->index;
    SweepBody& focus = bodies_[f];
    meeting_at_once_ = true;
    for (const std::size_t j : at_once_) {
      SweepBody& copy = bodies_[j];
      if (focus.dynamic && !focus.pinned && focus.impacts < kMaxStepImpacts && !copy.passes) {
        SpendSearchWork();
        const double t0 = std::max(focus.time, copy.time);
        SweepEvent event;
        event.body = f;
        event.other = j;
        PairImpact& impact = event.impact;
        const BodyState& own = focus.StateAt(t0);
        const BodyState& other = copy.StateAt(t0);
        if (BodiesOverlap(own, *focus.shape, other, *copy.shape, impact.contact, focus.mesh, copy.mesh)) {
          // As PairTimeOfImpact answers a pair overlapping at its start.
          impact.overlapping = true;
          impact.time = impact.free_time = t0;
          impact.free_a = impact.hit_a = own;
          impact.free_b = impact.hit_b = other;
          event.body_changes = focus.changes;
          event.other_changes = copy.changes;
          event.body_generation = focus.generation;
          Handle(event);
        }
      }
      copy.passes = true;
    }
    meeting_at_once_ = false;
  }

  // Still inside copies of a large crowd away from its own point, the focus
  // body stands for the sweep, as the zero-time repeats stop a body that
  // cannot get out; those copies are passed (MarkCrowdCopies).
  void StopInsideCrowd() {
    if (stopped_by_ == kNone) return;
    SweepBody& focus = bodies_[focus_->index];
    if (focus.dynamic && !focus.pinned) {
      FreezeBody(focus, bodies_[stopped_by_].id);
      if (focus_->fired != nullptr) ++focus_->fired->stopped;
    }
    stopped_by_ = kNone;
  }

  // Copy j answers as an earlier one that neither event has changed: that
  // one was asked before it, or stood for one asked before it.
  bool Shadowed(std::size_t j) const {
    if (!shadow_like_) return false;
    const std::size_t first = like_[j];
    return first != kNone && bodies_[first].changes == 0 && !bodies_[first].passes && bodies_[j].changes == 0;
  }

  // The focus body may not get where a body left out of the step could
  // have been: from there on, leaving them out could change what it meets.
  void CheckFocusRoom(std::size_t k) {
    if (focus_ == nullptr || !focus_->room_bounded || k != focus_->index) return;
    const TravelBound& own = Travel(k);
    const double dx = own.x - focus_->x, dy = own.y - focus_->y, dz = own.z - focus_->z;
    // NaN leaves the room too.
    if (!(std::sqrt(dx * dx + dy * dy + dz * dz) + own.pad + focus_->extra <= focus_->radius)) throw FocusRoomLeft{};
  }

  PhysicsEvent Event(PhysicsEventType type, std::uint64_t body_id) const {
    return NewEvent(type, tick_, body_id, step_ms_);
  }

  void Handle(SweepEvent& event) {
    SweepBody& b = bodies_[event.body];
    SweepBody* o = event.terrain ? nullptr : &bodies_[event.other];
    if (b.pinned || !b.dynamic || event.body_generation != b.generation) return;
    if (o != nullptr && o->copy && !o->unpushed && o->changes == 0 && focus_ != nullptr &&
        focus_->before_copy_changes) {
      focus_->before_copy_changes(event.other);
    }
    // Only these two change below.
    moved_.push_back(event.body);
    if (o != nullptr) moved_.push_back(event.other);
    if ((o != nullptr && o->pinned) || event.body_changes != b.changes ||
        (o != nullptr && event.other_changes != o->changes)) {
      ScheduleBody(event.body);
      return;
    }
    // An unpushed copy moves on its own, as a static body does not move at
    // all; the focus body meets it as if it were pushed (`shares`), once.
    const bool other_moves = o != nullptr && o->dynamic && !o->unpushed;
    const bool shares = o != nullptr && o->dynamic;
    if (o != nullptr && Filtered()) {
      const std::int32_t verdict = filter_(b.id, o->id);
      if (verdict == 1) {
        ScheduleBody(event.body);
        return;
      }
      if (verdict == 2 || verdict == 3) {
        Pin(verdict == 2 ? b : *o, verdict == 2 ? event.impact.free_a : event.impact.free_b, event,
            verdict == 2 ? o->id : b.id);
        ScheduleBody(event.body);
        if (other_moves) ScheduleBody(event.other);
        return;
      }
    }

    const double t = shares ? event.impact.time : event.impact.free_time;
    const std::int32_t repeats_b = t <= b.time + kSameTime ? b.zero_time_repeats + 1 : 0;
    const std::int32_t repeats_o = other_moves && t <= o->time + kSameTime ? o->zero_time_repeats + 1 : 0;
    bool froze = false;
    if (repeats_b >= kMaxZeroTimeRepeats) {
      FreezeBody(b, o != nullptr ? o->id : 0);
      froze = true;
    }
    if (other_moves && repeats_o >= kMaxZeroTimeRepeats) {
      FreezeBody(*o, b.id);
      froze = true;
    }
    if (froze) {
      ScheduleBody(event.body);
      if (other_moves) ScheduleBody(event.other);
      return;
    }

    b.zero_time_repeats = repeats_b;
    *b.state = event.impact.free_a;
    WakeIfSleeping(b);
    if (other_moves) {
      o->zero_time_repeats = repeats_o;
      *o->state = event.impact.free_b;
      WakeIfSleeping(*o);
    }

    const Contact& contact = event.impact.contact;
    PhysicsEvent impact = Event(PhysicsEventType::Impact, b.id);
    impact.feature = contact.face;
    impact.point = contact.point;
    impact.normal = contact.face_normal;
    impact.scalar0 = event.impact.time;
    impact.secondary = contact.other_feature;
    impact.bucket = buckets_.Current();
    impact.other = o != nullptr ? o->id : 0;

    // An unpushed copy's state where the impact was found, pushed for the
    // focus body's share of the push and the impulse and then thrown away:
    // the copy itself does not change.
    BodyState& unpushed = KeptScratch().unpushed;
    if (o != nullptr && o->unpushed) unpushed = event.impact.free_b;
    BodyState* other_state = o == nullptr ? nullptr : o->unpushed ? &unpushed : o->state;

    if (event.impact.overlapping) Separate(b, o, other_state, contact);

    // BodyContacts, into storage kept from one impact to the next.
    std::vector<Contact>& contacts = KeptScratch().contacts;
    contacts.clear();
    if (o != nullptr) {
      CollideBodies(event.impact.hit_a, *b.shape, event.impact.hit_b, *o->shape, false, contacts, b.mesh, o->mesh);
    } else {
      contacts = TerrainContacts(event.impact.hit_a, *b.shape, terrain_);
    }
    if (contacts.empty()) {
      Contact own = contact;
      own.kind = -1;
      own.sub_index = -1;
      own.index = 0;
      contacts.push_back(own);
    }
    SolverImpact solver;
    solver.contacts = &contacts;
    solver.own_contact = &contact;
    solver.body = b.state;
    if (o != nullptr) {
      solver.other = other_state;
      solver.other_static = !shares;
      solver.other_friction = o->state->friction;
    }
    std::vector<double>& slots = KeptScratch().slots;
    slots.assign(SolverSlotCount(contacts.size()), 0.0);
    if (!SolverPass(slots, solver, impact, false, solver_counter_)) {
      SolverPass(slots, solver, impact, true, solver_counter_);
    }
    if (contact_point_events_) {
      for (const Contact& k : contacts) {
        PhysicsEvent point = impact;
        point.type = PhysicsEventType::ContactPoint;
        point.feature = k.face;
        point.point = k.point;
        point.normal = k.face_normal;
        point.secondary = k.other_feature;
        events_.push_back(point);
      }
    }
    events_.push_back(impact);

    Settle(b, event.impact.time, o != nullptr ? o->id : 0);
    if (other_moves) Settle(*o, event.impact.time, b.id);
    // Pushed, it would have gone on at what it took: a crowd's copy is met
    // once, and the next of its kind stands for the rest (Shadowed).
    if (o != nullptr && o->unpushed) o->passes = true;
    ScheduleBody(event.body);
    if (other_moves) ScheduleBody(event.other);
  }

  // Bookkeeping after an impact: the body's time moves on; a body with too
  // many impacts is stopped for the rest of the step.
  void Settle(SweepBody& body, double time, std::uint64_t other_id) {
    body.time = time;
    ++body.changes;
    ++body.impacts;
    if (body.impacts >= kMaxStepImpacts) FreezeBody(body, other_id);
  }

  void WakeIfSleeping(SweepBody& body) {
    BodyState& s = *body.state;
    if (!s.sleeping) return;
    s.sleeping = false;
    s.rest_time = 0.0;
    s.supported = false;
    events_.push_back(Event(PhysicsEventType::Woke, body.id));
  }

  void Pin(SweepBody& pinned, const BodyState& free_state, const SweepEvent& event, std::uint64_t other_id) {
    *pinned.state = free_state;
    pinned.time = event.impact.time;
    pinned.pinned = true;
    ++pinned.changes;
    ++pinned.generation;
    PhysicsEvent ev = Event(PhysicsEventType::ContactOverridden, pinned.id);
    ev.point = event.impact.contact.point;
    ev.scalar0 = event.impact.time;
    ev.other = other_id;
    events_.push_back(ev);
  }

  // Bodies that already overlapped when their search began are moved apart.
  void Separate(SweepBody& b, SweepBody* o, BodyState* other_state, const Contact& contact) {
    if (o == nullptr) {
      PushOutOfTerrain(*b.state, *b.shape, terrain_, contact);
      return;
    }
    if (!o->dynamic) {
      const ObstacleEntry obstacle{o->id, *other_state, o->shape, other_state->friction};
      PushOutOfBody(*b.state, *b.shape, obstacle, contact, true, &terrain_, b.mesh, o->mesh);
      return;
    }
    BodyState& sb = *b.state;
    BodyState& so = *other_state;
    const Vector3 direction = NormalizedOr(Minus(sb.position, so.position), contact.normal);
    const float total = sb.mass + so.mass;
    const float share = total > 0.0f ? so.mass / total : 0.5f;
    const Vector3 b_start = sb.position;
    const Vector3 o_start = so.position;
    float distance = 0.01f;
    // Pushed apart from nearly one pose, the origin stays inside for most
    // moves, which answers as the search would; once out, only the search.
    bool origin_inside = true;
    const auto overlapping = [&] {
      origin_inside = origin_inside && OriginInsideOverlap(sb, *b.shape, so, *o->shape);
      Contact scratch;
      return origin_inside || BodiesOverlap(sb, *b.shape, so, *o->shape, scratch, b.mesh, o->mesh);
    };
    for (int move = 0; move < kMaxPushApartMoves && overlapping(); ++move) {
      sb.position = Plus(b_start, Scaled(direction, distance * share));
      so.position = Minus(o_start, Scaled(direction, (1.0f - share) * distance));
      distance *= 1.2f;
    }
  }

  void FreezeBody(SweepBody& body, std::uint64_t other_id) {
    BodyState& s = *body.state;
    s.velocity = {};
    s.acceleration = {};
    s.spin = {};
    s.angular_acceleration = {};
    ++body.changes;
    ++body.generation;
    body.dynamic = false;
    PhysicsEvent ev = Event(PhysicsEventType::PairFrozen, body.id);
    ev.point = s.position;
    ev.scalar0 = body.time;
    ev.scalar1 = static_cast<double>(body.impacts);
    ev.other = other_id;
    events_.push_back(ev);
  }

  void ScheduleBody(std::size_t k) {
    SweepBody& b = bodies_[k];
    ++b.generation;
    // A copy meets the focus body alone, and only through the focus body's
    // searches: every event of a copy moves the focus body too, which then
    // asks every copy again. (The focus body is no copy.)
    if (b.copy) return;
    // Every body is scheduled once the crowd has been met (Run).
    if (meeting_at_once_) return;
    CheckFocusRoom(k);
    if (b.pinned || !b.dynamic || b.state->sleeping || !(b.time < end_) || b.impacts >= kMaxStepImpacts) return;
    SpendSearchWork();

    SweepEvent event;
    event.body = k;
    event.terrain = true;
    const TravelBound own = Travel(k);  // a copy: Travel(j) below may grow the cache
    Answers& answers = KeptAnswers();
    TerrainAnswer& terrain = answers.terrain[k];
    if (!(terrain.valid && terrain.changes == b.changes && terrain.time == b.time)) {
      PairImpact impact;
      const bool found = SearchTerrain(k, own, impact);
      terrain.valid = true;
      terrain.changes = b.changes;
      terrain.time = b.time;
      terrain.impact = found ? answers.Keep(terrain.impact, impact) : -1;
    }
    // Every answer lives in the kept impacts: the earliest is copied out once.
    std::int64_t best = terrain.impact;
    for (const std::size_t j : NearBodies(own)) {
      // No search finds a time before the body's own, and only an earlier
      // one replaces the best: a body overlapping something now, as in a
      // pile, asks no further.
      if (best >= 0 && answers.impacts[static_cast<std::size_t>(best)].time <= b.time) break;
      SpendSearchWork();
      if (j == k || bodies_[j].pinned || bodies_[j].passes || Shadowed(j)) continue;
      if (Filtered() && filter_(b.id, bodies_[j].id) == 1) continue;
      if (TravelsApart(own, Travel(j)) || !PairMayTouch(b, bodies_[j], end_)) continue;
      const std::int64_t pair = PairImpactOf(k, j);
      if (pair < 0) continue;
      if (best >= 0 && !(answers.impacts[static_cast<std::size_t>(pair)].time <
                         answers.impacts[static_cast<std::size_t>(best)].time)) {
        continue;
      }
      event.terrain = false;
      event.other = j;
      best = pair;
    }
    if (best < 0) return;
    event.impact = answers.impacts[static_cast<std::size_t>(best)];
    event.body_changes = b.changes;
    event.body_generation = b.generation;
    if (!event.terrain) event.other_changes = bodies_[event.other].changes;

    const std::int32_t bucket = TimeBucket(event.impact.time, end_);
    buckets_.Add(event, bucket);
  }

  // A body is rescheduled whenever a partner of its queued event moved, and
  // asks again about the terrain and every body near it, most of them
  // unchanged since it last asked. Each search is a function of the bodies'
  // states and times alone, which change only with their `changes` counts,
  // so an answer kept with the counts and times it was found at is the one
  // the search would give again, bit for bit.
  // `impact` indexes the impact found in Answers::impacts; -1: none found.
  struct TerrainAnswer {
    bool valid = false;
    std::uint64_t changes = 0;
    double time = 0.0;
    std::int64_t impact = -1;
  };
  struct PairAnswer {
    std::uint64_t changes_a = 0;
    std::uint64_t changes_b = 0;
    double time_a = 0.0;
    double time_b = 0.0;
    std::int64_t impact = -1;
  };
  // Kept from one sweep to the next for its storage, as the grid is; the
  // impacts apart, since most answers find none.
  struct Answers {
    std::vector<TerrainAnswer> terrain;
    KeyedSlots<PairAnswer> pairs;  // by pair number; its slots reused sweep after sweep
    std::vector<PairImpact> impacts;
    PairImpact found;  // a search's answer before it is kept

    void Clear(std::size_t bodies) {
      terrain.assign(bodies, TerrainAnswer{});
      pairs.Clear();
      impacts.clear();
    }
    // Stores the impact in the slot an answer had, or a new one.
    std::int64_t Keep(std::int64_t slot, const PairImpact& impact) {
      if (slot >= 0) {
        impacts[static_cast<std::size_t>(slot)] = impact;
        return slot;
      }
      impacts.push_back(impact);
      return static_cast<std::int64_t>(impacts.size() - 1);
    }
  };
  static Answers& KeptAnswers() { return ThreadScratch<Answers>(); }

  // PairTimeOfImpact of bodies k and j (in that order), kept while neither
  // changes: the kept impact's index, -1 when none.
  std::int64_t PairImpactOf(std::size_t k, std::size_t j) {
    SweepBody& a = bodies_[k];
    SweepBody& b = bodies_[j];
    Answers& answers = KeptAnswers();
    const auto [entry, added] = answers.pairs.Find(k * bodies_.size() + j);
    PairAnswer& answer = *entry;
    if (!added && answer.changes_a == a.changes && answer.changes_b == b.changes && answer.time_a == a.time &&
        answer.time_b == b.time) {
      return answer.impact;
    }
    answer.changes_a = a.changes;
    answer.changes_b = b.changes;
    answer.time_a = a.time;
    answer.time_b = b.time;
    // A search that finds nothing writes nothing: one with a slot already
    // can write straight into it.
    if (answer.impact >= 0) {
      if (!PairTimeOfImpact(a, b, end_, answers.impacts[static_cast<std::size_t>(answer.impact)])) answer.impact = -1;
      return answer.impact;
    }
    answer.impact = PairTimeOfImpact(a, b, end_, answers.found) ? answers.Keep(answer.impact, answers.found) : -1;
    return answer.impact;
  }

  // The body's first touch of the terrain before the end, from its state
  // and time.
  bool SearchTerrain(std::size_t k, const TravelBound& own, PairImpact& impact) {
    SweepBody& b = bodies_[k];
    BodyState work = *b.state;
    work.orientation = Matrix3::FromEuler(work.euler);
    bool found = false;
    Contact contact;
    // High above the ground all the way: both terrain searches would miss.
    const bool clear_of_ground =
        b.mesh != nullptr && HasMesh(*b.shape) && TerrainFarBelow(work, *b.mesh, own.reach, terrain_);
    if (!clear_of_ground && FirstTerrainContact(work, *b.shape, terrain_, contact)) {
      impact.overlapping = true;
      impact.time = impact.free_time = b.time;
      impact.free_a = impact.hit_a = work;
      impact.contact = contact;
      found = true;
    } else if (!clear_of_ground) {
      double toi = 0.0;
      BodyState free_state;
      if (SweepAgainstTerrain(work, *b.shape, terrain_, end_ - b.time, toi, free_state, contact)) {
        impact.time = impact.free_time = b.time + toi;
        impact.free_a = free_state;
        impact.hit_a = work;
        Advance(impact.hit_a, toi);
        impact.contact = contact;
        found = true;
      }
    }
    return found;
  }

  // An impact's contacts and solver slots: storage kept from one impact to
  // the next (impacts are handled one at a time).
  struct Scratch {
    std::vector<Contact> contacts;
    std::vector<double> slots;
    std::vector<std::pair<std::uint64_t, std::size_t>> order;
    BodyState unpushed;
    std::vector<std::uint8_t> reach;
    std::vector<std::uint8_t> inside;
  };
  static Scratch& KeptScratch() { return ThreadScratch<Scratch>(); }

  // Kept from one sweep to the next for its storage; sweeps run on one
  // thread and never nest.
  struct SweepGrid {
    BroadPhase grid;
  };
  static BroadPhase& Grid() { return ThreadScratch<SweepGrid>().grid; }

  static ReachDisc Disc(const TravelBound& bound) { return {bound.x, bound.y, bound.pad}; }

  // The bodies the pass of ScheduleBody visits: without a filter, which
  // sees every pair, those the grid cannot rule out by their travel. The
  // grid first follows the bodies the last event handled.
  const std::vector<std::size_t>& NearBodies(const TravelBound& own) {
    if (focus_alone_) {
      // Every body, as the grid's superset is: the exact tests that follow
      // rule out the rest.
      moved_.clear();
      if (near_.size() != bodies_.size()) {
        near_.resize(bodies_.size());
        for (std::size_t k = 0; k < near_.size(); ++k) near_[k] = k;
      }
      return near_;
    }
    for (const std::size_t moved : moved_) Grid().Move(moved, Disc(Travel(moved)));
    moved_.clear();
    if (Filtered()) {
      Grid().All(near_);
    } else {
      Grid().Near(Disc(own), near_);
    }
    return near_;
  }

  // Where body k can get before the end, kept while its state and time
  // stand (its `changes` count keys them, as it keys the searches' memos).
  const TravelBound& Travel(std::size_t k) {
    if (travel_.size() != bodies_.size()) travel_.assign(bodies_.size(), CachedTravel{});
    CachedTravel& cached = travel_[k];
    const SweepBody& body = bodies_[k];
    if (!cached.valid || cached.changes != body.changes || cached.time != body.time) {
      cached.bound = BoundTravel(*body.state, body.radius, body.time, end_);
      cached.changes = body.changes;
      cached.time = body.time;
      cached.valid = true;
    }
    return cached.bound;
  }

  struct CachedTravel {
    bool valid = false;
    std::uint64_t changes = 0;
    double time = 0.0;
    TravelBound bound;
  };

  // The sweep's lists and queues, kept from one sweep to the next for their
  // storage (30 queues made afresh cost more than a step among hundreds of
  // copies spends on them); sweeps run on one thread and never nest.
  struct Store {
    std::vector<CachedTravel> travel;
    TimeBuckets<SweepEvent> buckets;
    std::vector<std::size_t> moved;
    std::vector<std::size_t> near;
    std::vector<std::size_t> like;
    std::vector<std::size_t> first_like;
    std::vector<std::size_t> at_once;
  };
  static Store& KeptStore() { return ThreadScratch<Store>(); }

  std::vector<SweepBody>& bodies_;
  const Heightfield& terrain_;
  const double end_;
  const std::uint64_t tick_;
  const std::uint32_t step_ms_;
  std::vector<PhysicsEvent>& events_;
  const bool contact_point_events_;
  std::uint64_t& solver_counter_;
  const ContactFilter& filter_;
  const SweepFocus* focus_;
  std::vector<CachedTravel>& travel_;
  TimeBuckets<SweepEvent>& buckets_;
  std::vector<std::size_t>& moved_;  // bodies an event may have changed
  std::vector<std::size_t>& near_;
  std::vector<std::size_t>& like_;        // an earlier copy the sweep cannot tell it from, or npos
  std::vector<std::size_t>& first_like_;  // the head of its chain of like_, itself when none
  std::vector<std::size_t>& at_once_;     // copies MeetAtOnce meets, in index order
  bool meeting_at_once_ = false;          // MeetAtOnce's impacts schedule nothing
  std::size_t stopped_by_ = kNone;        // the first copy of a crowd the focus body is stopped inside
  bool focus_alone_ = false;              // no body but the focus body asks (NearBodies)
  bool shadow_like_ = false;              // like_ stands for the copies it names
};

}  // namespace

void EventSweep(std::vector<SweepBody>& bodies, const Heightfield& terrain, double end, std::uint64_t tick,
                std::uint32_t step_ms, std::vector<PhysicsEvent>& events, bool contact_point_events,
                std::uint64_t& solver_counter, const ContactFilter& filter, const SweepFocus* focus) {
  const OverlapMemoScope overlap_memo;
  EventSweeper(bodies, terrain, end, tick, step_ms, events, contact_point_events, solver_counter, filter, focus).Run();
}

}  // namespace quorvel::client::physics
