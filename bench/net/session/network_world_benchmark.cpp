// The own vehicle's reconciliation among 64 replicated vehicles: one server
// correction as the client applies it (rewind, then replay of the inputs the
// server has not used, 12 ticks at most), and a whole second of replay
// (25 ticks of 40 ms) after a rewind; one predicted step among up to 4096
// vehicles; one frame of prediction under the stress physics sessions. A
// frame has 16.7 ms; each iteration is one frame's work, with a frame's
// work budget of its own. The first argument is the number of replicated
// vehicles; 0 gives the own vehicle's share. Frames are timed in processor
// time: other work on a shared core does not count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "data/land_grid.h"
#include "net/session/network_world.h"
#include "physics/heightfield.h"
#include "tests/net/session/prediction_fixtures.h"
#include "tools/fake_game_server/stress_sessions.h"
#include "tools/sample_data/sample_data_set.h"

namespace {

using namespace quorvel::client;

constexpr std::int32_t kOwnId = 1;
constexpr std::uint64_t kStart = 1000;
constexpr std::uint32_t kStepMs = 40;

Entity Tank(std::int32_t id, float x, float y) { return testing::VehicleEntity(id, 0, 1 + id % 2, {x, y, 4.0f}); }

// Where the replicated Tanks stand around the own one.
enum class Placement : std::int64_t {
  kGrid = 0,     // 8 columns 40 units apart
  kCrowded = 1,  // 4 x 4, 20 units apart, all within 50 units
  kSpread = 2,   // a square grid 20 units apart, the own Tank in a gap
  kStacked = 3,  // all at one point 6 units from the own Tank
};

physics::Vector3 PlaceTank(int i, int count, Placement placement) {
  switch (placement) {
    case Placement::kGrid:
      return {884.0f + 40.0f * static_cast<float>(i % 8), 884.0f + 40.0f * static_cast<float>(i / 8), 4.0f};
    case Placement::kCrowded:
      return {994.0f + 20.0f * static_cast<float>(i % 4), 994.0f + 20.0f * static_cast<float>(i / 4), 4.0f};
    case Placement::kSpread: {
      int columns = 1;
      while (columns * columns < count) ++columns;
      const float first = 1024.0f - 10.0f * static_cast<float>(columns) + 10.0f;
      const float shift = columns % 2 != 0 ? 10.0f : 0.0f;  // keeps the own Tank between four
      return {first + shift + 20.0f * static_cast<float>(i % columns),
              first + shift + 20.0f * static_cast<float>(i / columns), 4.0f};
    }
    case Placement::kStacked:
      return {1030.0f, 1024.0f, 4.0f};
  }
  return {};
}

// A flat 33 x 33 map of 2048 units under `settings`, the own Tank in the
// middle and predicted, the other Tanks placed around it.
std::unique_ptr<NetworkWorld> PlacedWorld(const PhysicsSessionSettings& settings, int replicated_vehicles,
                                          Placement placement) {
  auto prediction =
      std::make_unique<NetworkWorld>(testing::FlatWorld(33, 2048.0f), "data", settings, false, testing::BoxModel);
  std::map<std::int32_t, Entity> entities;
  const Entity own = Tank(kOwnId, 1024.0f, 1024.0f);
  entities[kOwnId] = own;
  for (int i = 0; i < replicated_vehicles; ++i) {
    const std::int32_t id = 100 + i;
    const physics::Vector3 at = PlaceTank(i, replicated_vehicles, placement);
    entities[id] = Tank(id, at.x, at.y);
  }
  prediction->ReplaceEntities(entities);
  VehicleStatistics statistics;
  statistics.present = true;
  statistics.energy = 1.0f;
  prediction->CreatePredictedPlayer(own, statistics, kStart);
  return prediction;
}

// The reference session's world with 25 ticks predicted.
std::unique_ptr<NetworkWorld> MakeWorld(int replicated_vehicles, Placement placement = Placement::kGrid) {
  auto prediction = PlacedWorld(testing::ReferenceSettings(), replicated_vehicles, placement);
  for (int n = 1; n <= 25; ++n) {
    physics::ControlState controls;
    controls.move = 0.6f;
    controls.turn = n % 2 ? 0.3f : -0.3f;
    controls.jet = 0.4f;
    prediction->QueueInputCommand(n, kStart + kStepMs * (n - 1), controls);
    prediction->Advance(kStart + kStepMs * n, false);
  }
  return prediction;
}

// One correction 12 ticks behind the prediction: rewind, compare, replay 12.
void BM_CorrectionReplay12Ticks(benchmark::State& state) {
  std::unique_ptr<NetworkWorld> world = MakeWorld(static_cast<int>(state.range(0)));
  const std::uint64_t now = world->ClockBase();
  const std::uint64_t behind = world->Tick() - kMaxReplayTicks;
  const physics::BodyState reported = world->History().at(behind);
  Entity own = Tank(kOwnId, 1024.0f, 1024.0f);  // as PlacedWorld placed it
  net::Update batch = testing::OwnVehicleBatch(kOwnId);
  batch.server_tick = static_cast<std::uint32_t>(behind);
  VehicleStatistics statistics;
  statistics.energy = 1.0f;
  std::uint32_t sequence = 5000;
  for (auto _ : state) {
    world->StartFrameWork();
    own.position = reported.position;
    own.position.x += (sequence % 2) ? 0.5f : -0.5f;
    own.velocity = reported.velocity;
    own.angles = reported.euler;
    own.spin = reported.spin;
    batch.sequence = ++sequence;
    world->ApplyAuthoritativeState(own, batch, statistics, now, false);
  }
  state.counters["replayed_per_call"] =
      benchmark::Counter(static_cast<double>(world->Counters().replayed), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CorrectionReplay12Ticks)->Arg(0)->Arg(64)->Unit(benchmark::kMillisecond);

// A rewind and one second of replay (25 ticks). Second argument: the
// placement.
void BM_RewindAndReplayOneSecond(benchmark::State& state) {
  std::unique_ptr<NetworkWorld> world =
      MakeWorld(static_cast<int>(state.range(0)), static_cast<Placement>(state.range(1)));
  const physics::BodyState start = world->History().at(world->Tick() - 25);
  std::uint64_t cut_frames = 0;
  for (auto _ : state) {
    world->StartFrameWork();
    const std::uint64_t tick = world->Tick();
    world->physics::PhysicsWorld::ApplyAuthoritativeState(BodyId(kOwnId), start, world->CurrentControls(), tick, tick,
                                                          tick * kStepMs);
    int replayed = 0;
    while (replayed < 25 && world->PredictStep(true)) ++replayed;
    // The frame's budget left the second unfinished.
    if (replayed < 25) ++cut_frames;
  }
  state.counters["cut_frames"] =
      benchmark::Counter(static_cast<double>(cut_frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RewindAndReplayOneSecond)
    ->Args({0, 0})
    ->Args({64, 0})
    ->Args({16, 1})
    ->Args({2, 3})
    ->Args({8, 3})
    ->Args({32, 3})
    ->Unit(benchmark::kMillisecond);

// One predicted step; every 25th rewinds so the vehicle stays on the map.
// Second argument: the placement.
void BM_PredictStep(benchmark::State& state) {
  std::unique_ptr<NetworkWorld> world =
      MakeWorld(static_cast<int>(state.range(0)), static_cast<Placement>(state.range(1)));
  const physics::BodyState start = world->LocalVehicle()->state;
  int n = 0;
  for (auto _ : state) {
    world->StartFrameWork();
    if (++n % 25 == 0) {
      const std::uint64_t tick = world->Tick();
      world->physics::PhysicsWorld::ApplyAuthoritativeState(BodyId(kOwnId), start, world->CurrentControls(), tick, tick,
                                                            tick * kStepMs);
    }
    world->PredictStep(false);
  }
}
BENCHMARK(BM_PredictStep)->Args({0, 0})->Args({64, 0})->Args({1024, 2})->Args({4096, 2})->Unit(benchmark::kMicrosecond);

// The sample shapes, written once into a folder of their own.
// A folder of this process's own: two benchmark processes started at once
// would otherwise read each other's half-written shapes. Removed at exit.
class OwnShapesFolder {
 public:
  OwnShapesFolder() {
    std::random_device random;
    const std::uint64_t suffix = (static_cast<std::uint64_t>(random()) << 32) ^ random();
    path_ = std::filesystem::temp_directory_path() / ("quorvel_bench_sample_shapes_" + std::to_string(suffix));
    quorvel::tools::WriteSampleShapes(path_);
  }
  ~OwnShapesFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  OwnShapesFolder(const OwnShapesFolder&) = delete;
  OwnShapesFolder& operator=(const OwnShapesFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

const std::filesystem::path& SampleShapesFolder() {
  static const OwnShapesFolder folder;
  return folder.Path();
}

// One predicted step on the sample land with the sample shapes at full
// controls, the own Tank among `vehicles` - 1 others: piled up (0) within a
// unit of its point, or spread (1) 40 units apart around it.
void BM_PredictStepOnSampleLand(benchmark::State& state) {
  const int vehicles = static_cast<int>(state.range(0));
  const bool piled = state.range(1) == 0;
  data::WorldAssets assets;
  assets.land = data::ParseLand(quorvel::tools::SampleLandText());
  auto world = std::make_unique<NetworkWorld>(assets, SampleShapesFolder(), testing::ReferenceSettings(), false);
  std::map<std::int32_t, Entity> entities;
  const physics::Heightfield land = physics::BuildLandHeightfield(assets.land, "sample");
  const float z = land.Sample(1024.0f, 1024.0f).height + 3.0f;
  const Entity own = testing::VehicleEntity(kOwnId, 0, 1, {1024.0f, 1024.0f, z});
  entities[kOwnId] = own;
  for (int i = 1; i < vehicles; ++i) {
    const std::int32_t id = 100 + i;
    const float x = piled ? 1024.0f + 0.125f * static_cast<float>(i % 8) : 1024.0f + 40.0f * static_cast<float>(i % 8);
    const float y = piled ? 1024.0f + 0.125f * static_cast<float>(i / 8) : 1024.0f + 40.0f * static_cast<float>(i / 8);
    entities[id] = testing::VehicleEntity(id, 0, 1 + id % 2, {x, y, z});
  }
  world->ReplaceEntities(entities);
  VehicleStatistics statistics;
  statistics.present = true;
  statistics.energy = 1.0f;
  world->CreatePredictedPlayer(own, statistics, kStart);
  physics::ControlState controls;
  controls.move = 1.0f;
  controls.turn = 1.0f;
  controls.jet = 1.0f;
  for (int n = 1; n <= 12; ++n) {
    world->QueueInputCommand(n, kStart + kStepMs * (n - 1), controls);
    world->Advance(kStart + kStepMs * n, false);
  }
  const physics::BodyState start = world->LocalVehicle()->state;
  int n = 0;
  for (auto _ : state) {
    world->StartFrameWork();
    if (++n % 25 == 0) {
      const std::uint64_t tick = world->Tick();
      world->physics::PhysicsWorld::ApplyAuthoritativeState(BodyId(kOwnId), start, world->CurrentControls(), tick, tick,
                                                            tick * kStepMs);
    }
    world->PredictStep(false);
  }
  state.counters["work"] = benchmark::Counter(static_cast<double>(world->FrameWork()));
}
BENCHMARK(BM_PredictStepOnSampleLand)
    ->Args({1, 1})
    ->Args({4, 0})
    ->Args({8, 0})
    ->Args({64, 1})
    ->Unit(benchmark::kMicrosecond);

// The first step after `vehicles` Tanks and Scouts with the sample shapes
// appear at once, spread 20 units apart: the first kMaxNewBodiesPerFrame get
// their bodies.
void BM_FirstStepWithNewVehicles(benchmark::State& state) {
  const int vehicles = static_cast<int>(state.range(0));
  data::WorldAssets assets;
  assets.land = data::ParseLand(quorvel::tools::SampleLandText());
  const physics::Heightfield land = physics::BuildLandHeightfield(assets.land, "sample");
  const float z = land.Sample(1024.0f, 1024.0f).height + 3.0f;
  const Entity own = testing::VehicleEntity(kOwnId, 0, 1, {1024.0f, 1024.0f, z});
  std::map<std::int32_t, Entity> entities;
  entities[kOwnId] = own;
  for (int i = 0; i < vehicles; ++i) {
    const std::int32_t id = 100 + i;
    const float x = 384.0f + 20.0f * static_cast<float>(i % 64), y = 384.0f + 20.0f * static_cast<float>(i / 64);
    entities[id] = testing::VehicleEntity(id, i % 2, 1 + id % 2, {x, y, z});
  }
  VehicleStatistics statistics;
  statistics.present = true;
  statistics.energy = 1.0f;
  for (auto _ : state) {
    state.PauseTiming();
    auto world = std::make_unique<NetworkWorld>(assets, SampleShapesFolder(), testing::ReferenceSettings(), false);
    world->ReplaceEntities({{kOwnId, own}});
    world->CreatePredictedPlayer(own, statistics, kStart);
    state.ResumeTiming();
    world->ReplaceEntities(entities);
    world->StartFrameWork();
    world->PredictStep(false);
    state.PauseTiming();
    world.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstStepWithNewVehicles)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond);

// One frame of 17 ms as the client runs it under a physics session: the
// prediction advanced over the frame, then a server correction 12 ticks
// behind replayed. Arguments: the session (StressSession), the number of
// replicated Tanks, their placement. The world predicts 13 ticks before the
// first frame.
void BM_FramePrediction(benchmark::State& state) {
  using quorvel::tools::fake_server::StressSession;
  const auto session = static_cast<StressSession>(state.range(0));
  const auto settings = quorvel::tools::fake_server::StressSessionSettings(session);
  auto world = PlacedWorld(settings, static_cast<int>(state.range(1)), static_cast<Placement>(state.range(2)));
  Entity own = Tank(kOwnId, 1024.0f, 1024.0f);  // as PlacedWorld placed it
  VehicleStatistics statistics;
  statistics.present = true;
  statistics.energy = 1.0f;
  physics::ControlState controls;
  controls.move = 0.6f;
  controls.jet = 0.4f;
  std::int32_t sequence = 1;
  std::uint64_t now = kStart + std::uint64_t{settings.step_ms} * (kMaxReplayTicks + 1);
  world->QueueInputCommand(sequence++, kStart, controls);
  world->Advance(now, false);

  net::Update batch = testing::OwnVehicleBatch(kOwnId);
  std::uint32_t batch_sequence = 5000;
  std::uint64_t most_work = 0, total_work = 0;
  double worst_ms = 0.0, total_ms = 0.0;
  for (auto _ : state) {
    const std::clock_t frame_start = std::clock();
    now += 17;
    controls.turn = sequence % 2 ? 0.3f : -0.3f;
    world->QueueInputCommand(sequence++, now - 17, controls);
    world->Advance(now, false);
    const std::uint64_t behind = world->Tick() > kMaxReplayTicks ? world->Tick() - kMaxReplayTicks : 0;
    const auto reported = world->History().find(behind);
    if (reported != world->History().end()) {
      testing::CorrectOwnVehicle(*world, own, reported->second, (batch_sequence % 2) ? 0.5f : -0.5f, behind, batch,
                                 batch_sequence, statistics, now);
    }
    most_work = std::max(most_work, world->FrameWork());
    total_work += world->FrameWork();
    const double frame_ms = 1000.0 * static_cast<double>(std::clock() - frame_start) / CLOCKS_PER_SEC;
    total_ms += frame_ms;
    worst_ms = std::max(worst_ms, frame_ms);
  }
  state.counters["worst_ms"] = worst_ms;
  state.counters["most_work"] = static_cast<double>(most_work);
  // What a unit of work costs here: the budget means the same time only
  // where this is alike.
  state.counters["ns_per_unit"] = total_work == 0 ? 0.0 : total_ms * 1e6 / static_cast<double>(total_work);
  state.counters["cut_frames"] =
      benchmark::Counter(static_cast<double>(world->TakeCutFrames()), benchmark::Counter::kAvgIterations);
  state.counters["steps_per_frame"] = benchmark::Counter(
      static_cast<double>(world->Counters().steps + world->Counters().replayed), benchmark::Counter::kAvgIterations);
  state.SetLabel(quorvel::tools::fake_server::StressSessionName(session));
}

void FramePredictionCases(benchmark::internal::Benchmark* b) {
  for (const auto session : quorvel::tools::fake_server::kStressSessions) {
    for (const auto& [count, placement] :
         {std::pair{0, Placement::kGrid}, std::pair{1024, Placement::kSpread}, std::pair{4096, Placement::kSpread},
          std::pair{32, Placement::kStacked}, std::pair{256, Placement::kStacked}}) {
      b->Args({static_cast<std::int64_t>(session), count, static_cast<std::int64_t>(placement)});
    }
  }
}
BENCHMARK(BM_FramePrediction)->Apply(FramePredictionCases)->Unit(benchmark::kMillisecond);

// Valid crowded play: 90 frames of 17 ms under the reference session, the
// other vehicles (Tanks and Scouts) reported every frame, one hitch frame,
// and in every frame a correction that replays from a few ticks back. The
// own Tank drives at full controls among them.
enum class Crowd : std::int64_t {
  kPiled = 0,       // all at one point, at full speed
  kPoint = 1,       // all at one point of the pad, standing
  kNearPoint = 2,   // within a unit of that point
  kConvoy = 3,      // nose to tail, touching
  kSideBySide = 4,  // side to side, touching
  kParked = 5,      // rows with 2 units between the boxes
  kSpread = 6,      // 40 units apart
  kBeside = 7,      // all at one point 6 units beside the own vehicle (not valid play)
  // Fast values reported every frame, up to ones no server world reaches: the decimal
  // exponent of the speed (units a second) or spin (radians a second) is
  // the variant's bits from kExtremeShift up.
  kCrossing = 8,      // a row of copies ahead, crossing the own vehicle's path mid-step
  kSpinning = 9,      // long copies around the own vehicle, each spinning on all three axes
  kStackedAxis = 10,  // stacked 0.02 to 0.03 apart on the own vehicle's vertical axis, each in a state of its own
};

constexpr const char* kCrowdNames[] = {"piled at full speed", "at one point",          "within a unit",
                                       "convoy touching",     "side by side touching", "parked 2 apart",
                                       "spread 40 apart",     "stacked 6 beside",      "crossing",
                                       "long ones spinning",  "stacked on its axis"};
constexpr float kFullSpeed = 30.0f;

// How a row differs from the first rows' (box models on flat land, the
// correction at the prediction's own state, on the server's clock, Tanks and
// Scouts): bits of the fifth argument.
enum CrowdVariant : std::int64_t {
  kSampleWorld = 1,      // the sample land with the sample shapes
  kOffCorrection = 2,    // the correction 0.5 units off the prediction, each time the other way
  kPredictionClock = 4,  // the correction `back` ticks behind the prediction's tick
  kTanksOnly = 8,        // the own vehicle too
  kScoutsOnly = 16,
  kRespawn = 32,  // the own vehicle respawns at its first place every 30 frames
};
constexpr int kExtremeShift = 8;

// The extreme rows' models: a Scout is a long bar (24 x 1 x 1), every other
// model the 6 x 4 x 2 box.
physics::CollisionShape LongScoutModel(const std::filesystem::path& folder, const std::string& model) {
  if (model.rfind("scout", 0) == 0) return physics::testing::BoxShape(12.0f, 0.5f, 0.5f);
  return testing::BoxModel(folder, model);
}

// Half the length, width and height of a vehicle's model.
struct HalfSize {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// Where each vehicle of the crowd stands, the own one (0) first, on flat
// ground at height 0 (its centre 3 units above it); the placements that
// touch follow each vehicle's size.
std::vector<physics::Vector3> CrowdPlaces(Crowd crowd, const std::vector<HalfSize>& sizes) {
  const float x = 1024.0f, y = 1024.0f, z = 4.0f;
  const auto f = [](int v) { return static_cast<float>(v); };
  HalfSize most;
  for (const HalfSize& size : sizes) most = {std::max(most.x, size.x), std::max(most.y, size.y), 0.0f};
  std::vector<physics::Vector3> places;
  for (int i = 0; i < static_cast<int>(sizes.size()); ++i) {
    switch (crowd) {
      case Crowd::kPiled:
      case Crowd::kPoint:
        places.push_back({x, y, z});
        break;
      case Crowd::kNearPoint:
        places.push_back({x + 0.13f * f(i % 7) - 0.4f, y + 0.11f * f(i % 5) - 0.2f, z + 0.05f * f(i % 3)});
        break;
      case Crowd::kConvoy:
        places.push_back(i == 0 ? physics::Vector3{x, y, z}
                                : physics::Vector3{places.back().x + sizes[i - 1].x + sizes[i].x, y, z});
        break;
      case Crowd::kSideBySide:
        places.push_back(i == 0 ? physics::Vector3{x, y, z}
                                : physics::Vector3{x, places.back().y + sizes[i - 1].y + sizes[i].y, z});
        break;
      case Crowd::kParked:
        places.push_back({x + (2.0f * most.x + 2.0f) * f(i % 8), y + (2.0f * most.y + 2.0f) * f(i / 8), z});
        break;
      case Crowd::kSpread:
        places.push_back({x + 40.0f * f(i % 6), y + 40.0f * f(i / 6), z});
        break;
      case Crowd::kBeside:
        places.push_back(i == 0 ? physics::Vector3{x, y, z} : physics::Vector3{x + 6.0f, y, z});
        break;
      case Crowd::kCrossing:
        // 8 units apart along the path, the first 10 ahead.
        places.push_back(i == 0 ? physics::Vector3{x, y, z} : physics::Vector3{x + 2.0f + 8.0f * f(i), y, z});
        break;
      case Crowd::kSpinning:
        // On a ring of 14 units: each bar's sweep covers the own vehicle.
        places.push_back(
            i == 0 ? physics::Vector3{x, y, z}
                   : physics::Vector3{x + 14.0f * std::cos(0.3927f * f(i)), y + 14.0f * std::sin(0.3927f * f(i)), z});
        break;
      case Crowd::kStackedAxis:
        places.push_back({x, y, z + (i == 0 ? 0.0f : 0.02f * f(i) + 0.01f * f(i / 2))});
        break;
    }
  }
  return places;
}

// The sample land, its heights, and the sample shapes' folder.
struct SampleWorld {
  data::WorldAssets assets;
  physics::Heightfield land;
};

const SampleWorld& TheSampleWorld() {
  static const SampleWorld world = [] {
    SampleWorld made;
    made.assets.land = data::ParseLand(quorvel::tools::SampleLandText());
    made.land = physics::BuildLandHeightfield(made.assets.land, "sample");
    return made;
  }();
  return world;
}

// Arguments: the crowd, the number of vehicles besides the own one, the
// hitch (ms added to frame 45), the ticks back of every frame's correction,
// the variant (CrowdVariant bits).
void BM_CrowdFrames(benchmark::State& state) {
  const auto crowd = static_cast<Crowd>(state.range(0));
  const int others = static_cast<int>(state.range(1));
  const std::uint64_t hitch_ms = static_cast<std::uint64_t>(state.range(2));
  const std::uint64_t back = static_cast<std::uint64_t>(state.range(3));
  const std::int64_t variant = state.range(4);
  const bool sample = (variant & kSampleWorld) != 0;
  constexpr int kFrames = 90;
  constexpr int kHitchFrame = kFrames / 2;
  constexpr int kRespawnFrames = 30;
  constexpr std::uint64_t kFrameMs = 17;
  // Units of each vehicle: the own one (0) first.
  const bool extreme = crowd >= Crowd::kCrossing;
  const double magnitude = std::pow(10.0, static_cast<double>(variant >> kExtremeShift));
  std::vector<std::int32_t> units;
  for (int i = 0; i <= others; ++i) {
    units.push_back(crowd == Crowd::kSpinning                ? (i == 0 ? 0 : 1)
                    : extreme || (variant & kTanksOnly) != 0 ? 0
                    : (variant & kScoutsOnly) != 0           ? 1
                                                             : i % 2);
  }
  std::vector<HalfSize> sizes;
  for (const std::int32_t unit : units) {
    // The sample Tank is a 3-unit cube, the sample Scout 4 x 2.5 x 1.5; every
    // box model 6 x 4 x 2.
    sizes.push_back(!sample     ? HalfSize{3.0f, 2.0f, 1.0f}
                    : unit == 0 ? HalfSize{1.5f, 1.5f, 1.5f}
                                : HalfSize{2.0f, 1.25f, 0.75f});
  }
  std::vector<physics::Vector3> places = CrowdPlaces(crowd, sizes);
  if (sample) {
    // The same height over the sample land's hills as over the flat land.
    for (physics::Vector3& at : places) at.z += TheSampleWorld().land.Sample(at.x, at.y).height - 1.0f;
  }
  double worst_ms = 0.0, total_ms = 0.0;
  std::uint64_t most_work = 0, total_work = 0, cut_frames = 0, dropped_ms = 0, steps = 0;
  std::uint64_t max_lag_ms = 0, steady_lag_ms = 0, standing = 0;
  for (auto _ : state) {
    auto world =
        sample ? std::make_unique<NetworkWorld>(TheSampleWorld().assets, SampleShapesFolder(),
                                                testing::ReferenceSettings(), false)
               : std::make_unique<NetworkWorld>(testing::FlatWorld(33, 2048.0f), "data", testing::ReferenceSettings(),
                                                false, extreme ? LongScoutModel : testing::BoxModel);
    std::map<std::int32_t, Entity> entities;
    Entity own = testing::VehicleEntity(kOwnId, units[0], 1, places[0]);
    const Entity spawned = own;
    entities[kOwnId] = own;
    for (int i = 1; i <= others; ++i) {
      Entity other = testing::VehicleEntity(100 + i, units[static_cast<std::size_t>(i)], 1 + i % 2,
                                            places[static_cast<std::size_t>(i)]);
      if (crowd == Crowd::kPiled) other.velocity = {kFullSpeed, 0.0f, 0.0f};
      const float fi = static_cast<float>(i);
      if (crowd == Crowd::kCrossing) {
        // Reported half a step before it crosses, every frame again.
        other.velocity = {0.0f, static_cast<float>(magnitude), 0.0f};
        other.position.y -= static_cast<float>(magnitude * 0.5 * kStepMs / 1000.0);
      }
      if (crowd == Crowd::kSpinning) {
        other.angles = {0.0f, 0.0f, 0.3927f * fi};
        other.spin = {static_cast<float>(magnitude) * (0.5f + 0.01f * fi), -static_cast<float>(magnitude) * 0.7f,
                      static_cast<float>(magnitude)};
      }
      if (crowd == Crowd::kStackedAxis) {
        other.velocity = {0.1f * static_cast<float>(i % 5), -0.05f * static_cast<float>(i % 3), 0.0f};
        other.spin = {0.0f, 0.0f, 0.01f * fi};
      }
      entities[other.id] = other;
    }
    world->ReplaceEntities(entities);
    VehicleStatistics statistics;
    statistics.present = true;
    statistics.energy = 1.0f;
    world->CreatePredictedPlayer(own, statistics, kStart);
    physics::ControlState controls;
    controls.move = 1.0f;
    controls.jet = 1.0f;
    std::int32_t sequence = 1;
    std::uint64_t now = kStart;
    net::Update batch = testing::OwnVehicleBatch(kOwnId);
    std::uint32_t batch_sequence = 5000;
    world->TakeCutFrames();
    for (int frame = 0; frame < kFrames; ++frame) {
      const std::uint64_t frame_ms = kFrameMs + (frame == kHitchFrame ? hitch_ms : 0);
      const std::clock_t frame_start = std::clock();
      now += frame_ms;
      if (crowd == Crowd::kPiled) {
        for (auto& [id, entity] : entities) {
          if (id != kOwnId) entity.position.x += kFullSpeed * static_cast<float>(frame_ms) / 1000.0f;
        }
      }
      world->ReplaceEntities(entities);
      // The server gives the vehicle again where it first stood, among the others.
      if ((variant & kRespawn) != 0 && frame % kRespawnFrames == kRespawnFrames - 1) {
        world->CreatePredictedPlayer(spawned, statistics, now);
      }
      // The server's batch first, as the session takes it before it advances
      // the prediction: its tick runs on the server's clock, `back` ticks
      // behind, whether or not the prediction keeps up (or `back` ticks
      // behind the prediction's own). The state it reports is the
      // prediction's own there (or the newest before), or 0.5 units off it.
      const std::uint64_t server_tick = (variant & kPredictionClock) != 0 ? world->Tick() : (now - kStart) / kStepMs;
      const std::uint64_t behind = server_tick > back ? server_tick - back : 0;
      auto reported = world->History().upper_bound(behind);
      if (reported != world->History().begin()) {
        --reported;
        const float off = (variant & kOffCorrection) == 0 ? 0.0f : (batch_sequence % 2) ? 0.5f : -0.5f;
        testing::CorrectOwnVehicle(*world, own, reported->second, off, behind, batch, batch_sequence, statistics, now);
      }
      controls.turn = frame % 2 ? 0.3f : -0.3f;
      world->QueueInputCommand(sequence++, now - frame_ms, controls);
      world->Advance(now, false);
      most_work = std::max(most_work, world->FrameWork());
      total_work += world->FrameWork();
      const double took_ms = 1000.0 * static_cast<double>(std::clock() - frame_start) / CLOCKS_PER_SEC;
      total_ms += took_ms;
      worst_ms = std::max(worst_ms, took_ms);
      // Outside the hitch frame and the 3 after it.
      if (frame < kHitchFrame || frame > kHitchFrame + 3) steady_lag_ms = std::max(steady_lag_ms, world->Lag(now));
    }
    cut_frames += world->TakeCutFrames();
    standing += world->TakeStandingCopies();
    dropped_ms += world->Counters().dropped_time_ms;
    steps += world->Counters().steps;
    max_lag_ms = std::max(max_lag_ms, world->Counters().max_lag_ms);
  }
  const auto per_run = [&](std::uint64_t v) {
    return benchmark::Counter(static_cast<double>(v), benchmark::Counter::kAvgIterations);
  };
  state.counters["worst_ms"] = worst_ms;
  state.counters["most_work"] = static_cast<double>(most_work);
  state.counters["ns_per_unit"] = total_work == 0 ? 0.0 : total_ms * 1e6 / static_cast<double>(total_work);
  state.counters["cut_frames"] = per_run(cut_frames);
  state.counters["dropped_ms"] = per_run(dropped_ms);
  // Steps run for the clock (not replays): 38 cover the 90 frames, and
  // 1000 ms of hitch 12 more.
  state.counters["steps"] = per_run(steps);
  state.counters["max_lag_ms"] = static_cast<double>(max_lag_ms);
  state.counters["steady_lag_ms"] = static_cast<double>(steady_lag_ms);
  // Copies met standing, summed over the frames' reports.
  state.counters["standing"] = per_run(standing);
  std::string label = kCrowdNames[state.range(0)];
  if (extreme && crowd != Crowd::kStackedAxis) {
    label += " at 1e" + std::to_string(variant >> kExtremeShift) + (crowd == Crowd::kSpinning ? " rad/s" : " units/s");
  }
  if (sample) label += ", sample land";
  if ((variant & kOffCorrection) != 0) label += ", 0.5 off";
  label += (variant & kPredictionClock) != 0 ? ", prediction's clock" : ", server's clock";
  if ((variant & kTanksOnly) != 0) label += ", Tanks";
  if ((variant & kScoutsOnly) != 0) label += ", Scouts";
  if ((variant & kRespawn) != 0) label += ", respawns";
  state.SetLabel(label);
}

void CrowdCases(benchmark::internal::Benchmark* b) {
  const auto add = [b](Crowd crowd, int count, std::int64_t hitch, std::int64_t back, std::int64_t variant) {
    b->Args({static_cast<std::int64_t>(crowd), count, hitch, back, variant});
  };
  // Box models on flat land, the correction at the prediction's own state.
  const std::pair<Crowd, int> crowds[] = {{Crowd::kPiled, 4},       {Crowd::kPiled, 8},     {Crowd::kPoint, 8},
                                          {Crowd::kPoint, 16},      {Crowd::kNearPoint, 8}, {Crowd::kNearPoint, 16},
                                          {Crowd::kConvoy, 8},      {Crowd::kConvoy, 16},   {Crowd::kSideBySide, 8},
                                          {Crowd::kSideBySide, 16}, {Crowd::kParked, 32},   {Crowd::kSpread, 32}};
  for (const auto& [crowd, count] : crowds) {
    for (const std::int64_t hitch : {0, 250, 500}) {
      for (const std::int64_t back : {2, 6, 12}) add(crowd, count, hitch, back, 0);
    }
  }
  // The sample land and shapes, every correction off the prediction, on
  // either clock.
  const std::pair<Crowd, int> sample_crowds[] = {
      {Crowd::kPiled, 8},   {Crowd::kPoint, 16},      {Crowd::kNearPoint, 16},
      {Crowd::kConvoy, 16}, {Crowd::kSideBySide, 16}, {Crowd::kParked, 32},
      {Crowd::kSpread, 32}, {Crowd::kPoint, 32},      {Crowd::kPoint, 64}};
  for (const std::int64_t clock : {std::int64_t{0}, std::int64_t{kPredictionClock}}) {
    const std::int64_t variant = kSampleWorld | kOffCorrection | clock;
    for (const auto& [crowd, count] : sample_crowds) {
      for (const std::int64_t hitch : {0, 500, 1000}) add(crowd, count, hitch, 12, variant);
    }
    add(Crowd::kNearPoint, 16, 0, 6, variant);
    for (const std::int64_t kind : {std::int64_t{kTanksOnly}, std::int64_t{kScoutsOnly}}) {
      add(Crowd::kPiled, 8, 0, 12, variant | kind);
      add(Crowd::kPoint, 16, 0, 12, variant | kind);
    }
    add(Crowd::kPoint, 16, 0, 12, variant | kRespawn);
    add(Crowd::kNearPoint, 16, 0, 12, variant | kRespawn);
    add(Crowd::kBeside, 256, 0, 12, variant | kTanksOnly);
  }
  // Copies crossing and spinning from speeds valid play reaches to values
  // no server world reaches, box models on flat land.
  for (const int count : {1, 8, 16}) {
    for (const std::int64_t exponent : {3, 4, 5, 6, 30}) add(Crowd::kCrossing, count, 0, 2, exponent << kExtremeShift);
  }
  for (const std::int64_t exponent : {1, 2, 3, 4, 5, 6}) add(Crowd::kSpinning, 16, 0, 2, exponent << kExtremeShift);
  for (const int count : {32, 64}) {
    add(Crowd::kStackedAxis, count, 0, 2, 0);
    add(Crowd::kStackedAxis, count, 0, 12, kSampleWorld | kOffCorrection);
  }
}
BENCHMARK(BM_CrowdFrames)->Apply(CrowdCases)->Iterations(1)->Unit(benchmark::kMillisecond);

// What valid play reaches: a server world (every body dynamic, stepped with
// its controls) on the sample land with the sample shapes, under the
// reference session or its longest step, for ten simulated seconds.
// Scenes: 0 16 Tanks and Scouts driving at one point from a ring of 30
// units at full controls, half of them turning, every one jumping each
// second, 4 Cargo at the point; 1 the same, every vehicle a wreck after two
// seconds; 2 the same vehicles dropped from 400 units over the land, jets
// off. Counters: the fastest speed, spin and point speed (|velocity| +
// radius |spin|) of any body at any tick, and the most of the session's
// point-speed limit (MotionReach::PointSpeedLimit) a body reached.
void BM_ValidPlayReach(benchmark::State& state) {
  using quorvel::tools::fake_server::StressSession;
  const auto session = static_cast<StressSession>(state.range(0));
  const int scene = static_cast<int>(state.range(1));
  const PhysicsSessionSettings settings = quorvel::tools::fake_server::StressSessionSettings(session);
  const MotionReach reach = SessionMotionReach(settings);
  const SampleWorld& sample = TheSampleWorld();
  double fastest = 0.0, spin = 0.0, point = 0.0, most = 0.0;
  for (auto _ : state) {
    // Only its descriptions: the bodies as the session would make them.
    NetworkWorld describer(sample.assets, SampleShapesFolder(), settings, false);
    physics::PhysicsWorld world(settings.vehicle_defaults, physics::BuildLandHeightfield(sample.assets.land, "sample"));
    constexpr int kVehicles = 16;
    for (int i = 0; i < kVehicles + 4; ++i) {
      const bool vehicle = i < kVehicles;
      const float angle = 6.2831853f * static_cast<float>(i) / kVehicles;
      const float x = vehicle ? 1024.0f + 30.0f * std::cos(angle) : 1024.0f + 3.0f * static_cast<float>(i % 2);
      const float y = vehicle ? 1024.0f + 30.0f * std::sin(angle) : 1024.0f + 3.0f * static_cast<float>(i / 2 % 2);
      const float z = sample.land.Sample(x, y).height + (scene == 2 ? 400.0f : 3.0f);
      Entity entity = testing::VehicleEntity(100 + i, vehicle ? i % 2 : 19, 1 + i % 2, {x, y, z});
      entity.angles = {0.0f, 0.0f, angle + 3.1415927f};
      physics::BodyDescription description = describer.DescribeBody(entity, vehicle);
      world.AddBody(description);
    }
    const std::uint64_t ticks = 10000 / settings.step_ms;
    for (std::uint64_t tick = 1; tick <= ticks; ++tick) {
      const std::uint64_t ms = tick * settings.step_ms;
      for (int i = 0; i < kVehicles; ++i) {
        const std::uint64_t id = BodyId(100 + i);
        if (scene == 1 && ms == 2000) world.ReleaseController(id);
        physics::ControlState controls;
        controls.move = 1.0f;
        controls.jet = scene == 2 ? 0.0f : 1.0f;
        controls.turn = i % 4 == 1 ? 1.0f : i % 4 == 3 ? -1.0f : 0.0f;
        controls.jump = ms % 1000 < settings.step_ms ? 1.0f : 0.0f;
        world.QueueInput(id, {tick, tick, ms - settings.step_ms, controls});
      }
      world.Step(tick, settings.step_ms, {});
      world.TakeEvents();
      for (const auto& [id, body] : world.bodies) {
        const double v = physics::Length(body->state.velocity), w = physics::Length(body->state.spin);
        const double at = v + static_cast<double>(body->mesh.radius) * w;
        fastest = std::max(fastest, v);
        spin = std::max(spin, w);
        point = std::max(point, at);
        most = std::max(most, at / reach.PointSpeedLimit(body->mesh.radius));
      }
    }
  }
  state.counters["speed"] = fastest;
  state.counters["spin"] = spin;
  state.counters["point_speed"] = point;
  state.counters["of_limit"] = most;
  state.counters["reach_speed"] = reach.speed;
  state.counters["reach_spin"] = reach.spin;
  state.SetLabel(quorvel::tools::fake_server::StressSessionName(session));
}
BENCHMARK(BM_ValidPlayReach)
    ->ArgsProduct({{static_cast<std::int64_t>(quorvel::tools::fake_server::StressSession::kReference),
                    static_cast<std::int64_t>(quorvel::tools::fake_server::StressSession::kLongStep)},
                   {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
