// One step of a crowded world on the sample terrain, and the replay the
// prediction runs after a server correction: 25 ticks (one second) of the
// own vehicle from an authoritative state.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "data/land_grid.h"
#include "physics/collision_shape.h"
#include "physics/heightfield.h"
#include "physics/movement_tuning.h"
#include "physics/physics_world.h"
#include "tools/sample_data/sample_data_set.h"

namespace {

using namespace quorvel::client::physics;

constexpr std::uint64_t kOwnId = 1;
constexpr std::uint32_t kStepMs = 40;

CollisionShape Box(float hx, float hy, float hz) {
  std::vector<Vector3> vertices;
  for (int j = 0; j < 8; ++j) vertices.push_back({(j & 1) ? hx : -hx, (j & 2) ? hy : -hy, (j & 4) ? hz : -hz});
  const std::vector<ShapePolygon> faces = {{4, 5, 7, 6}, {0, 2, 3, 1}, {1, 3, 7, 5},
                                           {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}};
  return BuildCollisionShape(vertices, faces, "box");
}

const Heightfield& SampleTerrain() {
  static const Heightfield terrain =
      BuildLandHeightfield(quorvel::client::data::ParseLand(quorvel::tools::SampleLandText()), "sample");
  return terrain;
}

BodyDescription Vehicle(std::uint64_t id, float x, float y, const MovementTuning& tuning) {
  BodyDescription d;
  d.id = id;
  d.shape = Box(4.8f, 2.8f, 1.2f);
  d.mass_properties =
      BoxMassProperties(d.shape, tuning.density, tuning.friction, tuning.linear_drag, tuning.angular_drag);
  d.state.position = {x, y, SampleTerrain().Sample(x, y).height + 3.0f};
  d.state.entity_type = 1;
  d.controls.jet = 0.3f;
  d.vehicle_class = 1;
  return d;
}

// The own Tank near the middle, `others` vehicles on a grid beside it and
// 200 static buildings over the rest of the map.
std::unique_ptr<PhysicsWorld> CrowdedWorld(int others) {
  auto world = std::make_unique<PhysicsWorld>(BuildReferenceVehicleDefaults(), SampleTerrain());
  const MovementTuning& tank = world->defaults.tank;
  world->AddBody(Vehicle(kOwnId, 1024.0f, 1024.0f, tank));
  for (int v = 0; v < others; ++v) {
    world->AddBody(Vehicle(100 + v, 1100.0f + 25.0f * (v % 8), 1100.0f + 25.0f * (v / 8), tank));
  }
  const CollisionShape building = Box(8.0f, 6.0f, 10.0f);
  for (int b = 0; b < 200; ++b) {
    BodyDescription d;
    d.id = 1000 + b;
    d.shape = building;
    const float x = 80.0f + 95.0f * (b % 20);
    const float y = 80.0f + 95.0f * (b / 20);
    d.state.position = {x, y, SampleTerrain().Sample(x, y).height + 10.0f};
    d.motion_kind = 1;
    d.vehicle_class = 0;
    world->AddBody(d);
  }
  return world;
}

void Warm(PhysicsWorld& world, int steps) {
  for (int i = 0; i < steps; ++i) world.Step(world.tick + 1, kStepMs, {});
  world.TakeEvents();
}

void BM_StepCrowdedWorld(benchmark::State& state) {
  const std::unique_ptr<PhysicsWorld> world = CrowdedWorld(static_cast<int>(state.range(0)));
  Warm(*world, 25);
  for (auto _ : state) {
    world->Step(world->tick + 1, kStepMs, {});
    benchmark::DoNotOptimize(world->TakeEvents().size());
  }
}
BENCHMARK(BM_StepCrowdedWorld)->Arg(64)->Arg(0)->Unit(benchmark::kMicrosecond);

// Apply the server's state and replay the 25 stored inputs, as the session
// does after a correction.
void BM_ReplayOwnVehicle25Ticks(benchmark::State& state) {
  const std::unique_ptr<PhysicsWorld> world = CrowdedWorld(static_cast<int>(state.range(0)));
  Warm(*world, 25);
  const PhysicsBody& own = *world->bodies.at(kOwnId);
  const BodyState server = own.state;
  const ControlState controls = own.controls;
  const std::uint64_t sequence = own.last_input_sequence;
  const std::uint64_t tick = world->tick;
  const std::uint64_t time_ms = world->time_ms;
  std::vector<ControlInput> inputs;
  for (std::uint64_t n = 1; n <= 25; ++n) {
    ControlInput in;
    in.sequence = sequence + n;
    in.tick = tick + n;
    in.time_ms = time_ms + n * kStepMs;
    in.controls.jet = 0.3f;
    in.controls.move = 1.0f;
    in.controls.turn = (n % 5 == 0) ? 0.5f : 0.0f;
    inputs.push_back(in);
  }
  for (auto _ : state) {
    world->ApplyAuthoritativeState(kOwnId, server, controls, sequence, tick, time_ms);
    for (const ControlInput& in : inputs) world->QueueInput(kOwnId, in);
    for (std::uint64_t n = 1; n <= 25; ++n) world->Step(tick + n, kStepMs, {});
    benchmark::DoNotOptimize(world->TakeEvents().size());
  }
}
BENCHMARK(BM_ReplayOwnVehicle25Ticks)->Arg(64)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
