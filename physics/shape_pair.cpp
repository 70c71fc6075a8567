#include "physics/shape_pair.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "physics/collision_mesh.h"
#include "physics/thread_scratch.h"
#include "physics/work_budget.h"

namespace quorvel::client::physics {

// A search tests the same triangles again and again: each node of one shape
// against many nodes of the other, each triangle against many planes. The
// memo keeps, for the search in progress, what a test builds from the shapes
// and the pair's fixed transform alone: the first shape's triangles with
// their edge cross products, the second shape's triangles carried into the
// first frame with theirs, and the second shape's node planes there. Each
// entry is built on first use by the very operations the test would run, so
// every value read is bit for bit the one it replaces. An entry counts only
// when stamped with the search's own generation, so nothing outlives the
// search that built it.
// Most tests of a triangle's reach against a node's or a face's find them
// overlapping, and the box of the triangle's corners alone shows it: the
// reach holds the corners, and the test's margin is at least 1e-3 times the
// node's own scale, so corners within that margin of the node's box on every
// axis leave the reach overlapping it too (sums round monotonically). A
// reach with a corner that is not finite is unbounded, and unbounded reaches
// are never apart. Only the other tests build the reach, once.
struct ShapePair::PendingReach {
  const Triangle* t = nullptr;  // with the plane the reach is taken on
  const Vector3* cross = nullptr;
  // The corners' box, held in double as the tests below compare it.
  double corner_low[3] = {0.0, 0.0, 0.0};
  double corner_high[3] = {0.0, 0.0, 0.0};
  bool built = false;
  TriangleReach reach;

  // A triangle's corners moved: their box.
  void Corners(const Triangle& triangle) {
    const auto low = [](float a, float b, float c) {
      float m = a;
      if (b < m) m = b;
      if (c < m) m = c;
      return m;
    };
    const auto high = [](float a, float b, float c) {
      float m = a;
      if (m < b) m = b;
      if (m < c) m = c;
      return m;
    };
    const Vector3& a = triangle.v0;
    const Vector3& b = triangle.v1;
    const Vector3& c = triangle.v2;
    corner_low[0] = low(a.x, b.x, c.x);
    corner_low[1] = low(a.y, b.y, c.y);
    corner_low[2] = low(a.z, b.z, c.z);
    corner_high[0] = high(a.x, b.x, c.x);
    corner_high[1] = high(a.y, b.y, c.y);
    corner_high[2] = high(a.z, b.z, c.z);
  }

  // The triangle (its corners as Corners last saw them) on a new plane.
  void Reset(const Triangle& triangle, const Vector3& triangle_cross) {
    t = &triangle;
    cross = &triangle_cross;
    built = false;
  }

