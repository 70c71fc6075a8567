#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "physics/collision_detection.h"
#include "physics/collision_mesh.h"
#include "physics/shape_pair.h"
#include "physics/thread_scratch.h"
#include "physics/work_budget.h"

namespace quorvel::client::physics {
namespace {

float ShapeSize(const CollisionShape& shape) {
  return Length({std::fmax(std::fabs(shape.min.x), std::fabs(shape.max.x)),
                 std::fmax(std::fabs(shape.min.y), std::fabs(shape.max.y)),
                 std::fmax(std::fabs(shape.min.z), std::fabs(shape.max.z))});
}

struct Box {
  Vector3 low;
  Vector3 high;
};

// std::fmin and std::fmax without the library call: a NaN gives way to the
// other value. Which zero they keep may differ, but the box is only compared.
float Lower(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b < a ? b : a;
}

float Higher(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a < b ? b : a;
}

// The box of the shape's vertices where the state puts them, found without
// keeping them: the searches call this for every trial state.
Box WorldBoxOf(const BodyState& state, const CollisionShape& shape) {
  const auto world = [&state](const Vector3& v) { return Plus(Transform(state.orientation, v), state.position); };
  const Vector3 first = world(shape.vertices.front());
  Box box{first, first};
  // The first vertex again would leave the box as it is.
  for (std::size_t k = 1; k < shape.vertices.size(); ++k) {
    const Vector3 p = world(shape.vertices[k]);
    box.low = {Lower(box.low.x, p.x), Lower(box.low.y, p.y), Lower(box.low.z, p.z)};
    box.high = {Higher(box.high.x, p.x), Higher(box.high.y, p.y), Higher(box.high.z, p.z)};
  }
  return box;
}

Box KeptWorldBoxOf(const BodyState& state, const CollisionShape& shape);

bool WorldBoxesOverlap(const BodyState& a, const CollisionShape& sa, const BodyState& b, const CollisionShape& sb) {
  if (sa.vertices.empty() || sb.vertices.empty()) return false;
  SpendWork(kBoxTestWork);
  const Box p = KeptWorldBoxOf(a, sa);
  const Box q = KeptWorldBoxOf(b, sb);
  return p.low.x <= q.high.x && q.low.x <= p.high.x && p.low.y <= q.high.y && q.low.y <= p.high.y &&
         p.low.z <= q.high.z && q.low.z <= p.high.z;
}

// Records crossings of the larger body A and the smaller B as contacts of the
// first argument.
class BodyPairSink : public ContactSink {
 public:
  BodyPairSink(const BodyState& a, const BodyState& b, bool first_is_a, bool stop_at_first, std::vector<Contact>& out)
      : a_(a), b_(b), first_is_a_(first_is_a), stop_at_first_(stop_at_first), out_(out) {}

  bool AddContact(const Vector3& x, const Vector3& n_first, const Vector3& n_second, std::int32_t i,
                  std::int32_t j) override {
    Contact c;
    c.point = Plus(a_.position, Transform(a_.orientation, x));
    const Vector3 wa = Transform(a_.orientation, n_first);
    const Vector3 wb = Transform(b_.orientation, n_second);
    if (first_is_a_) {
      c.normal = wb;
      c.alt_normal = Negated(wa);
      c.face_normal = wa;
      c.face = i;
      c.other_feature = j;
    } else {
      c.normal = Negated(wb);
      c.alt_normal = wa;
      c.face_normal = wb;
      c.face = j;
      c.other_feature = i;
    }
    c.kind = -1;
    c.sub_index = -1;
    c.index = static_cast<std::int32_t>(out_.size());
    out_.push_back(c);
    return stop_at_first_;
  }

