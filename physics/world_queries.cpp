/*
 * Finds the nearest hit of a segment against terrain and solid bodies, and copies the world into a
 * snapshot. CastSegment runs the terrain through one CastStage and each body through its own, then
 * keeps the smallest fraction. All stages measure along the same start and direction, which makes
 * their fractions comparable. A cast updates the pose of the body meshes it examines, whereas
 * Snapshot only reads.
 */
#include <algorithm>
#include <cmath>

#include "physics/physics_world.h"

namespace quorvel::client::physics {
namespace {

// The running best of one stage of a cast, scored along d = to - from.
class CastStage {
 public:
  // The squared length must be positive, since Offer divides by it; CastSegment returns before
  // building a stage otherwise.
  CastStage(const Vector3& from, const Vector3& d, float length_squared)
      : from_(from), d_(d), length_squared_(length_squared) {}

  /// Keeps P when it lies on the segment and strictly before the best so far.
  void Offer(const Vector3& p, const Triangle& triangle, std::uint64_t body_id) {
    // Projects the point onto the segment. From x = 0 to x = 10, a point at x = 4 scores 40 / 100
    // = 0.4.
    const float t = Dot(Minus(p, from_), d_) / length_squared_;
    // Written so that a NaN score is refused too.
    if (!(t >= 0.0f && t <= 1.0f)) return;
    if (best_.hit && t >= best_.fraction) return;
    best_.hit = true;
    best_.body_id = body_id;
    best_.point = p;
    // A normal pointing along the cast is turned round, so a triangle hit from behind still
    // reports a normal facing the start.
    best_.normal = Dot(triangle.normal, d_) > 0.0f ? Negated(triangle.normal) : triangle.normal;
    best_.fraction = t;
  }

  const SegmentHit& Best() const { return best_; }