  // ReachesApart(other, reach).
  bool ApartFrom(const TriangleReach& other) {
    if (!other.bounded) return false;
    if (!built) {
      const double margin = 1e-3 * other.scale;
      bool overlapping = true;
      for (int axis = 0; axis < 3; ++axis) {
        overlapping = overlapping && other.high[axis] + margin >= corner_low[axis] &&
                      corner_high[axis] + margin >= other.low[axis];
      }
      if (overlapping) return false;
      reach = ReachOnPlane(t->v0, t->v1, t->v2, *cross, t->normal, t->plane_offset);
      built = true;
    }
    return ReachesApart(other, reach);
  }
};

struct ShapePair::Memo {
  std::uint64_t next_generation = 0;
  std::vector<std::uint64_t> first_stamp;
  std::vector<Triangle> first_faces;
  std::vector<Vector3> first_cross;
  std::vector<std::uint64_t> second_stamp;
  std::vector<Triangle> second_moved;
  std::vector<Vector3> second_cross;
  // The plane of node second_reach_node[k] is what second_moved[k] carries,
  // and second_reach[k] its reach on that plane.
  std::vector<PendingReach> second_reach;
  std::vector<std::int64_t> second_reach_node;
  std::vector<std::uint64_t> plane_stamp;
  std::vector<Vector3> plane_local_normal;
  std::vector<Vector3> plane_normal;
  std::vector<float> plane_offset;
  // The second shape's node centres carried into the first frame.
  std::vector<std::uint64_t> centre_stamp;
  std::vector<Vector3> centre_moved;
  // The second shape's vertices carried into the first frame: the corners
  // of its moved triangles, each vertex carried once for all that share it.
  std::vector<std::uint64_t> vertex_stamp;
  std::vector<Vector3> vertex_moved;
  // Whether the meshes' face tables serve the shapes.
  bool first_table = false;
  bool second_table = false;
  // Whether whole subtrees may be passed over (SubtreesApart): both tables
  // with their node figures, and the pair's rotation within carry_skew of
  // orthonormal; carry_shift is the largest translation component.
  std::uint64_t carry_generation = 0;  // the search carry_firm was judged for
  bool carry_firm = false;
  double carry_skew = 0.0;
  double carry_shift = 0.0;
};

namespace {

// The mesh's face table, when it was measured from this shape.
bool FaceTableServes(const CollisionMesh* mesh, const CollisionShape& shape) {
  return mesh != nullptr && mesh->faces != nullptr && mesh->faces->local_faces.size() == shape.triangles.size();
}

// Whether the pair's move lets SubtreesApart carry the second shape's node
// reaches into the first frame: node tables on both sides, and a rotation
// near enough to orthonormal that carried faces keep the shape of the
// local ones.
void JudgeCarry(const ShapePair& pair, ShapePair::Memo& memo) {
  memo.carry_firm = false;
  if (!memo.first_table || !memo.second_table) return;
  const FaceTables& first = *pair.first_mesh->faces;
  const FaceTables& second = *pair.second_mesh->faces;
  if (first.local_node_reach.size() != pair.first_shape->nodes.size() ||
      second.local_node_reach.size() != pair.second_shape->nodes.size() ||
      second.local_node_room.size() != pair.second_shape->nodes.size()) {
    return;
  }
  double skew = 0.0;
  for (int i = 0; i < 3; ++i) {
    for (int j = i; j < 3; ++j) {
      const double dot = pair.rotation(0, i) * pair.rotation(0, j) + pair.rotation(1, i) * pair.rotation(1, j) +
                         pair.rotation(2, i) * pair.rotation(2, j);
      const double off = std::fabs(dot - (i == j ? 1.0 : 0.0));
      skew = off > skew || std::isnan(off) ? off : skew;
    }
  }
  const double shift =
      std::max({std::fabs(static_cast<double>(pair.translation.x)), std::fabs(static_cast<double>(pair.translation.y)),
                std::fabs(static_cast<double>(pair.translation.z))});
  memo.carry_skew = skew;
  memo.carry_shift = shift;
  memo.carry_firm = skew <= 1e-5 && std::isfinite(shift);
}

// Gives the pair a memo with a fresh generation for the outermost search
// call, and takes it away when that call returns.
class MemoScope {
 public:
  explicit MemoScope(const ShapePair& pair) : pair_(pair) {
    if (pair.memo != nullptr) return;
    // A search begun from within another (by a sink) gets a memo of its own:
    // growing the shared one would move entries the outer search holds.
    struct SharedMemo {
      ShapePair::Memo memo;
      bool busy = false;
    };
    SharedMemo& store = ThreadScratch<SharedMemo>();
    ShapePair::Memo& shared = store.memo;
    bool& shared_busy = store.busy;
    if (shared_busy) {
      own_ = std::make_unique<ShapePair::Memo>();
    } else {
      shared_busy = true;
      busy_ = &shared_busy;
    }
    ShapePair::Memo& memo = own_ != nullptr ? *own_ : shared;
    const std::size_t first = pair.first_shape->triangles.size();
    const std::size_t second = pair.second_shape->triangles.size();
    const std::size_t nodes = pair.second_shape->nodes.size();
    const std::size_t vertices = pair.second_shape->vertices.size();
    if (memo.first_stamp.size() < first) {
      memo.first_stamp.resize(first, 0);
      memo.first_faces.resize(first);
      memo.first_cross.resize(first);
    }
    if (memo.second_stamp.size() < second) {
      memo.second_stamp.resize(second, 0);
      memo.second_moved.resize(second);
      memo.second_cross.resize(second);
      memo.second_reach.resize(second);
      memo.second_reach_node.resize(second);
    }
    if (memo.plane_stamp.size() < nodes) {
      memo.plane_stamp.resize(nodes, 0);
      memo.plane_local_normal.resize(nodes);
      memo.plane_normal.resize(nodes);
      memo.plane_offset.resize(nodes);
      memo.centre_stamp.resize(nodes, 0);
      memo.centre_moved.resize(nodes);
    }
    if (memo.vertex_stamp.size() < vertices) {
      memo.vertex_stamp.resize(vertices, 0);
      memo.vertex_moved.resize(vertices);
    }
    memo.first_table = FaceTableServes(pair.first_mesh, *pair.first_shape);
    memo.second_table = FaceTableServes(pair.second_mesh, *pair.second_shape);
    pair.memo = &memo;
    pair.memo_generation = ++memo.next_generation;
    owner_ = true;
  }
  ~MemoScope() {
    if (owner_) pair_.memo = nullptr;
    if (busy_ != nullptr) *busy_ = false;
  }
  MemoScope(const MemoScope&) = delete;
  MemoScope& operator=(const MemoScope&) = delete;

