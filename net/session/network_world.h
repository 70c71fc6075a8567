#pragma once

// The client's prediction of its own vehicle: the same rigid-body world the
// server runs, on the loaded map, stepping the own vehicle on the fixed tick
// with the player's inputs among kinematic copies of the other solid
// entities. A history of predicted states lets a server correction rewind the
// vehicle and replay the inputs the server has not used yet; what is drawn
// fades from the old picture to the corrected one.
//
// Copies. The own vehicle is the world's focus body (PhysicsWorld::
// focus_body); every other body is a copy that SyncReplicatedBodies
// overwrites from the server's report before each step, so a copy meets the
// own vehicle alone, pushed by it as a dynamic body, and never the land or
// another copy, and runs no controller: what it did otherwise the next sync
// would throw away. Three rules keep that cheap. A copy that cannot reach
// the own vehicle within the step is not stepped; should the own vehicle be
// carried past the room those copies leave it, the step runs again with
// every copy, on the budget it began with (focus_counts.steps_rerun), so the
// own vehicle's states are bit for bit those of stepping every copy, whatever
// the budget. Copies of one model and state bit for bit are asked as one
// while they stand, and pushed as any other once met. And a crowd (twelve or
// more copies the own vehicle could meet within the step) goes on unpushed
// at its reported motion (unpushed_crowd_copies): the own vehicle meets
// each copy once, taking the share of the push and the impulse it would
// take were the copy pushed, and passes it for the rest of the step, the
// next copy of a kind standing for the rest of a pile. Of a crowd of 24
// or more it begins the step inside, those at its own point (a spawn onto
// an occupied pad) are met at once, in turn, each it still overlaps, with
// no search in between, and inside the rest it is stopped for the step,
// as the zero-time repeats stop a body that cannot get out (counted in
// CrowdRuleCounts::stopped). Pushed pair by pair and searched again after every
// impact, those took several frames' budget. A copy reported moving faster
// than the physics session lets anything move (motion_reach.h) is met
// standing at its reported pose, counted and logged once. Measured
// against a world that steps every vehicle, as the server does
// (bench/physics prediction_fidelity_benchmark, 1 to 12 ticks ahead), the
// own vehicle's error is that of every copy pushed, within 0.012 units, in rams into 5,
// 10 or 20 parked Tanks, a touching pack of 12, four pushers, a ring of 10
// and piles of 3 and 12 like Tanks, and at most 0.4% more in a spawn of 16;
// in a spawn of 32 it is that of every copy pushed 1 and 3 ticks ahead,
// and at most 0.3% more 6 and 12 ahead; in a spawn of 32 within a unit,
// where it is stopped, 1% more twelve ahead. The order the copies are
// listed in moves these figures by as much or more (README, Limits).

// The work budget. Every search of a step spends units of a WorkBudget
// (physics/work_budget.h gives what each kind weighs): tree nodes and
// triangles of the shape and terrain searches, trial poses, broad-phase
// candidates, a body's share of a step, a copy's. A frame's steps, catch-up
// and replays spend one budget, kFrameWorkBudget, between them. A search
// that would spend past it throws StepOutOfWork, which PhysicsWorld::Step
// catches: the step is undone whole (each body's BodyStepState is saved in
// one copy before the step first changes it, and put back), the vehicle
// keeps its place and motion, and PredictStep reports it not run. What the
// frame then cannot run, the clock's steps or a replay's rest, is dropped as
// a stall past kMaxPredictionBacklogMs is (dropped_time_ms), the frame
// counted a cut (TakeCutFrames) and logged once by the session; the next
// frame steps the vehicle on from where it stands, on a budget of its own.
// No step waits for a later frame, so Lag() stays under a step. Valid play
// never meets the budget (BM_CrowdFrames: no cut in any row, the extreme
// reports included, since copies beyond the session's reach stand): what
// meets it is a physics session at the codec's limits. Units rather than
// time: the same input must give the same steps, cuts and states in every
// process and on every machine, so the budget counts work and never reads a
// clock; the weights make a unit about a nanosecond on the benchmarks'
// machine.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "net/protocol/entity_update.h"
#include "net/protocol/physics_session.h"
#include "net/session/entity_table.h"
#include "net/session/input_command.h"
#include "net/session/local_session_policy.h"
#include "net/session/motion_reach.h"
#include "net/session/pose_correction.h"
#include "net/session/prediction_counters.h"
#include "physics/physics_world.h"

namespace quorvel::client::data {
struct WorldAssets;
}

