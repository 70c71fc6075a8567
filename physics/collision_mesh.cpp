/*
 * Measures a collision shape once in its own frame, then derives from that what depends on a pose:
 * world box, error bound, world triangles and the reach of a vertical probe. Measure comes first,
 * as it resets the object and fills the face and node tables that later steps build on. SetPose
 * compares the new pose bit for bit with the kept one and drops the cached triangles on a change;
 * WorldTriangles and CastTriangles go through it and refill their lists on demand. Those caches
 * are keyed by pose alone, so the shape passed in must be the one measured. HighestBodySurface is
 * the probe itself: a cheap distance test against the entry's reach, then a scan over raw world
 * triangles.
 */
#include "physics/collision_mesh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quorvel::client::physics {
namespace {

// The probe accepts a point whose edge functions ((b - a) x (q - a)) . n are
// at least -0.001, with n the raw cross product of length t: barycentric
// coordinates down to -0.001 / t^2. A point with coordinates no lower than
// -e lies within (1 + 4e) times the largest corner distance of the origin.
// At a rigid pose (SetPose) the world corners move by less than 1/256 of
// the smallest triangle height, so t changes by under 1 %;
// the single-precision edge functions err by at most about 2^-21 (L / h)^2
// of their size, under 40 % for a sliver ratio L / h up to 1024. Twice the
// tolerance covers both. Triangles the probe always skips (|n| well below
// its 1e-6 limit on |n.z|) are left out.
double ProbeOverreach(double cross_length) {
  // The z part of a normal is no longer than the normal, so a triangle this small is skipped by
  // the probe at every pose. Returning here also keeps a zero length out of the division below.
  if (cross_length <= 0.5e-6) return 0.0;
  // The 0.98 is about 0.99 squared, for a length that may shrink by 1 %. With a cross length of
  // 0.1 the result is 0.002 / 0.0098, about 0.2, so small triangles overreach far more than large
  // ones.
  return 2.0 * 0.001 / (0.98 * cross_length * cross_length);
}

// World corners and the raw cross-product normal, as the vertical probe wants them.
Triangle RawWorldTriangle(const Vector3& c0, const Vector3& c1, const Vector3& c2) {
  // The normal stays unnormalised, with twice the triangle's area as its length, because the
  // probe's limits are set against that raw size. No plane is stored, and index 0 on every
  // triangle means it cannot be used to tell them apart.
  Triangle t;
  t.v0 = c0;
  t.v1 = c1;
  t.v2 = c2;
  t.normal = Cross(Minus(c1, c0), Minus(c2, c0));
  t.index = 0;
  t.plane_offset = 0.0f;
  t.has_plane = false;
  return t;
}

// A cached pose is reused only for bit-identical input: +0 and -0 differ, a NaN matches itself.
bool SameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }
bool SameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Only position and orientation count; a change in any other part of the state leaves cached
// geometry in use.
bool SameMeshPose(const Vector3& position, const Matrix3& orientation, const BodyState& state) {
  if (!SameBits(position.x, state.position.x) || !SameBits(position.y, state.position.y) ||
      !SameBits(position.z, state.position.z)) {
    return false;
  }
  for (std::size_t k = 0; k < orientation.m.size(); ++k) {
    if (!SameBits(orientation.m[k], state.orientation.m[k])) return false;
  }
  return true;
}

// Rotation comes first and the position is added after it, so v is a point of the body frame and
// not a direction.
Vector3 ToWorld(const BodyState& state, const Vector3& v) {
  return Plus(Transform(state.orientation, v), state.position);
}

// Per node, the union of the reaches of the faces below it (FaceTables).
// The union of two reaches, kept in `into`.
void Widen(TriangleReach& into, const TriangleReach& from) {
  // One unbounded reach makes the union unbounded for good, whatever its low and high say.
  into.bounded = into.bounded && from.bounded;
  into.scale = std::max(into.scale, from.scale);
  for (int axis = 0; axis < 3; ++axis) {
    into.low[axis] = std::min(into.low[axis], from.low[axis]);
    into.high[axis] = std::max(into.high[axis], from.high[axis]);
  }
}