 private:
  const ShapePair& pair_;
  bool owner_ = false;
  bool* busy_ = nullptr;
  std::unique_ptr<ShapePair::Memo> own_;
};

// ShapeTriangle(shape, k), from the mesh's table when it has one; within a
// search.
Triangle SecondFace(const ShapePair& pair, std::uint32_t k) {
  if (pair.memo->second_table) return pair.second_mesh->faces->local_faces[k];
  return ShapeTriangle(*pair.second_shape, k);
}

// HasTriangle and Transform, where the searches can have them inline.
inline bool NamesTriangle(const CollisionShape& shape, std::uint64_t k) {
  if (k >= shape.triangles.size()) return false;
  const TriangleIndices& t = shape.triangles[k];
  const std::size_t n = shape.vertices.size();
  return t.a < n && t.b < n && t.c < n;
}

inline Vector3 Rotated(const Matrix3& matrix, const Vector3& v) {
  const double x = v.x, y = v.y, z = v.z;
  const auto& m = matrix.m;
  return {static_cast<float>(m[0] * x + m[1] * y + m[2] * z), static_cast<float>(m[3] * x + m[4] * y + m[5] * z),
          static_cast<float>(m[6] * x + m[7] * y + m[8] * z)};
}

// ShapePair::ToFirstFrame, where the searches can have it inline.
inline Vector3 CarriedIntoFirst(const ShapePair& pair, const Vector3& p) {
  const auto row = [&](int i, float t) {
    return static_cast<float>(pair.rotation(i, 0) * p.x + pair.rotation(i, 1) * p.y + pair.rotation(i, 2) * p.z + t);
  };
  return {row(0, pair.translation.x), row(1, pair.translation.y), row(2, pair.translation.z)};
}

// Vertex v of the second shape carried into the first frame; within a
// search. ToFirstFrame of the same bits gives the same bits, so one carried
// vertex stands for every triangle corner that copies it.
inline Vector3 MovedVertex(const ShapePair& pair, std::uint32_t v) {
  ShapePair::Memo& memo = *pair.memo;
  if (memo.vertex_stamp[v] != pair.memo_generation) {
    memo.vertex_moved[v] = CarriedIntoFirst(pair, pair.second_shape->vertices[v]);
    memo.vertex_stamp[v] = pair.memo_generation;
  }
  return memo.vertex_moved[v];
}

// Triangle j of the first shape (ShapeTriangle) and its edge cross product;
// j must name a triangle; within a search.
inline const Triangle& FirstFace(const ShapePair& pair, std::uint32_t j, const Vector3*& cross) {
  if (pair.memo->first_table) {
    cross = &pair.first_mesh->faces->local_face_cross[j];
    return pair.first_mesh->faces->local_faces[j];
  }
  ShapePair::Memo& memo = *pair.memo;
  Triangle& face = memo.first_faces[j];
  if (memo.first_stamp[j] != pair.memo_generation) {
    face = ShapeTriangle(*pair.first_shape, j);
    memo.first_cross[j] = CrossRounded(Minus(face.v1, face.v0), Minus(face.v2, face.v0));
    memo.first_stamp[j] = pair.memo_generation;
  }
  cross = &memo.first_cross[j];
  return face;
}

// The first shape's node's splitting plane: its first triangle's; null for
// an empty node.
const Triangle* FirstNodePlane(const ShapePair& pair, const ShapeNode& node) {
  if (node.triangles.empty() || !NamesTriangle(*pair.first_shape, node.triangles[0])) return nullptr;
  const Vector3* cross = nullptr;
  return &FirstFace(pair, node.triangles[0], cross);
}

float PlaneDistance(const Triangle& plane, const Vector3& p) {
  const double n_dot_p = static_cast<double>(plane.normal.x) * p.x + static_cast<double>(plane.normal.y) * p.y +
                         static_cast<double>(plane.normal.z) * p.z;
  return static_cast<float>(n_dot_p + plane.plane_offset);
}

// -(n . v) with the dot product in double.
float NegatedDot(const Vector3& n, const Vector3& v) {
  const double dot = static_cast<double>(n.x) * v.x + static_cast<double>(n.y) * v.y + static_cast<double>(n.z) * v.z;
  return -static_cast<float>(dot);
}

// Where edge a-b meets the plane, given the ends' distances da and db.
Vector3 EdgePlanePoint(const Vector3& a, const Vector3& b, float da, float db) {
  const double t = static_cast<float>(static_cast<double>(da) / (static_cast<double>(da) - db));
  const auto lerp = [t](float from, float to) {
    return static_cast<float>(from + (static_cast<double>(to) - from) * t);
  };
  return {lerp(a.x, b.x), lerp(a.y, b.y), lerp(a.z, b.z)};
}

// The inside test of a triangle that segments are run against, built when
// the first of them crosses its plane; `cross`, when given, is the
// triangle's CrossRounded(v1 - v0, v2 - v0).
class LazyInside {
 public:
  LazyInside(const Triangle& triangle, const Vector3* cross) : triangle_(triangle), cross_(cross) {}
  bool Holds(const Vector3& p) {
    if (!inside_.has_value()) {
      const Triangle& t = triangle_;
      inside_.emplace(t, cross_ != nullptr ? *cross_ : CrossRounded(Minus(t.v1, t.v0), Minus(t.v2, t.v0)));
    }
    return inside_->Holds(p);
  }