namespace quorvel::client {

using server::protocol::PhysicsSessionSettings;
using server::protocol::VehicleStatistics;

inline constexpr std::size_t kMaxPredictionHistory = 256;
/// Ticks a correction may replay beyond the server's state, and ticks the
/// client catches up to a server that is ahead.
inline constexpr std::uint64_t kMaxReplayTicks = 12;
/// A correction longer than this (50 units) is shown at once, not faded.
inline constexpr float kHardSyncDistanceSquared = 2500.0f;
/// Search work (physics/work_budget.h) one frame's prediction steps,
/// catch-up and replays may spend together; steps beyond it are dropped.
/// A unit took 0.4 to 1.7 ns on one core in a release build in
/// the frame benchmarks' rows that spend 1 M units or more in a frame (up to
/// 4.8 ns where a frame spends at most 0.51 M), so this is 4 to 14 ms; the
/// crowds of valid play spend at most 2.9 M in a frame, 256 vehicles stacked
/// beside the own one 5.6 M. Physics sessions at the codec's extremes and
/// vehicles stacked by the hundred would otherwise hold a frame for seconds.
inline constexpr std::uint64_t kFrameWorkBudget = 8000000;
/// Entities that get a collision body in one frame; the rest get theirs in
/// the next frames. Valid play brings tens at a time; thousands arriving at
/// once would spend a whole frame making bodies before the budget is asked.
inline constexpr std::size_t kMaxNewBodiesPerFrame = 256;

/// Reads a model's collision shape from the game data folder.
using CollisionShapeLoader =
    std::function<physics::CollisionShape(const std::filesystem::path& data_folder, const std::string& model_name)>;

/// The kinematic state an entity reports, at the default body's other values;
/// sleeping while docked.
physics::BodyState BodyStateFromEntity(const Entity& entity);

/// Server data the prediction could not use: how many times, and the texts
/// of the reasons not yet taken (each distinct text once).
struct DataRefusals {
  std::uint64_t count = 0;
  std::vector<std::string> texts;
};

/// What the prediction reads of a solid entity (one whose unit has a body):
/// the table's values at the frame, without the motion's snapshot queue.
struct ReplicatedSource {
  std::int32_t id = 0;
  std::int32_t unit = -1;
  std::int32_t team = 0;
  float energy = 1.0f;
  bool positioned = false;  // its position was received
  bool docked = false;
  bool moving = false;  // its motion is initialised: the pose below is drawn
  Vector3 position;
  Vector3 velocity;
  Vector3 angles;
  Vector3 spin;
  MotionPose pose;
  Vector3 motion_velocity;
  Vector3 motion_spin;
  /// The orientation a step starts the body at: the pose's when moving, else
  /// the angles'. Worked out once a frame, not once a step.
  physics::Matrix3 orientation;

  static ReplicatedSource Of(const Entity& entity);
  /// `previous`: the same entity's entry of the last report, whose
  /// orientation is kept when the angles are the same bits.
  static ReplicatedSource Of(const Entity& entity, const ReplicatedSource* previous);
};

/// The body of an entity has the entity's id.
constexpr std::uint64_t BodyId(std::int32_t entity_id) { return static_cast<std::uint32_t>(entity_id); }

class NetworkWorld : public physics::PhysicsWorld {
 public:
  /// `shape_loader` empty: shapes come from the data folder's "shapes.zip".
  NetworkWorld(const data::WorldAssets& world, std::filesystem::path data_folder, PhysicsSessionSettings settings,
               bool provider_mode, CollisionShapeLoader shape_loader = {});
  // The world's budget pointer names a member.
  NetworkWorld(NetworkWorld&&) = delete;
  NetworkWorld& operator=(NetworkWorld&&) = delete;

  /// Runs the predicted steps due at `now`; none while docked (unless wrecked).
  /// Steps the frame's work budget leaves no room for are dropped, counted
  /// in dropped_time_ms, and the frame is a cut (TakeCutFrames).
  void Advance(std::uint64_t now, bool docked);
  /// One step of the own vehicle with the controls due at the next tick.
  /// False, with nothing stepped, once the frame's work budget is spent or
  /// when the step spends it on the way (the world undoes the step whole).
  bool PredictStep(bool replay);
  /// Work done at a new `now` counts toward a new frame's budget; this
  /// starts one for a caller that simulates repeatedly at one clock value.
  void StartFrameWork();
  /// Brings the bodies of the other solid entities in line with `entities`;
  /// at most kMaxNewBodiesPerFrame new ones a frame (StartFrameWork).
  void SyncReplicatedBodies();
  physics::BodyDescription DescribeBody(const Entity& entity, bool controlled);