 private:
  const BodyState& a_;
  const BodyState& b_;
  bool first_is_a_;
  bool stop_at_first_;
  std::vector<Contact>& out_;
};

// The arguments BodiesOverlap reads, as bytes.
constexpr std::size_t kOverlapKeyBytes = 4 * sizeof(void*) + 2 * (sizeof(Vector3) + sizeof(Matrix3));
using OverlapKey = std::array<unsigned char, kOverlapKeyBytes>;

struct OverlapAnswer {
  std::uint64_t generation = 0;
  OverlapKey key{};
  bool overlap = false;
  Contact contact;
  std::uint64_t units = 0;
};

// A body's world box at one pose: the coarse tests of a sweep take the same
// body at the same pose against one partner after another.
struct KeptBox {
  std::uint64_t generation = 0;
  const CollisionShape* shape = nullptr;
  Vector3 position;
  Matrix3 orientation;
  Box box;
};

struct OverlapMemo {
  std::uint64_t generation = 0;  // of the scope alive; entries of others are stale
  std::uint64_t last_generation = 0;
  bool active = false;
  WorkBudget* budget = nullptr;  // the budget installed when the scope opened
  // Two ways a set: like copies of two models at one point ask at the
  // same poses, and one way would have each put out the other's answer.
  static constexpr std::size_t kWays = 2;
  std::array<OverlapAnswer, 256> answers;
  std::array<std::uint8_t, 256 / kWays> older_way{};  // per set, the way to write next
  std::array<KeptBox, 16> boxes;                      // the latest, written in turn
  std::size_t next_box = 0;
};

OverlapMemo& TheOverlapMemo() { return ThreadScratch<OverlapMemo>(); }

// WorldBoxOf, kept while an OverlapMemoScope lives (its shapes do not
// change): the same shape at the same pose, bit for bit, has the same box.
Box KeptWorldBoxOf(const BodyState& state, const CollisionShape& shape) {
  OverlapMemo& memo = TheOverlapMemo();
  if (!memo.active) return WorldBoxOf(state, shape);
  const auto same_bits = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  for (const KeptBox& kept : memo.boxes) {
    if (kept.generation == memo.generation && kept.shape == &shape && same_bits(kept.position, state.position) &&
        same_bits(kept.orientation.m, state.orientation.m)) {
      return kept.box;
    }
  }
  KeptBox& slot = memo.boxes[memo.next_box];
  memo.next_box = (memo.next_box + 1) % memo.boxes.size();
  slot.generation = memo.generation;
  slot.shape = &shape;
  slot.position = state.position;
  slot.orientation = state.orientation;
  slot.box = WorldBoxOf(state, shape);
  return slot.box;
}

OverlapKey KeyOf(const BodyState& a, const CollisionShape& sa, const BodyState& b, const CollisionShape& sb,
                 const CollisionMesh* mesh_a, const CollisionMesh* mesh_b) {
  OverlapKey key;
  unsigned char* p = key.data();
  const auto put = [&p](const void* from, std::size_t size) {
    std::memcpy(p, from, size);
    p += size;
  };
  // A mesh takes part only by its face tables, which every body of one
  // shared shape shares: bodies of one model at one pose share answers.
  const auto faces = [](const CollisionMesh* mesh) -> const void* { return mesh ? mesh->faces.get() : nullptr; };
  const void* pointers[4] = {&sa, &sb, faces(mesh_a), faces(mesh_b)};
  put(pointers, sizeof pointers);
  put(&a.position, sizeof a.position);
  put(a.orientation.m.data(), sizeof a.orientation.m);
  put(&b.position, sizeof b.position);
  put(b.orientation.m.data(), sizeof b.orientation.m);
  return key;
}

// The slot hashes the two positions only: the poses a sweep tests again
// differ from their neighbours there already, and the second position tells
// the partners apart; the whole key is compared. No address takes part:
// which answers collide, and so which are kept and what a step spends, must
// be the same in every process.
std::size_t SlotOf(const OverlapKey& key, std::size_t slots) {
  constexpr std::size_t kPositionA = 4 * sizeof(void*);
  constexpr std::size_t kPositionB = kPositionA + sizeof(Vector3) + sizeof(Matrix3);
  static_assert(sizeof(Vector3) == 12);
  std::uint64_t words[4];
  std::memcpy(&words[0], key.data() + kPositionB + 4, 8);
  std::memcpy(&words[1], key.data() + kPositionA, 8);
  std::memcpy(&words[2], key.data() + kPositionA + 4, 8);
  std::memcpy(&words[3], key.data() + kPositionB, 8);
  const std::uint64_t hash = (words[0] * 0x9E3779B97F4A7C15ull) ^ (words[1] * 0xC2B2AE3D27D4EB4Full) ^
                             (words[2] * 0x165667B19E3779F9ull) ^ (words[3] * 0xD6E8FEB86659FD93ull);
  return static_cast<std::size_t>((hash ^ (hash >> 29)) >> 32) % slots;
}

bool BodiesOverlapUnkept(const BodyState& a, const CollisionShape& sa, const BodyState& b, const CollisionShape& sb,
                         Contact& out, const CollisionMesh* mesh_a, const CollisionMesh* mesh_b);
bool CoarseOverlap(const BodyState& a, const CollisionShape& sa, const BodyState& b, const CollisionShape& sb,
                   bool crossings_apart);

// The second body's pose in the first's frame, as the pair searches take it.
void CarryIntoFirst(const BodyState& first, const BodyState& second, ShapePair& pair) {
  const Matrix3& ra = first.orientation;
  const Matrix3& rb = second.orientation;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += static_cast<double>(static_cast<float>(ra(k, i))) * rb(k, j);
      pair.rotation(i, j) = sum;
    }
  }
  pair.translation = TransformTransposed(ra, Minus(second.position, first.position));
}