// Works from the leaves up: a node's reach joins those of its own triangles with the finished
// reaches of its two children. An invalid shape still gets a table of the right size, filled with
// default entries.
void MeasureNodeReach(const CollisionShape& shape, bool valid, FaceTables& tables) {
  const std::vector<TriangleReach>& local_face_reach = tables.local_face_reach;
  std::vector<TriangleReach>& local_node_reach = tables.local_node_reach;
  local_node_reach.assign(shape.nodes.size(), TriangleReach{});
  if (!valid) return;
  const auto widen = [](TriangleReach& into, const TriangleReach& from, bool& first) {
    // The first reach is copied, not merged, so the default values of the entry never enter the
    // union.
    if (first) {
      into = from;
      first = false;
      return;
    }
    Widen(into, from);
  };
  // Children after their parents: from the last node back, each child's
  // reach is complete before its parent's is formed.
  for (std::size_t i = shape.nodes.size(); i-- > 0;) {
    const ShapeNode& node = shape.nodes[i];
    TriangleReach& reach = local_node_reach[i];
    bool first = true;
    for (const std::uint32_t j : node.triangles) {
      if (HasTriangle(shape, j)) widen(reach, local_face_reach[j], first);
    }
    for (const std::int32_t child : {node.front, node.back}) {
      if (child < 0) continue;
      // The backward walk needs every child to have a higher index than its parent. If node 3
      // named node 2 as a child, node 2 would not be formed yet when node 3 reads it. One such
      // link, or one past the end, gives up the whole table, since the order can no longer be
      // relied on.
      if (static_cast<std::size_t>(child) <= i || static_cast<std::size_t>(child) >= shape.nodes.size()) {
        local_node_reach.assign(shape.nodes.size(), TriangleReach{});
        return;
      }
      widen(reach, local_node_reach[static_cast<std::size_t>(child)], first);
    }
    if (first) reach.bounded = false;  // nothing below: nothing to pass over
  }
}

// A face's longest edge when its reach on the plane with normal n stays
// bounded with room to spare (FaceTables::local_node_room), else 0.
double FirmRoom(const Triangle& face, const Vector3& cross, const Vector3& n) {
  // The dot product of cross and n is twice the face's area as projected on the plane. A right
  // triangle with legs of 1 lying in the plane has a squared longest edge of 2 and a projected
  // figure of 1, well over 0.004, so its room is about 1.414. Standing upright on the plane it
  // projects to 0 and gets 0. The length check turns away normals that are not close to unit
  // length.
  const double nx = n.x, ny = n.y, nz = n.z;
  const double n_length_squared = nx * nx + ny * ny + nz * nz;
  const double longest = LongestEdgeSquared(face.v0, face.v1, face.v2);
  const double shadow_area = std::fabs(nx * cross.x + ny * cross.y + nz * cross.z);
  const bool firm = n_length_squared >= 0.995 && n_length_squared <= 1.005 && std::isfinite(longest) && longest > 0.0 &&
                    shadow_area >= 2e-3 * longest;
  return firm ? std::sqrt(longest) : 0.0;
}