 private:
  const Triangle& triangle_;
  const Vector3* cross_;
  std::optional<InsideTriangle> inside_;
};

// SegmentTriangle(corners[i], corners[j], target, out, false) for the
// corner pairs (i, j) in `edges`, in turn: the first that crosses. Each
// corner's distance from the target's plane is taken once for the edges
// sharing it.
bool FirstEdgeThrough(const Vector3* const (&corners)[3], const int (&edges)[3][2], const Triangle& target,
                      LazyInside& inside, Vector3& out) {
  const float d[3] = {TrianglePlaneDistance(*corners[0], target), TrianglePlaneDistance(*corners[1], target),
                      TrianglePlaneDistance(*corners[2], target)};
  for (const auto& [i, j] : edges) {
    Vector3 x;
    if (SegmentPlanePoint(*corners[i], *corners[j], d[i], d[j], x) && inside.Holds(x)) {
      out = x;
      return true;
    }
  }
  return false;
}

// No triangle of the second shape's subtree b, tested against the first
// shape's subtree a (or any node below it) on the plane of the node that
// lists it, gets past the first reach check of its walk: every such reach
// is bounded and apart from the first node's. The subtree's local reach is
// carried as a box; a carried face differs from the carried local one by
// the rounding of its corners and plane (about 1e-7 of the coordinates) and
// by the rotation's skew, and `error` holds both many times over. Faces
// firm by `room` keep their reaches bounded when carried, provided the
// corners' rounding is far below their edges. Within a search.
bool SubtreesApart(const ShapePair& pair, std::size_t a, std::size_t b) {
  ShapePair::Memo& memo = *pair.memo;
  // Judged once a search, when first asked: many searches end sooner.
  if (memo.carry_generation != pair.memo_generation) {
    JudgeCarry(pair, memo);
    memo.carry_generation = pair.memo_generation;
  }
  if (!memo.carry_firm) return false;
  const TriangleReach& first = pair.first_mesh->faces->local_node_reach[a];
  const TriangleReach& second = pair.second_mesh->faces->local_node_reach[b];
  const double room = pair.second_mesh->faces->local_node_room[b];
  if (!first.bounded || !second.bounded || !(room > 0.0)) return false;
  const Matrix3& r = pair.rotation;
  const double shift[3] = {pair.translation.x, pair.translation.y, pair.translation.z};
  double centre[3], half[3];
  double scale = 1.0;
  for (int i = 0; i < 3; ++i) {
    centre[i] = shift[i];
    half[i] = 0.0;
    for (int j = 0; j < 3; ++j) {
      centre[i] += r(i, j) * ((second.low[j] + second.high[j]) * 0.5);
      half[i] += std::fabs(r(i, j)) * ((second.high[j] - second.low[j]) * 0.5);
    }
    scale = std::max(scale, std::fabs(centre[i]) + half[i]);
  }
  if (!(2.5e-7 * scale <= 1e-4 * room)) return false;
  const double error = 32.0 * (memo.carry_skew + 2e-7) * (second.scale + scale + memo.carry_shift);
  const double margin = 1e-3 * std::max(first.scale, scale + error);
  for (int axis = 0; axis < 3; ++axis) {
    const double low = centre[axis] - half[axis] - error;
    const double high = centre[axis] + half[axis] + error;
    if (high + margin < first.low[axis] || first.high[axis] + margin < low) return true;
  }
  return false;
}

}  // namespace

Vector3 ShapePair::ToFirstFrame(const Vector3& p) const { return CarriedIntoFirst(*this, p); }

bool ShapePair::WalkNodePair(std::int32_t a0, std::int32_t b0, std::int32_t depth0) const {
  const MemoScope scope(*this);
  const CollisionShape& first = *first_shape;
  const CollisionShape& second = *second_shape;
  const std::int64_t depth_limit = static_cast<std::int64_t>(first.nodes.size() + second.nodes.size());
  struct Pending {
    std::int64_t a, b, depth;
  };
  // Explicit stack: shape trees come from data files and may be deep. It
  // keeps its storage from one walk to the next, so a walk allocates nothing
  // once the deepest tree has been met.
  std::vector<Pending>& pending = ThreadScratch<std::vector<Pending>>();
  pending.assign(1, {a0, b0, depth0});
  while (!pending.empty()) {
    auto [a, b, depth] = pending.back();
    pending.pop_back();
    while (IsNodeIndex(a, first) && IsNodeIndex(b, second) && depth < depth_limit) {
      SpendSearchWork();
      const ShapeNode& node_a = first.nodes[static_cast<std::size_t>(a)];
      const ShapeNode& node_b = second.nodes[static_cast<std::size_t>(b)];
      if (node_b.triangles.empty()) break;
      const Triangle* plane_a = FirstNodePlane(*this, node_a);
      if (plane_a == nullptr) break;
      const auto b_index = static_cast<std::size_t>(b);
      if (memo->centre_stamp[b_index] != memo_generation) {
        memo->centre_moved[b_index] = CarriedIntoFirst(*this, node_b.centre);
        memo->centre_stamp[b_index] = memo_generation;
      }
      const Vector3 c = memo->centre_moved[b_index];
      const Vector3 delta = Minus(node_a.centre, c);
      const float distance_squared =
          static_cast<float>(static_cast<double>(delta.x) * delta.x + static_cast<double>(delta.y) * delta.y +
                             static_cast<double>(delta.z) * delta.z);
      const double reach = node_a.radius + node_b.radius;
      if (distance_squared > reach * reach) break;
      const float s = PlaneDistance(*plane_a, c);
      if (std::signbit(node_b.radius - std::fabs(s))) {
        a = std::signbit(s) ? node_a.back : node_a.front;
        ++depth;
        continue;
      }
      // Subtrees apart stay apart below: nothing there can touch, and the
      // search is charged only for what it looked at.
      if (SubtreesApart(*this, static_cast<std::size_t>(a), b_index)) break;
      if (TestNodePair(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b))) return true;
      pending.push_back({a, node_b.front, depth + 1});
      b = node_b.back;
      ++depth;
    }
  }
  return false;
}