 private:
  Vector3 from_;
  Vector3 d_;
  float length_squared_;
  SegmentHit best_;
};

// floor((p - origin) / cell_size) clamped to [0, points - 2]; NaN lands on 0.
std::int64_t ClampedCell(float p, float origin, float cell_size, std::uint64_t points) {
  // With origin 0, cell size 10 and 4 points, 25 gives cell 2, 95 is cut from 9 to 2 and -5
  // becomes 0. The limits are applied as floats before the conversion, because converting an
  // out-of-range float to an integer is undefined. points must be at least 2, as the subtraction
  // is unsigned.
  const float cell = std::floor((p - origin) / cell_size);
  const auto last = static_cast<float>(points - 2);
  if (!(cell > 0.0f)) return 0;
  if (cell >= last) return static_cast<std::int64_t>(points - 2);
  return static_cast<std::int64_t>(cell);
}

// Tests every cell under the segment's bounding rectangle, not just those it crosses. Positions
// outside a tile clamp to its border cells, where the triangle test decides.
void CastTerrain(const Heightfield& terrain, const Vector3& from, const Vector3& to, CastStage& stage) {
  if (!terrain.IsValid()) return;
  const float min_x = std::min(from.x, to.x);
  const float max_x = std::max(from.x, to.x);
  const float min_y = std::min(from.y, to.y);
  const float max_y = std::max(from.y, to.y);
  for (const Heightfield* tile : terrain.TilesOverlapping(min_x, min_y, max_x, max_y)) {
    if (tile == nullptr || !tile->IsValid()) continue;
    const std::int64_t first_column = ClampedCell(min_x, tile->origin_x, tile->cell_size_x, tile->columns);
    const std::int64_t last_column = ClampedCell(max_x, tile->origin_x, tile->cell_size_x, tile->columns);
    const std::int64_t first_row = ClampedCell(min_y, tile->origin_y, tile->cell_size_y, tile->rows);
    const std::int64_t last_row = ClampedCell(max_y, tile->origin_y, tile->cell_size_y, tile->rows);
    for (std::int64_t column = first_column; column <= last_column; ++column) {
      for (std::int64_t row = first_row; row <= last_row; ++row) {
        for (const Triangle& triangle : tile->CellTriangles(column, row)) {
          Vector3 p;
          if (SegmentTriangle(from, to, triangle, p, true)) stage.Offer(p, triangle, 0);
        }
      }
    }
  }
}

// The segment's range overlaps the widened box on every axis.
bool SegmentMeetsBox(const Vector3& from, const Vector3& to, const CollisionMesh& mesh) {
  // Doubles keep a small margin from being rounded away beside a large coordinate. The test only
  // rules bodies out: a diagonal segment may pass it and still miss the box.
  const double e = mesh.error_bound;
  const auto overlaps = [e](float a, float b, float low, float high) {
    return static_cast<double>(std::max(a, b)) >= low - e && static_cast<double>(std::min(a, b)) <= high + e;
  };
  return overlaps(from.x, to.x, mesh.world_min.x, mesh.world_max.x) &&
         overlaps(from.y, to.y, mesh.world_min.y, mesh.world_max.y) &&
         overlaps(from.z, to.z, mesh.world_min.z, mesh.world_max.z);
}

}  // namespace

// A segment of zero or NaN length hits nothing. The skip ids and the entity type leave out bodies
// only; the terrain is tested in any case.
SegmentHit PhysicsWorld::CastSegment(const Vector3& from, const Vector3& to, std::uint64_t skip_a, std::uint64_t skip_b,
                                     std::optional<std::int32_t> skip_entity_type) {
  const Vector3 d = Minus(to, from);
  const float length_squared = LengthSquared(d);
  if (!(length_squared > 0.0f)) return SegmentHit{};

  CastStage terrain_stage(from, d, length_squared);
  CastTerrain(terrain, from, to, terrain_stage);
  SegmentHit result = terrain_stage.Best();

  for (auto& [id, body] : bodies) {
    if (id == skip_a || id == skip_b || !body->solid) continue;
    if (skip_entity_type && *skip_entity_type == body->state.entity_type) continue;
    CollisionMesh& mesh = body->mesh;
    // The pose must be set before the box and the triangles are read, or the cast would meet the
    // body where it stood earlier.
    mesh.SetPose(body->state);
    // Meshes that are not rigid skip the box test and go straight to their triangles.
    if (mesh.rigid && !SegmentMeetsBox(from, to, mesh)) continue;
    // The unit-normal cache, the same whoever filled it first.
    CastStage body_stage(from, d, length_squared);
    for (const Triangle& triangle : mesh.CastTriangles(body->state, body->shape)) {
      Vector3 p;
      if (SegmentTriangle(from, to, triangle, p, false)) body_stage.Offer(p, triangle, id);
    }
    const SegmentHit& nearest = body_stage.Best();
    // The comparison is strict, so on equal fractions the terrain wins over a body and an earlier
    // body over a later one.
    if (nearest.hit && (!result.hit || result.fraction > nearest.fraction)) result = nearest;
  }
  return result;
}

// Copies values and strings, so the result stays valid when the world moves on. Queued inputs are
// not part of it.
WorldSnapshot PhysicsWorld::Snapshot() const {
  WorldSnapshot snapshot;
  snapshot.tick = tick;
  snapshot.physics_version = defaults.physics_version;
  snapshot.configuration = defaults.configuration;
  snapshot.terrain_name = terrain.name;
  snapshot.bodies.reserve(bodies.size());
  for (const auto& [id, body] : bodies) {
    BodySnapshot& copy = snapshot.bodies.emplace_back();
    copy.id = id;
    copy.state = body->state;
    copy.mass_properties = body->mass_properties;
    copy.fuel = body->fuel;
    copy.jet_level = body->jet_level;
    copy.controls = body->controls;
    copy.motion_kind = body->motion_kind;
    copy.vehicle_class = body->vehicle_class;
    copy.solid = body->solid;
    copy.last_input_sequence = body->last_input_sequence;
    copy.last_contact_tick = body->last_contact_tick;
  }
  return snapshot;
}

}  // namespace quorvel::client::physics