// Per node, the least room of the faces below it (FaceTables).
// FaceTables::apart_sliver and apart_off_plane of a valid shape.
void MeasureApartFigures(const CollisionShape& shape, FaceTables& tables) {
  // Keeps the worst figure over all faces, each taken against its own normal and again against the
  // plane of every node that lists it. Faces are indexed without a check in the first loop because
  // Measure calls this only after every index triple has passed.
  double sliver = 1.0;
  double off_plane = 0.0;
  // Along n, the face's cross product; NaN and a part of 0 give infinity.
  const auto widen = [&sliver](const Triangle& face, const Vector3& cross, const Vector3& n) {
    const double part = std::fabs(static_cast<double>(n.x) * cross.x + static_cast<double>(n.y) * cross.y +
                                  static_cast<double>(n.z) * cross.z);
    const double figure = LongestEdgeSquared(face.v0, face.v1, face.v2) / part;
    // The order of the tests matters: a NaN fails both comparisons and ends as infinity, where a
    // plain maximum could drop it. Legs of 10 and 0.1 give 100.01 / 1, about 100; a figure under 1
    // leaves the starting value.
    sliver = figure <= sliver ? sliver : figure > 0.0 ? figure : std::numeric_limits<double>::infinity();
  };
  for (std::size_t k = 0; k < shape.triangles.size(); ++k) {
    widen(tables.local_faces[k], tables.local_face_cross[k], tables.local_faces[k].normal);
  }
  for (const ShapeNode& node : shape.nodes) {
    // The first triangle of a node supplies the plane for all the others, so a node without a
    // usable first triangle has nothing to measure against.
    if (node.triangles.empty() || !HasTriangle(shape, node.triangles[0])) continue;
    const Triangle& plane = tables.local_faces[node.triangles[0]];
    for (const std::uint32_t j : node.triangles) {
      if (!HasTriangle(shape, j)) continue;
      const Triangle& face = tables.local_faces[j];
      widen(face, tables.local_face_cross[j], plane.normal);
      for (const Vector3& v : {face.v0, face.v1, face.v2}) {
        const double d = static_cast<double>(plane.normal.x) * v.x + static_cast<double>(plane.normal.y) * v.y +
                         static_cast<double>(plane.normal.z) * v.z + plane.plane_offset;
        // A NaN distance fails the first comparison and becomes infinity, so a corner that cannot
        // be judged counts as infinitely far off the plane.
        off_plane = std::fabs(d) <= off_plane ? off_plane
                    : std::isnan(d)           ? std::numeric_limits<double>::infinity()
                                              : std::fabs(d);
      }
    }
  }
  tables.apart_sliver = sliver;
  tables.apart_off_plane = off_plane;
}

// Must run after MeasureNodeReach, whose table it reads. Each node takes the smallest room among
// its own faces and its children, so a single face without room brings every node above it to 0.
void MeasureNodeRoom(const CollisionShape& shape, const std::vector<double>& face_room, FaceTables& tables) {
  std::vector<double>& room = tables.local_node_room;
  room.assign(shape.nodes.size(), 0.0);
  if (tables.local_node_reach.size() != shape.nodes.size()) return;
  // Children after their parents, as MeasureNodeReach has checked wherever
  // a reach is bounded.
  for (std::size_t i = shape.nodes.size(); i-- > 0;) {
    // An unbounded node keeps room 0. Its parents are unbounded too, through Widen, and so keep 0
    // as well.
    if (!tables.local_node_reach[i].bounded) continue;
    const ShapeNode& node = shape.nodes[i];
    double least = std::numeric_limits<double>::infinity();
    for (const std::uint32_t j : node.triangles) {
      if (HasTriangle(shape, j)) least = std::min(least, face_room[j]);
    }
    for (const std::int32_t child : {node.front, node.back}) {
      if (child >= 0) least = std::min(least, room[static_cast<std::size_t>(child)]);
    }
    // Least is still infinite when no face contributed, and that must not read as unlimited room.
    room[i] = std::isfinite(least) ? least : 0.0;
  }
}

}  // namespace

