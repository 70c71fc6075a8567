#include "physics/broad_phase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "physics/reach_bounds.h"

namespace quorvel::client::physics {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The sweep's own exact test on two travel balls in the plane.
bool MayTouch(const ReachDisc& a, const ReachDisc& b) {
  TravelBound ta;
  ta.x = a.x;
  ta.y = a.y;
  ta.pad = a.radius;
  TravelBound tb;
  tb.x = b.x;
  tb.y = b.y;
  tb.pad = b.radius;
  return !TravelsApart(ta, tb);
}

// Pseudo-random discs, many of them just touching or just apart.
std::vector<ReachDisc> Scatter(std::size_t count, double side, double largest_radius) {
  std::uint64_t seed = 0x2545F4914F6CDD1Dull;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(seed >> 11) / 9007199254740992.0;
  };
  std::vector<ReachDisc> discs;
  for (std::size_t i = 0; i < count; ++i) discs.push_back({next() * side, next() * side, next() * largest_radius});
  return discs;
}

// Placements the grid cannot hold, and pairs on the edge of touching.
std::vector<ReachDisc> Extremes() {
  return {
      {3.0, 0.0, 3.0},  // these two touch exactly at a cell boundary
      {9.0, 0.0, 3.0},
      {0.1 + 0.2, 7.0, 0.3},  // a hair apart from the next one, by rounding
      {0.0, 7.0, 0.0},
      {kNaN, 0.0, 1.0},
      {0.0, kNaN, 1.0},
      {5.0, 5.0, kNaN},
      {kInf, 0.0, 1.0},
      {0.0, -kInf, 1.0},
      {20.0, 20.0, kInf},
      {40.0, 40.0, 1e300},
      {-30.0, 10.0, 1e12},
      {1e12, 1e12, 1.0},
      {1e12 + 1.5, 1e12, 1.0},
      {1e308, 1e308, 1e308},
      {-1e308, 0.0, 1.0},
      {12.0, 12.0, -1.0},  // a negative pad
                           // reaches less far;
                           // kept all the same
      {12.0, 14.5, 3.0},
      {3e9, -3e9, 2.0},
      {3e9 + 3.0, -3e9, 2.0},
  };
}

// Every pair of the table as the full pass finds it, against the pairs the
// grid's candidates give, in the order of the pass.
void ExpectSamePairs(const BroadPhase& grid, const std::vector<ReachDisc>& discs,
                     const std::vector<ReachDisc>& queries) {
  std::vector<std::size_t> near;
  for (std::size_t q = 0; q < queries.size(); ++q) {
    const ReachDisc& query = queries[q];
    SCOPED_TRACE("query " + std::to_string(q) + " at " + std::to_string(query.x) + ", " + std::to_string(query.y) +
                 " radius " + std::to_string(query.radius));
    std::vector<std::size_t> expected;
    for (std::size_t j = 0; j < discs.size(); ++j) {
      if (MayTouch(query, discs[j])) expected.push_back(j);
    }
    grid.Near(query, near);
    for (std::size_t i = 1; i < near.size(); ++i) ASSERT_LT(near[i - 1], near[i]);
    std::vector<std::size_t> found;
    for (const std::size_t j : near) {
      ASSERT_LT(j, discs.size());
      if (MayTouch(query, discs[j])) found.push_back(j);
    }
    EXPECT_EQ(found, expected);
  }
}

struct PlacementCase {
  const char* name;
  std::vector<ReachDisc> discs;
};

std::vector<PlacementCase> Placements() {
  std::vector<PlacementCase> cases;
  cases.push_back({"scattered", Scatter(400, 200.0, 6.0)});
  cases.push_back({"crowded", Scatter(300, 20.0, 4.0)});
  cases.push_back({"few", Scatter(12, 20.0, 4.0)});
  std::vector<ReachDisc> mixed = Scatter(60, 50.0, 5.0);
  for (const ReachDisc& disc : Extremes()) mixed.push_back(disc);
  cases.push_back({"with extremes", mixed});
  std::vector<ReachDisc> stacked(80, ReachDisc{100.0, 100.0, 4.0});
  cases.push_back({"stacked", stacked});
  std::vector<ReachDisc> points = Scatter(100, 1e6, 0.0);  // zero radii, far apart
  cases.push_back({"points", points});
  return cases;
}

