/*
 * Sets up a physics world with one Tank and optional static obstacles, then steps it and, if
 * asked, records it. The constructor either adds the Tank or throws, and the other methods rely on
 * it being there. A step copies the Tank's state, advances the world and takes its events, so a
 * trace line can show before, after and what happened between.
 */
#include "physics/local_movement.h"

#include <stdexcept>
#include <utility>

#include "data/file_paths.h"
#include "data/world_assets.h"
#include "physics/collision_shape_loader.h"
#include "physics/heightfield.h"
#include "physics/movement_tables.h"
#include "physics/movement_trace.h"

namespace quorvel::client::physics {
namespace {

// The terrain is built before the tables are read, so a bad land is
// reported before a missing table.
PhysicsWorld MakeLocalWorld(const data::WorldAssets& assets, const std::filesystem::path& data_folder) {
  Heightfield terrain = BuildLandHeightfield(assets.land, "original land");
  VehicleDefaults defaults = LoadMovementTables(data_folder);
  return PhysicsWorld(std::move(defaults), std::move(terrain));
}

// Sets the angles and the matrix together, since they describe the same rotation and must agree.
void PlaceAt(BodyState& state, const LocalPose& pose) {
  state.position = pose.position;
  state.euler = pose.euler;
  state.orientation = Matrix3::FromEuler(pose.euler);
}

}  // namespace

LocalMovement::LocalMovement(const data::WorldAssets& assets, const std::filesystem::path& data_folder,
                             const LocalPose& pose, bool resolve_spawn)
    : PhysicsWorld(MakeLocalWorld(assets, data_folder)) {
  BodyDescription tank;
  tank.id = kTankId;
  const std::string& shape_name = assets.scene_shape.name;
  tank.shape = LoadCollisionShape(data_folder, shape_name);
  tank.state.entity_type = 0;
  // Kept for the metadata line that OpenTrace writes.
  collider = tank.shape->name;
  // Checked after the load, so a missing shape reports the archive's error.
  if (shape_name != "tank_1" && shape_name != "tank_2") {
    throw std::runtime_error("Local movement currently supports tank_1 and tank_2");
  }
  const MovementTuning& tuning = defaults.tank;
  tank.mass_properties =
      BoxMassProperties(tank.shape, tuning.density, tuning.friction, tuning.linear_drag, tuning.angular_drag);
  tank.support_jets = shape_name == "tank_2" ? TankSupportJets() : TankSupportJetsTeam2();
  PlaceAt(tank.state, pose);
  // The level and the control start equal, so the jet begins at the value it is being asked for.
  tank.jet_level = 0.3f;
  tank.controls.jet = 0.3f;
  if (!AddBody(tank)) throw std::runtime_error("Cannot create owned Tank body");
  // Must follow AddBody, because the spawn search looks the Tank up by its id.
  if (resolve_spawn && !FindSpawnPose(kTankId)) throw std::runtime_error("Cannot resolve Tank spawn pose");
}

void LocalMovement::AddObstacle(const std::filesystem::path& data_folder, const std::string& shape_name,
                                const LocalPose& pose) {
  BodyDescription obstacle;
  // Taken before the load, so a shape that fails to load uses up an id as well.
  obstacle.id = next_obstacle_id++;
  obstacle.shape = LoadCollisionShape(data_folder, shape_name);
  obstacle.motion_kind = 1;
  obstacle.vehicle_class = 0;
  PlaceAt(obstacle.state, pose);
  if (!AddBody(obstacle)) throw std::runtime_error("Cannot create obstacle body");
}

// Dereferenced without a null test, so the Tank must stay in the world for as long as this object
// is used.
PhysicsBody& LocalMovement::OwnedTank() { return *FindBody(kTankId); }

const PhysicsBody& LocalMovement::OwnedTank() const { return *bodies.at(kTankId); }

void LocalMovement::QueueInput(const ControlInput& input) {
  // The base name is spelled out because this class's own QueueInput hides it.
  if (!PhysicsWorld::QueueInput(kTankId, input)) throw std::runtime_error("Invalid local input");
}

void LocalMovement::OpenTrace(const std::filesystem::path& path) {
  // A bare file name has no parent, so there is no folder to make.
  if (path.has_parent_path()) data::CreateFolders(path.parent_path());
  trace.open(path, std::ios::out | std::ios::trunc);
  if (!trace.good()) throw std::runtime_error("Cannot write movement trace");
  trace.precision(17);
  trace << MovementTraceMetadataLine(defaults.configuration, collider, defaults.physics_version);
  // Set last, so a trace that cannot be opened leaves contact point reporting as it was.
  contact_point_events = true;
}

void LocalMovement::Step(int duration_ms) {
  // A copy, not a reference, because the step changes the state in place.
  const BodyState pre = OwnedTank().state;
  // Counted first, so the first step is number 1 and a failed step still uses up its number.
  step_count += 1;
  if (!PhysicsWorld::Step(step_count, static_cast<std::uint32_t>(duration_ms), {})) {
    throw std::runtime_error("Local physics step failed");
  }
  // Taken even without a trace, so the world's list never grows.
  const std::vector<PhysicsEvent> taken = TakeEvents();
  if (!trace.is_open()) return;
  trace << MovementTraceStepLine(step_count, time_ms, duration_ms, pre, OwnedTank().state, taken);
  if (trace.fail()) throw std::runtime_error("Movement trace write failed");
}

}  // namespace quorvel::client::physics
