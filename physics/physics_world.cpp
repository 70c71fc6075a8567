/*
 * Handles the world's bookkeeping between steps: which bodies exist, how much fuel they hold,
 * which are asleep and which events are pending. Bodies live in a map keyed by id, and calls look
 * up the id first and return false when it is missing. Removing a body or releasing its controller
 * goes through WakeBody, which follows the support links from body to body and queues a Woke event
 * for each sleeper. Those events gather in one list until TakeEvents hands them over.
 */
#include "physics/physics_world.h"

#include <algorithm>
#include <utility>

namespace quorvel::client::physics {
namespace {

void LoadMassBlock(BodyState& state, const MassProperties& mass) {
  state.mass = mass.mass;
  state.inertia = mass.inertia;
  state.friction = mass.friction;
  state.drag = mass.linear_drag;
  state.angular_drag = mass.angular_drag;
}

// Clears the rest tracking; returns whether the body was asleep.
bool ResetRest(BodyState& state) {
  // Read before the flag is cleared, since WakeBody sends an event only for a body that really
  // slept.
  const bool was_sleeping = state.sleeping;
  state.sleeping = false;
  state.rest_time = 0.0;
  state.supported = false;
  state.rest_position = state.position;
  state.rest_euler = state.euler;
  return was_sleeping;
}

}  // namespace

PhysicsWorld::PhysicsWorld(VehicleDefaults defaults_in, Heightfield terrain_in)
    : defaults(std::move(defaults_in)), terrain(std::move(terrain_in)) {}

PhysicsWorld::~PhysicsWorld() = default;

const MovementTuning& PhysicsWorld::ClassTuning(std::uint8_t vehicle_class) const {
  return vehicle_class == 2 ? defaults.scout : defaults.tank;
}

const MovementTuning& PhysicsWorld::BodyTuning(const PhysicsBody& body) const {
  return body.own_tuning ? *body.own_tuning : ClassTuning(body.vehicle_class);
}

bool PhysicsWorld::AddBody(const BodyDescription& description) {
  if (description.id == 0 || bodies.count(description.id) != 0) return false;
  auto body = std::make_unique<PhysicsBody>();
  body->state = description.state;
  // An override reaches only the live state; mass_properties below still keeps the base values.
  LoadMassBlock(body->state, description.mass_override ? *description.mass_override : description.mass_properties);
  body->state.rest_position = body->state.position;
  body->state.rest_euler = body->state.euler;
  body->mass_properties = description.mass_properties;
  body->shape = description.shape;
  body->support_jets = description.support_jets;
  body->fuel = description.fuel;
  body->jet_level = description.jet_level;
  body->controls = description.controls;
  body->last_input_sequence = description.last_input_sequence;
  body->motion_kind = description.motion_kind;
  body->vehicle_class = description.vehicle_class;
  body->solid = description.solid;
  body->mesh = body->shape.Measured();
  for (std::size_t i = 0; i < body->support_jets.size(); ++i) {
    body->jets.positions[i] = body->support_jets[i].position;
    body->jets.directions[i] = body->support_jets[i].direction;
  }
  bodies.emplace(description.id, std::move(body));
  ++body_serial;
  return true;
}

bool PhysicsWorld::RemoveBody(std::uint64_t id) {
  const auto found = bodies.find(id);
  if (found == bodies.end()) return false;
  // Dependents are woken one by one because WakeBody refuses a static id, and a static body can be
  // the support. Waking neither inserts nor erases, so the loop's iterators stay valid.
  for (const auto& [other_id, other] : bodies) {
    if (other_id != id && other->state.supported && other->state.support_id == id) WakeBody(other_id);
  }
  bodies.erase(found);
  ++body_serial;
  return true;
}

bool PhysicsWorld::AddFuel(std::uint64_t id, float amount) {
  const auto found = bodies.find(id);
  // The negated comparison also turns away NaN.
  if (found == bodies.end() || !(amount > 0.0f)) return false;
  PhysicsBody& body = *found->second;
  const double capacity = std::max(0.0, ClassTuning(body.vehicle_class).maximum_fuel);
  const float filled = static_cast<float>(std::min(static_cast<double>(body.fuel + amount), capacity));
  // A tank already above capacity is left as it is: a refused refill changes nothing.
  if (!(filled > body.fuel)) return false;
  body.fuel = filled;
  return true;
}

bool PhysicsWorld::ConsumeFuel(std::uint64_t id, float amount) {
  const auto found = bodies.find(id);
  if (found == bodies.end()) return false;
  PhysicsBody& body = *found->second;
  // All or nothing: asking for 6 with 5 left fails and leaves 5. Zero succeeds, NaN does not.
  if (!(amount >= 0.0f) || amount > body.fuel) return false;
  body.fuel -= amount;
  return true;
}

bool PhysicsWorld::ReleaseController(std::uint64_t id) {
  const auto found = bodies.find(id);
  if (found == bodies.end()) return false;
  PhysicsBody& body = *found->second;
  if (body.vehicle_class == 0) return true;
  // Must come before the class becomes 0, which ClassTuning maps to Tank values; a Scout wreck
  // would otherwise lose its own tuning.
  if (!body.own_tuning) body.own_tuning = ClassTuning(body.vehicle_class);
  body.vehicle_class = 0;
  body.controls = ControlState{};
  body.queued_inputs.clear();
  body.jet_level = 0.0f;
  body.jump_latched = false;
  body.pitch_hold = PitchHold{};
  WakeBody(id);
  return true;
}

bool PhysicsWorld::WakeBody(std::uint64_t id) {
  const auto found = bodies.find(id);
  if (found == bodies.end() || found->second->motion_kind == 1) return false;
  const auto wake_one = [this](std::uint64_t body_id, PhysicsBody& body) {
    // Saved even for an awake body, because ResetRest rewrites its rest fields too.
    KeepForUndo(body);
    if (!ResetRest(body.state)) return;
    PhysicsEvent event;
    event.type = PhysicsEventType::Woke;
    event.tick = tick;
    event.body = body_id;
    events.push_back(event);
  };
  wake_one(id, *found->second);
  // Depth-first over the bodies resting on each woken body, in id order, with
  // an explicit stack so that a tall pile cannot exhaust the call stack. The
  // cleared supported flag ends support cycles.
  struct Frame {
    std::uint64_t parent;
    decltype(bodies)::iterator next;
  };
  // If 2 and 3 rest on 1, and 4 rests on 2, the order is 1, 2, 4, 3. Each scan starts at the first
  // body, as a dependent may have a lower id than its support.
  std::vector<Frame> stack{{id, bodies.begin()}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const std::uint64_t parent = frame.parent;
    auto it = frame.next;
    while (it != bodies.end() && (it->first == parent || it->second->motion_kind == 1 || !it->second->state.supported ||
                                  it->second->state.support_id != parent)) {
      ++it;
    }
    if (it == bodies.end()) {
      stack.pop_back();
      continue;
    }
    // Stored before the push, which may reallocate the stack and leave the frame reference
    // dangling.
    frame.next = std::next(it);
    wake_one(it->first, *it->second);
    stack.push_back({it->first, bodies.begin()});
  }
  return true;
}

std::vector<PhysicsEvent> PhysicsWorld::TakeEvents() {
  std::vector<PhysicsEvent> taken = std::move(events);
  events.clear();
  return taken;
}

}  // namespace quorvel::client::physics