  void CreatePredictedPlayer(const Entity& entity, const VehicleStatistics& statistics, std::uint64_t now);
  void DropPredictedPlayer();
  /// The own vehicle lost its controller: it goes on as a passive wreck.
  void ReleaseWreck();
  /// Forgets the drawn blend and any correction still fading.
  void Resync();

  /// Reconciles the prediction with a batch that updated the own vehicle.
  void ApplyAuthoritativeState(const Entity& entity, const net::Update& batch, const VehicleStatistics& statistics,
                               std::uint64_t now, bool statistics_current);
  /// The session provider's direct change of the own vehicle.
  void ApplyMutation(const LocalSessionPolicy& policy);

  /// Queues the controls of a sent input datagram for prediction (provider
  /// mode: they take effect at once). Older sequences are ignored.
  void QueueInputCommand(std::int32_t sequence, std::uint64_t now, const physics::ControlState& controls);
  /// Takes what the prediction reads of the session's entity table, read in
  /// place once a frame: the solid entities' values, never their snapshots.
  /// Steps until the next call (replays in message handling too) see these.
  void ReplaceEntities(const std::map<std::int32_t, Entity>& entities);

  physics::PhysicsBody* LocalVehicle();
  const physics::PhysicsBody* LocalVehicle() const;
  /// Own fuel over the class's maximum; 0 without an own body.
  float LocalFuelFraction() const;
  /// The own state blended from the step before toward the current one.
  physics::BodyState PredictedPose(std::uint64_t now) const;
  /// What is drawn: the predicted pose with the fading correction; always
  /// finite (a pose that would not be is held, see TakeHeldPoses).
  physics::BodyState PresentationPose(std::uint64_t now);

  const PhysicsSessionSettings& Settings() const { return settings_; }
  const PredictionCounters& Counters() const { return counters_; }
  /// What the server sent that the prediction went on without since the
  /// last call: an entity without collision body, an own vehicle without
  /// prediction. Nothing the server sends makes the prediction throw.
  DataRefusals TakeRefusals() { return std::exchange(refusals_, {}); }
  /// Own-vehicle poses held since the last call: steps whose result was not
  /// finite (undone, the vehicle left at rest) and drawn poses that would not
  /// be (the body's drawn).
  std::uint64_t TakeHeldPoses() { return std::exchange(held_poses_, 0); }
  /// Frames since the last call where the work budget stopped the
  /// prediction: a step it cut part-way, or one it left no room for.
  std::uint64_t TakeCutFrames() { return std::exchange(cut_frames_, 0); }
  /// The bodies in the world at the first of those frames: what the budget's
  /// searches ran among.
  std::size_t CutFrameBodies() const { return cut_frame_bodies_; }
  /// Entities whose body a frame put off for kMaxNewBodiesPerFrame since the
  /// last call, counted once for each frame they waited.
  std::uint64_t TakeDeferredBodies() { return std::exchange(deferred_bodies_, 0); }
  /// Copies met standing since the last call, each once for every entity
  /// report (ReplaceEntities) that moved it beyond the session's reach.
  std::uint64_t TakeStandingCopies() { return std::exchange(standing_copies_, 0); }
  /// The work the current frame has spent of kFrameWorkBudget.
  std::uint64_t FrameWork() const { return frame_work_.spent; }
  /// How far the own vehicle's prediction trails `now`: the time since the
  /// clock last reached its tick. Less than a step once the frame's steps
  /// ran or were dropped; 0 without an own vehicle.
  std::uint64_t Lag(std::uint64_t now) const;
  std::int32_t LocalEntityId() const { return local_entity_id_; }
  std::int32_t LocalVehicleType() const { return local_vehicle_type_; }
  std::uint64_t Tick() const { return tick_; }
  std::uint64_t ClockBase() const { return clock_base_; }
  bool Wrecked() const { return wrecked_; }
  bool ProviderMode() const { return provider_mode_; }
  bool TickAcknowledged() const { return tick_acknowledged_; }
  float ShapeValue() const { return shape_value_; }
  std::int32_t NewestInputSequence() const { return newest_input_sequence_; }
  std::uint32_t AcknowledgedInputSequence() const { return acknowledged_input_sequence_; }
  const std::deque<InputCommand>& Inputs() const { return inputs_; }
  const std::map<std::uint64_t, physics::BodyState>& History() const { return history_; }
  /// The solid entities as of the last ReplaceEntities, in id order.
  const std::vector<ReplicatedSource>& Sources() const { return sources_; }
  const physics::ControlState& CurrentControls() const { return current_controls_; }
  const physics::ControlState& QueuedControls() const { return queued_controls_; }
  const PoseCorrection& Correction() const { return correction_; }
  const physics::BodyState& PreviousState() const { return previous_state_; }

