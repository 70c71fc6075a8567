#include "physics/collision_detection.h"

namespace quorvel::client::physics {

bool PointBelowTerrain(const Vector3& p, const Heightfield& terrain) {
  return terrain.IsValid() && terrain.Sample(p.x, p.y).height > p.z;
}

}  // namespace quorvel::client::physics