bool ShapePair::TestNodePair(std::int32_t a, std::int32_t b) const {
  // Within a search the memo is in place already; only a call from outside
  // needs one.
  if (memo == nullptr) {
    const MemoScope scope(*this);
    return TestNodePair(a, b);
  }
  const CollisionShape& second = *second_shape;
  if (!IsNodeIndex(b, second)) return false;
  const ShapeNode& node_b = second.nodes[static_cast<std::size_t>(b)];
  if (node_b.triangles.empty() || !NamesTriangle(second, node_b.triangles[0])) return false;
  const auto node = static_cast<std::size_t>(b);
  if (memo->plane_stamp[node] != memo_generation) {
    const Triangle plane_b = SecondFace(*this, node_b.triangles[0]);
    memo->plane_local_normal[node] = plane_b.normal;
    memo->plane_normal[node] = Rotated(rotation, plane_b.normal);
    memo->plane_offset[node] =
        NegatedDot(memo->plane_normal[node], MovedVertex(*this, second.triangles[node_b.triangles[0]].a));
    memo->plane_stamp[node] = memo_generation;
  }
  const Vector3 other_normal = memo->plane_local_normal[node];
  const Vector3 moved_normal = memo->plane_normal[node];
  const float offset = memo->plane_offset[node];
  SpendSearchWork(node_b.triangles.size());
  for (std::uint32_t k : node_b.triangles) {
    if (!NamesTriangle(second, k)) continue;
    if (memo->second_stamp[k] != memo_generation) {
      // As SecondFace(k) would give it, carried: its normal and plane are
      // the node's, set below before any use.
      Triangle& moved = memo->second_moved[k];
      moved.index = static_cast<std::int32_t>(k);
      moved.has_plane = true;
      const TriangleIndices& corners = second.triangles[k];
      moved.v0 = MovedVertex(*this, corners.a);
      moved.v1 = MovedVertex(*this, corners.b);
      moved.v2 = MovedVertex(*this, corners.c);
      memo->second_cross[k] = CrossRounded(Minus(moved.v1, moved.v0), Minus(moved.v2, moved.v0));
      memo->second_reach[k].Corners(moved);
      memo->second_reach_node[k] = -1;
      memo->second_stamp[k] = memo_generation;
    }
    // The moved triangle takes this node's plane (a triangle listed by two
    // nodes takes each one's in turn).
    Triangle& t = memo->second_moved[k];
    if (memo->second_reach_node[k] != b) {
      t.normal = moved_normal;
      t.plane_offset = offset;
      memo->second_reach[k].Reset(t, memo->second_cross[k]);
      memo->second_reach_node[k] = b;
    }
    if (TestTriangleAgainstTree(a, t, other_normal, static_cast<std::int32_t>(k), 0, &memo->second_cross[k],
                                &memo->second_reach[k])) {
      return true;
    }
  }
  return false;
}

