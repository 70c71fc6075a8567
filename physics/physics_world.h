#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "physics/body_state.h"
#include "physics/collision_mesh.h"
#include "physics/collision_shape.h"
#include "physics/control_input.h"
#include "physics/heightfield.h"
#include "physics/integration_sweep.h"
#include "physics/movement_tuning.h"
#include "physics/physics_event.h"
#include "physics/shared_shape.h"
#include "physics/transient_body.h"
#include "physics/work_budget.h"
#include "physics/world_operations.h"
#include "physics/world_queries.h"

namespace quorvel::client::physics {

/// What a body is created from. Id 0 is refused.
struct BodyDescription {
  std::uint64_t id = 0;
  BodyState state;  // its mass block is replaced when the body is added
  MassProperties mass_properties;
  std::optional<MassProperties> mass_override;  // loaded into the state instead
  SharedShape shape;
  SupportJetSet support_jets = TankSupportJets();
  float fuel = 33000.0f;
  float jet_level = 0.0f;
  ControlState controls;
  std::uint64_t last_input_sequence = 0;
  std::uint8_t motion_kind = 0;    // 0 dynamic, 1 static
  std::uint8_t vehicle_class = 1;  // 0 passive, 1 Tank, 2 Scout
  bool solid = true;               // collides, supports and is probed
};

/// What a step may change of a body: kept in one record so that a step
/// that is undone puts it back with one copy.
struct BodyStepState {
  BodyState state;
  JetState jets;
  bool zoom_turning = false;
  PitchHold pitch_hold;
  float fuel = 0.0f;
  float jet_level = 0.0f;
  ControlState controls;
  std::vector<ControlInput> queued_inputs;
  std::uint64_t last_input_sequence = 0;
  std::uint64_t last_contact_tick = 0;
  bool jump_latched = false;
};

/// One body of the world, owned by the world's map.
struct PhysicsBody : BodyStepState {
  MassProperties mass_properties;  // the description's base values
  SharedShape shape;
  CollisionMesh mesh;  // the shape's measured figures and this body's pose
  SupportJetSet support_jets{};
  bool solid = true;
  std::uint8_t motion_kind = 0;
  std::uint8_t vehicle_class = 1;
  std::optional<MovementTuning> own_tuning;  // set when the controller was released
  /// The step whose undo record holds this body's state (0: none yet).
  std::uint64_t undo_step = 0;
};

/// What the focus rule of a world did (PhysicsWorld::focus_body).
struct FocusCounts {
  std::uint64_t copies_not_stepped = 0;  // summed over the steps
  /// Steps run again with every copy because the focus body was carried
  /// past the room the left-out copies gave it.
  std::uint64_t steps_rerun = 0;
  /// Work (physics/work_budget.h) the undone first attempts spent, which no
  /// budget counts: the rerun starts from the budget the step began with.
  std::uint64_t undone_work = 0;
  /// Steps where the crowd rule left copies unpushed.
  CrowdRuleCounts crowd_rules;
};

/// The rigid-body world of the prediction and of the local mode: bodies by
/// id, the terrain and the events since they were last taken. Every pass
/// over bodies goes in ascending id order. Bad input gives a false result
/// and changes nothing; nothing here throws for it.
class PhysicsWorld {
 public:
  PhysicsWorld(VehicleDefaults defaults, Heightfield terrain);
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;
  PhysicsWorld(PhysicsWorld&&) = default;
  PhysicsWorld& operator=(PhysicsWorld&&) = default;
  ~PhysicsWorld();

  /// False for id 0 or an id already in use. Emits nothing, checks no collision.
  bool AddBody(const BodyDescription& description);
  /// Wakes the bodies resting on it, then erases it.
  bool RemoveBody(std::uint64_t id);
  /// Up to the class's fuel capacity; true when the fuel grew.
  bool AddFuel(std::uint64_t id, float amount);
  bool ConsumeFuel(std::uint64_t id, float amount);
  /// Turns a vehicle into a passive wreck that keeps its own copy of the tuning.
  bool ReleaseController(std::uint64_t id);
  /// Resets the rest tracking of the body and of everything resting on it;
  /// false for a static body.
  bool WakeBody(std::uint64_t id);
  /// The pending events; the world's list is empty afterwards.
  std::vector<PhysicsEvent> TakeEvents();
  /// Advances the world one fixed tick. False, with nothing changed or
  /// emitted, for a tick before the world's or a bad transient body; the
  /// transients are consumed in every case. With `work_budget` set, a step
  /// whose searches spend it is undone whole (`last_step_cut`): bodies,
  /// counters, clock and events are as before it, and the result is false.
  bool Step(std::uint64_t tick, std::uint32_t step_ms, std::vector<TransientBody>&& transients);

