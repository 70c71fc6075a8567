// One step of a crowded world on the sample terrain, and the replay the
// prediction runs after a server correction: 25 ticks (one second) of the
// own vehicle from an authoritative state.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
// `count` static buildings (ids from 1000) in rows of 20 over the map.
void AddBuildings(PhysicsWorld& world, int count) {
  const CollisionShape building = Box(8.0f, 6.0f, 10.0f);
  for (int b = 0; b < count; ++b) {
    BodyDescription d;
    d.id = 1000 + b;
    d.shape = building;
    const float x = 80.0f + 95.0f * (b % 20);
    const float y = 80.0f + 95.0f * (b / 20);
    d.state.position = {x, y, SampleTerrain().Sample(x, y).height + 10.0f};
    d.motion_kind = 1;
    d.vehicle_class = 0;
    world.AddBody(d);
  }
}

// 200 static buildings over the rest of the map.
std::unique_ptr<PhysicsWorld> CrowdedWorld(int others) {
  auto world = std::make_unique<PhysicsWorld>(BuildReferenceVehicleDefaults(), SampleTerrain());
  const MovementTuning& tank = world->defaults.tank;
  world->AddBody(Vehicle(kOwnId, 1024.0f, 1024.0f, tank));
  for (int v = 0; v < others; ++v) {
    world->AddBody(Vehicle(100 + v, 1100.0f + 25.0f * (v % 8), 1100.0f + 25.0f * (v / 8), tank));
  }
  AddBuildings(*world, 200);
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

// Bit-for-bit check of the prediction among replicated vehicles: the own
// Tank drives among 64 dynamic vehicles whose states are overwritten from
// scripted poses before every step, as the prediction does; some cross the
// own Tank's path, some run into each other and some scrape the ground.
// Every 25 ticks a correction rewinds the own Tank 25 ticks and replays
// them. The label is an FNV-1a hash of the own state after every step, of
// every event and of the solver counter: it must not change when the step
// gets faster.
class ReplicatedScene {
 public:
  explicit ReplicatedScene(int buildings) : world_(BuildReferenceVehicleDefaults(), SampleTerrain()) {
    const MovementTuning& tank = world_.defaults.tank;
    world_.AddBody(Vehicle(kOwnId, 1024.0f, 1024.0f, tank));
    for (int v = 0; v < kVehicles; ++v) {
      BodyDescription d = Vehicle(100 + v, 0.0f, 0.0f, tank);
      d.vehicle_class = 0;
      d.controls = {};
      d.state = PoseAt(v, 0);
      world_.AddBody(d);
    }
    AddBuildings(world_, buildings);
  }

  // Runs `ticks` predicted ticks with a 25-tick correction every 25.
  std::uint64_t Run(int ticks) {
    std::vector<BodyState> history;
    history.push_back(world_.bodies.at(kOwnId)->state);
    for (int n = 1; n <= ticks; ++n) {
      StepTo(n);
      history.push_back(world_.bodies.at(kOwnId)->state);
      if (n % 25 == 0) {
        const std::uint64_t from = static_cast<std::uint64_t>(n - 25);
        BodyState server = history[from];
        server.position.x += 0.25f;
        world_.ApplyAuthoritativeState(kOwnId, server, Controls(n - 25), from, from, from * kStepMs);
        Mix(world_.TakeEvents());
        for (int k = n - 24; k <= n; ++k) StepTo(k);
      }
    }
    Mix(&world_.solver_counter, sizeof world_.solver_counter);
    return hash_;
  }

  PhysicsWorld& World() { return world_; }

 private:
  static constexpr int kVehicles = 64;

  // Vehicle v at tick n circles the own Tank's start: the first eight close
  // by, across its path and each other's, the rest spread out to 800 units.
  // Their height over the ground goes up and down so they scrape it at times.
  static BodyState PoseAt(int v, int n) {
    const float t = static_cast<float>(n) * 0.04f;
    const float ring = v < 8 ? 8.0f + 2.0f * static_cast<float>(v) : 30.0f + 13.0f * static_cast<float>(v - 8);
    const float rate = (v % 2 ? 6.0f : -5.0f) / ring;
    const float angle = static_cast<float>(v) * 0.7f + t * rate;
    BodyState s;
    s.position.x = 1024.0f + ring * std::cos(angle);
    s.position.y = 1024.0f + ring * std::sin(angle);
    const float ground = SampleTerrain().Sample(s.position.x, s.position.y).height;
    s.position.z = ground + 1.0f + 2.5f * (1.0f + std::sin(t * 1.3f + static_cast<float>(v)));
    s.velocity = {-ring * rate * std::sin(angle), ring * rate * std::cos(angle), 0.5f * std::cos(t)};
    s.euler = {0.05f * std::sin(t + static_cast<float>(v)), 0.04f, angle + 1.5707964f};
    s.spin = {0.0f, 0.0f, rate};
    s.orientation = Matrix3::FromEuler(s.euler);
    return s;
  }

  static ControlState Controls(int n) {
    ControlState c;
    c.jet = 0.3f;
    c.move = (n / 50) % 2 ? 1.0f : -0.6f;
    c.turn = (n % 7 < 3) ? 0.6f : -0.2f;
    return c;
  }

  void StepTo(int n) {
    for (int v = 0; v < kVehicles; ++v) {
      BodyState& s = world_.bodies.at(100 + v)->state;
      const BodyState pose = PoseAt(v, n);
      s.position = pose.position;
      s.velocity = pose.velocity;
      s.acceleration = {};
      s.euler = pose.euler;
      s.spin = pose.spin;
      s.angular_acceleration = {};
      s.orientation = pose.orientation;
      s.sleeping = false;
    }
    const PhysicsBody& own = *world_.bodies.at(kOwnId);
    ControlInput input;
    input.sequence = own.last_input_sequence + 1;
    input.tick = static_cast<std::uint64_t>(n);
    input.time_ms = world_.time_ms;
    input.controls = Controls(n);
    world_.QueueInput(kOwnId, input);
    world_.Step(static_cast<std::uint64_t>(n), kStepMs, {});
    Mix(world_.TakeEvents());
    for (const auto& [id, body] : world_.bodies) MixState(&body->state);
  }

  void Mix(const std::vector<PhysicsEvent>& events) {
    for (const PhysicsEvent& e : events) {
      Mix(&e.type, sizeof e.type);
      Mix(&e.tick, sizeof e.tick);
      Mix(&e.body, sizeof e.body);
      Mix(&e.step_ms, sizeof e.step_ms);
      Mix(&e.feature, sizeof e.feature);
      Mix(&e.point, sizeof e.point);
      Mix(&e.normal, sizeof e.normal);
      Mix(&e.value, sizeof e.value);
      Mix(&e.scalar0, sizeof e.scalar0);
      Mix(&e.scalar1, sizeof e.scalar1);
      Mix(&e.secondary, sizeof e.secondary);
      Mix(&e.bucket, sizeof e.bucket);
      Mix(&e.other, sizeof e.other);
    }
    events_ += events.size();
  }

  // Field by field: the record has padding bytes.
  void MixState(const BodyState* s) {
    Mix(&s->position, sizeof s->position);
    Mix(&s->velocity, sizeof s->velocity);
    Mix(&s->acceleration, sizeof s->acceleration);
    Mix(&s->euler, sizeof s->euler);
    Mix(&s->spin, sizeof s->spin);
    Mix(&s->angular_acceleration, sizeof s->angular_acceleration);
    Mix(s->orientation.m.data(), sizeof(double) * 9);
    Mix(&s->rest_time, sizeof s->rest_time);
    Mix(&s->rest_tolerance, sizeof s->rest_tolerance);
    Mix(&s->sleeping, sizeof s->sleeping);
    Mix(&s->supported, sizeof s->supported);
    Mix(&s->support_id, sizeof s->support_id);
    Mix(&s->forces_active, sizeof s->forces_active);
  }

  void Mix(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      hash_ ^= bytes[i];
      hash_ *= 1099511628211ull;
    }
  }

 public:
  std::uint64_t events_ = 0;

 private:
  PhysicsWorld world_;
  std::uint64_t hash_ = 14695981039346656037ull;
};

void BM_ReplicatedSceneHash(benchmark::State& state) {
  std::uint64_t hash = 0;
  std::uint64_t events = 0;
  for (auto _ : state) {
    ReplicatedScene scene(static_cast<int>(state.range(0)));
    hash = scene.Run(600);
    events = scene.events_;
  }
  char label[64];
  std::snprintf(label, sizeof label, "hash=%016llx events=%llu", static_cast<unsigned long long>(hash),
                static_cast<unsigned long long>(events));
  state.SetLabel(label);
}
BENCHMARK(BM_ReplicatedSceneHash)->Arg(0)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