bool ShapePair::TestTriangleAgainstTree(std::int32_t a, const Triangle& t, const Vector3& other_normal, std::int32_t k,
                                        std::int32_t depth0, const Vector3* t_cross, PendingReach* t_reach) const {
  if (memo == nullptr) {
    const MemoScope scope(*this);
    return TestTriangleAgainstTree(a, t, other_normal, k, depth0, t_cross, t_reach);
  }
  const CollisionShape& first = *first_shape;
  const std::int64_t depth_limit = static_cast<std::int64_t>(first.nodes.size());
  struct Pending {
    std::int64_t node, depth;
  };
  // An unbounded t_reach is apart from nothing: ApartFrom says so.
  const std::vector<TriangleReach>* node_reach =
      t_reach != nullptr && first_mesh != nullptr && memo->first_table &&
              first_mesh->faces->local_node_reach.size() == first.nodes.size()
          ? &first_mesh->faces->local_node_reach
          : nullptr;
  std::vector<Pending>& pending = ThreadScratch<std::vector<Pending>>();  // its own Pending
  pending.assign(1, {a, depth0});
  while (!pending.empty()) {
    auto [c, depth] = pending.back();
    pending.pop_back();
    while (IsNodeIndex(c, first) && depth < depth_limit) {
      SpendSearchWork();
      // Nothing below this node reaches t: no contact can come from there.
      if (node_reach != nullptr && t_reach->ApartFrom((*node_reach)[static_cast<std::size_t>(c)])) break;
      const ShapeNode& node = first.nodes[static_cast<std::size_t>(c)];
      const Triangle* plane = FirstNodePlane(*this, node);
      if (plane == nullptr) break;
      const float distances[3] = {PlaneDistance(*plane, t.v0), PlaneDistance(*plane, t.v1),
                                  PlaneDistance(*plane, t.v2)};
      ++depth;
      const bool negative = std::signbit(distances[0]);
      if (std::signbit(distances[1]) != negative || std::signbit(distances[2]) != negative) {
        if (TestNodeTriangles(node, t, other_normal, distances, k, t_cross, t_reach)) return true;
        pending.push_back({node.back, depth});
        c = node.front;
        continue;
      }
      c = negative ? node.back : node.front;
    }
  }
  return false;
}