  /// Queues a control input of a dynamic Tank or Scout; refuses sequences
  /// not above the last applied or already queued, and non-finite controls.
  bool QueueInput(std::uint64_t id, const ControlInput& input);
  PhysicsBody* FindBody(std::uint64_t id);
  std::optional<float> BodyFuel(std::uint64_t id) const;
  /// Stops the body and drops its controls and queued inputs.
  bool SleepBody(std::uint64_t id);
  /// Forces a pose or motion; without `forced_pose` a pose that collides is
  /// refused and the body restored.
  bool MutateBody(std::uint64_t id, const BodyMutation& mutation);
  /// Lifts the body straight up clear of the terrain (and, for a vehicle,
  /// its jets and the static bodies it overlaps); the total lift.
  std::optional<float> FindSpawnPose(std::uint64_t id);
  /// Overwrites the body with a server state and sets the world's clock.
  bool ApplyAuthoritativeState(std::uint64_t id, const BodyState& state, const ControlState& controls,
                               std::uint64_t last_input_sequence, std::uint64_t tick, std::uint64_t time_ms);
  bool SetZoomTurning(std::uint64_t id, bool on);
  /// The first point of the segment on the terrain or a solid body. Bodies
  /// skip_a and skip_b (0: none) and, when given, bodies of that entity type
  /// are never hit. At equal fractions the terrain wins over bodies and a
  /// lower id over a higher one. May fill the bodies' triangle caches.
  SegmentHit CastSegment(const Vector3& from, const Vector3& to, std::uint64_t skip_a, std::uint64_t skip_b,
                         std::optional<std::int32_t> skip_entity_type);
  WorldSnapshot Snapshot() const;

  /// The tuning the controller uses for the body.
  const MovementTuning& BodyTuning(const PhysicsBody& body) const;
  /// Scout tuning for class 2, Tank tuning for every other class.
  const MovementTuning& ClassTuning(std::uint8_t vehicle_class) const;

  VehicleDefaults defaults;
  Heightfield terrain;
  std::map<std::uint64_t, std::unique_ptr<PhysicsBody>> bodies;
  std::vector<PhysicsEvent> events;
  bool contact_point_events = false;  // sweeps also report contact points
  std::uint64_t solver_counter = 0;   // round-robin counter of the contact solver
  std::function<std::int32_t(const std::uint64_t&, const std::uint64_t&)> contact_filter;
  std::uint64_t tick = 0;             // tick of the last step
  std::uint64_t time_ms = 0;          // simulated time
  RefusalCounts refused;              // outside values refused for not being finite
  WorkBudget* work_budget = nullptr;  // none: the searches run to their own caps
  bool last_step_cut = false;         // the last step ran out of `work_budget`
  /// 0: every body meets every other, as in the local mode. Otherwise the
  /// body the owner predicts, every other body being a copy the owner
  /// overwrites before each step: two copies never meet (no search, push,
  /// freeze or support between them), the focus body meets each as before,
  /// and a copy that can meet nothing within the step, neither the focus
  /// body nor the terrain, is not stepped.
  std::uint64_t focus_body = 0;
  /// Changes whenever a body is added or removed.
  std::uint64_t body_serial = 0;
  /// False steps every copy; what the focus body meets is the same either way.
  bool skip_unreachable_copies = true;
  /// The crowd rule of the step's sweep (SweepFocus::unpushed_crowd_copies):
  /// a crowd of copies the focus body could meet goes on at its own motion,
  /// each met once for the focus body's share of the push (of a large crowd
  /// it begins inside, those at its point met at once and the rest passed
  /// through). False pushes every copy the focus body meets.
  bool unpushed_crowd_copies = true;
  FocusCounts focus_counts;

 private:
  /// The step's passes after its clock and first event; may throw
  /// StepOutOfWork, or FocusRoomLeft when `skip_copies` (the focus body left
  /// the room the copies left out gave it: the step is run again with all).
  void RunStep(double dt, std::uint32_t step_ms, std::vector<TransientBody>& transients, bool skip_copies);
  /// Keeps what a budgeted step may change, to put back when it is cut:
  /// BeginUndo, then KeepForUndo before a body is first changed.
  void BeginUndo();
  void KeepForUndo(PhysicsBody& body);
  void RestoreUndo();

  struct BodyUndo {
    PhysicsBody* body = nullptr;
    BodyStepState saved;
  };
  // Kept from step to step so that saving allocates nothing once warm.
  std::vector<BodyUndo> undo_bodies_;
  std::size_t undo_count_ = 0;
  bool undo_active_ = false;
  std::uint64_t undo_step_ = 0;  // numbers the steps that keep an undo record
  std::uint64_t undo_solver_counter_ = 0;
  RefusalCounts undo_refused_;
  FocusCounts undo_focus_counts_;
};

}  // namespace quorvel::client::physics