// Starts from a blank object, so no pose, cached triangle or figure of an earlier shape survives.
// The tables are filled in a new shared object and handed to the mesh only at the end. One bad
// vertex or triangle clears valid, but the loops go on so that every table still has its full
// size.
void CollisionMesh::Measure(const CollisionShape& shape) {
  *this = CollisionMesh{};
  auto tables = std::make_shared<FaceTables>();
  auto& local_faces = tables->local_faces;
  auto& local_face_cross = tables->local_face_cross;
  auto& local_face_reach = tables->local_face_reach;
  double largest_overreach = 0.0;
  radius = ShapeRadius(shape);
  outer_radius = radius;
  // Sample points may lie beyond the mesh, so this radius takes them in while the plain radius
  // does not.
  for (const Vector3& v : shape.sample_points) outer_radius = std::max(outer_radius, Length(v));
  valid = !shape.vertices.empty() && !shape.triangles.empty();
  if (!shape.vertices.empty()) {
    local_min = local_max = shape.vertices.front();
    for (const Vector3& v : shape.vertices) {
      // A vertex that is not finite spoils the whole mesh, even if no triangle uses it.
      if (!IsFinite(v)) valid = false;
      local_min = {std::min(local_min.x, v.x), std::min(local_min.y, v.y), std::min(local_min.z, v.z)};
      local_max = {std::max(local_max.x, v.x), std::max(local_max.y, v.y), std::max(local_max.z, v.z)};
    }
  }
  // Sized for all triangles, usable or not, so that entry k always belongs to triangle k; an
  // unusable one leaves a default entry.
  local_faces.assign(shape.triangles.size(), Triangle{});
  local_face_cross.assign(shape.triangles.size(), Vector3{});
  for (std::uint64_t k = 0; k < shape.triangles.size(); ++k) {
    if (!HasTriangle(shape, k)) continue;
    local_faces[k] = ShapeTriangle(shape, k);
    const Triangle& face = local_faces[k];
    local_face_cross[k] = CrossRounded(Minus(face.v1, face.v0), Minus(face.v2, face.v0));
  }
  for (const TriangleIndices& indices : shape.triangles) {
    if (!HasValidIndices(shape, indices)) {
      valid = false;
      continue;
    }
    const Vector3& v0 = shape.vertices[indices.a];
    const Vector3& v1 = shape.vertices[indices.b];
    const Vector3& v2 = shape.vertices[indices.c];
    // The corners are widened to double before subtracting, so the small differences of a thin
    // triangle are not rounded to single precision.
    const double e1[3] = {static_cast<double>(v1.x) - v0.x, static_cast<double>(v1.y) - v0.y,
                          static_cast<double>(v1.z) - v0.z};
    const double e2[3] = {static_cast<double>(v2.x) - v0.x, static_cast<double>(v2.y) - v0.y,
                          static_cast<double>(v2.z) - v0.z};
    const double cx = e1[1] * e2[2] - e1[2] * e2[1];
    const double cy = e1[2] * e2[0] - e1[0] * e2[2];
    const double cz = e1[0] * e2[1] - e1[1] * e2[0];
    const double t = std::sqrt(cx * cx + cy * cy + cz * cz);
    const auto squared = [](double x, double y, double z) { return x * x + y * y + z * z; };
    // The squared longest edge; the third candidate is the edge from v1 to v2, as the difference
    // of the other two.
    const double a = std::max({squared(e1[0], e1[1], e1[2]), squared(e2[0], e2[1], e2[2]),
                               squared(e2[0] - e1[0], e2[1] - e1[1], e2[2] - e1[2])});
    if (t > 0.0 && std::isfinite(a)) {
      // With L the longest edge and h the height on it, a is L * L and t is L * h, so a / t is L /
      // h and t / sqrt(a) is h. A 3-4-5 triangle has a = 25 and t = 12, giving a sliver ratio of
      // 2.08 and a height of 2.4.
      max_sliver = std::max(max_sliver, a / t);
      min_height = std::min(min_height, t / std::sqrt(a));
      largest_overreach = std::max(largest_overreach, ProbeOverreach(t));
    } else {
      valid = false;
    }
  }
  // The limit is the sliver ratio up to which the tolerance in ProbeOverreach holds.
  valid = valid && std::isfinite(radius) && max_sliver <= 1024.0;
  local_face_reach.assign(shape.triangles.size(), TriangleReach{});
  std::vector<double> face_room(shape.triangles.size(), 0.0);
  if (valid) {
    std::vector<bool> seen(shape.triangles.size(), false);
    for (const ShapeNode& node : shape.nodes) {
      if (node.triangles.empty() || !HasTriangle(shape, node.triangles[0])) continue;
      const Triangle& plane = local_faces[node.triangles[0]];
      for (const std::uint32_t j : node.triangles) {
        if (!HasTriangle(shape, j)) continue;
        const Triangle& face = local_faces[j];
        const TriangleReach reach =
            ReachOnPlane(face.v0, face.v1, face.v2, local_face_cross[j], plane.normal, plane.plane_offset);
        const double room = FirmRoom(face, local_face_cross[j], plane.normal);
        TriangleReach& kept = local_face_reach[j];
        // A face listed by several nodes is measured against each of their planes and keeps the
        // union of the reaches and the least room. The flag is needed because the initial room of
        // 0 would otherwise win every minimum.
        if (!seen[j]) {
          kept = reach;
          face_room[j] = room;
          seen[j] = true;
          continue;
        }
        Widen(kept, reach);
        face_room[j] = std::min(face_room[j], room);
      }
    }
  }
  // Node i owns the entries from its start up to the next node's start, which is why one extra end
  // entry is pushed after the loop. Nodes with 2, 0 and 3 triangles give the starts 0, 2, 2, 5.
  tables->node_face_start.reserve(shape.nodes.size() + 1);
  for (const ShapeNode& node : shape.nodes) {
    tables->node_face_start.push_back(tables->node_face_inside.size());
    const bool planar = !node.triangles.empty() && HasTriangle(shape, node.triangles[0]);
    for (const std::uint32_t j : node.triangles) {
      if (!planar || !HasTriangle(shape, j)) {
        // A blank entry holds the place, so the n-th entry of a node still matches the n-th index
        // in its triangle list.
        tables->node_face_inside.emplace_back(Triangle{}, Vector3{});
        continue;
      }
      Triangle face = local_faces[j];
      // Only the normal is swapped for that of the node's plane; the corners, the plane offset and
      // the cross product stored beside it remain the face's own.
      face.normal = local_faces[node.triangles[0]].normal;
      tables->node_face_inside.emplace_back(face, local_face_cross[j]);
    }
  }
  tables->node_face_start.push_back(tables->node_face_inside.size());
  if (valid) MeasureApartFigures(shape, *tables);
  MeasureNodeReach(shape, valid, *tables);
  MeasureNodeRoom(shape, face_room, *tables);
  faces = std::move(tables);
  // With radius 5 and an overreach of 0.2 this is 5.01 * 1.8 * 1.01 + 0.05, about 9.16; with no
  // overreach it is about 5.11.
  if (valid) probe_reach = (static_cast<double>(radius) + 0.01) * (1.0 + 4.0 * largest_overreach) * 1.01 + 0.05;
}