TEST(BroadPhaseTest, YieldsThePairsOfTheFullPassInItsOrder) {
  for (const PlacementCase& placement : Placements()) {
    SCOPED_TRACE(placement.name);
    BroadPhase grid;
    grid.Build(placement.discs);
    std::vector<ReachDisc> queries = placement.discs;
    for (const ReachDisc& extreme : Extremes()) queries.push_back(extreme);
    ExpectSamePairs(grid, placement.discs, queries);
  }
}

TEST(BroadPhaseTest, FollowsMovedEntries) {
  // Entries moved in and out of the grid, across it and to values it cannot
  // place, then back; every move is seen by the next query.
  std::vector<ReachDisc> discs = Scatter(120, 100.0, 5.0);
  BroadPhase grid;
  grid.Build(discs);
  const std::vector<ReachDisc> extremes = Extremes();
  std::vector<ReachDisc> queries = Scatter(60, 100.0, 5.0);
  for (const ReachDisc& extreme : extremes) queries.push_back(extreme);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (std::size_t i = 0; i < discs.size(); i += 3) {
      const std::size_t pick = (i / 3 + static_cast<std::size_t>(round)) % (extremes.size() + 4);
      ReachDisc moved =
          pick < extremes.size() ? extremes[pick] : ReachDisc{discs[i].y, discs[i].x, discs[i].radius * 0.5};
      if (round == 2) moved = {50.0 + static_cast<double>(i % 7), 50.0, 3.0};
      discs[i] = moved;
      grid.Move(i, moved);
    }
    ExpectSamePairs(grid, discs, queries);
  }
}

// Pairs that touch by the exact test, each disc's edge a rounding short of
// a cell boundary (cells are 1 unit here): only the grid's slack joins them.
TEST(BroadPhaseTest, FindsPairsThatTouchAcrossACellBoundaryByARounding) {
  const std::vector<std::pair<ReachDisc, ReachDisc>> pairs = {
      {{0.7212833671839602, 0.0, 0.27871663281603964}, {1.4925597423213874, 0.0, 0.4925597423213875}},
      {{1.8885750469991984, 3.0, 0.11142495300080145}, {2.1696285412473557, 3.0, 0.16962854124735582}},
      {{5.0, 0.9282451418055357, 0.07175485819446417}, {5.0, 1.295770007098899, 0.29577000709889895}},
  };
  std::vector<ReachDisc> discs;
  for (const auto& [a, b] : pairs) {
    ASSERT_TRUE(MayTouch(a, b));
    discs.push_back(a);
    discs.push_back(b);
  }
  // Enough small discs far away for the grid to be used, at 1-unit cells.
  for (int i = 0; i < 40; ++i) discs.push_back({500.0 + 3.0 * i, 500.0, 0.1});
  BroadPhase grid;
  grid.Build(discs);
  std::vector<std::size_t> near;
  for (std::size_t i = 0; i < 2 * pairs.size(); ++i) {
    SCOPED_TRACE(i);
    grid.Near(discs[i], near);
    EXPECT_NE(std::find(near.begin(), near.end(), i ^ 1u), near.end());
  }
}

// The support search places every record's bounding sphere in the grid by
// its centre and pad: a body whose height alone is NaN has no bound, and must
// be near every query and never ruled out.
TEST(BroadPhaseTest, ABodyWhoseHeightAloneIsNaNIsASupportCandidate) {
  BodyState lost;
  lost.position = {50.0f, 50.0f, std::numeric_limits<float>::quiet_NaN()};
  lost.orientation = Matrix3::FromEuler({});
  const SphereBound lost_sphere = BoundSphere(lost, 2.0f);
  BodyState own;
  own.position = {5.0f, 5.0f, 1.0f};
  own.orientation = Matrix3::FromEuler({});
  const SphereBound own_sphere = BoundSphere(own, 2.0f);
  ASSERT_TRUE(lost_sphere.rigid && own_sphere.rigid);
  EXPECT_FALSE(SpheresApart(own_sphere, lost_sphere));
  EXPECT_FALSE(SpheresApart(lost_sphere, own_sphere));

  std::vector<ReachDisc> discs = Scatter(40, 100.0, 3.0);
  discs.push_back({lost_sphere.x, lost_sphere.y, lost_sphere.pad});
  BroadPhase grid;
  grid.Build(discs);
  std::vector<std::size_t> near;
  grid.Near({own_sphere.x, own_sphere.y, own_sphere.pad}, near);
  EXPECT_NE(std::find(near.begin(), near.end(), discs.size() - 1), near.end());
}