// Proofs that the overlap tests find no crossing. A crossing either test
// reports is a point on an edge of one shape that crosses the plane of a
// face of the other inside that face seen along the plane: near the face
// itself, but for the rounding of the corners, the point and the inside
// test (the last grows as the face is thin along its plane), and a listed
// face's distance from its node's plane. So shapes whose vertices lie apart
// along some axis by more than all of that, many times over, cross
// nowhere. The search is proven in the pair's own frame, where the
// coordinates are the pair's size, and the coarse test's world triangles in
// the world, where their rounding grows with the coordinates: near 1024 a
// thousandth apart is apart for the search and not yet for the coarse test.
struct Apartness {
  bool search = false;     // the pair search finds no contact
  bool crossings = false;  // no world triangle of one crosses the other's
};

constexpr double kUnitRoundoff = 0x1p-24;  // of float

// A shape's box of vertices carried by a matrix (its columns the box's
// edges, whatever their lengths) and a shift, in double.
struct CarriedBox {
  double centre[3];
  double half[3];
  double axis[3][3];    // the matrix's columns
  double extent = 0.0;  // the largest coordinate magnitude the box reaches
};

CarriedBox Carried(const CollisionMesh& mesh, const Matrix3& m, const double (&shift)[3]) {
  CarriedBox box;
  const double low[3] = {mesh.local_min.x, mesh.local_min.y, mesh.local_min.z};
  const double high[3] = {mesh.local_max.x, mesh.local_max.y, mesh.local_max.z};
  double middle[3];
  for (int k = 0; k < 3; ++k) {
    middle[k] = 0.5 * (low[k] + high[k]);
    box.half[k] = 0.5 * (high[k] - low[k]);
  }
  for (int i = 0; i < 3; ++i) {
    box.centre[i] = shift[i];
    double reach = 0.0;
    for (int k = 0; k < 3; ++k) {
      box.axis[k][i] = m(i, k);
      box.centre[i] += m(i, k) * middle[k];
      reach += std::fabs(m(i, k)) * box.half[k];
    }
    box.extent = std::max(box.extent, std::fabs(box.centre[i]) + reach);
  }
  return box;
}

// Whether the boxes lie more than `margin` apart along one of their edge
// directions or the cross products of two. The axis that showed it last is
// asked first: a sweep asks one pair at pose after pose.
bool BoxesApart(const CarriedBox& p, const CarriedBox& q, double margin, int& last_axis) {
  const auto dot = [](const double* x, const double* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
  const double d[3] = {q.centre[0] - p.centre[0], q.centre[1] - p.centre[1], q.centre[2] - p.centre[2]};
  // Centres nearer than the boxes' inner balls (near-rigid columns
  // shrink them by less than a tenth): no axis parts them.
  const double inner =
      0.9 * (std::min({p.half[0], p.half[1], p.half[2]}) + std::min({q.half[0], q.half[1], q.half[2]}));
  if (dot(d, d) < inner * inner) return false;
  const auto apart_along = [&](int n) {
    double cross[3];
    const double* l;
    if (n < 3) {
      l = p.axis[n];
    } else if (n < 6) {
      l = q.axis[n - 3];
    } else {
      const double* x = p.axis[(n - 6) / 3];
      const double* y = q.axis[(n - 6) % 3];
      cross[0] = x[1] * y[2] - x[2] * y[1];
      cross[1] = x[2] * y[0] - x[0] * y[2];
      cross[2] = x[0] * y[1] - x[1] * y[0];
      l = cross;
    }
    const double length = std::sqrt(dot(l, l));
    if (!(length > 1e-6)) return false;
    double reach = 0.0;
    for (int k = 0; k < 3; ++k)
      reach += p.half[k] * std::fabs(dot(l, p.axis[k])) + q.half[k] * std::fabs(dot(l, q.axis[k]));
    // NaN is never apart.
    return std::fabs(dot(l, d)) - reach > margin * length;
  };
  if (last_axis >= 0 && last_axis < 15 && apart_along(last_axis)) return true;
  for (int n = 0; n < 15; ++n) {
    if (n != last_axis && apart_along(n)) {
      last_axis = n;
      return true;
    }
  }
  return false;
}

// The largest element of m^T m - I; NaN is the largest.
double Skew(const Matrix3& m) {
  double skew = 0.0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const double dot = m(0, i) * m(0, j) + m(1, i) * m(1, j) + m(2, i) * m(2, j);
      const double off = std::fabs(dot - (i == j ? 1.0 : 0.0));
      skew = off > skew || std::isnan(off) ? off : skew;
    }
  }
  return skew;
}

struct ApartAxes {
  int search = 0;
  int world = 0;
};

