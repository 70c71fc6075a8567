#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "physics/physics_world.h"

namespace quorvel::client::data {
struct WorldAssets;
}  // namespace quorvel::client::data

namespace quorvel::client::physics {

/// A position and Euler angles (roll, pitch, yaw).
struct LocalPose {
  Vector3 position;
  Vector3 euler;
};

/// The offline world of the local mode: the map's terrain, the data
/// folder's movement tables, the player's Tank as body 1 and static
/// obstacles from body 2 on. Steps by the chunks the frame loop gives it
/// and can write a movement trace (JSON Lines, one line per step).
class LocalMovement : public PhysicsWorld {
 public:
  static constexpr std::uint64_t kTankId = 1;

  /// The Tank's shape is the map's scene shape ("tank_1" or "tank_2").
  /// `resolve_spawn` lifts the Tank clear of the ground. Throws
  /// std::runtime_error.
  LocalMovement(const data::WorldAssets& assets, const std::filesystem::path& data_folder, const LocalPose& pose,
                bool resolve_spawn);

  /// A static body with the model's collision shape; the id is used up
  /// even when the body is refused.
  void AddObstacle(const std::filesystem::path& data_folder, const std::string& shape_name, const LocalPose& pose);
  PhysicsBody& OwnedTank();
  const PhysicsBody& OwnedTank() const;
  /// Throws "Invalid local input" when the world refuses the input.
  void QueueInput(const ControlInput& input);
  /// Opens the trace (making missing folders) and writes its metadata line;
  /// from now on contact points are reported too.
  void OpenTrace(const std::filesystem::path& path);
  /// One physics step of `duration_ms`; writes its trace line when open.
  void Step(int duration_ms);

  std::uint64_t step_count = 0;
  std::uint64_t next_obstacle_id = 2;
  std::ofstream trace;
  std::string collider;  // key of the Tank's collision shape
};

}  // namespace quorvel::client::physics