 private:
  struct Replicated {
    std::int32_t unit = 0;
    std::int32_t team = 0;
  };

  physics::PhysicsBody* Body(std::uint64_t id);
  const physics::SharedShape& Shape(const std::string& model_name);
  const physics::MovementTuning& LocalTuning() const;
  std::uint64_t LocalId() const { return BodyId(local_entity_id_); }
  void RecordHistory(const physics::BodyState& state);
  /// Adds fuel, or takes it when the difference is negative.
  void ChangeFuel(float difference);
  void ApplyPolicyMotion(const LocalSessionPolicy& policy, const physics::BodyState& before);
  void Refuse(const std::string& text);
  /// A new frame's budget when `now` moved on.
  void NoteFrameClock(std::uint64_t now);
  /// The frame's simulation stops here; counted once a frame.
  void CutFrame();
  /// The copies the last full sync found, stood if out of reach and set from
  /// the entities' current report.
  void OverwriteFromNewReport();
  /// Advance's steps, without noting the lag.
  void RunDueSteps(std::uint64_t now, bool docked);
  /// The lag the frame's prediction ended with, into the counters.
  void NoteLag(std::uint64_t now);
  /// Creates the body of a replicated entity; false (refused) when the
  /// server's data make none.
  bool AddReplicatedBody(const ReplicatedSource& entity);
  physics::BodyDescription Describe(const ReplicatedSource& entity, bool controlled);
  const ReplicatedSource* FindSource(std::int32_t id) const;

  std::filesystem::path data_folder_;
  PhysicsSessionSettings settings_;
  /// A copy whose points the server reports faster than this reach is met
  /// standing at its reported pose: nothing of the game moves so, and its
  /// searches would take the frame.
  MotionReach reach_ = SessionMotionReach(settings_);
  std::uint64_t standing_copies_ = 0;
  CollisionShapeLoader shape_loader_;
  std::map<std::string, physics::SharedShape> shape_cache_;
  std::map<std::int32_t, Replicated> replicated_bodies_;
  /// Entities whose body was refused, not tried again until their unit or
  /// team changes.
  std::map<std::int32_t, Replicated> refused_bodies_;
  DataRefusals refusals_;
  std::uint64_t held_poses_ = 0;
  physics::WorkBudget frame_work_{kFrameWorkBudget};
  std::uint64_t frame_clock_ = 0;
  bool frame_cut_ = false;
  std::uint64_t cut_frames_ = 0;
  std::size_t cut_frame_bodies_ = 0;
  std::size_t frame_new_bodies_ = 0;
  bool frame_deferred_bodies_ = false;
  std::uint64_t deferred_bodies_ = 0;
  std::deque<InputCommand> inputs_;
  std::map<std::uint64_t, physics::BodyState> history_;
  std::vector<ReplicatedSource> sources_;  // storage kept from frame to frame
  std::uint64_t sources_serial_ = 0;       // counts the ReplaceEntities
  /// Changes when an entry's entity, unit, team or positioning does, or the
  /// own vehicle: while it stands, the copies are those of the last full sync.
  std::uint64_t copies_serial_ = 0;
  /// The copies the last full sync overwrote, by source, kept while the
  /// sources and the world's bodies stand (and none waits for a body).
  struct SyncedCopy {
    std::size_t source = 0;
    physics::PhysicsBody* body = nullptr;
  };
  std::vector<SyncedCopy> synced_;
  std::uint64_t synced_sources_ = ~std::uint64_t{0};
  std::uint64_t synced_copies_ = ~std::uint64_t{0};
  std::uint64_t synced_bodies_ = ~std::uint64_t{0};
  bool sync_deferred_ = false;
  std::int32_t local_entity_id_ = 0;
  std::int32_t local_vehicle_type_ = 0;
  std::int32_t newest_input_sequence_ = 0;
  std::uint32_t acknowledged_input_sequence_ = 0;
  float shape_value_ = 0.0f;
  std::uint64_t tick_ = 0;
  std::uint64_t clock_base_ = 0;
  std::uint32_t last_authoritative_sequence_ = 0;
  bool has_authoritative_sequence_ = false;
  bool tick_acknowledged_ = false;
  bool wrecked_ = false;
  physics::ControlState queued_controls_;
  physics::ControlState current_controls_;
  PoseCorrection correction_;
  physics::BodyState previous_state_;
  PredictionCounters counters_;
  bool provider_mode_ = false;
};

}  // namespace quorvel::client
