// The prediction steps only the copies of other entities that could meet
// the own vehicle: over random worlds, and worlds made to catch each bound,
// the own vehicle's predicted states are bit for bit those of a prediction
// that steps every copy.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "net/session/network_world.h"
#include "tests/net/session/prediction_fixtures.h"

namespace quorvel::client {
namespace {

using physics::BodyState;
using physics::Vector3;

constexpr std::int32_t kOwn = 1;
constexpr std::uint64_t kCopiesStart = 1000;
constexpr float kMiddle = 256.0f;

// Every model a box of its own size: pads flat slabs, the Tanks of team 1
// long ones, cargo a small cube.
physics::CollisionShape ModelBox(const std::filesystem::path&, const std::string& name) {
  if (name.starts_with("refuel") || name.starts_with("repair")) return physics::testing::BoxShape(6.0f, 6.0f, 0.5f);
  if (name == "tank_2") return physics::testing::BoxShape(7.0f, 2.0f, 1.0f);
  if (name == "cargo") return physics::testing::BoxShape(1.0f, 1.0f, 1.0f);
  const std::size_t h = std::hash<std::string>{}(name);
  return physics::testing::BoxShape(1.5f + static_cast<float>(h % 4), 1.0f + static_cast<float>(h / 4 % 3),
                                    0.6f + 0.3f * static_cast<float>(h / 12 % 3));
}

constexpr std::uint32_t kLandSide = 17;

// The heights of a 17 x 17 land over 512 units: hills up to `relief` high.
std::vector<float> Land(std::mt19937& random, float relief) {
  std::uniform_real_distribution<float> height(0.0f, relief);
  std::vector<float> heights(std::size_t{kLandSide} * kLandSide);
  for (float& h : heights) h = height(random);
  return heights;
}

data::WorldAssets Assets(const std::vector<float>& heights) {
  data::WorldAssets world = testing::FlatWorld(kLandSide, 512.0f);
  world.land.heights = heights;
  return world;
}

struct CopiesWorld {
  std::vector<float> land;
  std::map<std::int32_t, Entity> entities;
  std::vector<physics::ControlState> controls;  // one a frame
  std::vector<std::uint64_t> frame_ms;
  /// What the server reports of the copies before a frame, given where the
  /// own vehicle is; empty: each moves on at its velocity.
  std::function<void(std::size_t frame, std::map<std::int32_t, Entity>&, const Vector3& own)> report;
};

float GroundAt(const std::vector<float>& land, float x, float y) {
  return physics::BuildLandHeightfield(Assets(land).land, "copies").Sample(x, y).height;
}

// The own Tank or Scout in the middle, moving, and copies of every kind
// around it: some far, some close, some fast toward it, some asleep, some
// sunk in the ground or standing on it.
CopiesWorld RandomWorld(std::uint32_t seed) {
  std::mt19937 random(seed);
  const auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
  CopiesWorld w;
  w.land = Land(random, uniform(0.0f, 14.0f));
  Entity own = testing::VehicleEntity(kOwn, seed % 3 == 0 ? 1 : 0, 1, {});
  own.position = {kMiddle, kMiddle, GroundAt(w.land, kMiddle, kMiddle) + uniform(1.5f, 6.0f)};
  own.velocity = {uniform(-30.0f, 30.0f), uniform(-30.0f, 30.0f), uniform(-3.0f, 3.0f)};
  own.angles = {uniform(-0.2f, 0.2f), uniform(-0.2f, 0.2f), uniform(-3.0f, 3.0f)};
  w.entities[kOwn] = own;
  const int copies = 4 + static_cast<int>(seed % 23);
  const float spread = uniform(8.0f, 90.0f);
  constexpr std::int32_t kUnits[] = {0, 0, 0, 1, 1, 13, 19, 20, 26, 29, 30};
  for (int i = 0; i < copies; ++i) {
    const std::int32_t unit = kUnits[random() % std::size(kUnits)];
    Entity e = testing::VehicleEntity(100 + i, unit, 1 + static_cast<std::int32_t>(random() % 2), {});
    const float angle = uniform(0.0f, 6.2832f), distance = uniform(0.0f, spread);
    const float x = kMiddle + distance * std::cos(angle), y = kMiddle + distance * std::sin(angle);
    e.position = {x, y, GroundAt(w.land, x, y) + uniform(-1.5f, 9.0f)};
    if (random() % 3 == 0) {
      // Toward the own vehicle, fast.
      const float speed = uniform(20.0f, 90.0f) / std::max(1.0f, distance);
      e.velocity = {(kMiddle - x) * speed, (kMiddle - y) * speed, uniform(-5.0f, 5.0f)};
    } else {
      e.velocity = {uniform(-15.0f, 15.0f), uniform(-15.0f, 15.0f), uniform(-4.0f, 4.0f)};
    }
    e.angles = {uniform(-0.4f, 0.4f), uniform(-0.4f, 0.4f), uniform(-3.0f, 3.0f)};
    e.spin = {uniform(-1.0f, 1.0f), uniform(-1.0f, 1.0f), uniform(-2.0f, 2.0f)};
    e.docked = random() % 8 == 0;
    w.entities[e.id] = e;
  }
  for (int frame = 0; frame < 16; ++frame) {
    physics::ControlState c;
    c.move = uniform(-1.0f, 1.0f);
    c.turn = uniform(-1.0f, 1.0f);
    c.strafe = uniform(-1.0f, 1.0f);
    c.jet = uniform(0.0f, 1.0f);
    c.jump = random() % 10 == 0 ? 1.0f : 0.0f;
    w.controls.push_back(c);
    w.frame_ms.push_back(frame % 7 == 3 ? 120 : 17);
  }
  return w;
}

// Worlds made for one bound each: a copy under the own vehicle's jets and
// beyond its reach otherwise, copies ramming it from beyond its room, and a
// copy that rested on it, left and came back docked.
std::vector<CopiesWorld> BoundWorlds() {
  std::vector<CopiesWorld> worlds;
  std::mt19937 flat_random(7);
  const auto base = [&](Vector3 own_at) {
    CopiesWorld w;
    w.land = Land(flat_random, 0.0f);
    Entity own = testing::VehicleEntity(kOwn, 0, 1, own_at);
    w.entities[kOwn] = own;
    for (int frame = 0; frame < 10; ++frame) {
      physics::ControlState c;
      c.jet = 0.5f;
      c.move = 0.5f;
      w.controls.push_back(c);
      w.frame_ms.push_back(40);
    }
    return w;
  };
  {
    CopiesWorld w = base({kMiddle, kMiddle, 24.0f});
    w.entities[100] = testing::VehicleEntity(100, 19, 1, {kMiddle + 3.3f, kMiddle + 2.6f, 5.0f});
    w.entities[100].angles = {0.5f, 0.3f, 0.0f};  // the ground its jets find slopes
    w.entities[101] = testing::VehicleEntity(101, 0, 2, {kMiddle - 60.0f, kMiddle, 5.0f});
    worlds.push_back(w);
  }
  {
    CopiesWorld w = base({kMiddle, kMiddle, 5.0f});
    for (int i = 0; i < 6; ++i) {
      Entity ram = testing::VehicleEntity(100 + i, 0, 1, {kMiddle - 6.0f - 3.0f * i, kMiddle + 0.4f * i, 5.0f});
      ram.velocity = {800.0f, 0.0f, 0.0f};
      w.entities[ram.id] = ram;
    }
    for (int i = 0; i < 6; ++i) {
      const float x = kMiddle + 25.0f + 2.5f * static_cast<float>(i);
      w.entities[200 + i] =
          testing::VehicleEntity(200 + i, 0, 2, {x, kMiddle + 2.0f * static_cast<float>(i % 3), 5.0f});
    }
    w.report = [](std::size_t, std::map<std::int32_t, Entity>&, const Vector3&) {};
    worlds.push_back(w);
  }
  {
    // A pile of two models at one point beside the own vehicle, reported
    // there frame after frame: a copy like an earlier one stands for it
    // while neither is pushed; one of a model at the same point that moves
    // otherwise (some come at the own vehicle fast) does not.
    CopiesWorld w = base({kMiddle, kMiddle, 5.0f});
    for (int i = 0; i < 18; ++i) {
      Entity e = testing::VehicleEntity(100 + i, i % 3 == 2 ? 1 : 0, 2, {kMiddle + 12.0f, kMiddle + 1.0f, 5.0f});
      e.velocity = {i % 3 == 1 ? -60.0f : -2.0f, 0.0f, 0.0f};
      w.entities[e.id] = e;
    }
    w.report = [](std::size_t, std::map<std::int32_t, Entity>&, const Vector3&) {};
    worlds.push_back(w);
  }
  {
    // A copy rests on the own vehicle, is reported far off, then docked on
    // it again: it starts each step from the report alone.
    CopiesWorld w = base({kMiddle, kMiddle, 4.0f});
    for (physics::ControlState& c : w.controls) c.move = 0.0f;
    w.entities[100] = testing::VehicleEntity(100, 19, 1, {kMiddle, kMiddle, 6.05f});
    w.entities[101] = testing::VehicleEntity(101, 0, 2, {kMiddle - 60.0f, kMiddle, 5.0f});
    w.report = [](std::size_t frame, std::map<std::int32_t, Entity>& entities, const Vector3& own) {
      Entity& cargo = entities.at(100);
      cargo.position = physics::Plus(own, Vector3{frame >= 2 && frame < 5 ? 40.0f : 0.0f, 0.0f, 2.02f});
      cargo.docked = frame >= 5;
    };
    worlds.push_back(w);
  }
  return worlds;
}

std::unique_ptr<NetworkWorld> Predict(const CopiesWorld& w, bool skip) {
  auto world = std::make_unique<NetworkWorld>(Assets(w.land), "data", testing::ReferenceSettings(), false, ModelBox);
  world->skip_unreachable_copies = skip;
  // Budget cuts differ by design: the work left out is not spent.
  world->work_budget = nullptr;
  world->ReplaceEntities(w.entities);
  VehicleStatistics statistics;
  statistics.present = true;
  statistics.energy = 1.0f;
  world->CreatePredictedPlayer(w.entities.at(kOwn), statistics, kCopiesStart);
  return world;
}

void ExpectSameBits(const BodyState& a, const BodyState& b, const std::string& where) {
  const auto bits = [](const BodyState& s) {
    std::vector<std::uint64_t> out;
    for (const Vector3& v : {s.position, s.velocity, s.euler, s.spin, s.acceleration, s.rest_position}) {
      out.push_back(std::bit_cast<std::uint32_t>(v.x));
      out.push_back(std::bit_cast<std::uint32_t>(v.y));
      out.push_back(std::bit_cast<std::uint32_t>(v.z));
    }
    for (const double m : s.orientation.m) out.push_back(std::bit_cast<std::uint64_t>(m));
    out.push_back(std::bit_cast<std::uint64_t>(s.rest_tolerance));
    out.push_back(s.sleeping);
    out.push_back(s.supported);
    out.push_back(s.support_id);
    out.push_back(s.forces_active);
    return out;
  };
  EXPECT_EQ(bits(a), bits(b)) << where;
}

struct Totals {
  std::uint64_t left_out = 0;
  std::uint64_t reruns = 0;
};

// The copies moved on by a frame at their velocities; some dock, some leave.
void MoveOn(CopiesWorld& w, std::size_t frame) {
  const float dt = static_cast<float>(w.frame_ms[frame]) / 1000.0f;
  for (auto& [id, entity] : w.entities) {
    if (id == kOwn) continue;
    entity.position = physics::Plus(entity.position, physics::Scaled(entity.velocity, dt));
    entity.angles = physics::Plus(entity.angles, physics::Scaled(entity.spin, dt));
    if (frame % 5 == 4) entity.docked = !entity.docked && id % 3 == 0;
  }
}

// Both predictions through the frames, the entities moving as the server
// would report them; the own histories compared after every frame.
void ExpectAlike(CopiesWorld w, const std::string& name, Totals& totals) {
  const std::unique_ptr<NetworkWorld> skipping_world = Predict(w, true);
  const std::unique_ptr<NetworkWorld> stepping_world = Predict(w, false);
  NetworkWorld& skipping = *skipping_world;
  NetworkWorld& stepping = *stepping_world;
  std::uint64_t now = kCopiesStart;
  for (std::size_t frame = 0; frame < w.controls.size(); ++frame) {
    now += w.frame_ms[frame];
    if (w.report) {
      w.report(frame, w.entities, skipping.LocalVehicle()->state.position);
    } else {
      MoveOn(w, frame);
    }
    for (NetworkWorld* world : {&skipping, &stepping}) {
      world->ReplaceEntities(w.entities);
      world->QueueInputCommand(static_cast<std::int32_t>(frame + 1), now - w.frame_ms[frame], w.controls[frame]);
      world->Advance(now, false);
    }
    const std::string where = name + " frame " + std::to_string(frame);
    ASSERT_EQ(skipping.Tick(), stepping.Tick()) << where;
    ASSERT_EQ(skipping.History().size(), stepping.History().size()) << where;
    for (auto a = skipping.History().begin(), b = stepping.History().begin(); a != skipping.History().end(); ++a, ++b) {
      ASSERT_EQ(a->first, b->first) << where;
      ExpectSameBits(a->second, b->second, where + " tick " + std::to_string(a->first));
    }
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_EQ(stepping.focus_counts.copies_not_stepped, 0u);
  totals.left_out += skipping.focus_counts.copies_not_stepped;
  totals.reruns += skipping.focus_counts.steps_rerun;
}

TEST(PredictionCopiesTest, LeavingOutCopiesThatCannotMeetTheOwnVehicleChangesNoneOfItsStates) {
  Totals totals;
  for (std::uint32_t seed = 1; seed <= 30 && !HasFailure(); ++seed) {
    ExpectAlike(RandomWorld(seed), "seed " + std::to_string(seed), totals);
  }
  EXPECT_GT(totals.left_out, 0u);
  EXPECT_GT(totals.reruns, 0u) << "the room of the own vehicle was left at times";
}

TEST(PredictionCopiesTest, EachBoundOfALeftOutCopyKeepsTheOwnVehiclesStates) {
  const char* names[] = {"under its jets", "rammed from beyond its room", "piled beside it", "rested on it and left"};
  std::size_t n = 0;
  for (const CopiesWorld& w : BoundWorlds()) {
    Totals totals;
    ExpectAlike(w, names[n], totals);
    if (n != 2) {
      EXPECT_GT(totals.left_out, 0u) << names[n];
    }
    if (n == 1) {
      EXPECT_GT(totals.reruns, 0u);
    }
    ++n;
  }
}

// The own Tank spawned inside twelve vehicles the server reports standing
// around its middle: they go on as reported, unpushed, and the prediction
// moves the own Tank out of them; with the rule off it pushes them apart.
TEST(PredictionCopiesTest, ACrowdTheOwnVehicleStartsInsideGoesOnUnpushed) {
  constexpr std::int32_t kCrowd = 12;
  for (const bool rule : {true, false}) {
    SCOPED_TRACE(rule ? "unpushed" : "pushed");
    CopiesWorld w;
    w.land.assign(std::size_t{kLandSide} * kLandSide, 0.0f);
    w.entities[kOwn] = testing::VehicleEntity(kOwn, 0, 1, {kMiddle, kMiddle, 4.0f});
    for (std::int32_t i = 0; i < kCrowd; ++i) {
      const double a = 6.283185307179586 * (static_cast<double>(i) + 0.3) / kCrowd;
      const Vector3 d{static_cast<float>(0.3 * std::cos(a)), static_cast<float>(0.25 * std::sin(a)),
                      0.05f * static_cast<float>(i % 3) - 0.05f};
      w.entities[100 + i] = testing::VehicleEntity(100 + i, 0, 2, {kMiddle + d.x, kMiddle + d.y, 4.0f + d.z});
    }
    const std::unique_ptr<NetworkWorld> world = Predict(w, true);
    world->unpushed_crowd_copies = rule;
    const Vector3 start = world->LocalVehicle()->state.position;
    physics::ControlState controls;
    controls.move = 1.0f;
    world->QueueInputCommand(1, kCopiesStart, controls);
    world->Advance(kCopiesStart + 40, false);
    ASSERT_EQ(world->Counters().steps, 1u);
    int pushed = 0;
    for (std::int32_t i = 0; i < kCrowd; ++i) {
      const physics::PhysicsBody* copy = world->FindBody(BodyId(100 + i));
      ASSERT_NE(copy, nullptr);
      const Vector3 reported = w.entities.at(100 + i).position;
      if (std::bit_cast<std::array<std::uint32_t, 3>>(copy->state.position) !=
          std::bit_cast<std::array<std::uint32_t, 3>>(reported)) {
        ++pushed;
      }
    }
    EXPECT_EQ(pushed > 0, !rule) << pushed << " copies pushed";
    const Vector3 end = world->LocalVehicle()->state.position;
    EXPECT_GT(physics::Length(physics::Minus(end, start)), 0.1f) << "the own Tank is moved";
  }
}

}  // namespace
}  // namespace quorvel::client