Apartness ProveApart(const BodyState& a, const CollisionShape& sa, const BodyState& b, const CollisionShape& sb,
                     const CollisionMesh* mesh_a, const CollisionMesh* mesh_b) {
  Apartness apart;
  // The mesh's box and figures are the shape's.
  const auto measured = [](const CollisionMesh* mesh, const CollisionShape& shape) {
    return mesh != nullptr && mesh->valid && mesh->faces != nullptr &&
           mesh->faces->local_faces.size() == shape.triangles.size() && !shape.vertices.empty();
  };
  if (!measured(mesh_a, sa) || !measured(mesh_b, sb)) return apart;
  const FaceTables& fa = *mesh_a->faces;
  const FaceTables& fb = *mesh_b->faces;
  const double sliver = std::max(fa.apart_sliver, fb.apart_sliver);
  if (!(sliver < 1e6)) return apart;
  // Corners rounded by far less than the lowest triangle's height keep
  // every triangle's shape, and so its sliver figure.
  const double lowest = std::min(mesh_a->min_height, mesh_b->min_height);
  // No edge is longer than a shape's diameter: the inside tests' rounding
  // grows with the faces' edges, not with the coordinates.
  const double edges = 2.0 * (static_cast<double>(mesh_a->radius) + mesh_b->radius);
  ApartAxes& axes = ThreadScratch<ApartAxes>();
  const double u = kUnitRoundoff;
  const double none[3] = {0.0, 0.0, 0.0};
  // The search's frame, its first shape's; a pair without trees is searched
  // triangle by triangle, and the coarse test is asked only after it.
  if (sa.nodes.empty() || sb.nodes.empty()) return apart;
  const bool first_is_a = ShapeSize(sa) > ShapeSize(sb);
  ShapePair pair;
  CarryIntoFirst(first_is_a ? a : b, first_is_a ? b : a, pair);
  const double skew = Skew(pair.rotation);
  if (!(skew <= 1e-5)) return apart;
  {
    const double shift[3] = {pair.translation.x, pair.translation.y, pair.translation.z};
    const CarriedBox p = Carried(first_is_a ? *mesh_a : *mesh_b, Matrix3{}, none);
    const CarriedBox q = Carried(first_is_a ? *mesh_b : *mesh_a, pair.rotation, shift);
    const double size = 2.0 * (p.extent + q.extent);
    const double margin = 16.0 * u * size + 32.0 * u * edges * (1.0 + sliver) +
                          4.0 * (fa.apart_off_plane + fb.apart_off_plane) + 16.0 * skew * size;
    apart.search = 256.0 * u * size <= lowest && BoxesApart(p, q, margin, axes.search);
  }
  // The world, relative to a's position; near-rigid poses keep the
  // triangles' shapes there too.
  if (!apart.search || !(Skew(a.orientation) <= 1e-5) || !(Skew(b.orientation) <= 1e-5)) return apart;
  const double d[3] = {static_cast<double>(b.position.x) - a.position.x,
                       static_cast<double>(b.position.y) - a.position.y,
                       static_cast<double>(b.position.z) - a.position.z};
  const CarriedBox p = Carried(*mesh_a, a.orientation, none);
  const CarriedBox q = Carried(*mesh_b, b.orientation, d);
  const double at = std::max({std::fabs(a.position.x), std::fabs(a.position.y), std::fabs(a.position.z),
                              std::fabs(b.position.x), std::fabs(b.position.y), std::fabs(b.position.z)});
  const double size = 2.0 * (p.extent + q.extent);
  const double margin = 16.0 * u * (at + size) + 32.0 * u * edges * (1.0 + sliver);
  apart.crossings = 256.0 * u * (at + size) <= lowest && BoxesApart(p, q, margin, axes.world);
  return apart;
}

Triangle WorldTriangleOf(const std::vector<Vector3>& world, const TriangleIndices& t) {
  Triangle tri;
  tri.v0 = world[t.a];
  tri.v1 = world[t.b];
  tri.v2 = world[t.c];
  tri.normal = NormalizedOr(Cross(Minus(tri.v1, tri.v0), Minus(tri.v2, tri.v0)), {0.0f, 0.0f, 1.0f});
  return tri;
}

}  // namespace

bool CollideBodies(const BodyState& a, const CollisionShape& sa, const BodyState& b, const CollisionShape& sb,
                   bool stop_at_first, std::vector<Contact>& out, const CollisionMesh* mesh_a,
                   const CollisionMesh* mesh_b) {
  SpendSearchWork();
  if (sa.triangles.empty() || sb.triangles.empty()) return false;
  const bool first_is_a = ShapeSize(sa) > ShapeSize(sb);
  const BodyState& state_a = first_is_a ? a : b;
  const BodyState& state_b = first_is_a ? b : a;
  const CollisionShape& shape_a = first_is_a ? sa : sb;
  const CollisionShape& shape_b = first_is_a ? sb : sa;

  BodyPairSink sink(state_a, state_b, first_is_a, stop_at_first, out);
  ShapePair pair;
  pair.first_shape = &shape_a;
  pair.second_shape = &shape_b;
  pair.first_mesh = first_is_a ? mesh_a : mesh_b;
  pair.second_mesh = first_is_a ? mesh_b : mesh_a;
  CarryIntoFirst(state_a, state_b, pair);
  pair.sink = &sink;
  const std::size_t before = out.size();

  if (!shape_a.nodes.empty() && !shape_b.nodes.empty()) {
    pair.WalkNodePair(0, 0, 0);
    return out.size() > before;
  }
  if (!WorldBoxesOverlap(state_a, shape_a, state_b, shape_b)) return false;
  SpendSearchWork(shape_a.triangles.size() * shape_b.triangles.size());
  for (std::uint32_t i = 0; i < shape_a.triangles.size(); ++i) {
    if (!HasValidIndices(shape_a, shape_a.triangles[i])) continue;
    const Triangle ta = ShapeTriangle(shape_a, i);
    for (std::uint32_t j = 0; j < shape_b.triangles.size(); ++j) {
      if (!HasValidIndices(shape_b, shape_b.triangles[j])) continue;
      Triangle tb = ShapeTriangle(shape_b, j);
      const Vector3 n_j = tb.normal;
      tb.v0 = pair.ToFirstFrame(tb.v0);
      tb.v1 = pair.ToFirstFrame(tb.v1);
      tb.v2 = pair.ToFirstFrame(tb.v2);
      tb.normal = Transform(pair.rotation, n_j);
      tb.plane_offset = -Dot(tb.normal, tb.v0);
      Vector3 x;
      if (TriangleCrossing(ta, tb, x) &&
          sink.AddContact(x, ta.normal, n_j, static_cast<std::int32_t>(i), static_cast<std::int32_t>(j))) {
        return true;
      }
    }
  }
  return out.size() > before;
}

