#pragma once

// The hover controller of the Tank and the Scout: each step it turns the
// controls in force into accelerations on the vehicle body (ground probe,
// four jets, pitch and roll levelling, drive, turning, pitch servo, jump,
// fuel regeneration).

#include <cstdint>
#include <vector>

#include "maths/vector3.h"
#include "physics/body_state.h"
#include "physics/collision_primitives.h"
#include "physics/control_input.h"
#include "physics/heightfield.h"
#include "physics/movement_tuning.h"

namespace quorvel::client::physics {

class PhysicsWorld;
struct PhysicsBody;
struct PhysicsEvent;

struct JetForces {
  Vector3 force;   // world frame, only z is kept
  Vector3 torque;  // body frame, z dropped
};

/// Slope angle between the grounds of jets a and b; 0 unless both found ground.
float PairSlope(const JetState& jets, int a, int b);

/// Finds the ground under each jet (terrain, then every other solid body),
/// fills the jet state and emits one JetProbe event per jet.
void ProbeGround(JetState& jets, const BodyState& body, const Heightfield& terrain,
                 const std::vector<SolidEntry>& solids, std::uint64_t body_id, std::uint64_t tick,
                 std::uint32_t step_ms, std::vector<PhysicsEvent>& events);

/// The hover feedback of the four jets with pitch and roll levelling.
JetForces ComputeJetForces(const BodyState& body, const JetState& jets, const JetTables& tables);

/// Angular acceleration that holds a Tank's pitch while airborne or zoomed.
Vector3 TankPitchServo(const BodyState& body, const JetState& jets, const MovementTuning& tuning,
                       const Vector3& jet_torque, bool zoom_turning, PitchHold& pitch_hold);

/// Sets the component of the angular acceleration along the body's up axis
/// so that a zoomed Tank's yaw rate follows its turn control.
void ApplyYawRateServo(const BodyState& body, float turn, const MovementTuning& tuning, Vector3& angular_acceleration);

/// Factor of the drive: fades above the maximum forward velocity (to 0 at
/// 1.2 times it) and on low fuel (to 0.4 at empty).
double DriveScale(float move, float forward_speed, float fuel, const MovementTuning& tuning);

/// Drive acceleration in the world frame, bounded and helped up slopes.
Vector3 DriveAcceleration(const ControlState& controls, double scale, const Vector3& euler,
                          const Vector3& ground_normal, const MovementTuning& tuning);

/// Fires a jump through the jets near the ground; true when it happened.
bool TryJump(BodyState& body, const JetState& jets, const MovementTuning& tuning, bool jump_pressed,
             std::uint64_t jump_sequence, bool& jump_latched, float& fuel, std::uint64_t body_id, std::uint64_t tick,
             std::uint32_t step_ms, std::vector<PhysicsEvent>& events);

/// The controller pass of one body for one step; `solids` are the solid
/// bodies as they were when the step began.
void RunVehicleController(PhysicsWorld& world, std::uint64_t id, PhysicsBody& body, std::uint64_t tick,
                          std::uint32_t step_ms, const std::vector<SolidEntry>& solids);

}  // namespace quorvel::client::physics