void CollisionMesh::SetPose(const BodyState& state) {
  // Returning here is what keeps the cached triangles alive across repeated calls at one pose.
  if (pose_set && SameMeshPose(pose_position, pose_orientation, state)) return;
  pose_position = state.position;
  pose_orientation = state.orientation;
  pose_set = true;
  vertices_cached = triangles_cached = cast_triangles_cached = false;
  rigid = valid;
  const Matrix3& r = pose_orientation;
  for (int i = 0; i < 3; ++i) {
    // Rows must be of unit length and at right angles to each other; by symmetry six products
    // cover all nine. The negated comparison makes a NaN fail as well.
    for (int j = i; j < 3; ++j) {
      const double dot = r(i, 0) * r(j, 0) + r(i, 1) * r(j, 1) + r(i, 2) * r(j, 2);
      if (!(std::fabs(dot - (i == j ? 1.0 : 0.0)) < 1e-6)) rigid = false;
    }
  }
  // The world box and error bound are not updated for such a pose, so they may be read only while
  // rigid is true.
  if (!rigid) return;
  // The three low bits of j pick the maximum or minimum on each axis: j = 5 takes maximum x,
  // minimum y and maximum z. The box around the eight turned corners encloses the turned mesh
  // without visiting its vertices, though it can be larger than a tight one.
  for (int j = 0; j < 8; ++j) {
    const Vector3 corner{(j & 1) ? local_max.x : local_min.x, (j & 2) ? local_max.y : local_min.y,
                         (j & 4) ? local_max.z : local_min.z};
    const Vector3 w = ToWorld(state, corner);
    if (j == 0) world_min = world_max = w;
    world_min = {std::min(world_min.x, w.x), std::min(world_min.y, w.y), std::min(world_min.z, w.z)};
    world_max = {std::max(world_max.x, w.x), std::max(world_max.y, w.y), std::max(world_max.z, w.z)};
  }
  // Single-precision rounding grows with the size of the coordinates, so the largest magnitude in
  // play sets the scale of the error.
  double m = std::max(1.0, static_cast<double>(radius));
  for (const Vector3* v : {&pose_position, &world_min, &world_max}) {
    m = std::max({m, std::fabs(static_cast<double>(v->x)), std::fabs(static_cast<double>(v->y)),
                  std::fabs(static_cast<double>(v->z))});
  }
  const double scaled = m * 0x1p-16;
  error_bound = scaled * max_sliver + 0.001;
  // Far from the origin small triangles lose their shape to rounding. At m = 100 the scaled error
  // is about 0.0015, so the smallest height must exceed about 0.0122; at m = 10000 it must exceed
  // about 1.22.
  rigid = std::isfinite(error_bound) && scaled < min_height * 0.125;
}