std::vector<Contact> BodyContacts(const BodyState& a, const CollisionShape& sa, const BodyState& b,
                                  const CollisionShape& sb, const CollisionMesh* mesh_a, const CollisionMesh* mesh_b) {
  std::vector<Contact> out;
  CollideBodies(a, sa, b, sb, false, out, mesh_a, mesh_b);
  return out;
}

bool FirstBodyContact(const BodyState& a, const CollisionShape& sa, const BodyState& b, const CollisionShape& sb,
                      Contact& out, const CollisionMesh* mesh_a, const CollisionMesh* mesh_b) {
  struct FirstContactStore {
    std::vector<Contact> found;
  };
  std::vector<Contact>& found = ThreadScratch<FirstContactStore>().found;
  found.clear();
  if (!CollideBodies(a, sa, b, sb, true, found, mesh_a, mesh_b)) return false;
  out = found.front();
  return true;
}

namespace {

// The scope alive on this thread; 0: none.
std::uint64_t OverlapMemoGeneration() {
  const OverlapMemo& memo = TheOverlapMemo();
  return memo.active ? memo.generation : 0;
}

}  // namespace

OverlapMemoScope::OverlapMemoScope() {
  OverlapMemo& memo = TheOverlapMemo();
  if (memo.active) return;
  memo.active = true;
  memo.generation = ++memo.last_generation;
  memo.budget = detail::installed_work_budget;
  outer_ = true;
}

OverlapMemoScope::~OverlapMemoScope() {
  if (!outer_) return;
  OverlapMemo& memo = TheOverlapMemo();
  memo.active = false;
  memo.generation = 0;
}

bool BodiesOverlap(const BodyState& a, const CollisionShape& sa, const BodyState& b, const CollisionShape& sb,
                   Contact& out, const CollisionMesh* mesh_a, const CollisionMesh* mesh_b) {
  OverlapMemo& memo = TheOverlapMemo();
  // The budget is compared too: units charged to one must not stand in for
  // another's.
  if (!memo.active || detail::installed_work_budget != memo.budget) {
    return BodiesOverlapUnkept(a, sa, b, sb, out, mesh_a, mesh_b);
  }
  const OverlapKey key = KeyOf(a, sa, b, sb, mesh_a, mesh_b);
  const std::size_t set = SlotOf(key, memo.older_way.size());
  OverlapAnswer* const ways = &memo.answers[set * OverlapMemo::kWays];
  for (std::size_t w = 0; w < OverlapMemo::kWays; ++w) {
    const OverlapAnswer& kept = ways[w];
    if (kept.generation == memo.generation && kept.key == key) {
      SpendWork((kept.units + kKeptAnswerShare - 1) / kKeptAnswerShare);
      if (kept.overlap) out = kept.contact;
      return kept.overlap;
    }
  }
  const std::uint64_t spent_before = memo.budget != nullptr ? memo.budget->spent : 0;
  Contact found;
  const bool overlap = BodiesOverlapUnkept(a, sa, b, sb, found, mesh_a, mesh_b);
  // A stale way first, else the one written longer ago.
  std::size_t way = memo.older_way[set];
  for (std::size_t w = 0; w < OverlapMemo::kWays; ++w) {
    if (ways[w].generation != memo.generation) {
      way = w;
      break;
    }
  }
  memo.older_way[set] = static_cast<std::uint8_t>((way + 1) % OverlapMemo::kWays);
  OverlapAnswer& answer = ways[way];
  answer.generation = memo.generation;
  answer.key = key;
  answer.overlap = overlap;
  answer.contact = found;
  answer.units = memo.budget != nullptr ? memo.budget->spent - spent_before : 0;
  if (overlap) out = found;
  return overlap;
}

