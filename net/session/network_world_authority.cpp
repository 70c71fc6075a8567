// Reconciliation of the predicted own vehicle with the server's state, and
// the session provider's direct control of it.

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "net/session/network_world.h"
#include "net/session/presentation_rotation.h"

namespace quorvel::client {

using physics::BodyState;
using physics::PhysicsBody;
using physics::Vector3;

namespace {

// An update of the own vehicle that carries none of these four components leaves the prediction as
// it is.
constexpr std::uint32_t kMotionMask =
    (1u << kPositionComponent) | (1u << kVelocityComponent) | (1u << kAnglesComponent) | (1u << kSpinComponent);

// For a unit quaternion this is the inverse, so Multiply(a, Conjugate(b)) is the rotation that
// takes b to a.
Quaternion Conjugate(const Quaternion& q) { return {q.w, -q.x, -q.y, -q.z}; }

double Distance(const Vector3& a, const Vector3& b) { return physics::Length(physics::Minus(a, b)); }

// The policy a provider-driven session makes of the batch's own updates:
// what the batch set of the entity's motion, and the statistics' energy.
LocalSessionPolicy PolicyFromBatch(const Entity& entity, const net::Update& batch, const VehicleStatistics& statistics,
                                   bool statistics_current) {
  LocalSessionPolicy policy;
  // A component counts only when the entity's stored sequence for it is this batch's; a value the
  // entity holds from another batch is not applied here.
  const auto current = [&](int component) { return entity.component_sequences[component] == batch.sequence; };
  for (const net::EntityUpdate& update : batch.updates) {
    if (update.entity_id != static_cast<std::uint32_t>(entity.id)) continue;
    if (update.position && current(kPositionComponent)) {
      policy.position = *update.position;
      policy.has_position = true;
    }
    if (update.velocity && current(kVelocityComponent)) {
      policy.velocity = *update.velocity;
      policy.has_velocity = true;
    }
    if (update.angles && current(kAnglesComponent)) {
      policy.orientation = physics::Matrix3::FromEuler(*update.angles);
      policy.has_orientation = true;
    }
    if (update.spin && current(kSpinComponent)) {
      policy.spin = *update.spin;
      policy.has_spin = true;
    }
  }
  if (batch.statistics && statistics_current) {
    policy.energy = statistics.energy;
    policy.has_energy = true;
  }
  return policy;
}

}  // namespace

// Callers pass target minus current. The sign picks the call, so ConsumeFuel gets a positive
// amount.
void NetworkWorld::ChangeFuel(float difference) {
  if (difference >= 0.0f) {
    AddFuel(LocalId(), difference);
  } else {
    ConsumeFuel(LocalId(), -difference);
  }
}

// Brings the prediction up to `now`, notes what is drawn, puts the body at the server's state for
// its tick, replays the later ticks and stores the gap between the old and new pictures as the
// correction to fade. What is drawn must be read before the body changes, or there is nothing to
// fade from.
void NetworkWorld::ApplyAuthoritativeState(const Entity& entity, const net::Update& batch,
                                           const VehicleStatistics& statistics, std::uint64_t now,
                                           bool statistics_current) {
  if (local_entity_id_ == 0 || entity.id != local_entity_id_ || LocalVehicle() == nullptr) return;
  NoteFrameClock(now);
  // This comes before the sequence check, so zero health in the table releases the wreck even when
  // the batch itself is then passed over.
  if (entity.health == 0.0f) ReleaseWreck();
  if (provider_mode_) {
    ApplyMutation(PolicyFromBatch(entity, batch, statistics, statistics_current));
    return;
  }
  const std::uint32_t sequence = batch.sequence;
  // A repeated sequence is not newer, so a duplicate batch stops here as an older one does.
  if (has_authoritative_sequence_ && !IsSequenceNewer(sequence, last_authoritative_sequence_)) return;

  const net::EntityUpdate* own = nullptr;
  for (const net::EntityUpdate& update : batch.updates) {
    if (update.entity_id == static_cast<std::uint32_t>(entity.id)) own = &update;
  }
  if (own == nullptr || (own->component_mask & kMotionMask) == 0) return;
  const bool reset = (own->component_mask >> kMotionResetComponent) & 1u;

  RunDueSteps(now, entity.docked);
  const BodyState shown = PresentationPose(now);
  const BodyState before = LocalVehicle()->state;
  const BodyState previous_before = previous_state_;

  // A batch without a server tick is taken to describe the tick the prediction has just reached.
  const std::uint64_t state_tick = batch.server_tick ? *batch.server_tick : tick_;
  // The server is ahead: at tick 100 with a state for 105, five steps run so that history can hold
  // a prediction to compare with. A gap of 13 is beyond the limit and is jumped without steps. The
  // clock then restarts at `now`, so it does not ask for those ticks again.
  if (!reset && !entity.docked && tick_acknowledged_ && state_tick > tick_ && state_tick - tick_ <= kMaxReplayTicks) {
    while (tick_ < state_tick && PredictStep(true)) {
    }
    clock_base_ = now;
  }

  // Starting from the body's own state keeps the fields the report does not replace; only the five
  // motion fields below are overwritten.
  BodyState authoritative = LocalVehicle()->state;
  const BodyState reported = BodyStateFromEntity(entity);
  authoritative.position = reported.position;
  authoritative.velocity = reported.velocity;
  authoritative.euler = reported.euler;
  authoritative.orientation = reported.orientation;
  authoritative.spin = reported.spin;

  const auto predicted = history_.find(state_tick);
  // With no prediction for that tick there is no error to measure and no dead band to apply, so
  // the reported state is used as it came. `corrections` rises on every path here, even where the
  // error is zero.
  if (predicted == history_.end()) {
    ++counters_.history_misses;
    ++counters_.corrections;
    if (reset) ++counters_.hard_syncs;
  } else {
    const BodyState& p = predicted->second;
    const double position_error = Distance(p.position, authoritative.position);
    const double velocity_error = Distance(p.velocity, authoritative.velocity);
    counters_.last_position_error = position_error;
    counters_.max_position_error = std::max(counters_.max_position_error, position_error);
    counters_.max_velocity_error = std::max(counters_.max_velocity_error, velocity_error);
    counters_.position_error_sum += position_error;
    if (reset) {
      ++counters_.corrections;
      ++counters_.hard_syncs;
    } else {
      authoritative.position = DeadBand(authoritative.position, p.position, entity.position_step);
      authoritative.velocity = DeadBand(authoritative.velocity, p.velocity, entity.velocity_step);
      authoritative.euler = DeadBand(authoritative.euler, p.euler, entity.angles_step);
      authoritative.spin = DeadBand(authoritative.spin, p.spin, entity.spin_step);
      // The orientation is rebuilt from the adjusted angles, so that both forms describe one
      // attitude.
      authoritative.orientation = physics::Matrix3::FromEuler(authoritative.euler);
      ++counters_.corrections;
    }
  }

  const std::uint32_t acknowledged =
      batch.last_input_sequence ? *batch.last_input_sequence : acknowledged_input_sequence_;
  const std::optional<std::int64_t> offset = AcknowledgeInputs(inputs_, acknowledged, batch.last_input_tick,
                                                               tick_acknowledged_, state_tick, current_controls_);
  acknowledged_input_sequence_ = std::max(acknowledged_input_sequence_, acknowledged);

  // The replay runs to the tick the prediction had reached, shifted by the input offset, but at
  // most kMaxReplayTicks past the server's. With state tick 100, no offset and tick_ 105 it ends
  // at 105; with tick_ 120, at 112. Signed values let a negative offset fall below the state tick,
  // where the maximum stops it. A reset replays nothing.
  std::uint64_t replay_to = state_tick;
  if (!reset) {
    const std::int64_t ahead =
        std::max(static_cast<std::int64_t>(tick_) + offset.value_or(0), static_cast<std::int64_t>(state_tick));
    replay_to = std::min(static_cast<std::uint64_t>(ahead), state_tick + kMaxReplayTicks);
  }

  if (!PhysicsWorld::ApplyAuthoritativeState(LocalId(), authoritative, current_controls_, state_tick, state_tick,
                                             state_tick * settings_.step_ms)) {
    // A state the world cannot hold (not finite): the prediction goes on
    // from its own.
    Refuse("Cannot apply authoritative player state");
    return;
  }
  // Energy is a fraction of maximum fuel: 0.5 of 80 is 40, so a body holding 50 loses 10. It is
  // set before the replay, whose steps then start from the server's fuel.
  const float fuel = static_cast<float>(LocalTuning().maximum_fuel * std::clamp(statistics.energy, 0.0f, 1.0f));
  ChangeFuel(fuel - LocalVehicle()->fuel);

  tick_ = state_tick;
  // The entry at state_tick survives the erase and is overwritten next, so a later comparison at
  // this tick meets the corrected state.
  history_.erase(history_.begin(), history_.lower_bound(state_tick));
  history_[state_tick] = authoritative;
  previous_state_ = authoritative;
  while (tick_ < replay_to) {
    if (!PredictStep(true)) {
      // The replay's rest is dropped as the clock's steps are: the
      // prediction goes on from the tick it reached.
      counters_.dropped_time_ms += (replay_to - tick_) * settings_.step_ms;
      break;
    }
  }

  // Without a replay the previous state would equal the current one and the blend would stand
  // still. It is moved by the same change as the body: previous 9, body from 10 to 10.5, gives
  // 9.5.
  if (replay_to == state_tick && !reset) {
    // Keep the blend of the step in progress, carried along by the correction.
    const BodyState& now_state = LocalVehicle()->state;
    previous_state_ = previous_before;
    previous_state_.position =
        physics::Plus(previous_before.position, physics::Minus(now_state.position, before.position));
    const Quaternion change =
        Multiply(Quaternion::FromEuler(now_state.euler), Conjugate(Quaternion::FromEuler(before.euler)));
    previous_state_.orientation = ToMatrix(Multiply(change, Quaternion::FromEuler(previous_before.euler)));
    previous_state_.euler = physics::ToEuler(previous_state_.orientation);
  }

  const BodyState base = PredictedPose(now);
  // Base plus offset is the pose shown before, so the picture does not jump at this instant. The
  // shown pose already includes what was left of an older correction, so the new one replaces it.
  correction_.offset = physics::Minus(shown.position, base.position);
  correction_.rotation =
      Normalized(Multiply(Quaternion::FromEuler(shown.euler), Conjugate(Quaternion::FromEuler(base.euler))));
  // The offset is compared squared: 60 units give 3600, over 2500, and the picture moves at once.
  if (reset || physics::LengthSquared(correction_.offset) > kHardSyncDistanceSquared) {
    Resync();
    clock_base_ = now;
  }
  correction_.time_ms = now;
  last_authoritative_sequence_ = sequence;
  has_authoritative_sequence_ = true;
  // Set at the end, so the catch-up above first becomes possible with the batch after the first
  // one that carries a server tick.
  if (batch.server_tick) tick_acknowledged_ = true;
}

// A forced pose goes in as two mutations, placement and then motion, and whatever the policy
// leaves out is filled from `before`. Other changes pass to the body in one mutation. A rejected
// mutation throws.
void NetworkWorld::ApplyPolicyMotion(const LocalSessionPolicy& policy, const BodyState& before) {
  if (policy.forced_pose) {
    physics::BodyMutation pose;
    pose.position = policy.has_position ? policy.position : before.position;
    pose.has_position = true;
    pose.orientation = policy.has_orientation ? policy.orientation : before.orientation;
    pose.has_orientation = true;
    pose.input_sequence = policy.input_sequence;
    pose.forced_pose = true;
    if (!MutateBody(LocalId(), pose)) throw std::runtime_error("Forced vehicle pose rejected");
    physics::BodyMutation motion;
    motion.velocity = policy.has_velocity ? policy.velocity : before.velocity;
    motion.has_velocity = true;
    motion.spin = policy.has_spin ? policy.spin : before.spin;
    motion.has_spin = true;
    if (!MutateBody(LocalId(), motion)) throw std::runtime_error("Vehicle velocity rejected");
    // A forced placement leaves the body as awake or asleep as it was.
    if (before.sleeping) {
      SleepBody(LocalId());
    } else {
      WakeBody(LocalId());
    }
    return;
  }
  if (!MutateBody(LocalId(), policy)) throw std::runtime_error("Vehicle mutation rejected");
}

// Needs an own vehicle and throws without one. Motion goes first and an explicit sleep request
// after it, so the request overrides the sleep state that a forced placement restores.
void NetworkWorld::ApplyMutation(const LocalSessionPolicy& policy) {
  if (LocalVehicle() == nullptr) throw std::logic_error("No local vehicle");
  const BodyState before = LocalVehicle()->state;
  const bool motion = policy.has_position || policy.has_orientation || policy.has_velocity || policy.has_spin;
  if (policy.forced_pose || motion) ApplyPolicyMotion(policy, before);

  if (policy.has_energy) {
    const double maximum = LocalTuning().maximum_fuel;
    const double current = LocalVehicle()->fuel;
    // This equals energy times maximum less the current fuel: with maximum 80, fuel 20 and energy
    // 0.5, 20 is added.
    ChangeFuel(static_cast<float>((policy.energy - current / maximum) * maximum));
  }
  if (policy.has_sleeping) {
    if (policy.sleeping) {
      SleepBody(LocalId());
    } else {
      WakeBody(LocalId());
    }
  }
  // Written as a negation, so a NaN health releases the wreck as zero or a negative one does.
  if (policy.has_health && !(policy.health > 0.0f)) ReleaseWreck();

  const BodyState& after = LocalVehicle()->state;
  const bool sleep_changed = policy.has_sleeping && after.sleeping != before.sleeping;
  if (motion) ++counters_.mutation_motion;
  if (policy.forced_pose) ++counters_.mutation_forced_pose;
  if (sleep_changed) ++counters_.mutation_sleep;
  counters_.max_mutation_distance =
      std::max(counters_.max_mutation_distance, Distance(after.position, before.position));
  if (motion || sleep_changed) {
    // Earlier predictions lead to a state the body has left, so history restarts with the present
    // one as its only entry.
    history_.clear();
    history_[tick_] = after;
  }
  // A change of only orientation, spin or energy keeps the drawn blend and any fading correction.
  if (!policy.has_position && !policy.has_velocity && !policy.forced_pose && !sleep_changed) return;
  Resync();
}

}  // namespace quorvel::client
