// How far the own vehicle's prediction strays from the server's world, for
// the way the prediction steps the other vehicles. A server world steps
// every Tank under its controls; tick after tick, a prediction world starts
// from the server's states (the own Tank's whole state, the others' motion
// as the prediction takes it from the entity table) and steps the own Tank
// `horizon` ticks ahead with the others overwritten before every step, as
// the prediction does between two server batches. The own Tank's position
// is then compared with the server's. Counters: ticks a second whose error
// passes 0.05, 0.5 and 2 units (0.5: a correction the player sees), the
// mean and the largest error, the prediction steps where the crowd rule
// left copies unpushed (PhysicsWorld::unpushed_crowd_copies), those of
// them where the own Tank was stopped inside a crowd it began inside,
// and those where it met the copies at its own point at once.
// Arguments: the scene, the horizon in ticks, and the rule: 0 every body
// meets every other (the plain world), 1 the other Tanks are copies of a
// world that names the own one its focus body, 2 those copies with every
// one the own Tank meets pushed (the crowd rule off), 3 and 4 rules 2 and 1
// with the prediction world's other Tanks in reverse id order, 5 and 6
// rules 2 and 1 with them in id order from the middle of the list on. A
// server's ids fix no order of the bodies, and the meetings of one instant
// go in that order: the spread over the three orders is the noise of these
// figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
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

constexpr std::uint64_t kOwn = 1;
constexpr std::uint32_t kStepMs = 40;
constexpr int kTicks = 250;  // ten seconds
constexpr int kWarmTicks = 10;

CollisionShape Cube(float half) {
  std::vector<Vector3> vertices;
  for (int j = 0; j < 8; ++j)
    vertices.push_back({(j & 1) ? half : -half, (j & 2) ? half : -half, (j & 4) ? half : -half});
  const std::vector<ShapePolygon> faces = {{4, 5, 7, 6}, {0, 2, 3, 1}, {1, 3, 7, 5},
                                           {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}};
  return BuildCollisionShape(vertices, faces, "cube");
}

const Heightfield& Land() {
  static const Heightfield terrain =
      BuildLandHeightfield(quorvel::client::data::ParseLand(quorvel::tools::SampleLandText()), "sample");
  return terrain;
}

// The sample map's Tank: a cube of 3 units.
const SharedShape& TankShape() {
  static const SharedShape shape(Cube(1.5f));
  return shape;
}

enum class Scene : std::int64_t {
  kConvoy = 0,        // six Tanks nose to tail at full speed, the own one third
  kPileUp = 1,        // eight Tanks driving at one point from around it
  kPush = 2,          // the own Tank driving into one that holds its place
  kParked5 = 3,       // the own Tank at full speed into 5 parked Tanks
  kParked10 = 4,      // ... into 10
  kParked20 = 5,      // ... into 20
  kSpawn = 6,         // 16 Tanks spawned at one point, driving out
  kPack = 7,          // the own Tank into a pack of 12 parked Tanks touching
  kFourSides = 8,     // four Tanks pushing the hovering own one from four sides
  kLikePile = 9,      // the own Tank into a pile of 3 parked Tanks at one point
  kRing = 10,         // a ring of 10 driven at the hovering own Tank
  kLikePile12 = 11,   // the own Tank into a pile of 12 parked Tanks at one point
  kSpawn32 = 12,      // 32 Tanks spawned at one point, driving out
  kSpawn32Near = 13,  // 32 Tanks spawned within a unit of one point, driving out
};
constexpr std::int64_t kScenes = 14;

struct Driver {
  Vector3 at;
  float yaw = 0.0f;
  ControlState controls;
  Vector3 velocity{};  // at the start
  bool ghost = false;  // the server lets two ghosts pass through each other
};

// `count` parked Tanks in a loose group ahead of the own one, which drives
// into it at full speed from 20 units off.
void ParkedGroup(std::vector<Driver>& out, const Vector3& centre, int count, const ControlState& full,
                 const ControlState& hold) {
  out.push_back({{centre.x - 20.0f, centre.y + 0.3f, 0.0f}, 0.0f, full});
  for (int i = 0; i < count; ++i) {
    // Rows of five, 4 units apart, slightly staggered.
    const float x = centre.x + 4.0f * static_cast<float>(i / 5);
    const float y = centre.y + 4.0f * (static_cast<float>(i % 5) - 2.0f) + 0.7f * static_cast<float>(i / 5 % 2);
    out.push_back({{x, y, 0.0f}, 0.0f, hold});
  }
}

