#pragma once

// Records of the world operations beside the step (looking bodies up, due
// inputs, sleep, forced mutations, spawn lifting, server corrections) and
// the due-input selection the controller runs every step.

#include <cmath>
#include <cstdint>
#include <vector>

#include "maths/matrix3.h"
#include "maths/vector3.h"
#include "physics/control_input.h"

namespace quorvel::client::physics {

/// The controls of one step as the due inputs make them.
struct DueControls {
  ControlState controls;  // turn, move, strafe time-weighted over the step
  bool jump_pressed = false;
  std::uint64_t jump_sequence = 0;  // 0 when no jump was pressed
};

/// A forced change of a body's pose or motion.
struct BodyMutation {
  Vector3 position;
  bool has_position = false;
  Matrix3 orientation;
  bool has_orientation = false;
  Vector3 velocity;
  bool has_velocity = false;
  Vector3 spin;
  bool has_spin = false;
  std::uint64_t input_sequence = 0;
  bool forced_pose = false;  // no collision test; a full pose puts the body to sleep
  bool swept = false;        // also reject a move through something
};

/// Values from outside (inputs, server corrections, mutations, tuning) that
/// the world refused or neutralised because they were not finite.
struct RefusalCounts {
  std::uint64_t inputs = 0;     // queued inputs with a non-finite control
  std::uint64_t states = 0;     // authoritative states with a non-finite value
  std::uint64_t mutations = 0;  // mutations with a non-finite value
  std::uint64_t forces = 0;     // controller results that were not finite, dropped for the step
  std::uint64_t fuel = 0;       // fuel that was not a number, reset to empty
  std::uint64_t sweeps = 0;     // bodies left out of a step's sweep: their motion was not finite
};

/// Takes the inputs that became due in the step [start_ms, start_ms +
/// step_ms] at `tick` out of the queue, applies them in time order and
/// returns the controls in force for the step.
DueControls DueInput(std::vector<ControlInput>& queued_inputs, ControlState& controls,
                     std::uint64_t& last_input_sequence, std::uint64_t tick, std::uint64_t start_ms,
                     std::uint32_t step_ms);

/// Turn, move, strafe, jet, tilt and roll are finite; jump may be anything.
bool HasFiniteControls(const ControlState& controls);

}  // namespace quorvel::client::physics