bool ShapePair::TestNodeTriangles(const ShapeNode& node, const Triangle& t, const Vector3& other_normal,
                                  const float (&d)[3], std::int32_t k, const Vector3* t_cross,
                                  PendingReach* t_reach) const {
  if (memo == nullptr) {
    const MemoScope scope(*this);
    return TestNodeTriangles(node, t, other_normal, d, k, t_cross, t_reach);
  }
  const CollisionShape& first = *first_shape;
  Vector3 crossings[3];
  int crossing_count = 0;
  if (std::signbit(d[0]) != std::signbit(d[1])) crossings[crossing_count++] = EdgePlanePoint(t.v0, t.v1, d[0], d[1]);
  if (std::signbit(d[0]) != std::signbit(d[2])) crossings[crossing_count++] = EdgePlanePoint(t.v0, t.v2, d[0], d[2]);
  if (std::signbit(d[1]) != std::signbit(d[2])) crossings[crossing_count++] = EdgePlanePoint(t.v1, t.v2, d[1], d[2]);
  const Triangle* plane = FirstNodePlane(*this, node);
  if (plane == nullptr) return false;
  const Vector3 n = plane->normal;
  SpendSearchWork(node.triangles.size());
  const bool reaches = t_reach != nullptr && memo->first_table;
  // The measured mesh holds each face's inside test on this node's plane.
  const InsideTriangle* kept_inside = nullptr;
  const ShapeNode* nodes_end = first.nodes.data() + first.nodes.size();
  if (memo->first_table && first_mesh->faces->node_face_start.size() == first.nodes.size() + 1 &&
      std::greater_equal<const ShapeNode*>()(&node, first.nodes.data()) &&
      std::less<const ShapeNode*>()(&node, nodes_end)) {
    const auto node_index = static_cast<std::size_t>(&node - first.nodes.data());
    kept_inside = &first_mesh->faces->node_face_inside[first_mesh->faces->node_face_start[node_index]];
  }
  LazyInside t_inside(t, t_cross);
  for (std::size_t m = 0; m < node.triangles.size(); ++m) {
    const std::uint32_t j = node.triangles[m];
    if (!NamesTriangle(first, j)) continue;
    if (reaches && t_reach->ApartFrom(first_mesh->faces->local_face_reach[j])) continue;
    const Vector3* cross = nullptr;
    Triangle face = FirstFace(*this, j, cross);
    face.normal = n;
    face.plane_offset = NegatedDot(n, face.v0);
    const auto index = static_cast<std::int32_t>(j);
    if (crossing_count != 0) {
      const std::optional<InsideTriangle> built =
          kept_inside == nullptr ? std::optional<InsideTriangle>(std::in_place, face, *cross) : std::nullopt;
      const InsideTriangle& inside = kept_inside != nullptr ? kept_inside[m] : *built;
      for (int p = 0; p < crossing_count; ++p) {
        if (inside.Holds(crossings[p])) return sink->AddContact(crossings[p], n, other_normal, index, k);
      }
    }
    static constexpr int kEdges[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    const Vector3* const corners[3] = {&face.v0, &face.v1, &face.v2};
    Vector3 hit;
    if (FirstEdgeThrough(corners, kEdges, t, t_inside, hit) && sink->AddContact(hit, n, other_normal, index, k)) {
      return true;
    }
  }
  return false;
}

bool TriangleCrossing(const Triangle& a, const Triangle& b, Vector3& out) {
  const auto edges_hit = [&out](const Triangle& edges, const Triangle& target) {
    static constexpr int kEdges[3][2] = {{0, 1}, {2, 0}, {1, 2}};
    const Vector3* const corners[3] = {&edges.v0, &edges.v1, &edges.v2};
    LazyInside inside(target, nullptr);
    return FirstEdgeThrough(corners, kEdges, target, inside, out);
  };
  return edges_hit(b, a) || edges_hit(a, b);
}

std::vector<Vector3> WorldVertices(const BodyState& state, const CollisionShape& shape) {
  std::vector<Vector3> world;
  world.reserve(shape.vertices.size());
  for (const Vector3& v : shape.vertices) world.push_back(Plus(Transform(state.orientation, v), state.position));
  return world;
}

}  // namespace quorvel::client::physics