std::vector<Driver> Drivers(Scene scene) {
  const Vector3 centre{1024.0f, 1024.0f, 0.0f};
  std::vector<Driver> out;
  ControlState full;
  full.move = 1.0f;
  full.jet = 0.5f;
  ControlState hold;
  hold.jet = 0.5f;
  const auto ring = [&](int count, float radius, float turn, float speed) {
    for (int i = 0; i < count; ++i) {
      const float angle = 6.2831853f * static_cast<float>(i) / static_cast<float>(count) + turn;
      const Vector3 inward{-std::cos(angle), -std::sin(angle), 0.0f};
      out.push_back({{centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle), 0.0f},
                     angle + 3.14159265f,
                     full,
                     Scaled(inward, speed)});
    }
  };
  switch (scene) {
    case Scene::kConvoy:
      for (int i = 0; i < 6; ++i)
        out.push_back({{centre.x - 3.1f * static_cast<float>(i), centre.y, 0.0f}, 0.0f, full});
      std::swap(out[0], out[2]);
      break;
    case Scene::kPileUp:
      for (int i = 0; i < 8; ++i) {
        const float angle = 0.785398f * static_cast<float>(i) + 0.1f;
        out.push_back(
            {{centre.x + 12.0f * std::cos(angle), centre.y + 12.0f * std::sin(angle), 0.0f}, angle + 3.14159f, full});
      }
      break;
    case Scene::kPush: {
      out.push_back({{centre.x - 6.0f, centre.y + 0.4f, 0.0f}, 0.0f, full});
      out.push_back({centre, 0.0f, hold});
      break;
    }
    case Scene::kParked5:
      ParkedGroup(out, centre, 5, full, hold);
      break;
    case Scene::kParked10:
      ParkedGroup(out, centre, 10, full, hold);
      break;
    case Scene::kParked20:
      ParkedGroup(out, centre, 20, full, hold);
      break;
    case Scene::kSpawn:
    case Scene::kSpawn32: {
      const int count = scene == Scene::kSpawn ? 16 : 32;
      const float turn = scene == Scene::kSpawn ? 0.3927f : 0.19635f;
      for (int i = 0; i < count; ++i) out.push_back({centre, turn * static_cast<float>(i), full});
      break;
    }
    case Scene::kPack:
      out.push_back({{centre.x - 20.0f, centre.y + 0.5f, 0.0f}, 0.0f, full});
      // 4 x 3, each cube of 3 units touching the next.
      for (int i = 0; i < 12; ++i) {
        out.push_back(
            {{centre.x + 3.0f * static_cast<float>(i % 4), centre.y + 3.0f * (static_cast<float>(i / 4) - 1.0f), 0.0f},
             0.0f,
             hold});
      }
      break;
    case Scene::kFourSides:
      out.push_back({centre, 0.0f, hold});
      ring(4, 3.6f, 0.05f, 0.0f);
      break;
    case Scene::kLikePile:
    case Scene::kLikePile12:
      out.push_back({{centre.x - 20.0f, centre.y + 0.3f, 0.0f}, 0.0f, full});
      for (int i = 0; i < (scene == Scene::kLikePile ? 3 : 12); ++i) out.push_back({centre, 0.0f, hold, {}, true});
      break;
    case Scene::kRing:
      out.push_back({centre, 0.0f, hold});
      ring(10, 5.0f, 0.0f, 60.0f);
      break;
    case Scene::kSpawn32Near: {
      // Offsets of 0.01 to 1 unit, from a fixed sequence: the own Tank
      // begins inside copies no two of which share a point.
      std::uint32_t seed = 12345u;
      const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f * 2.0f - 1.0f;
      };
      for (int i = 0; i < 32; ++i) {
        Vector3 v;
        do {
          v = {next(), next(), next()};
        } while (Length(v) > 1.0f || Length(v) < 1e-2f);
        out.push_back({{centre.x + v.x, centre.y + v.y, v.z}, 0.19635f * static_cast<float>(i), full});
      }
      break;
    }
  }
  return out;
}

