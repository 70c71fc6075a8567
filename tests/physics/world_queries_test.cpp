/*
 * Tests segment casts and snapshots of a PhysicsWorld. A seeded generator builds a rough land with
 * boxes, then segments across it; each segment is cast both by the world and by a plain search
 * over the triangles, and the two hits must match exactly. World and segments draw from one
 * generator in turn, so an added or removed draw shifts all later ones. The remaining tests use
 * flat ground and axis-aligned boxes, where the expected fraction, normal and body id can be
 * worked out by hand.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "physics/collision_mesh.h"
#include "physics/physics_world.h"
#include "tests/physics/shape_fixtures.h"

namespace quorvel::client::physics {
namespace {

// The vector holds 25 heights for the 5 by 5 grid, so a change of grid size needs a change of that
// count too.
Heightfield FlatTerrain(float height, std::string name = "flat") {
  return HeightfieldFromRows(5, 5, 40.0f, 40.0f, std::vector<float>(25, height), std::move(name));
}

// Sets only id, position and shape, leaving the other fields at their defaults. The argument is
// half an edge: with half = 1 at x = 10 the faces lie at x = 9 and x = 11.
BodyDescription BoxAt(std::uint64_t id, const Vector3& position, float half) {
  BodyDescription description;
  description.id = id;
  description.state.position = position;
  description.shape = testing::BoxShape(half, half, half);
  return description;
}

// Floats are compared for exact equality, without tolerance, so both casts must reach a hit by the
// same arithmetic; reordering a sum in one of them can fail here. A NaN in either hit fails too,
// since NaN equals nothing. On a miss the remaining fields must still agree.
void ExpectSameHit(const SegmentHit& a, const SegmentHit& b) {
  EXPECT_EQ(a.hit, b.hit);
  EXPECT_EQ(a.body_id, b.body_id);
  EXPECT_EQ(a.fraction, b.fraction);
  EXPECT_EQ(a.point.x, b.point.x);
  EXPECT_EQ(a.point.y, b.point.y);
  EXPECT_EQ(a.point.z, b.point.z);
  EXPECT_EQ(a.normal.x, b.normal.x);
  EXPECT_EQ(a.normal.y, b.normal.y);
  EXPECT_EQ(a.normal.z, b.normal.z);
}

// Every triangle of every tile and body, no culling and no cache; ties go to
// the terrain, then to the lower body id, then to the earlier triangle.
SegmentHit BruteForceCast(const PhysicsWorld& world, const Vector3& from, const Vector3& to, std::uint64_t skip_a,
                          std::uint64_t skip_b, std::optional<std::int32_t> skip_type) {
  SegmentHit result;
  const Vector3 d = Minus(to, from);
  const float l2 = LengthSquared(d);
  // Written as a negated comparison so that a NaN length leaves here as well as a zero one, before
  // the division by l2 below. The caller then gets a default SegmentHit.
  if (!(l2 > 0.0f)) return result;
  // The fraction is the projection of p onto the segment. From z = 10 to z = -6 with p at z = 2,
  // the dot product is -8 * -16 = 128, divided by 256 gives 0.5. An equal fraction is refused, so
  // the first candidate offered wins a tie and the order of the loops below decides who that is.
  const auto offer = [&](SegmentHit& best, const Vector3& p, const Triangle& t, std::uint64_t id) {
    const float fraction = Dot(Minus(p, from), d) / l2;
    if (fraction < 0.0f || fraction > 1.0f || (best.hit && fraction >= best.fraction)) return;
    // The reported normal faces back towards the start: a ground normal of +z met from below is
    // turned to -z.
    best = {true, id, p, Dot(t.normal, d) > 0.0f ? Negated(t.normal) : t.normal, fraction};
  };
  std::vector<const Heightfield*> tiles;
  if (world.terrain.IsValid()) {
    // Slot 4 is the middle of the 3 by 3 block and stands for the terrain itself, so
    // border_tiles[4] is not read. The slot order also settles which tile wins when two meet the
    // segment at the same fraction.
    for (int m = 0; m < 9; ++m) {
      if (m == 4 || world.terrain.border_tiles.size() != 9) {
        if (m == 4 || m == 0) tiles.push_back(&world.terrain);
      } else {
        tiles.push_back(&world.terrain.border_tiles[static_cast<std::size_t>(m)]);
      }
    }
  }
  for (const Heightfield* tile : tiles) {
    // Cells lie between samples, so 9 columns give 8 cells across, and a tile with fewer than two
    // columns gives none.
    for (std::int64_t c = 0; c + 1 < static_cast<std::int64_t>(tile->columns); ++c) {
      for (std::int64_t r = 0; r + 1 < static_cast<std::int64_t>(tile->rows); ++r) {
        for (const Triangle& t : tile->CellTriangles(c, r)) {
          Vector3 p;
          // Id 0 marks a terrain hit, which is why bodies in these tests have ids above 0.
          if (SegmentTriangle(from, to, t, p, true)) offer(result, p, t, 0);
        }
      }
    }
  }
  for (const auto& [id, body] : world.bodies) {
    // For the same reason a skip id of 0 leaves out none of these bodies.
    if (id == skip_a || id == skip_b || !body->solid) continue;
    // An empty skip_type filters nothing; it is not the same as filtering type 0.
    if (skip_type && *skip_type == body->state.entity_type) continue;
    SegmentHit nearest;
    const CollisionShape& shape = body->shape;
    for (std::uint64_t k = 0; k < shape.triangles.size(); ++k) {
      const TriangleIndices& i = shape.triangles[k];
      // This test must come before the triangle is built from its three vertices, because a shape
      // may name vertices it does not have.
      if (i.a >= shape.vertices.size() || i.b >= shape.vertices.size() || i.c >= shape.vertices.size()) continue;
      const Triangle t = ShapeTriangleInWorld(body->state, shape, k);
      Vector3 p;
      if (SegmentTriangle(from, to, t, p, false)) offer(nearest, p, t, id);
    }
    // Only a strictly smaller fraction replaces the result, so the terrain, or a body walked
    // earlier, keeps the hit at equal distance.
    if (nearest.hit && (!result.hit || nearest.fraction < result.fraction)) result = nearest;
  }
  return result;
}

// A rough 9 x 9 land under a few boxes at random poses: one not solid, one
// shapeless, one of another entity type, one whose turn is not orthonormal.
PhysicsWorld RandomWorld(std::mt19937& random) {
  std::uniform_real_distribution<float> height(0.0f, 6.0f);
  // One height for each of the 9 by 9 samples.
  std::vector<float> heights(81);
  for (float& h : heights) h = height(random);
  PhysicsWorld world(VehicleDefaults{}, HeightfieldFromRows(9, 9, 32.0f, 32.0f, heights, "rough"));
  std::uniform_real_distribution<float> coordinate(0.0f, 32.0f);
  std::uniform_real_distribution<float> altitude(3.0f, 12.0f);
  std::uniform_real_distribution<float> half(0.5f, 3.0f);
  std::uniform_real_distribution<float> angle(0.0f, 6.28f);
  for (std::uint64_t id = 1; id <= 10; ++id) {
    BodyDescription description;
    // Ids run 3, 6, ... 30. RandomSegments relies on this when it picks ids to skip, and the gaps
    // show up code that takes an id for an index.
    description.id = id * 3;
    description.state.position = {coordinate(random), coordinate(random), altitude(random)};
    description.state.euler = {angle(random), angle(random), angle(random)};
    description.state.orientation = Matrix3::FromEuler(description.state.euler);
    description.shape = testing::BoxShape(half(random), half(random), half(random));
    // These special cases test the loop counter, not the body id: counter 4 is body 12, 5 is body
    // 15, 6 is body 18 and 7 is body 21.
    if (id == 4) description.solid = false;
    if (id == 5) description.shape = CollisionShape{};
    // Type 7 differs from the 5 that RandomSegments filters on, so this body stays visible to
    // those segments.
    if (id == 6) description.state.entity_type = 7;
    if (id == 7) {
      // Scaling by 1.01 makes each axis 1.01 long. The transpose is then no longer the inverse, so
      // a cast that relied on that shortcut would disagree with the full search.
      for (double& e : description.state.orientation.m) e *= 1.01;
    }
    EXPECT_TRUE(world.AddBody(description));
  }
  return world;
}

// One cast with its filters. The default values filter nothing for the bodies used here.
struct Segment {
  Vector3 from;
  Vector3 to;
  std::uint64_t skip_a = 0;
  std::uint64_t skip_b = 0;
  std::optional<std::int32_t> skip_type;
};

// The kind of segment follows from n: n = 5 ends at a corner (5 % 3 is 2), n = 4 is fully random
// and n = 7 passes near a body. The world must hold at least ten bodies, because pick goes up to 9
// and std::next would otherwise step past the end.
std::vector<Segment> RandomSegments(std::mt19937& random, const PhysicsWorld& world, int count) {
  // The land spans 0 to 32, so this range reaches 12 units past each side and takes segments into
  // the border tiles.
  std::uniform_real_distribution<float> coordinate(-12.0f, 44.0f);
  std::uniform_real_distribution<float> altitude(-4.0f, 20.0f);
  std::uniform_real_distribution<float> near(-3.0f, 3.0f);
  std::uniform_int_distribution<int> pick(0, 9);
  std::vector<Segment> segments;
  for (int n = 0; n < count; ++n) {
    Segment s;
    const PhysicsBody& body = *std::next(world.bodies.begin(), pick(random))->second;
    // A shapeless body has no corner to aim at, and the modulo below would divide by zero. Its
    // segment takes one of the other two branches instead.
    if (n % 3 == 2 && !body.shape->vertices.empty()) {
      // Ending just inside a corner, where the box test must not cut a hit off.
      const Vector3 corner =
          Plus(Transform(body.state.orientation,
                         body.shape->vertices[static_cast<std::size_t>(pick(random)) % body.shape->vertices.size()]),
               body.state.position);
      const Vector3 outward = Minus(corner, body.state.position);
      const Vector3 jitter{near(random) * 0.1f, near(random) * 0.1f, near(random) * 0.1f};
      // With a corner 5 units from the centre, the segment starts about 4 units outside it, give
      // or take the jitter, and ends 0.02 inside. A bounding test that is slightly too tight would
      // lose such a hit.
      s.from = Plus(Plus(corner, Scaled(outward, 0.8f)), jitter);
      s.to = Minus(corner, Scaled(outward, 0.004f));
    } else if (n % 2 == 0) {
      s.from = {coordinate(random), coordinate(random), altitude(random)};
      s.to = {coordinate(random), coordinate(random), altitude(random)};
    } else {
      // Through or near a body, so bodies are hit often.
      const Vector3 centre = body.state.position;
      // The segment drops 16 units through the height of the centre, with each end up to 3 units
      // off to the side.
      s.from = {centre.x + near(random), centre.y + near(random), centre.z + 8.0f};
      s.to = {centre.x + near(random), centre.y + near(random), centre.z - 8.0f};
      // Of the odd n, those like 1 and 5 run upwards and those like 3 and 7 downwards, so
      // undersides are met as well.
      if (n % 4 == 1) std::swap(s.from, s.to);
    }
    // Yields 3 to 30 in steps of three, which are exactly the ids RandomWorld hands out. The
    // filters can coincide: n = 35 sets both skip ids, and n = 0 sets both and the type.
    if (n % 5 == 0) s.skip_a = 3u * static_cast<std::uint64_t>(pick(random) + 1);
    if (n % 7 == 0) s.skip_b = 3u * static_cast<std::uint64_t>(pick(random) + 1);
    if (n % 11 == 0) s.skip_type = 5;
    segments.push_back(s);
  }
  return segments;
}

// Three rounds of 150 segments run against one world whose bodies move between rounds, so anything
// a cast keeps from an earlier round is put to the test in the next.
TEST(CastSegmentTest, AgreesWithACastOverEveryTriangle) {
  std::mt19937 random(20261214);
  PhysicsWorld world = RandomWorld(random);
  int terrain_hits = 0;
  int body_hits = 0;
  for (int round = 0; round < 3; ++round) {
    for (const Segment& s : RandomSegments(random, world, 150)) {
      const SegmentHit expected = BruteForceCast(world, s.from, s.to, s.skip_a, s.skip_b, s.skip_type);
      const SegmentHit got = world.CastSegment(s.from, s.to, s.skip_a, s.skip_b, s.skip_type);
      // The trace has to be in scope before the comparison; the failures are raised inside
      // ExpectSameHit, which knows nothing of the segment.
      SCOPED_TRACE(::testing::Message() << "round " << round << " from (" << s.from.x << ", " << s.from.y << ", "
                                        << s.from.z << ") to (" << s.to.x << ", " << s.to.y << ", " << s.to.z << ")");
      ExpectSameHit(got, expected);
      if (got.hit) ++(got.body_id == 0 ? terrain_hits : body_hits);
    }
    // Moving the bodies must refresh their cached triangles.
    for (auto& [id, body] : world.bodies) {
      // The state is written directly, with no call that announces the change, so the next cast
      // must notice the new pose by itself.
      body->state.position.x += 0.75f;
      body->state.euler.z += 0.3f;
      // This also replaces the scaled matrix of body 21, so only the first round casts against a
      // turn that is not orthonormal.
      body->state.orientation = Matrix3::FromEuler(body->state.euler);
    }
  }
  // Two casts that both miss agree as well. These lower bounds keep the test from passing on a set
  // of segments that hits next to nothing.
  EXPECT_GT(terrain_hits, 50);
  EXPECT_GT(body_hits, 50);
}

// Each run builds its own world from the same seed, so the two differ only in whether the probe
// comes before or after the casts. Any difference in results must come from state that one query
// leaves behind for the other.
TEST(CastSegmentTest, JetProbeAndCastAgreeInEitherOrder) {
  const auto run = [](bool probe_first) {
    std::mt19937 random(99);
    PhysicsWorld world = RandomWorld(random);
    const std::vector<Segment> segments = RandomSegments(random, world, 80);
    std::vector<SegmentHit> hits;
    hits.reserve(segments.size());
    std::vector<Vector3> surfaces;
    const auto probe = [&] {
      for (auto& [id, body] : world.bodies) {
        // The entry points at the body's own mesh rather than a copy, so whatever the probe leaves
        // there is still present for later casts.
        SolidEntry entry{id, body->state, body->shape.get(), &body->mesh};
        // Starts far below the boxes, whose centres lie between z = 3 and z = 12, while the probe
        // point at z = 100 is far above them.
        Vector3 hit{0.0f, 0.0f, -1000.0f};
        Vector3 normal;
        const Vector3 above{body->state.position.x + 0.1f, body->state.position.y - 0.2f, 100.0f};
        HighestBodySurface(above, entry, hit, normal);
        // Each body adds two entries, the hit and then the normal, so ten bodies give twenty.
        surfaces.push_back(hit);
        surfaces.push_back(normal);
      }
    };
    if (probe_first) probe();
    for (const Segment& s : segments) hits.push_back(world.CastSegment(s.from, s.to, 0, 0, std::nullopt));
    if (!probe_first) probe();
    return std::make_pair(hits, surfaces);
  };
  const auto [cast_first_hits, cast_first_surfaces] = run(false);
  const auto [probe_first_hits, probe_first_surfaces] = run(true);
  // Sizes are asserted first because the loop indexes both vectors by the length of one.
  ASSERT_EQ(cast_first_hits.size(), probe_first_hits.size());
  for (std::size_t i = 0; i < cast_first_hits.size(); ++i) ExpectSameHit(cast_first_hits[i], probe_first_hits[i]);
  ASSERT_EQ(cast_first_surfaces.size(), probe_first_surfaces.size());
  for (std::size_t i = 0; i < cast_first_surfaces.size(); ++i) {
    EXPECT_EQ(cast_first_surfaces[i].x, probe_first_surfaces[i].x);
    EXPECT_EQ(cast_first_surfaces[i].z, probe_first_surfaces[i].z);
  }
}

// The point lies exactly on the ground and still counts as a miss: with no length there is no
// direction and no fraction. A miss reports fraction 1, an upward normal and body id 0. Since
// terrain hits carry id 0 too, the hit flag must be read first.
TEST(CastSegmentTest, ZeroLengthSegmentHitsNothing) {
  PhysicsWorld world(VehicleDefaults{}, FlatTerrain(2.0f));
  const SegmentHit hit = world.CastSegment({5.0f, 5.0f, 2.0f}, {5.0f, 5.0f, 2.0f}, 0, 0, std::nullopt);
  EXPECT_FALSE(hit.hit);
  EXPECT_EQ(hit.fraction, 1.0f);
  EXPECT_EQ(hit.normal.z, 1.0f);
  EXPECT_EQ(hit.body_id, 0u);
}

TEST(CastSegmentTest, VerticalSegmentHitsTheGround) {
  struct Case {
    const char* name;
    Vector3 from;
    Vector3 to;
    // The ground at z = 2 is met after 8 of 16 units from z = 10 to -6, which is 0.5, and after 2
    // of 8 from z = 4 to -4, which is 0.25. A negative value is a marker: no exact fraction is
    // expected and only the upward normal is checked.
    float fraction;
    float normal_z;
  };
  // Ground at z = 2; each fraction is the share of the segment before the ground.
  const Case cases[] = {
      {"downwards", {13.0f, 7.0f, 10.0f}, {13.0f, 7.0f, -6.0f}, 0.5f, 1.0f},
      {"quarter", {13.0f, 7.0f, 4.0f}, {13.0f, 7.0f, -4.0f}, 0.25f, 1.0f},
      {"upwards from below", {13.0f, 7.0f, -2.0f}, {13.0f, 7.0f, 6.0f}, 0.5f, -1.0f},
      {"in a border tile", {-9.0f, 50.0f, 300.0f}, {-9.0f, 50.0f, -300.0f}, -1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhysicsWorld world(VehicleDefaults{}, FlatTerrain(2.0f));
    const SegmentHit hit = world.CastSegment(c.from, c.to, 0, 0, std::nullopt);
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.body_id, 0u);
    // Exact equality holds because a vertical segment has the same x at both ends.
    EXPECT_EQ(hit.point.x, c.from.x);
    if (c.fraction < 0.0f) {
      EXPECT_GT(hit.normal.z, 0.0f);  // the generated border land is rough
    } else {
      EXPECT_FLOAT_EQ(hit.normal.z, c.normal_z);
      EXPECT_FLOAT_EQ(hit.fraction, c.fraction);
      EXPECT_FLOAT_EQ(hit.point.z, 2.0f);
    }
  }
  PhysicsWorld world(VehicleDefaults{}, FlatTerrain(2.0f));
  // Ends at z = 3, one unit above the ground. The cast covers a segment and must not run on like a
  // ray.
  EXPECT_FALSE(world.CastSegment({13.0f, 7.0f, 10.0f}, {13.0f, 7.0f, 3.0f}, 0, 0, std::nullopt).hit);
}

// There is no ground here, so a hit can only come from the box. The segment starts inside and runs
// 3 units along x, crossing the face at x = 11 after 1 of them, hence 1/3. That face points to +x,
// along the direction of travel, so the reported normal is turned to -1. A cast that ignored faces
// seen from behind would miss it.
TEST(CastSegmentTest, SegmentLeavingABoxReportsTheFaceItCrosses) {
  PhysicsWorld world(VehicleDefaults{}, Heightfield{});
  ASSERT_TRUE(world.AddBody(BoxAt(4, {10.0f, 10.0f, 10.0f}, 1.0f)));
  const SegmentHit hit = world.CastSegment({10.0f, 10.3f, 10.2f}, {13.0f, 10.3f, 10.2f}, 0, 0, std::nullopt);
  ASSERT_TRUE(hit.hit);
  EXPECT_EQ(hit.body_id, 4u);
  EXPECT_FLOAT_EQ(hit.fraction, 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(hit.point.x, 11.0f);
  EXPECT_FLOAT_EQ(hit.point.y, 10.3f);
  EXPECT_FLOAT_EQ(hit.normal.x, -1.0f);
  EXPECT_EQ(hit.normal.y, 0.0f);
  EXPECT_EQ(hit.normal.z, 0.0f);
}

TEST(CastSegmentTest, TiesGoToTheTerrainThenTheLowerId) {
  // Two boxes in the same place, added highest id first.
  PhysicsWorld world(VehicleDefaults{}, FlatTerrain(0.0f));
  // The top faces lie at z = 6, and a segment from z = 9 to -1 gets there after 3 of 10 units,
  // hence 0.3 for both boxes.
  ASSERT_TRUE(world.AddBody(BoxAt(8, {20.0f, 20.0f, 5.0f}, 1.0f)));
  ASSERT_TRUE(world.AddBody(BoxAt(3, {20.0f, 20.0f, 5.0f}, 1.0f)));
  SegmentHit hit = world.CastSegment({20.2f, 20.1f, 9.0f}, {20.2f, 20.1f, -1.0f}, 0, 0, std::nullopt);
  ASSERT_TRUE(hit.hit);
  EXPECT_EQ(hit.body_id, 3u);
  EXPECT_FLOAT_EQ(hit.fraction, 0.3f);
  EXPECT_FLOAT_EQ(hit.normal.z, 1.0f);

  // A box standing on the ground: from below, ground and bottom face meet at z = 0.
  PhysicsWorld standing(VehicleDefaults{}, FlatTerrain(0.0f));
  // Centre at z = 1 and half edge 1 put the bottom face at z = 0. From z = -4 to 4 both surfaces
  // are met at 4 / 8 = 0.5.
  ASSERT_TRUE(standing.AddBody(BoxAt(2, {20.0f, 20.0f, 1.0f}, 1.0f)));
  hit = standing.CastSegment({20.2f, 20.1f, -4.0f}, {20.2f, 20.1f, 4.0f}, 0, 0, std::nullopt);
  ASSERT_TRUE(hit.hit);
  EXPECT_EQ(hit.body_id, 0u);
  EXPECT_EQ(hit.fraction, 0.5f);
  EXPECT_FLOAT_EQ(hit.normal.z, -1.0f);
}

TEST(CastSegmentTest, SkippedBodiesAreInvisible) {
  struct Case {
    const char* name;
    std::uint64_t skip_a;
    std::uint64_t skip_b;
    std::optional<std::int32_t> skip_type;
    std::int32_t entity_type;
    bool solid;
    // An expected 0 means the cast passed through the box and reached the ground below it. Each
    // case therefore has a hit, and only the body id tells whether the box was seen.
    std::uint64_t expected_body;
  };
  const Case cases[] = {
      {"nothing skipped", 0, 0, std::nullopt, 5, true, 6},
      {"skip_a", 6, 0, std::nullopt, 5, true, 0},
      {"skip_b", 0, 6, std::nullopt, 5, true, 0},
      {"skip another id", 7, 8, std::nullopt, 5, true, 6},
      {"default entity type filtered", 0, 0, 5, 5, true, 0},
      {"other entity type kept", 0, 0, 5, 9, true, 6},
      {"not solid", 0, 0, std::nullopt, 5, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhysicsWorld world(VehicleDefaults{}, FlatTerrain(0.0f));
    BodyDescription box = BoxAt(6, {20.0f, 20.0f, 5.0f}, 1.0f);
    box.state.entity_type = c.entity_type;
    box.solid = c.solid;
    ASSERT_TRUE(world.AddBody(box));
    const SegmentHit hit =
        world.CastSegment({20.2f, 20.1f, 9.0f}, {20.2f, 20.1f, -1.0f}, c.skip_a, c.skip_b, c.skip_type);
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.body_id, c.expected_body);
  }
}

TEST(CastSegmentTest, ShapelessBodyIsNeverHit) {
  PhysicsWorld world(VehicleDefaults{}, Heightfield{});
  BodyDescription shapeless;
  shapeless.id = 1;
  shapeless.state.position = {0.0f, 0.0f, 0.0f};
  ASSERT_TRUE(world.AddBody(shapeless));
  // A triangle naming vertices the shape does not have.
  BodyDescription broken = BoxAt(2, {0.0f, 0.0f, 0.0f}, 1.0f);
  CollisionShape cut = *broken.shape;
  // The triangle list stays whole while the vertices shrink to three, so a triangle naming index 3
  // or higher points at nothing. The cast must pass over it, not read past the end.
  cut.vertices.resize(3);
  broken.shape = cut;
  ASSERT_TRUE(world.AddBody(broken));
  const SegmentHit hit = world.CastSegment({0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, -5.0f}, 0, 0, std::nullopt);
  EXPECT_FALSE(hit.hit);
}

TEST(SnapshotTest, CopiesThePublicStateInIdOrder) {
  VehicleDefaults defaults;
  defaults.physics_version = "9.9";
  defaults.configuration = "test-config";
  PhysicsWorld world(std::move(defaults), FlatTerrain(1.0f, "snap land"));
  world.tick = 12;
  // The higher id is added first, so the order checked below cannot be the order of insertion.
  BodyDescription later = BoxAt(30, {1.0f, 2.0f, 3.0f}, 1.0f);
  later.fuel = 77.0f;
  later.vehicle_class = 2;
  later.mass_properties.mass = 5.0f;
  // The override has mass 8 against 5 in mass_properties. Different values show which of the two
  // ends up in which snapshot field.
  later.mass_override = MassProperties{8.0f, {1.0f, 1.0f, 1.0f}, 0.4f, 0.2f, 2.0f};
  ASSERT_TRUE(world.AddBody(later));
  BodyDescription earlier = BoxAt(4, {0.0f, 0.0f, 0.0f}, 1.0f);
  earlier.motion_kind = 1;
  earlier.solid = false;
  earlier.controls.turn = -1.0f;
  earlier.last_input_sequence = 9;
  ASSERT_TRUE(world.AddBody(earlier));
  // These two values are set on the live body after AddBody, so the snapshot has to read the
  // current body and not its description.
  world.bodies.at(4)->last_contact_tick = 11;
  world.bodies.at(30)->jet_level = 0.5f;

  const WorldSnapshot snapshot = world.Snapshot();
  EXPECT_EQ(snapshot.tick, 12u);
  EXPECT_EQ(snapshot.physics_version, "9.9");
  EXPECT_EQ(snapshot.configuration, "test-config");
  EXPECT_EQ(snapshot.terrain_name, "snap land");
  ASSERT_EQ(snapshot.bodies.size(), 2u);
  const BodySnapshot& first = snapshot.bodies[0];
  EXPECT_EQ(first.id, 4u);
  EXPECT_EQ(first.motion_kind, 1);
  EXPECT_FALSE(first.solid);
  EXPECT_EQ(first.controls.turn, -1.0f);
  EXPECT_EQ(first.last_input_sequence, 9u);
  EXPECT_EQ(first.last_contact_tick, 11u);
  const BodySnapshot& second = snapshot.bodies[1];
  EXPECT_EQ(second.id, 30u);
  EXPECT_EQ(second.fuel, 77.0f);
  EXPECT_EQ(second.jet_level, 0.5f);
  EXPECT_EQ(second.vehicle_class, 2);
  EXPECT_EQ(second.mass_properties.mass, 5.0f);  // the body's own copy, not the override
  EXPECT_EQ(second.state.mass, 8.0f);
  EXPECT_EQ(second.state.position.y, 2.0f);

  // Later changes to the world leave the snapshot alone.
  world.bodies.at(30)->fuel = 1.0f;
  world.RemoveBody(4);
  world.tick = 13;
  // Body 4 is gone from the world by now, so the snapshot must own its entries instead of
  // referring to live bodies.
  EXPECT_EQ(snapshot.bodies.size(), 2u);
  EXPECT_EQ(snapshot.bodies[1].fuel, 77.0f);
  EXPECT_EQ(snapshot.tick, 12u);
}

}  // namespace
}  // namespace quorvel::client::physics
