#pragma once

#include <cstdint>

#include "maths/vector3.h"

namespace quorvel::client::physics {

enum class PhysicsEventType : std::uint8_t {
  StepBegin = 0,
  InputApplied = 1,
  JetProbe = 2,
  ControllerForces = 3,
  Impact = 4,
  StateApplied = 5,
  MutationRejected = 6,
  StepEnd = 7,
  ContactPoint = 8,
  Jump = 9,
  Slept = 10,
  Woke = 11,
  PairFrozen = 12,
  ContactOverridden = 13,
};

/// One thing that happened in the world; the meaning of the payload fields
/// depends on the type. Unset indices are -1, everything else 0.
struct PhysicsEvent {
  PhysicsEventType type = PhysicsEventType::StepBegin;
  std::uint64_t tick = 0;
  std::uint64_t body = 0;     // 0 for step events
  std::uint32_t step_ms = 0;  // 0 outside a step
  std::int32_t feature = -1;
  Vector3 point;
  Vector3 normal;
  Vector3 value;
  double scalar0 = 0.0;
  double scalar1 = 0.0;
  std::int32_t secondary = -1;
  std::int32_t bucket = -1;
  std::uint64_t other = 0;  // second body id
};

/// An event of the given type with its labels set and every payload field
/// at its default.
inline PhysicsEvent NewEvent(PhysicsEventType type, std::uint64_t tick, std::uint64_t body, std::uint32_t step_ms) {
  PhysicsEvent event;
  event.type = type;
  event.tick = tick;
  event.body = body;
  event.step_ms = step_ms;
  return event;
}

}  // namespace quorvel::client::physics