bool OriginInsideOverlap(const BodyState& a, const CollisionShape& sa, const BodyState& b, const CollisionShape& sb) {
  if (!WorldBoxesOverlap(a, sa, b, sb)) return false;
  const bool a_smaller = ShapeRadius(sa) < ShapeRadius(sb);
  SpendSearchWork(a_smaller ? sb.triangles.size() : sa.triangles.size());
  return a_smaller ? PointInsideShape(a, b, sb) : PointInsideShape(b, a, sa);
}

namespace {

bool BodiesOverlapUnkept(const BodyState& a, const CollisionShape& sa, const BodyState& b, const CollisionShape& sb,
                         Contact& out, const CollisionMesh* mesh_a, const CollisionMesh* mesh_b) {
  const Apartness apart = ProveApart(a, sa, b, sb, mesh_a, mesh_b);
  if (apart.search) {
    // About what a search that ends at its first node costs.
    SpendSearchWork(2);
  } else if (FirstBodyContact(a, sa, b, sb, out, mesh_a, mesh_b)) {
    return true;
  }
  if (!CoarseOverlap(a, sa, b, sb, apart.crossings)) return false;
  Contact c;
  c.point = Scaled(Plus(a.position, b.position), 0.5f);
  const Vector3 q = NormalizedOr(Minus(a.position, b.position), {0.0f, 0.0f, 1.0f});
  c.normal = q;
  c.alt_normal = q;
  c.face_normal = Negated(q);
  c.face = -1;
  c.other_feature = -1;
  out = c;
  return true;
}

}  // namespace