// A stack at one point among entries far from it: a query at the stack
// takes every entry of the stack and no other, in ascending order, whether
// its candidates are many of all there are or few.
TEST(BroadPhaseTest, AStackAmongFarEntriesGivesItsEntriesInOrder) {
  for (const std::size_t stack : {std::size_t{4}, std::size_t{40}, std::size_t{300}}) {
    SCOPED_TRACE(stack);
    std::vector<ReachDisc> discs;
    std::vector<std::size_t> expected;
    const std::vector<ReachDisc> far = Scatter(120, 400.0, 4.0);
    for (std::size_t k = 0; discs.size() < stack + far.size(); ++k) {
      // Far ones between the stacked ones, so that their order shows.
      if (k % 3 == 1 && k / 3 < far.size()) {
        ReachDisc moved = far[k / 3];
        moved.x += 1000.0;
        discs.push_back(moved);
      } else if (expected.size() < stack) {
        expected.push_back(discs.size());
        discs.push_back({100.0, 100.0, 3.0});
      } else {
        ReachDisc moved = far[discs.size() % far.size()];
        moved.y += 1000.0;
        discs.push_back(moved);
      }
    }
    BroadPhase grid;
    grid.Build(discs);
    std::vector<std::size_t> near;
    grid.Near({100.5, 99.5, 3.0}, near);
    EXPECT_EQ(near, expected);
  }
}

// Runs of equal discs (stacks, some at values the grid cannot place) share
// their cells when built: every query's candidates are those of the same
// entries placed one by one (Move), after builds of other sizes that left
// their slots behind and tables that grew in the middle of a run.
TEST(BroadPhaseTest, RunsOfEqualDiscsGiveTheCandidatesOfEntriesPlacedOneByOne) {
  std::uint64_t seed = 103;
  const auto next = [&seed](std::uint64_t below) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (seed >> 33) % below;
  };
  const std::vector<ReachDisc> extremes = Extremes();
  BroadPhase built;
  std::size_t runs = 0;
  for (int world = 0; world < 300; ++world) {
    SCOPED_TRACE(world);
    std::vector<ReachDisc> discs;
    const std::size_t count = 1 + next(world % 10 == 0 ? 600 : 120);
    const std::vector<ReachDisc> scattered = Scatter(count, 5.0 + static_cast<double>(next(200)), 1.0 + next(8));
    while (discs.size() < count) {
      const ReachDisc disc = next(10) == 0 ? extremes[next(extremes.size())] : scattered[next(scattered.size())];
      // Wide discs over many cells fill the table within a run.
      const ReachDisc wide{disc.x, disc.y, disc.radius * 12.0};
      const std::size_t run = 1 + (next(3) == 0 ? next(300) : 0);
      if (run > 1) ++runs;
      for (std::size_t k = 0; k < run && discs.size() < count; ++k) discs.push_back(next(8) == 0 ? wide : disc);
    }
    built.Build(discs);
    BroadPhase placed;
    placed.Build(discs);
    for (std::size_t i = 0; i < discs.size(); ++i) placed.Move(i, discs[i]);
    std::vector<ReachDisc> queries = Scatter(30, 200.0, 6.0);
    for (std::size_t q = 0; q < 20; ++q) queries.push_back(discs[next(discs.size())]);
    for (const ReachDisc& extreme : extremes) queries.push_back(extreme);
    std::vector<std::size_t> got;
    std::vector<std::size_t> expected;
    for (const ReachDisc& query : queries) {
      built.Near(query, got);
      placed.Near(query, expected);
      ASSERT_EQ(got, expected);
    }
  }
  EXPECT_GT(runs, 300u);
}

}  // namespace
}  // namespace quorvel::client::physics
