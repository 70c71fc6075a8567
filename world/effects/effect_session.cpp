/*
 * Turns raw fields of the session, its entities and the behaviour message into the few values the
 * effects work with, so that message indices and casts stay here. The functions keep no state, and
 * a missing connection, asset set or shape yields a default value instead of an error. The own
 * vehicle is the special case: its weapon row and mask, and its pose once predicted, come from the
 * session, while other entities supply their own. A muzzle point is the mount offset turned by the
 * pose's angles and added to the pose's position.
 */
#include "world/effects/effect_session.h"

#include <algorithm>

#include "net/protocol/codec.h"
#include "net/session/game_session.h"
#include "net/session/network_world.h"
#include "physics/shot_ray.h"
#include "renderer/environment.h"

namespace quorvel::client {

namespace env = osk::renderer::environment;

// Readiness and behaviour are filled in separately, so a view may hold behaviour data while ready
// is false, or the reverse; callers test both. The pointer refers to the codec's message and not
// to a copy made here, so read a new view for a new frame instead of storing one.
ConnectionView ReadSessionConnection(const GameSession& session) {
  ConnectionView view;
  if (!session.connection) return view;
  view.ready = session.connection->State() == net::kStateReady;
  const auto& behavior = session.connection->Codec().Behavior();
  if (behavior) view.behavior = &*behavior;
  return view;
}

// The header's ninth 32-bit value is the gravity. The other three stand in
// the header in the order the rules name them: the beam range before the
// gravity (the first value after the respawn delay), the warp altitude after
// it (the first of the two counts that follow it) and the friendly-fire
// switch after that (the first of the two bytes after the targeting range).
float BehaviorGravity(const BehaviorMessage& behavior) { return behavior.value_b; }
float BehaviorBeamRange(const BehaviorMessage& behavior) { return behavior.values_a[0]; }
std::int32_t BehaviorWarpAltitude(const BehaviorMessage& behavior) {
  return static_cast<std::int32_t>(behavior.counts_b[0]);
}
bool BehaviorFriendlyFire(const BehaviorMessage& behavior) { return behavior.bytes[0] != 0; }

// The signed indices are checked before the casts to size_t, where -1 would become a huge index. A
// refused pair returns the default rule: disabled, with zero values.
WeaponRule BehaviorWeapon(const BehaviorMessage& behavior, std::int32_t row, std::int32_t weapon) {
  WeaponRule rule;
  if (row < 0 || row > 3 || weapon < 0 || weapon > 12) return rule;
  const auto& slot = behavior.weapon_tables[static_cast<std::size_t>(row)][static_cast<std::size_t>(weapon)];
  rule.enabled = slot.IsEnabled();
  rule.repeat_ms = static_cast<std::int32_t>(slot.counts[0]);
  rule.reach = slot.values[0];
  rule.reach_jitter = slot.values[1];
  rule.spread = slot.values[2];
  rule.aim_cone_cos = slot.values[3];
  return rule;
}

// Two lists per unit, the second for team two: unit 1 with team_two reads list 1 * 2 + 1 = 3.
// Other units return an empty vector before an index is formed.
std::vector<physics::Vector3> BehaviorSupportJets(const BehaviorMessage& behavior, std::int32_t unit, bool team_two) {
  std::vector<physics::Vector3> jets;
  if (unit != 0 && unit != 1) return jets;
  const auto& list = behavior.item_lists[static_cast<std::size_t>(unit) * 2 + (team_two ? 1 : 0)];
  jets.reserve(list.items.size());
  for (const auto& item : list.items) jets.push_back({item.values[0], item.values[1], item.values[2]});
  return jets;
}

bool IsLiveEntity(const Entity& entity) { return entity.identity_flag; }

std::int32_t TargetEntityOf(const Entity& entity) { return static_cast<std::int32_t>(entity.component8_value); }

// Unlike TargetEntityOf, which hands its field on with 0 for none, this folds zero and negative
// values into -1.
std::int32_t BeamTargetOf(const Entity& entity) {
  const auto target = static_cast<std::int32_t>(entity.table1_slot1_value);
  // No entity has id 0: an unset value means no target.
  return target <= 0 ? -1 : target;
}

EntityPose EntityPoseOf(const GameSession& session, const Entity& entity, std::uint64_t now) {
  // The prediction has a pose to give once the network world holds a local vehicle; until then the
  // own vehicle uses its entity entry like the others.
  if (entity.id == session.own_vehicle_id && session.network_world && session.network_world->LocalVehicle()) {
    const physics::BodyState state = session.network_world->PresentationPose(now);
    return {state.position, state.euler};
  }
  const MotionPose pose = entity.Position();
  return {pose.position, pose.angles};
}

std::int32_t WeaponRowOf(const GameSession& session, const Entity& entity) {
  if (entity.id == session.own_vehicle_id) return static_cast<std::int32_t>(session.statistics.weapon_table);
  return entity.weapon_table;
}

std::uint32_t WeaponMaskOf(const GameSession& session, const Entity& entity) {
  if (entity.id == session.own_vehicle_id) return session.statistics.weapon_mask;
  return entity.weapon_flag3_mask;
}

// A negative row is refused before the cast, which would turn -1 into 4294967295. A null behavior
// is passed on, so the answer for it is that of IsWeaponSlotAvailable.
bool HasWeapon(const GameSession& session, const BehaviorMessage* behavior, const Entity& entity, std::int32_t weapon) {
  const std::int32_t row = WeaponRowOf(session, entity);
  if (row < 0) return false;
  return server::protocol::IsWeaponSlotAvailable(behavior, static_cast<std::uint32_t>(row),
                                                 static_cast<std::uint32_t>(weapon), WeaponMaskOf(session, entity));
}

// Units 0 and 1 return before the assets are touched. For the others a negative unit must be ruled
// out before the cast to unsigned, and the first marker named "gun" wins. A zero offset puts the
// muzzle at the entity's own position.
physics::Vector3 WeaponMountOffset(GameSession& session, const Entity& entity, data::ModelLookup& models) {
  if (entity.unit == 0 || entity.unit == 1) return physics::DefaultGunOffset(entity.unit, entity.definition_team);
  if (!session.asset_catalog || !session.world_assets || entity.unit < 0) return {};
  const std::string name = EntityShapeName(static_cast<unsigned>(entity.unit), entity.definition_team);
  if (name.empty() || !session.asset_catalog->HasShape(name)) return {};
  const data::ShapeAsset* shape = models.Find(session.asset_catalog.get(), session.world_assets.get(), name);
  if (shape == nullptr) return {};
  for (const data::ShapeMarker& marker : shape->second_mesh.markers) {
    if (marker.name == "gun") return {marker.x, marker.y, marker.z};
  }
  return {};
}

physics::Vector3 RotateByAngles(const physics::Vector3& angles, const physics::Vector3& v) {
  const env::Matrix3 r = env::RotationFromAngles({angles.x, angles.y, angles.z});
  const env::Vector out = r.Apply({v.x, v.y, v.z});
  return {out.x, out.y, out.z};
}

physics::Vector3 UnrotateByAngles(const physics::Vector3& angles, const physics::Vector3& v) {
  const env::Matrix3 r = env::RotationFromAngles({angles.x, angles.y, angles.z});
  physics::Vector3 out;
  // The inverse of a rotation is its transpose, so the sums run down the columns of r: out.x reads
  // the x of the three rows. With the same angles this undoes RotateByAngles, up to rounding.
  out.x = r.rows[0].x * v.x + r.rows[1].x * v.y + r.rows[2].x * v.z;
  out.y = r.rows[0].y * v.x + r.rows[1].y * v.y + r.rows[2].y * v.z;
  out.z = r.rows[0].z * v.x + r.rows[1].z * v.y + r.rows[2].z * v.z;
  return out;
}

physics::Vector3 MuzzlePosition(GameSession& session, const Entity& entity, const EntityPose& pose,
                                data::ModelLookup& models) {
  const physics::Vector3 offset = RotateByAngles(pose.angles, WeaponMountOffset(session, entity, models));
  return {pose.position.x + offset.x, pose.position.y + offset.y, pose.position.z + offset.z};
}

StrategicGrid GetStrategicGrid(const GameSession& session) {
  StrategicGrid grid;
  if (!session.world_assets) return grid;
  // A fraction that is zero, negative or not a number fails the comparison and means the whole
  // land.
  const float fraction = session.world_stats.value > 0.0f ? session.world_stats.value : 1.0f;
  const data::LandGrid& land = session.world_assets->land;
  grid.width = land.extent_x * fraction;
  grid.height = land.extent_y * fraction;
  // Half of the uncovered extent lies on either side: an extent of 1000 with fraction 0.5 gives
  // width 500 and origin 250.
  grid.origin_x = (land.extent_x - grid.width) * 0.5f;
  grid.origin_y = (land.extent_y - grid.height) * 0.5f;
  // At least one column and one row, so that dividing the width or height by them stays defined.
  grid.columns = std::max<std::int32_t>(1, static_cast<std::int32_t>(session.world_stats.grid_columns));
  grid.rows = std::max<std::int32_t>(1, static_cast<std::int32_t>(session.world_stats.grid_rows));
  return grid;
}

}  // namespace quorvel::client