namespace {

// One shape's side of the coarse test at one pose: its world vertices and
// triangles, and the inside tests of its triangles, built when first asked.
// None of it depends on the other shape, so a side is kept for its pose
// while the sweep lives (SideAt): the focus body at one pose is tested
// against copy after copy, and an unchanged copy against each new pose of
// the focus body.
struct PoseSide {
  std::vector<Vector3> vertices;
  std::vector<Triangle> triangles;
  std::vector<TriangleIndices> corners;  // each triangle's vertex numbers
  std::vector<std::uint32_t> used;       // vertices some triangle names, once each
  std::vector<std::optional<InsideTriangle>> inside;
  // Each triangle's box, and whether its inside test reaches only a hair
  // beyond its edges (ReachOnPlane's firm triangle: unit normal, and an area
  // no smaller than 1/1000 of its longest edge squared).
  std::vector<Box> boxes;
  std::vector<std::uint8_t> firm;
  // How far a firm triangle's inside test reaches beyond its edges, many
  // times over: its rounding grows with the edges and with how thin the
  // triangle is.
  std::vector<double> edge_reach;
  double scale = 1.0;  // the largest coordinate magnitude of the boxes, at least 1
};

// What one side of a pair adds to its PoseSide: the distances of the other
// side's vertices from each of its planes.
struct PairSide {
  PoseSide* pose = nullptr;
  std::vector<float> distances;            // the other side's vertex v from triangle i at i * count + v
  std::vector<std::uint8_t> all_one_side;  // no edge of the other side crosses triangle i's plane
};

struct KeptSide {
  std::uint64_t generation = 0;
  const CollisionShape* shape = nullptr;
  Vector3 position;
  Matrix3 orientation;
  PoseSide side;
};

struct CoarseScratch {
  PoseSide a;  // the sides built outside a sweep
  PoseSide b;
  PairSide pair_a;
  PairSide pair_b;
  std::vector<std::uint8_t> named;
  std::array<KeptSide, 8> kept;  // the latest, written in turn
  std::size_t next_kept = 0;
};

void FillSide(const BodyState& state, const CollisionShape& shape, PoseSide& side, std::vector<std::uint8_t>& named) {
  side.vertices.clear();
  for (const Vector3& v : shape.vertices)
    side.vertices.push_back(Plus(Transform(state.orientation, v), state.position));
  side.triangles.clear();
  side.corners.clear();
  named.assign(shape.vertices.size(), 0);
  side.used.clear();
  for (const TriangleIndices& t : shape.triangles) {
    if (!HasValidIndices(shape, t)) continue;
    side.triangles.push_back(WorldTriangleOf(side.vertices, t));
    side.corners.push_back(t);
    for (const std::uint32_t v : {t.a, t.b, t.c}) {
      if (named[v] == 0) side.used.push_back(v);
      named[v] = 1;
    }
  }
  side.inside.assign(side.triangles.size(), std::nullopt);
  side.boxes.clear();
  side.firm.clear();
  side.edge_reach.clear();
  side.scale = 1.0;
  for (const Triangle& t : side.triangles) {
    Box box{t.v0, t.v0};
    for (const Vector3& v : {t.v1, t.v2}) {
      box.low = {std::fmin(box.low.x, v.x), std::fmin(box.low.y, v.y), std::fmin(box.low.z, v.z)};
      box.high = {std::fmax(box.high.x, v.x), std::fmax(box.high.y, v.y), std::fmax(box.high.z, v.z)};
    }
    side.boxes.push_back(box);
    const Vector3 cross = CrossRounded(Minus(t.v1, t.v0), Minus(t.v2, t.v0));
    const double n2 = static_cast<double>(t.normal.x) * t.normal.x + static_cast<double>(t.normal.y) * t.normal.y +
                      static_cast<double>(t.normal.z) * t.normal.z;
    const double area =
        std::fabs(static_cast<double>(t.normal.x) * cross.x + static_cast<double>(t.normal.y) * cross.y +
                  static_cast<double>(t.normal.z) * cross.z);
    const double longest = LongestEdgeSquared(t.v0, t.v1, t.v2);
    const bool finite = IsFinite(box.low) && IsFinite(box.high);
    const bool firm =
        finite && n2 > 0.99 && n2 < 1.01 && std::isfinite(longest) && longest > 0.0 && area >= 1e-3 * longest;
    side.firm.push_back(firm);
    side.edge_reach.push_back(firm ? 64.0 * kUnitRoundoff * std::sqrt(longest) * (longest / area) : 0.0);
    if (finite) {
      for (const float c : {box.low.x, box.low.y, box.low.z, box.high.x, box.high.y, box.high.z}) {
        side.scale = std::max(side.scale, static_cast<double>(std::fabs(c)));
      }
    }
  }
}

// The side of the shape at the state's pose: kept while an OverlapMemoScope
// lives (its shapes do not change), the same pose bit for bit giving the
// same side; else built in `unkept`. `keep` is not overwritten: it is the
// pair's other side.
PoseSide& SideAt(const BodyState& state, const CollisionShape& shape, PoseSide& unkept, const PoseSide* keep) {
  CoarseScratch& scratch = ThreadScratch<CoarseScratch>();
  const std::uint64_t generation = OverlapMemoGeneration();
  if (generation == 0) {
    FillSide(state, shape, unkept, scratch.named);
    return unkept;
  }
  const auto same_bits = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  for (KeptSide& kept : scratch.kept) {
    if (kept.generation == generation && kept.shape == &shape && same_bits(kept.position, state.position) &&
        same_bits(kept.orientation.m, state.orientation.m)) {
      return kept.side;
    }
  }
  KeptSide* slot = &scratch.kept[scratch.next_kept];
  if (&slot->side == keep) {
    scratch.next_kept = (scratch.next_kept + 1) % scratch.kept.size();
    slot = &scratch.kept[scratch.next_kept];
  }
  scratch.next_kept = (scratch.next_kept + 1) % scratch.kept.size();
  slot->generation = generation;
  slot->shape = &shape;
  slot->position = state.position;
  slot->orientation = state.orientation;
  FillSide(state, shape, slot->side, scratch.named);
  return slot->side;
}

// Two firm triangles whose boxes lie apart by more than the rounding of a
// crossing point (with the coordinates) and of their inside tests (with
// each triangle's edges and thinness) can bridge: neither has an edge
// through the other.
bool TrianglesApart(const PoseSide& a, std::size_t i, const PoseSide& b, std::size_t j) {
  if (a.firm[i] == 0 || b.firm[j] == 0) return false;
  const double margin = 16.0 * kUnitRoundoff * std::max(a.scale, b.scale) + a.edge_reach[i] + b.edge_reach[j];
  const Box& p = a.boxes[i];
  const Box& q = b.boxes[j];
  const float pl[3] = {p.low.x, p.low.y, p.low.z}, ph[3] = {p.high.x, p.high.y, p.high.z};
  const float ql[3] = {q.low.x, q.low.y, q.low.z}, qh[3] = {q.high.x, q.high.y, q.high.z};
  for (int axis = 0; axis < 3; ++axis) {
    if (ph[axis] + margin < ql[axis] || qh[axis] + margin < pl[axis]) return true;
  }
  return false;
}

// The distances of `other`'s vertices from each plane of `side`, as
// TriangleCrossing takes them (TrianglePlaneDistance of a corner), each
// once; and which planes have every vertex on one side.
void MeasureAgainst(PairSide& side, const PoseSide& other) {
  const PoseSide& own = *side.pose;
  const std::size_t count = other.vertices.size();
  side.distances.resize(own.triangles.size() * count);
  side.all_one_side.assign(own.triangles.size(), 0);
  for (std::size_t i = 0; i < own.triangles.size(); ++i) {
    float* row = &side.distances[i * count];
    std::size_t below = 0;
    for (const std::uint32_t v : other.used) {
      row[v] = TrianglePlaneDistance(other.vertices[v], own.triangles[i]);
      // SegmentPlanePoint's test: an edge crosses only where this differs.
      if (row[v] < 0.0f) ++below;
    }
    side.all_one_side[i] = below == 0 || below == other.used.size();
  }
}

// FirstEdgeThrough of TriangleCrossing: an edge of `edges` triangle j that
// crosses the plane of `target` triangle i inside it.
bool EdgesThrough(const PoseSide& edges, std::size_t j, const PairSide& target, std::size_t i) {
  static constexpr int kEdges[3][2] = {{0, 1}, {2, 0}, {1, 2}};
  const Triangle& e = edges.triangles[j];
  const TriangleIndices& n = edges.corners[j];
  const Vector3* const corner[3] = {&e.v0, &e.v1, &e.v2};
  const float* row = &target.distances[i * edges.vertices.size()];
  const float d[3] = {row[n.a], row[n.b], row[n.c]};
  for (const auto& [p, q] : kEdges) {
    Vector3 x;
    if (!SegmentPlanePoint(*corner[p], *corner[q], d[p], d[q], x)) continue;
    std::optional<InsideTriangle>& inside = target.pose->inside[i];
    if (!inside) {
      const Triangle& t = target.pose->triangles[i];
      inside.emplace(t, CrossRounded(Minus(t.v1, t.v0), Minus(t.v2, t.v0)));
    }
    if (inside->Holds(x)) return true;
  }
  return false;
}

}  // namespace

