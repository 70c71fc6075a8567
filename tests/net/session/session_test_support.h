#pragma once

// Small fixtures for the session tests: a session whose connection returns
// scripted packet lists, the sample data folder, and entity updates.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "net/session/game_session.h"
#include "physics/movement_tuning.h"
#include "tests/support/in_memory_transport.h"
#include "tests/support/sample_world.h"

namespace quorvel::client::testing {

using quorvel::testing::SampleDataFolder;

/// A session whose Tick takes its packets from a script instead of the server.
class ScriptedSession : public GameSession {
 public:
  ScriptedSession() : ScriptedSession(std::make_shared<net::testing::InMemoryLink>()) {}
  explicit ScriptedSession(std::shared_ptr<net::testing::InMemoryLink> link_in)
      : GameSession(SampleDataFolder(), net::testing::InMemoryTransportFactory(link_in)), link(std::move(link_in)) {}

  std::deque<std::vector<net::Packet>> script;
  std::shared_ptr<net::testing::InMemoryLink> link;

  /// Records the session events and the HUD log sink.
  void Record() {
    session_event_hook = [this](unsigned event, std::uint64_t) { events.push_back(event); };
    log_sink = [this](const std::string& line) { logged.push_back(line); };
  }
  std::vector<unsigned> events;
  std::vector<std::string> logged;

 protected:
  std::vector<net::Packet> PollConnection(std::uint64_t) override {
    if (script.empty()) return {};
    std::vector<net::Packet> batch = std::move(script.front());
    script.pop_front();
    return batch;
  }
};

template <typename Message>
net::Packet MakePacket(std::uint8_t opcode, Message message) {
  net::Packet packet;
  packet.opcode = opcode;
  packet.message = std::move(message);
  return packet;
}

/// An entity's identity, position and health in one update.
inline net::EntityUpdate Thing(std::uint32_t id, int unit, int team, Vector3 position, float health = 1.0f) {
  net::EntityUpdate u;
  u.entity_id = id;
  u.component_mask = 1u | 2u | 32u;
  u.unit = unit;
  u.team = team;
  u.definition_team = team;
  u.position = position;
  u.health = health;
  return u;
}

inline net::Update Batch(std::uint32_t sequence, std::vector<net::EntityUpdate> updates) {
  net::Update batch;
  batch.sequence = sequence;
  batch.updates = std::move(updates);
  return batch;
}

/// A world-stats record for a 6 x 6 map of this name (opcode 22).
inline net::Packet WorldStats(const std::string& map) {
  server::protocol::WorldStatsMessage m;
  m.map_name = map;
  m.grid_columns = 6;
  m.grid_rows = 6;
  return MakePacket(22, m);
}

/// The reference physics session (opcode 86).
inline net::Packet ReferencePhysicsPacket() {
  server::protocol::PhysicsSessionSettings settings;
  settings.vehicle_defaults = physics::BuildReferenceVehicleDefaults();
  return MakePacket(86, settings);
}

/// The own vehicle's assignment (opcode 24): team 1, over the 6 x 6 map.
inline net::Packet OwnTankPacket(std::uint32_t sequence, std::uint32_t id, std::uint32_t type = 0) {
  server::protocol::TankMessage tank;
  tank.sequence = sequence;
  tank.entity_id = id;
  tank.vehicle_type = type;
  tank.team = 1;
  tank.position = {100.0f, 100.0f, 200.0f};
  return MakePacket(24, tank);
}

inline server::protocol::AddToRosterMessage Roster(std::uint32_t id, std::string name, std::uint32_t team = 1) {
  server::protocol::AddToRosterMessage m;
  m.player_id = id;
  m.team = team;
  m.name = std::move(name);
  return m;
}

}  // namespace quorvel::client::testing
