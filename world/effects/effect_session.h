#pragma once

// What the effects read of the game session: the connection's readiness and
// behaviour data, entity poses and flags, weapon rules and gun mounts, and the
// strategic grid of the warp clouds.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "maths/vector3.h"
#include "net/protocol/behavior_message.h"
#include "net/session/entity_table.h"

namespace quorvel::client::data {
class ModelLookup;
}  // namespace quorvel::client::data

namespace quorvel::client {

class GameSession;

using server::protocol::BehaviorMessage;

/// The connection as the effects see it: Ready or not, and the last BEHAVIOR copy (null before one).
struct ConnectionView {
  bool ready = false;
  const BehaviorMessage* behavior = nullptr;
};
using ConnectionReader = std::function<ConnectionView(const GameSession&)>;

/// The session's own connection.
ConnectionView ReadSessionConnection(const GameSession& session);

/// One weapon of a weapon table row.
struct WeaponRule {
  bool enabled = false;
  std::int32_t repeat_ms = 0;
  float reach = 0.0f;
  float reach_jitter = 0.0f;
  float spread = 0.0f;
  float aim_cone_cos = 0.0f;
};

/// The values of the behaviour data the effects use.
float BehaviorGravity(const BehaviorMessage& behavior);
float BehaviorBeamRange(const BehaviorMessage& behavior);
std::int32_t BehaviorWarpAltitude(const BehaviorMessage& behavior);
bool BehaviorFriendlyFire(const BehaviorMessage& behavior);
/// Rows above 3 and weapons above 12 give a disabled rule.
WeaponRule BehaviorWeapon(const BehaviorMessage& behavior, std::int32_t row, std::int32_t weapon);
/// Support-jet positions of (unit 0 or 1, definition team 2 or not).
std::vector<physics::Vector3> BehaviorSupportJets(const BehaviorMessage& behavior, std::int32_t unit, bool team_two);

/// The entity is solid and live (its identity flag).
bool IsLiveEntity(const Entity& entity);
/// The entity the unit aims at; 0 when none.
std::int32_t TargetEntityOf(const Entity& entity);
/// The entity a Scout's repair beam is fixed on; -1 when none.
std::int32_t BeamTargetOf(const Entity& entity);

/// Position and Euler angles of an entity as drawn.
struct EntityPose {
  physics::Vector3 position;
  physics::Vector3 angles;
};

/// The own vehicle from the prediction's presentation pose when the
/// prediction holds its body, else the entity's interpolated pose.
EntityPose EntityPoseOf(const GameSession& session, const Entity& entity, std::uint64_t now);

/// Weapon table row and mask: the session's own values for the own vehicle.
std::int32_t WeaponRowOf(const GameSession& session, const Entity& entity);
std::uint32_t WeaponMaskOf(const GameSession& session, const Entity& entity);
bool HasWeapon(const GameSession& session, const BehaviorMessage* behavior, const Entity& entity, std::int32_t weapon);

/// Body-frame gun mount: the default one of a Tank or Scout, else the "gun"
/// marker of the unit's shape (found through `models`), else zero.
physics::Vector3 WeaponMountOffset(GameSession& session, const Entity& entity, data::ModelLookup& models);
physics::Vector3 MuzzlePosition(GameSession& session, const Entity& entity, const EntityPose& pose,
                                data::ModelLookup& models);

/// R * v with R the rotation of Euler angles (roll, pitch, yaw), single precision.
physics::Vector3 RotateByAngles(const physics::Vector3& angles, const physics::Vector3& v);
/// R^T * v.
physics::Vector3 UnrotateByAngles(const physics::Vector3& angles, const physics::Vector3& v);

struct StrategicGrid {
  float origin_x = 0.0f;
  float origin_y = 0.0f;
  float width = 1.0f;
  float height = 1.0f;
  std::int32_t columns = 6;
  std::int32_t rows = 6;
};

/// The land's extents times the grid fraction, centred on the land.
StrategicGrid GetStrategicGrid(const GameSession& session);

}  // namespace quorvel::client