// Keeps its answer under a pose of its own, apart from SetPose's, so asking for the reach at one
// pose does not drop triangles cached for another.
double CollisionMesh::ProbeReach(const BodyState& state) const {
  if (!reach_pose_set_ || !SameMeshPose(reach_position_, reach_orientation_, state)) {
    reach_at_pose_ = JudgeProbeReach(state);
    reach_position_ = state.position;
    reach_orientation_ = state.orientation;
    reach_pose_set_ = true;
  }
  return reach_at_pose_;
}

// Infinity means that no bound can be given; used as an entry's reach, it makes the distance test
// in HighestBodySurface pass nobody over.
double CollisionMesh::JudgeProbeReach(const BodyState& state) const {
  constexpr double kNone = std::numeric_limits<double>::infinity();
  if (!valid) return kNone;
  const Matrix3& r = state.orientation;
  for (int i = 0; i < 3; ++i) {
    for (int j = i; j < 3; ++j) {
      const double dot = r(i, 0) * r(j, 0) + r(i, 1) * r(j, 1) + r(i, 2) * r(j, 2);
      if (!(std::fabs(dot - (i == j ? 1.0 : 0.0)) < 1e-6)) return kNone;
    }
  }
  // At least SetPose's scale: a world box corner lies within sqrt(3) radius
  // of the position.
  const Vector3& p = state.position;
  // With radius 5 and a position 100 along x this gives 110, while the largest world box corner
  // SetPose can meet there is about 108.7.
  const double m = 2.0 * std::max(1.0, static_cast<double>(radius)) +
                   std::max({std::fabs(static_cast<double>(p.x)), std::fabs(static_cast<double>(p.y)),
                             std::fabs(static_cast<double>(p.z))});
  if (!(m * 0x1p-16 < min_height * 0.125)) return kNone;
  return probe_reach;
}

// The returned list is rebuilt in place, so the reference shows other triangles after a call at a
// different pose. Vertices are moved once and shared by the triangles that use them.
const std::vector<Triangle>& CollisionMesh::WorldTriangles(const BodyState& state, const CollisionShape& shape) {
  SetPose(state);
  if (triangles_cached) return world_triangles;
  world_vertices.clear();
  world_vertices.reserve(shape.vertices.size());
  for (const Vector3& v : shape.vertices) world_vertices.push_back(ToWorld(state, v));
  vertices_cached = true;
  world_triangles.clear();
  world_triangles.reserve(shape.triangles.size());
  for (const TriangleIndices& t : shape.triangles) {
    // Bad triangles are left out rather than replaced, so a position in this list equals the
    // shape's triangle index only when all triples are good.
    if (!HasValidIndices(shape, t)) continue;
    world_triangles.push_back(RawWorldTriangle(world_vertices[t.a], world_vertices[t.b], world_vertices[t.c]));
  }
  triangles_cached = true;
  return world_triangles;
}

// Unlike WorldTriangles, these carry a normalised normal and a plane offset. The separate flag
// means a caller that needs one form does not pay for the other.
const std::vector<Triangle>& CollisionMesh::CastTriangles(const BodyState& state, const CollisionShape& shape) {
  SetPose(state);
  if (cast_triangles_cached) return cast_triangles;
  cast_triangles.clear();
  cast_triangles.reserve(shape.triangles.size());
  for (std::uint64_t k = 0; k < shape.triangles.size(); ++k) {
    if (!HasValidIndices(shape, shape.triangles[k])) continue;
    cast_triangles.push_back(ShapeTriangleInWorld(state, shape, k));
  }
  cast_triangles_cached = true;
  return cast_triangles;
}

Triangle ShapeTriangleInWorld(const BodyState& state, const CollisionShape& shape, std::uint64_t k) {
  Triangle t = ShapeTriangle(shape, k);
  t.v0 = ToWorld(state, t.v0);
  t.v1 = ToWorld(state, t.v1);
  t.v2 = ToWorld(state, t.v2);
  // A normal is a direction, so it is turned but not shifted by the position. The body-frame plane
  // offset no longer fits after the move and is formed anew from a world corner: normal (0, 0, 1)
  // with a corner at z = 3 gives -3.
  t.normal = NormalizeOrKeep(Transform(state.orientation, t.normal));
  const double dot = static_cast<double>(t.normal.x) * t.v0.x + static_cast<double>(t.normal.y) * t.v0.y +
                     static_cast<double>(t.normal.z) * t.v0.z;
  t.plane_offset = -static_cast<float>(dot);
  t.has_plane = true;
  return t;
}

