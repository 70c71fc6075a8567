#pragma once

// The terrain contact search done the slow way: every ground triangle of a
// land and its border tiles against every triangle of a body's shape, for
// checking the tree walk.
#include <cmath>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "physics/body_state.h"
#include "physics/collision_detection.h"
#include "physics/collision_primitives.h"
#include "physics/collision_shape.h"
#include "physics/heightfield.h"
#include "physics/shape_pair.h"

namespace quorvel::client::physics::testing {

inline Triangle WorldFace(const std::vector<Vector3>& world, const TriangleIndices& t) {
  Triangle tri;
  tri.v0 = world[t.a];
  tri.v1 = world[t.b];
  tri.v2 = world[t.c];
  tri.normal = NormalizeOrKeep(CrossRounded(Minus(tri.v1, tri.v0), Minus(tri.v2, tri.v0)));
  tri.plane_offset = -Dot(tri.normal, tri.v0);
  tri.has_plane = true;
  return tri;
}

using TerrainPair = std::pair<std::int32_t, std::int32_t>;  // (terrain feature, shape triangle)

struct GroundTriangle {
  std::int32_t feature;
  Triangle triangle;  // world frame
  Vector3 low, high;  // its box
};

/// Every triangle of every cell of the land and its border tiles.
inline std::vector<GroundTriangle> AllGroundTriangles(const Heightfield& terrain) {
  std::vector<const Heightfield*> tiles{&terrain};
  for (const Heightfield& tile : terrain.border_tiles) {
    if (tile.IsValid()) tiles.push_back(&tile);
  }
  std::vector<GroundTriangle> all;
  for (const Heightfield* tile : tiles) {
    for (std::uint64_t c = 0; c + 1 < tile->columns; ++c) {
      for (std::uint64_t r = 0; r + 1 < tile->rows; ++r) {
        for (const Triangle& g : tile->CellTriangles(static_cast<std::int64_t>(c), static_cast<std::int64_t>(r))) {
          GroundTriangle entry{static_cast<std::int32_t>(tile->FeatureIndex(c, r, static_cast<std::uint32_t>(g.index))),
                               g, g.v0, g.v0};
          for (const Vector3& v : {g.v1, g.v2}) {
            entry.low = {std::fmin(entry.low.x, v.x), std::fmin(entry.low.y, v.y), std::fmin(entry.low.z, v.z)};
            entry.high = {std::fmax(entry.high.x, v.x), std::fmax(entry.high.y, v.y), std::fmax(entry.high.z, v.z)};
          }
          all.push_back(entry);
        }
      }
    }
  }
  return all;
}

/// Every ground triangle against every shape triangle in world space; only
/// triangles whose box misses the body's vertex box are passed over.
inline std::set<TerrainPair> BruteForceCrossings(const BodyState& body, const CollisionShape& shape,
                                                 const std::vector<GroundTriangle>& ground) {
  const std::vector<Vector3> world = WorldVertices(body, shape);
  Vector3 low = world[0], high = world[0];
  for (const Vector3& v : world) {
    low = {std::fmin(low.x, v.x), std::fmin(low.y, v.y), std::fmin(low.z, v.z)};
    high = {std::fmax(high.x, v.x), std::fmax(high.y, v.y), std::fmax(high.z, v.z)};
  }
  std::set<TerrainPair> crossings;
  for (const GroundTriangle& g : ground) {
    if (g.high.x < low.x || g.low.x > high.x || g.high.y < low.y || g.low.y > high.y || g.high.z < low.z ||
        g.low.z > high.z) {
      continue;
    }
    for (std::size_t k = 0; k < shape.triangles.size(); ++k) {
      Vector3 x;
      if (TriangleCrossing(WorldFace(world, shape.triangles[k]), g.triangle, x)) {
        crossings.insert({g.feature, static_cast<std::int32_t>(k)});
      }
    }
  }
  return crossings;
}

/// Distance of p from the plane of the ground triangle with this feature.
inline double DistanceToGround(const std::vector<GroundTriangle>& ground, std::int32_t feature, const Vector3& p) {
  for (const GroundTriangle& entry : ground) {
    if (entry.feature != feature) continue;
    const Triangle& g = entry.triangle;
    return std::fabs(static_cast<double>(g.normal.x) * (p.x - g.v0.x) +
                     static_cast<double>(g.normal.y) * (p.y - g.v0.y) +
                     static_cast<double>(g.normal.z) * (p.z - g.v0.z));
  }
  return 1e9;
}

}  // namespace quorvel::client::physics::testing
