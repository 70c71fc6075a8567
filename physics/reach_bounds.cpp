#include "physics/reach_bounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quorvel::client::physics {
namespace {

// Relative and absolute slack of every bound here. The searches round in
// single precision (relative errors near 1e-7 per operation); these are a
// thousand times larger.
constexpr double kRelative = 1e-4;
constexpr double kAbsolute = 1e-3;
// Rounding that grows with the size of the coordinates: about a hundred
// units in the last place of a float.
constexpr double kFine = 1e-5;

double Norm(const Vector3& v) {
  const double x = v.x, y = v.y, z = v.z;
  return std::sqrt(x * x + y * y + z * z);
}

double Largest(const Vector3& v) {
  return std::max(
      {std::fabs(static_cast<double>(v.x)), std::fabs(static_cast<double>(v.y)), std::fabs(static_cast<double>(v.z))});
}

}  // namespace

TravelBound BoundTravel(const BodyState& s, float radius, double time, double end) {
  // IntegratePosition over h moves by v h + a h^2 / 2 with a the net
  // acceleration at the start; the velocity grows by a h, and the net
  // acceleration later in the interval with it. PairMayTouch allows
  // (|a_a| + |a_b|) h^2 / 8 for the shorter span h, at most the sum of each
  // body's own share over its span.
  TravelBound b;
  b.x = s.position.x;
  b.y = s.position.y;
  b.z = s.position.z;
  const double h = std::max(0.0, end - time);
  const double v = Norm(s.velocity);
  const double acceleration = Norm(s.acceleration);
  const double drag = s.drag_enabled ? std::fabs(static_cast<double>(s.drag)) : 0.0;
  const double net = s.unaccelerated ? 0.0 : acceleration + drag * v;
  const double later = acceleration + drag * (v + net * h);
  b.reach = (v * h + net * h * h * 0.5) * (1.0 + kRelative);
  const double scale = std::fabs(b.x) + std::fabs(b.y) + std::fabs(b.z) + b.reach;
  b.pad = (static_cast<double>(radius) + later * h * h * 0.125) * (1.0 + kRelative) + b.reach + scale * kRelative +
          0.5 * kAbsolute;
  return b;
}

bool TravelsApart(const TravelBound& a, const TravelBound& b) {
  // PairMayTouch's closest approach lies on a segment between two points of
  // the difference of the two travel balls.
  const double limit = a.pad + b.pad;
  const double dx = a.x - b.x;
  if (dx > limit || -dx > limit) return true;
  const double dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz > limit * limit;
}

bool IsNearlyRigid(const Matrix3& orientation) {
  const Matrix3& r = orientation;
  for (int i = 0; i < 3; ++i) {
    for (int j = i; j < 3; ++j) {
      const double dot = r(i, 0) * r(j, 0) + r(i, 1) * r(j, 1) + r(i, 2) * r(j, 2);
      if (!(std::fabs(dot - (i == j ? 1.0 : 0.0)) < kRelative)) return false;
    }
  }
  return true;
}

SphereBound BoundSphere(const BodyState& s, float radius) {
  SphereBound b;
  b.x = s.position.x;
  b.y = s.position.y;
  b.z = s.position.z;
  b.pad = static_cast<double>(radius) * (1.0 + 10.0 * kRelative) + Largest(s.position) * kFine + 0.5 * kAbsolute;
  // Largest's std::max passes over a NaN; a body not placed is near everything.
  if (!IsFinite(s.position)) b.pad = std::numeric_limits<double>::infinity();
  b.rigid = IsNearlyRigid(s.orientation);
  return b;
}

bool SpheresApart(const SphereBound& a, const SphereBound& b) {
  if (!a.rigid || !b.rigid) return false;
  const double limit = a.pad + b.pad;
  const double dx = a.x - b.x;
  if (dx > limit || -dx > limit) return true;
  const double dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz > limit * limit;
}

bool TerrainFarBelow(const BodyState& s, const CollisionMesh& mesh, double travel, const Heightfield& terrain) {
  if (!mesh.valid || !IsNearlyRigid(s.orientation)) return false;
  const double scale = Largest(s.position);
  // The searches visit the cells under the square of half-side `radius`
  // around each pose; every pose of the interval lies within `travel`.
  const double half = (static_cast<double>(mesh.radius) + travel) * (1.0 + kRelative) + scale * kFine + kAbsolute;
  if (!(half < 1e30)) return false;
  // How far below its position the body reaches: the third row of the
  // orientation against the box of the vertices.
  double depth = 0.0;
  const double low[3] = {mesh.local_min.x, mesh.local_min.y, mesh.local_min.z};
  const double high[3] = {mesh.local_max.x, mesh.local_max.y, mesh.local_max.z};
  for (int j = 0; j < 3; ++j) depth += std::fabs(s.orientation(2, j)) * std::max(std::fabs(low[j]), std::fabs(high[j]));
  depth = depth * (1.0 + 10.0 * kRelative) + travel;
  const float side = static_cast<float>(half);
  const float min_x = s.position.x - side, max_x = s.position.x + side;
  const float min_y = s.position.y - side, max_y = s.position.y + side;
  double highest = -1e300;
  bool any = false;
  for (const Heightfield* tile : terrain.TilesOverlapping(min_x, min_y, max_x, max_y)) {
    if (tile == nullptr || !tile->IsValid()) continue;
    const std::int64_t c0 = RangeCell(min_x, tile->origin_x, tile->cell_size_x, tile->columns);
    const std::int64_t c1 = RangeCell(max_x, tile->origin_x, tile->cell_size_x, tile->columns);
    const std::int64_t r0 = RangeCell(min_y, tile->origin_y, tile->cell_size_y, tile->rows);
    const std::int64_t r1 = RangeCell(max_y, tile->origin_y, tile->cell_size_y, tile->rows);
    for (std::int64_t c = c0; c <= c1 + 1; ++c) {
      for (std::int64_t r = r0; r <= r1 + 1; ++r) {
        const double h = tile->HeightAtCell(static_cast<std::uint64_t>(c), static_cast<std::uint64_t>(r));
        if (!std::isfinite(h)) return false;
        highest = std::max(highest, h);
        any = true;
      }
    }
  }
  if (!any) return true;  // no valid tile: no search finds anything
  const double lowest = static_cast<double>(s.position.z) - depth;
  return lowest > highest + (scale + std::fabs(highest) + half) * kFine + kAbsolute;
}

}  // namespace quorvel::client::physics