// Only the presence of a mesh is compared, not which one: the triangles come from the shape and
// the pose, and a mesh just keeps them ready.
bool SameProbeAnswer(const SolidEntry& a, const SolidEntry& b) {
  return a.shape == b.shape && (a.mesh == nullptr) == (b.mesh == nullptr) && SameBits(a.probe_reach, b.probe_reach) &&
         SameMeshPose(a.state.position, a.state.orientation, b.state);
}

// Finds the highest triangle at or just below p on the vertical line through it. The outputs hit
// and normal are written only when the result is true.
bool HighestBodySurface(const Vector3& p, const SolidEntry& body, Vector3& hit, Vector3& normal) {
  if (body.shape == nullptr) return false;
  {
    // Far beside the body no triangle can take the probe point; this spares
    // building the world triangles of every distant body for every jet.
    const double dx = static_cast<double>(p.x) - body.state.position.x;
    const double dy = static_cast<double>(p.y) - body.state.position.y;
    const double reach = body.probe_reach;
    // An infinite reach never satisfies this, so such a body is always searched.
    if (dx * dx + dy * dy > reach * reach) return false;
  }
  const CollisionShape& shape = *body.shape;
  std::vector<Triangle> built;
  const std::vector<Triangle>* triangles = &built;
  if (body.mesh != nullptr) {
    triangles = &body.mesh->WorldTriangles(body.state, shape);
  } else {
    for (const TriangleIndices& t : shape.triangles) {
      if (!HasValidIndices(shape, t)) continue;
      built.push_back(RawWorldTriangle(ToWorld(body.state, shape.vertices[t.a]),
                                       ToWorld(body.state, shape.vertices[t.b]),
                                       ToWorld(body.state, shape.vertices[t.c])));
    }
  }
  // The small allowance lets a point resting on a surface still find it despite rounding.
  const double ceiling = static_cast<double>(p.z) + 0.0001;
  float best = -std::numeric_limits<float>::infinity();
  bool found = false;
  for (const Triangle& t : *triangles) {
    const Vector3& a = t.v0;
    const Vector3& b = t.v1;
    const Vector3& c = t.v2;
    const Vector3& n = t.normal;
    // Upright triangles have no single height at (x, y), and dividing by n.z would blow up. As the
    // normal is raw, tiny flat ones go too: legs of 0.0005 give 2.5e-7.
    if (std::fabs(n.z) <= 1e-6) continue;
    // Solves the triangle's plane for z at the probe's x and y. With a at (0, 0, 2), normal (-1,
    // 0, 1) and the probe at x = 1, y = 0, the height is 2 + 1 = 3.
    const float z = a.z - ((p.y - a.y) * n.y + (p.x - a.x) * n.x) / n.z;
    // Of two triangles at the same height the earlier one wins, so the order of the list decides
    // the normal returned at a shared edge.
    if (z > ceiling || z <= best) continue;
    const Vector3 q{p.x, p.y, z};
    // The point must lie on the inner side of all three edges. Because n comes from the same
    // corners, either winding works. The slack accepts points on a seam between neighbours, and is
    // the amount ProbeOverreach allows for.
    if (Dot(Cross(Minus(b, a), Minus(q, a)), n) < -0.001 || Dot(Cross(Minus(c, b), Minus(q, b)), n) < -0.001 ||
        Dot(Cross(Minus(a, c), Minus(q, c)), n) < -0.001) {
      continue;
    }
    best = z;
    found = true;
    hit = q;
    normal = NormalizedOr(n, {0.0f, 0.0f, 1.0f});
    // Faces seen from their back count as well, so the normal is turned to point upwards whatever
    // the winding.
    if (normal.z < 0.0f) normal = Negated(normal);
  }
  return found;
}

}  // namespace quorvel::client::physics
