// The session-provider mod's control of movement and of the own vehicle.

#include <stdexcept>

#include "net/session/game_session.h"
#include "net/session/network_world.h"

namespace quorvel::client {

// Accepted only while there is no own vehicle and provider readiness is pending, because the
// prediction world is built here from these settings. Without world assets they are just stored,
// and the connection is marked all the same.
void GameSession::ConfigureMovement(const server::protocol::PhysicsSessionSettings& settings) {
  if (own_vehicle_id != 0 || !connection->ProviderReadinessPending()) {
    throw std::logic_error("Configure movement before readiness/spawn");
  }
  physics_settings = settings;
  provider_movement = true;
  if (world_assets) {
    network_world = std::make_unique<NetworkWorld>(*world_assets, data_folder, settings, true);
    prediction_pending_ = false;
  }
  // Comes last, so an exception while building the world leaves the connection unmarked.
  connection->MarkProviderConfigured();
}

void GameSession::ApplyLocalSessionPolicy(const LocalSessionPolicy& policy) {
  Entity* own = own_vehicle_id == 0 ? nullptr : entities.Find(own_vehicle_id);
  if (!provider_movement || !network_world || own == nullptr) {
    throw std::logic_error("Local session policy has no vehicle");
  }
  network_world->ApplyMutation(policy);
  // A value whose flag is unset stays untouched; a set one goes to both the session's record and
  // the entity, keeping the two equal.
  if (policy.has_energy) {
    statistics.energy = policy.energy;
    own->energy = policy.energy;
  }
  if (policy.has_health) {
    statistics.health = policy.health;
    own->health = policy.health;
  }
  if (policy.has_docked) {
    docking.docked = policy.docked;
    docking.pad = policy.pad;
    own->docked = policy.docked;
  }
}

}  // namespace quorvel::client
