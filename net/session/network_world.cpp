#include "net/session/network_world.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "data/world_assets.h"
#include "net/session/body_parameters.h"
#include "net/session/prediction_steps.h"
#include "physics/collision_shape.h"
#include "physics/collision_shape_loader.h"
#include "physics/heightfield.h"
#include "renderer/frame_profiler.h"

namespace quorvel::client {

using physics::BodyDescription;
using physics::BodyState;
using physics::PhysicsBody;

namespace {

physics::VehicleDefaults SessionDefaults(const PhysicsSessionSettings& settings) { return settings.vehicle_defaults; }

}  // namespace

namespace {

BodyState ReportedState(const ReplicatedSource& entity) {
  BodyState state;
  state.position = entity.position;
  state.velocity = entity.velocity;
  state.euler = entity.angles;
  state.orientation = physics::Matrix3::FromEuler(entity.angles);
  state.spin = entity.spin;
  state.sleeping = entity.docked;
  return state;
}

bool SameBits(const Vector3& a, const Vector3& b) { return std::memcmp(&a, &b, sizeof(Vector3)) == 0; }

// What decides whether an entry has a copy, and which.
bool SameCopy(const ReplicatedSource& a, const ReplicatedSource& b) {
  return a.id == b.id && a.unit == b.unit && a.team == b.team && a.positioned == b.positioned;
}

}  // namespace

ReplicatedSource ReplicatedSource::Of(const Entity& entity) { return Of(entity, nullptr); }

ReplicatedSource ReplicatedSource::Of(const Entity& entity, const ReplicatedSource* previous) {
  ReplicatedSource source;
  source.id = entity.id;
  source.unit = entity.unit;
  source.team = entity.team;
  source.energy = entity.energy;
  source.positioned = entity.HasReceived(kPositionComponent);
  source.docked = entity.docked;
  source.moving = entity.motion.initialised;
  source.position = entity.position;
  source.velocity = entity.velocity;
  source.angles = entity.angles;
  source.spin = entity.spin;
  if (source.moving) {
    source.pose = entity.motion.Pose();
    source.motion_velocity = entity.motion.Velocity();
    source.motion_spin = entity.motion.Spin();
  }
  const Vector3& angles = source.moving ? source.pose.angles : source.angles;
  // Most entities keep their angles from frame to frame: the same bits give
  // the same matrix.
  if (previous != nullptr && SameBits(angles, previous->moving ? previous->pose.angles : previous->angles)) {
    source.orientation = previous->orientation;
  } else {
    source.orientation = physics::Matrix3::FromEuler(angles);
  }
  return source;
}

BodyState BodyStateFromEntity(const Entity& entity) { return ReportedState(ReplicatedSource::Of(entity)); }

NetworkWorld::NetworkWorld(const data::WorldAssets& world, std::filesystem::path data_folder,
                           PhysicsSessionSettings settings, bool provider_mode, CollisionShapeLoader shape_loader)
    : PhysicsWorld(SessionDefaults(settings), physics::BuildLandHeightfield(world.land, "network world")),
      data_folder_(std::move(data_folder)),
      settings_(std::move(settings)),
      shape_loader_(shape_loader ? std::move(shape_loader) : CollisionShapeLoader(physics::LoadCollisionShape)),
      provider_mode_(provider_mode) {
  work_budget = &frame_work_;
}

physics::PhysicsBody* NetworkWorld::LocalVehicle() { return local_entity_id_ == 0 ? nullptr : Body(LocalId()); }

physics::PhysicsBody* NetworkWorld::Body(std::uint64_t id) {
  const auto found = bodies.find(id);
  return found == bodies.end() ? nullptr : found->second.get();
}

const physics::PhysicsBody* NetworkWorld::LocalVehicle() const {
  if (local_entity_id_ == 0) return nullptr;
  const auto found = bodies.find(LocalId());
  return found == bodies.end() ? nullptr : found->second.get();
}

const physics::MovementTuning& NetworkWorld::LocalTuning() const {
  return local_vehicle_type_ == 1 ? settings_.vehicle_defaults.scout : settings_.vehicle_defaults.tank;
}

float NetworkWorld::LocalFuelFraction() const {
  const PhysicsBody* body = LocalVehicle();
  const float fuel = body ? body->fuel : 0.0f;
  return static_cast<float>(fuel / LocalTuning().maximum_fuel);
}

void NetworkWorld::StartFrameWork() {
  frame_work_.spent = 0;
  frame_cut_ = false;
  frame_new_bodies_ = 0;
  frame_deferred_bodies_ = false;
}

void NetworkWorld::NoteFrameClock(std::uint64_t now) {
  if (now == frame_clock_) return;
  frame_clock_ = now;
  StartFrameWork();
}

void NetworkWorld::CutFrame() {
  if (frame_cut_) return;
  frame_cut_ = true;
  if (cut_frames_++ == 0) cut_frame_bodies_ = bodies.size();
}

void NetworkWorld::Advance(std::uint64_t now, bool docked) {
  RunDueSteps(now, docked);
  NoteLag(now);
}

void NetworkWorld::RunDueSteps(std::uint64_t now, bool docked) {
  NoteFrameClock(now);
  if (LocalVehicle() == nullptr || (docked && !wrecked_)) {
    clock_base_ = now;
    Resync();
    return;
  }
  const PredictionSteps due = TakeDueSteps(now, clock_base_, settings_.step_ms);
  counters_.dropped_time_ms += due.dropped_ms;
  for (std::uint32_t i = 0; i < due.count; ++i) {
    if (!PredictStep(false)) {
      // What the budget leaves no room for is dropped, as a stall past the
      // backlog is: the clock is already past it.
      counters_.dropped_time_ms += std::uint64_t{due.count - i} * settings_.step_ms;
      break;
    }
  }
}

std::uint64_t NetworkWorld::Lag(std::uint64_t now) const {
  if (LocalVehicle() == nullptr) return 0;
  return now > clock_base_ ? now - clock_base_ : 0;
}

void NetworkWorld::NoteLag(std::uint64_t now) { counters_.max_lag_ms = std::max(counters_.max_lag_ms, Lag(now)); }

void NetworkWorld::RecordHistory(const BodyState& state) {
  history_[tick_] = state;
  while (history_.size() > kMaxPredictionHistory) history_.erase(history_.begin());
}

bool NetworkWorld::PredictStep(bool replay) {
  if (LocalVehicle() == nullptr) return false;
  if (frame_work_.Spent()) {
    CutFrame();
    return false;
  }
  {
    osk::renderer::CpuTimerScope timer(osk::renderer::g_frameProfiler, osk::renderer::kTimerPredictionSync);
    SyncReplicatedBodies();
  }
  const physics::ControlState controls = ControlsForTick(inputs_, current_controls_, tick_ + 1);
  bool queued = false;
  if (!wrecked_) {
    const physics::ControlInput input{tick_ + 1, tick_ + 1, time_ms, controls};
    // The body keeps the controls in force when it takes no input.
    queued = QueueInput(LocalId(), input);
    if (!queued) Refuse("Predicted input rejected");
  }
  const BodyState previous_before = previous_state_;
  previous_state_ = LocalVehicle()->state;
  ++tick_;
  // The prediction passes no transient bodies and ignores a refusal.
  {
    osk::renderer::CpuTimerScope timer(osk::renderer::g_frameProfiler, osk::renderer::kTimerPredictionPhysics);
    Step(tick_, settings_.step_ms, {});
  }
  TakeEvents();
  if (last_step_cut) {
    // The world undid the step; so does the prediction: the vehicle goes
    // on from where it is, moving as it was, in the next frame's steps.
    --tick_;
    previous_state_ = previous_before;
    std::vector<physics::ControlInput>& pending = LocalVehicle()->queued_inputs;
    if (queued && !pending.empty() && pending.back().sequence == tick_ + 1) pending.pop_back();
    CutFrame();
    return false;
  }
  if (!HasFiniteMotion(LocalVehicle()->state)) {
    // Tunings the codec takes can carry a step past a float's range: the
    // vehicle stays where the step began, the last state that was finite,
    // and at rest there, or the next step would run off the same way.
    physics::BodyState& state = LocalVehicle()->state;
    state = previous_state_;
    state.velocity = {};
    state.acceleration = {};
    state.spin = {};
    state.angular_acceleration = {};
    ++held_poses_;
  }
  RecordHistory(LocalVehicle()->state);
  if (replay) {
    ++counters_.replayed;
  } else {
    ++counters_.steps;
  }
  return true;
}

void NetworkWorld::Refuse(const std::string& text) {
  ++refusals_.count;
  constexpr std::size_t kMaxRefusalTexts = 16;
  if (refusals_.texts.size() < kMaxRefusalTexts &&
      std::find(refusals_.texts.begin(), refusals_.texts.end(), text) == refusals_.texts.end()) {
    refusals_.texts.push_back(text);
  }
}

void NetworkWorld::ReplaceEntities(const std::map<std::int32_t, Entity>& entities) {
  ++sources_serial_;
  // Written over in place: an entry that keeps its entity keeps what Of can
  // take from it.
  std::size_t count = 0;
  bool same_copies = true;
  for (const auto& [id, entity] : entities) {
    // Entities of other units never have a body: leaving them out removes
    // the bodies of any that turn into one, as their absence would.
    if (!IsReplicatedUnit(entity.unit)) continue;
    if (count < sources_.size()) {
      ReplicatedSource& entry = sources_[count];
      const bool same_entity = entry.id == id;
      ReplicatedSource source = ReplicatedSource::Of(entity, same_entity ? &entry : nullptr);
      same_copies = same_copies && same_entity && SameCopy(entry, source);
      entry = source;
    } else {
      same_copies = false;
      sources_.push_back(ReplicatedSource::Of(entity));
    }
    ++count;
  }
  if (count != sources_.size()) {
    same_copies = false;
    sources_.resize(count);
  }
  if (!same_copies) ++copies_serial_;
}

const ReplicatedSource* NetworkWorld::FindSource(std::int32_t id) const {
  const auto at = std::lower_bound(sources_.begin(), sources_.end(), id,
                                   [](const ReplicatedSource& source, std::int32_t key) { return source.id < key; });
  return at == sources_.end() || at->id != id ? nullptr : &*at;
}

bool NetworkWorld::AddReplicatedBody(const ReplicatedSource& entity) {
  try {
    if (AddBody(Describe(entity, false))) return true;
    Refuse("Cannot create replicated collision body");
  } catch (const std::exception& error) {
    // A model the data folder lacks or cannot read: the entity goes on
    // without collision.
    Refuse(error.what());
  }
  return false;
}

namespace {

// Only the motion is the server's; mass, type and flags stay those the body
// was described with. A copy never settles, so nothing of its rest or
// support outlives a step (PhysicsWorld::focus_body).
void Overwrite(BodyState& state, const ReplicatedSource& entity) {
  state.position = entity.moving ? entity.pose.position : entity.position;
  state.velocity = entity.moving ? entity.motion_velocity : entity.velocity;
  state.acceleration = {};
  state.euler = entity.moving ? entity.pose.angles : entity.angles;
  state.spin = entity.moving ? entity.motion_spin : entity.spin;
  state.angular_acceleration = {};
  state.orientation = entity.orientation;
  state.sleeping = entity.docked;
}

// The source's motion is out of the session's reach: it stands.
bool StandWhenOutOfReach(ReplicatedSource& entity, const MotionReach& reach, float radius) {
  const Vector3& velocity = entity.moving ? entity.motion_velocity : entity.velocity;
  const Vector3& spin = entity.moving ? entity.motion_spin : entity.spin;
  const double fastest = static_cast<double>(physics::Length(velocity)) +
                         static_cast<double>(radius) * static_cast<double>(physics::Length(spin));
  // Within reach, and a length past a float's range (inf) is beyond it.
  if (fastest <= reach.PointSpeedLimit(radius)) return false;
  entity.velocity = {};
  entity.spin = {};
  entity.motion_velocity = {};
  entity.motion_spin = {};
  return true;
}

}  // namespace

void NetworkWorld::OverwriteFromNewReport() {
  for (const SyncedCopy& copy : synced_) {
    ReplicatedSource& entity = sources_[copy.source];
    if (StandWhenOutOfReach(entity, reach_, copy.body->mesh.radius)) ++standing_copies_;
    Overwrite(copy.body->state, entity);
  }
}

void NetworkWorld::SyncReplicatedBodies() {
  // Every step of a frame starts from the same entities: while they and the
  // world's bodies stand, the copies found last time are overwritten again.
  if (synced_copies_ == copies_serial_ && synced_bodies_ == body_serial && !sync_deferred_) {
    if (synced_sources_ == sources_serial_) {
      for (const SyncedCopy& copy : synced_) Overwrite(copy.body->state, sources_[copy.source]);
      return;
    }
    // A new report of the same entities, bodies and refusals: the same
    // copies, met as the full sync below meets them.
    OverwriteFromNewReport();
    synced_sources_ = sources_serial_;
    return;
  }
  // The frame's new bodies are spent and nothing changed since the last full
  // sync of the frame: another would add, remove and defer nothing more.
  if (sync_deferred_ && frame_deferred_bodies_ && frame_new_bodies_ >= kMaxNewBodiesPerFrame &&
      synced_copies_ == copies_serial_ && synced_bodies_ == body_serial && synced_sources_ == sources_serial_) {
    OverwriteFromNewReport();
    return;
  }
  const auto stale = [this](std::int32_t id, const Replicated& was) {
    const ReplicatedSource* entity = FindSource(id);
    return entity == nullptr || id == local_entity_id_ || entity->unit != was.unit || entity->team != was.team;
  };
  for (auto it = replicated_bodies_.begin(); it != replicated_bodies_.end();) {
    if (stale(it->first, it->second)) {
      RemoveBody(BodyId(it->first));
      it = replicated_bodies_.erase(it);
    } else {
      ++it;
    }
  }
  std::erase_if(refused_bodies_, [&](const auto& entry) { return stale(entry.first, entry.second); });
  std::uint64_t deferred = 0;
  synced_.clear();
  for (std::size_t source = 0; source < sources_.size(); ++source) {
    ReplicatedSource& entity = sources_[source];
    const std::int32_t id = entity.id;
    if (id == local_entity_id_ || !entity.positioned) continue;
    const std::uint64_t body_id = BodyId(id);
    if (!replicated_bodies_.contains(id)) {
      if (refused_bodies_.contains(id)) continue;
      if (frame_new_bodies_ >= kMaxNewBodiesPerFrame) {
        ++deferred;
        continue;
      }
      ++frame_new_bodies_;
      if (!AddReplicatedBody(entity)) {
        refused_bodies_[id] = {entity.unit, entity.team};
        continue;
      }
      replicated_bodies_[id] = {entity.unit, entity.team};
    }
    PhysicsBody* body = Body(body_id);
    if (body == nullptr) continue;
    // Once stood, the source is within reach for the later syncs of its report.
    if (StandWhenOutOfReach(entity, reach_, body->mesh.radius)) ++standing_copies_;
    Overwrite(body->state, entity);
    synced_.push_back({source, body});
  }
  synced_sources_ = sources_serial_;
  synced_copies_ = copies_serial_;
  synced_bodies_ = body_serial;
  // Entities put off wait for the next frame's share: until then every sync
  // looks again.
  sync_deferred_ = deferred != 0;
  // Later syncs of the frame put off the same entities again: count the first.
  if (deferred != 0 && !frame_deferred_bodies_) {
    frame_deferred_bodies_ = true;
    deferred_bodies_ += deferred;
  }
}

const physics::SharedShape& NetworkWorld::Shape(const std::string& model_name) {
  auto found = shape_cache_.find(model_name);
  if (found == shape_cache_.end()) {
    found = shape_cache_.emplace(model_name, shape_loader_(data_folder_, model_name)).first;
  }
  return found->second;
}

BodyDescription NetworkWorld::DescribeBody(const Entity& entity, bool controlled) {
  return Describe(ReplicatedSource::Of(entity), controlled);
}

BodyDescription NetworkWorld::Describe(const ReplicatedSource& entity, bool controlled) {
  BodyDescription description;
  description.id = BodyId(entity.id);
  description.state = ReportedState(entity);
  description.state.entity_type = entity.unit;
  description.shape = Shape(EntityShapeName(static_cast<unsigned>(entity.unit), entity.team));
  description.motion_kind = 1;
  description.vehicle_class = 0;
  if (entity.unit == 0 || entity.unit == 1) {
    const bool scout = entity.unit == 1;
    const physics::MovementTuning& tuning = scout ? settings_.vehicle_defaults.scout : settings_.vehicle_defaults.tank;
    description.mass_properties = physics::BoxMassProperties(description.shape, tuning.density, tuning.friction,
                                                             tuning.linear_drag, tuning.angular_drag);
    description.motion_kind = 0;
    if (controlled) description.vehicle_class = scout ? 2 : 1;
    description.fuel = static_cast<float>(tuning.maximum_fuel * entity.energy);
    description.jet_level = scout ? settings_.factor_b : settings_.factor_a;
    description.support_jets = settings_.support_jets[SupportJetSetIndex(entity.unit, entity.team)];
  } else if (const std::optional<BodyParameters> parameters = PassiveBodyParameters(entity.unit)) {
    description.mass_properties =
        physics::BoxMassProperties(description.shape, parameters->density, parameters->friction,
                                   parameters->linear_drag, parameters->angular_drag);
    description.motion_kind = parameters->motion_kind;
    description.state.fixed_rotation = parameters->fixed_rotation;
  }
  return description;
}

void NetworkWorld::CreatePredictedPlayer(const Entity& entity, const VehicleStatistics& statistics, std::uint64_t now) {
  DropPredictedPlayer();
  RemoveBody(BodyId(entity.id));
  replicated_bodies_.erase(entity.id);
  refused_bodies_.erase(entity.id);
  // The own vehicle and the refusals change what the copies are.
  ++copies_serial_;

  // Only a Tank or a Scout can be predicted; anything else the server
  // hands over goes without prediction.
  if (entity.unit != 0 && entity.unit != 1) {
    Refuse("Own vehicle is not a Tank or Scout: unit " + std::to_string(entity.unit));
    return;
  }
  BodyDescription description;
  try {
    description = DescribeBody(entity, true);
  } catch (const std::exception& error) {
    Refuse(error.what());
    return;
  }
  local_vehicle_type_ = entity.unit;
  local_entity_id_ = entity.id;
  // The collision shape carries no per-polygon value.
  shape_value_ = 0.0f;
  description.fuel = static_cast<float>(LocalTuning().maximum_fuel * statistics.energy);
  if (!AddBody(description)) {
    local_entity_id_ = 0;
    Refuse("Cannot create predicted player body");
    return;
  }
  // The other bodies are copies of what the server reports, overwritten
  // before every step: only what the own vehicle meets is worth computing.
  focus_body = LocalId();
  current_controls_ = description.controls;
  queued_controls_ = description.controls;
  tick_ = tick;
  clock_base_ = now;
  history_[tick_] = LocalVehicle()->state;
  Resync();
}

void NetworkWorld::DropPredictedPlayer() {
  if (local_entity_id_ != 0) RemoveBody(LocalId());
  local_entity_id_ = 0;
  ++copies_serial_;
  focus_body = 0;
  inputs_.clear();
  history_.clear();
  correction_.offset = {};
  newest_input_sequence_ = 0;
  acknowledged_input_sequence_ = 0;
  tick_acknowledged_ = false;
  wrecked_ = false;
  has_authoritative_sequence_ = false;
  Resync();
}

void NetworkWorld::ReleaseWreck() {
  if (LocalVehicle() == nullptr || wrecked_) return;
  if (!ReleaseController(LocalId())) throw std::runtime_error("Cannot release wreck controller");
  wrecked_ = true;
  inputs_.clear();
  current_controls_ = {};
  queued_controls_ = {};
}

void NetworkWorld::Resync() {
  const PhysicsBody* body = LocalVehicle();
  previous_state_ = body ? body->state : BodyState{};
  correction_.offset = {};
  correction_.rotation = {};
}

void NetworkWorld::QueueInputCommand(std::int32_t sequence, std::uint64_t now, const physics::ControlState& controls) {
  if (LocalVehicle() == nullptr || wrecked_) return;
  if (provider_mode_) {
    current_controls_ = controls;
    queued_controls_ = controls;
    return;
  }
  if (sequence <= newest_input_sequence_) return;
  newest_input_sequence_ = sequence;
  queued_controls_ = controls;
  inputs_.push_back({static_cast<std::uint32_t>(sequence), now, tick_ + 1, controls});
  while (inputs_.size() > kMaxQueuedInputs) inputs_.pop_front();
}

BodyState NetworkWorld::PredictedPose(std::uint64_t now) const {
  const PhysicsBody* body = LocalVehicle();
  if (body == nullptr) return BodyState{};
  const double elapsed = now > clock_base_ ? static_cast<double>(now - clock_base_) : 0.0;
  const double alpha = settings_.step_ms == 0 ? 1.0 : std::min(1.0, elapsed / settings_.step_ms);
  return BlendPose(previous_state_, body->state, static_cast<float>(alpha));
}

BodyState NetworkWorld::PresentationPose(std::uint64_t now) {
  const BodyState pose = FadeCorrection(PredictedPose(now), correction_, now);
  const PhysicsBody* body = LocalVehicle();
  if (body == nullptr || HasFiniteMotion(pose)) return pose;
  // A blend between far-apart states that passes a float's range: drawn
  // where the body is.
  ++held_poses_;
  return body->state;
}

}  // namespace quorvel::client