namespace {

bool CoarseOverlap(const BodyState& a, const CollisionShape& sa, const BodyState& b, const CollisionShape& sb,
                   bool crossings_apart) {
  SpendSearchWork();
  if (!WorldBoxesOverlap(a, sa, b, sb)) return false;
  SpendSearchWork(sa.vertices.size() + sb.vertices.size() + sa.triangles.size() * sb.triangles.size() +
                  std::max(sa.triangles.size(), sb.triangles.size()));
  // Proven apart, no pair crosses; the search is charged as if it ran.
  if (crossings_apart)
    return ShapeRadius(sa) < ShapeRadius(sb) ? PointInsideShape(a, b, sb) : PointInsideShape(b, a, sa);
  // Whether any triangle of one crosses one of the other, every pair
  // tested as TriangleCrossing tests it; a corner's distance from a plane is
  // taken once, a plane with the other shape wholly on one side is crossed
  // by none of its edges, and two firm triangles far apart by their boxes
  // cross nowhere.
  CoarseScratch& scratch = ThreadScratch<CoarseScratch>();
  PairSide& side_a = scratch.pair_a;
  PairSide& side_b = scratch.pair_b;
  side_a.pose = &SideAt(a, sa, scratch.a, nullptr);
  side_b.pose = &SideAt(b, sb, scratch.b, side_a.pose);
  const PoseSide& pose_a = *side_a.pose;
  const PoseSide& pose_b = *side_b.pose;
  MeasureAgainst(side_a, pose_b);
  MeasureAgainst(side_b, pose_a);
  for (std::size_t i = 0; i < pose_a.triangles.size(); ++i) {
    for (std::size_t j = 0; j < pose_b.triangles.size(); ++j) {
      if (side_a.all_one_side[i] != 0 && side_b.all_one_side[j] != 0) continue;
      if (TrianglesApart(pose_a, i, pose_b, j)) continue;
      if (side_a.all_one_side[i] == 0 && EdgesThrough(pose_b, j, side_a, i)) return true;
      if (side_b.all_one_side[j] == 0 && EdgesThrough(pose_a, i, side_b, j)) return true;
    }
  }
  if (ShapeRadius(sa) < ShapeRadius(sb)) return PointInsideShape(a, b, sb);
  return PointInsideShape(b, a, sa);
}

}  // namespace

bool BodiesOverlapCoarse(const BodyState& a, const CollisionShape& sa, const BodyState& b, const CollisionShape& sb) {
  return CoarseOverlap(a, sa, b, sb, false);
}

bool PointInsideShape(const BodyState& point_owner, const BodyState& b, const CollisionShape& sb) {
  const Vector3 q = TransformTransposed(b.orientation, Minus(point_owner.position, b.position));
  const Vector3 dir{1.0f, 0.0f, 0.0f};
  int hits = 0;
  for (const TriangleIndices& t : sb.triangles) {
    if (!HasValidIndices(sb, t)) continue;
    const Vector3& v0 = sb.vertices[t.a];
    const Vector3 e1 = Minus(sb.vertices[t.b], v0);
    const Vector3 e2 = Minus(sb.vertices[t.c], v0);
    const Vector3 h = Cross(dir, e2);
    const float det = Dot(e1, h);
    if (std::fabs(det) < 1e-6f) continue;
    const Vector3 s = Minus(q, v0);
    const float u = Dot(s, h) / det;
    if (u < 0.0f || u > 1.0f) continue;
    const Vector3 qv = Cross(s, e1);
    const float v = Dot(dir, qv) / det;
    if (v < 0.0f || u + v > 1.0f) continue;
    if (Dot(e2, qv) / det > 1e-6f) ++hits;
  }
  return hits % 2 == 1;
}

}  // namespace quorvel::client::physics