BodyDescription TankAt(std::uint64_t id, const Driver& d, const MovementTuning& tank, bool controlled) {
  BodyDescription b;
  b.id = id;
  b.shape = TankShape();
  b.mass_properties = BoxMassProperties(*b.shape, tank.density, tank.friction, tank.linear_drag, tank.angular_drag);
  b.state.position = {d.at.x, d.at.y, Land().Sample(d.at.x, d.at.y).height + 2.5f + d.at.z};
  b.state.euler = {0.0f, 0.0f, d.yaw};
  b.state.orientation = Matrix3::FromEuler(b.state.euler);
  b.state.velocity = d.velocity;
  b.state.entity_type = 0;
  b.vehicle_class = controlled ? 1 : 0;
  return b;
}

// The motion the prediction takes of another vehicle
// (NetworkWorld::SyncReplicatedBodies).
void Overwrite(BodyState& copy, const BodyState& server) {
  copy.position = server.position;
  copy.velocity = server.velocity;
  copy.acceleration = {};
  copy.euler = server.euler;
  copy.spin = server.spin;
  copy.angular_acceleration = {};
  copy.orientation = Matrix3::FromEuler(server.euler);
  copy.sleeping = false;
}

void BM_PredictionAgainstServer(benchmark::State& state) {
  const auto scene = static_cast<Scene>(state.range(0));
  const int horizon = static_cast<int>(state.range(1));
  const std::int64_t rule = state.range(2);
  const bool focus = rule != 0;
  const bool every_copy_pushed = rule == 2 || rule == 3 || rule == 5;
  const bool reversed = rule == 3 || rule == 4;
  const bool rotated = rule >= 5;
  // A spawn's, a ring's and a pile's first ticks are what they are about.
  const int first = scene == Scene::kSpawn || scene == Scene::kSpawn32 || scene == Scene::kRing ||
                            scene == Scene::kLikePile || scene == Scene::kLikePile12 || scene == Scene::kSpawn32Near
                        ? 0
                        : kWarmTicks;
  const std::vector<Driver> drivers = Drivers(scene);
  // Driver i's id in the prediction world; the own Tank keeps the lowest.
  const auto copy_id = [&drivers, reversed, rotated](std::size_t i) -> std::uint64_t {
    const std::size_t others = drivers.size() - 1;
    if (i == 0 || others == 0) return kOwn + i;
    if (reversed) return kOwn + drivers.size() - i;
    if (rotated) return kOwn + 1 + (i - 1 + others - others / 2) % others;
    return kOwn + i;
  };
  double error_sum = 0.0, largest = 0.0;
  std::uint64_t samples = 0, seen = 0, large = 0, huge = 0;
  CrowdRuleCounts fired;
  std::uint64_t steps = 0;
  for (auto _ : state) {
    PhysicsWorld server(BuildReferenceVehicleDefaults(), Land());
    PhysicsWorld client(BuildReferenceVehicleDefaults(), Land());
    client.focus_body = focus ? kOwn : 0;
    client.unpushed_crowd_copies = !every_copy_pushed;
    for (std::size_t i = 0; i < drivers.size(); ++i) {
      server.AddBody(TankAt(kOwn + i, drivers[i], server.defaults.tank, true));
      client.AddBody(TankAt(copy_id(i), drivers[i], client.defaults.tank, i == 0));
    }
    if (scene == Scene::kLikePile || scene == Scene::kLikePile12) {
      server.contact_filter = [&drivers](const std::uint64_t& a, const std::uint64_t& b) {
        return drivers[a - kOwn].ghost && drivers[b - kOwn].ghost ? 1 : 0;
      };
    }
    // Index t: after tick t.
    std::vector<std::vector<BodyState>> server_states;
    std::vector<BodyStepState> own_states;
    {
      std::vector<BodyState> states;
      for (std::size_t i = 0; i < drivers.size(); ++i) states.push_back(server.bodies.at(kOwn + i)->state);
      server_states.push_back(states);
      own_states.push_back(*server.bodies.at(kOwn));
    }
    for (int tick = 1; tick <= kTicks + horizon; ++tick) {
      for (std::size_t i = 0; i < drivers.size(); ++i) {
        PhysicsBody& body = *server.bodies.at(kOwn + i);
        server.QueueInput(kOwn + i, {body.last_input_sequence + 1, static_cast<std::uint64_t>(tick), server.time_ms,
                                     drivers[i].controls});
      }
      server.Step(static_cast<std::uint64_t>(tick), kStepMs, {});
      server.TakeEvents();
      std::vector<BodyState> states;
      for (std::size_t i = 0; i < drivers.size(); ++i) states.push_back(server.bodies.at(kOwn + i)->state);
      server_states.push_back(states);
      own_states.push_back(*server.bodies.at(kOwn));
    }
    for (int from = first; from < kTicks; ++from) {
      // The server's state after tick `from`.
      PhysicsBody& own = *client.bodies.at(kOwn);
      static_cast<BodyStepState&>(own) = own_states[static_cast<std::size_t>(from)];
      client.tick = static_cast<std::uint64_t>(from);
      client.time_ms = static_cast<std::uint64_t>(from) * kStepMs;
      for (int k = 1; k <= horizon; ++k) {
        for (std::size_t i = 1; i < drivers.size(); ++i) {
          Overwrite(client.bodies.at(copy_id(i))->state, server_states[static_cast<std::size_t>(from)][i]);
        }
        const std::uint64_t tick = static_cast<std::uint64_t>(from + k);
        client.QueueInput(kOwn, {own.last_input_sequence + 1, tick, client.time_ms, drivers[0].controls});
        client.Step(tick, kStepMs, {});
        client.TakeEvents();
        ++steps;
      }
      const BodyState& truth = server_states[static_cast<std::size_t>(from + horizon)][0];
      const double error = Length(Minus(own.state.position, truth.position));
      error_sum += error;
      largest = std::max(largest, error);
      ++samples;
      if (error > 0.05) ++seen;
      if (error > 0.5) ++large;
      if (error > 2.0) ++huge;
    }
    fired = client.focus_counts.crowd_rules;
  }
  const double seconds = static_cast<double>(samples) * kStepMs / 1000.0;
  state.counters["off_0.05_per_s"] = static_cast<double>(seen) / seconds;
  state.counters["off_0.5_per_s"] = static_cast<double>(large) / seconds;
  state.counters["off_2_per_s"] = static_cast<double>(huge) / seconds;
  state.counters["mean_error"] = error_sum / static_cast<double>(samples);
  state.counters["largest_error"] = largest;
  state.counters["crowd_steps"] = static_cast<double>(fired.crowd);
  state.counters["stopped_steps"] = static_cast<double>(fired.stopped);
  state.counters["met_at_once_steps"] = static_cast<double>(fired.met_at_once);
  state.counters["steps"] = static_cast<double>(steps);
  constexpr const char* kNames[] = {"convoy",     "pile-up",
                                    "push",       "parked 5",
                                    "parked 10",  "parked 20",
                                    "spawn 16",   "touching pack 12",
                                    "four sides", "like pile 3",
                                    "ring 10",    "like pile 12",
                                    "spawn 32",   "spawn 32 within a unit"};
  state.SetLabel(kNames[state.range(0)]);
}

void FidelityCases(benchmark::internal::Benchmark* b) {
  for (std::int64_t scene = 0; scene < 3; ++scene) {
    for (const std::int64_t horizon : {1, 6}) {
      for (const std::int64_t rule : {0, 1, 2}) b->Args({scene, horizon, rule});
    }
  }
  for (std::int64_t scene = 3; scene < kScenes; ++scene) {
    for (const std::int64_t horizon : {1, 3, 6, 12}) {
      for (const std::int64_t rule : {0, 1, 2}) b->Args({scene, horizon, rule});
    }
  }
  // The order's spread, in the crowds.
  for (const Scene scene :
       {Scene::kSpawn, Scene::kPack, Scene::kFourSides, Scene::kLikePile12, Scene::kSpawn32, Scene::kSpawn32Near}) {
    for (const std::int64_t horizon : {1, 3, 6, 12}) {
      for (const std::int64_t rule : {3, 4, 5, 6}) b->Args({static_cast<std::int64_t>(scene), horizon, rule});
    }
  }
}
BENCHMARK(BM_PredictionAgainstServer)->Apply(FidelityCases)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
