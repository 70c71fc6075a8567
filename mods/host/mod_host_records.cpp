// The records the host hands to mods, built from the session as it stands.

#include <algorithm>
#include <cstring>
#include <string>

#include "maths/matrix3.h"
#include "mods/host/mod_host_impl.h"
#include "net/session/game_session.h"
#include "net/session/network_world.h"

namespace quorvel::client {
namespace {

// Cut to the field, always NUL-terminated; the record was zeroed before.
template <std::size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  // One byte is kept for the terminator: with a 32-byte field, a text of 40 characters is cut to
  // 31.
  const std::size_t length = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

void CopyVector(float (&field)[3], const physics::Vector3& v) {
  field[0] = v.x;
  field[1] = v.y;
  field[2] = v.z;
}

}  // namespace

// Counterpart of CopyVector: it keeps the same x, y, z order, so a vector survives the trip to a
// mod and back unchanged.
physics::Vector3 ToVector(const float (&v)[3]) { return {v[0], v[1], v[2]}; }

// Returns plain copies, texts included, so the record holds no pointers into the session. The tick
// is whatever the calling hook stored, which is why hooks set it before calling this.
ModSessionSnapshot ModHost::Impl::BuildSnapshot() const {
  ModSessionSnapshot snapshot{};
  snapshot.size = sizeof(ModSessionSnapshot);
  snapshot.generation = generation;
  snapshot.tick = tick;
  snapshot.world_counter = world_counter;
  snapshot.vehicle_counter = vehicle_counter;
  snapshot.player_id = session.local_player_id;
  snapshot.entity_id = session.own_vehicle_id;
  snapshot.team = session.LocalTeam();
  CopyText(snapshot.map_name, session.map_name);
  // Between connections the state, ports and host texts stay zero or empty.
  if (session.connection) {
    const net::ServerConnection& connection = session.Connection();
    snapshot.connection_state = connection.State();
    snapshot.server_port = connection.Settings().port;
    snapshot.udp_port = connection.Statistics().udp_port;
    CopyText(snapshot.server_host, connection.Settings().host);
    CopyText(snapshot.server_address, connection.ServerAddress());
  }
  return snapshot;
}

ModVehicleState ModHost::Impl::BuildVehicleState(const Entity* updated) const {
  ModVehicleState state{};
  state.size = sizeof(ModVehicleState);
  state.world_counter = world_counter;
  state.vehicle_counter = vehicle_counter;
  state.entity_id = session.own_vehicle_id;
  state.generation = generation;
  state.docked = session.docking.docked ? 1u : 0u;
  // While undocked, -1 replaces whatever pad number the session still holds.
  state.dock_id = session.docking.docked ? session.docking.pad : -1;
  state.target_id = target_id;
  // An owner update describes the entity it was just applied to; otherwise
  // the table's entry, with the prediction's own view of the body on top.
  const Entity* entity = updated != nullptr ? updated : session.entities.Find(session.own_vehicle_id);
  // With no entity the record still carries the ids, counters, docking state and target; pose,
  // health, fuel and actions remain zero.
  if (entity == nullptr) return state;
  state.entity_type = entity->unit;
  state.team = entity->team;
  CopyVector(state.position, entity->position);
  CopyVector(state.velocity, entity->velocity);
  CopyVector(state.euler, entity->angles);
  CopyVector(state.spin, entity->spin);
  // std::copy does not check the target, so slot_values must have room for every entry of
  // quantities. The same holds for actions below.
  std::copy(entity->quantities.begin(), entity->quantities.end(), state.slot_values);
  if (updated != nullptr) {
    state.health = entity->health;
    state.fuel = entity->energy;
  } else {
    // Without an update, health and fuel come from the session's statistics; fuel is replaced
    // again below if a predicted body exists.
    state.health = session.statistics.health;
    state.fuel = session.statistics.energy;
  }
  std::copy(action_copy.begin(), action_copy.end(), state.actions);
  const NetworkWorld* world = session.network_world.get();
  // Both the world and its local vehicle may be absent. The pose from the entity then stands, and
  // the prediction fields stay zero.
  const physics::PhysicsBody* body = world != nullptr ? world->LocalVehicle() : nullptr;
  if (body != nullptr) {
    state.prediction_tick = world->Tick();
    // Uses the first node's radius, and 0 for a shape without nodes.
    state.body_radius = body->shape->nodes.empty() ? 0.0f : body->shape->nodes.front().radius;
    state.sleeping = body->state.sleeping ? 1u : 0u;
    // Skipped for an owner update, since the mod has to judge the received pose, not the
    // prediction it may be about to correct.
    if (updated == nullptr) {
      CopyVector(state.position, body->state.position);
      CopyVector(state.velocity, body->state.velocity);
      CopyVector(state.euler, body->state.euler);
      CopyVector(state.spin, body->state.spin);
      state.fuel = world->LocalFuelFraction();
    }
  }
  // Has to follow the override above, so that the forward vector matches the angles finally
  // reported. It is the body's own x axis turned by those angles.
  const physics::Matrix3 orientation = physics::Matrix3::FromEuler(ToVector(state.euler));
  CopyVector(state.forward, physics::Transform(orientation, physics::Vector3{1.0f, 0.0f, 0.0f}));
  return state;
}

ModEntity ModHost::Impl::BuildEntity(const Entity& entity) const {
  ModEntity out{};
  out.size = sizeof(ModEntity);
  out.world_counter = world_counter;
  out.entity_id = entity.id;
  out.entity_type = entity.unit;
  out.team = entity.team;
  // Keeps the low nine bits: a mask of 0x605 is reported as 0x005.
  out.components = entity.received_mask & 0x1FFu;
  CopyVector(out.position, entity.position);
  CopyVector(out.velocity, entity.velocity);
  CopyVector(out.euler, entity.angles);
  out.health = entity.health;
  out.fuel = entity.energy;
  out.link_id = entity.component8_value;
  return out;
}

}  // namespace quorvel::client
