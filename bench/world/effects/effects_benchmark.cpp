// One frame of the effects with the quad list full (2048 quads), 64 timed
// lights and 32 Scouts beaming, on the validating backend; beside it the
// backend's own cost of taking the same draw calls, so one run gives the
// effects' share; and a frame over a crowd of Tanks spread on a map 8000
// units square, most far out of hearing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "net/session/game_session.h"
#include "tests/support/recording_backend.h"
#include "tests/support/unique_temp_path.h"
#include "tools/sample_data/sample_data_set.h"
#include "world/camera.h"
#include "world/effects/effects.h"

namespace {

using namespace quorvel::client;

// An EffectSounds that plays nothing, so no audio work enters the timings. Only its two queries
// answer anything, and their answers may steer how much the effects do.
class SilentSounds final : public EffectSounds {
 public:
  void Play(const std::string&, const std::optional<SoundVector>&, std::uint64_t, float) override {}
  void PlayAt(const std::string&, const std::optional<SoundVector>&, float, float) override {}
  void PlayAttached(const std::string&, std::int32_t, const SoundVector&, const SoundVector&, float) override {}
  void PlayGrouped(std::int32_t, const std::string&, const SoundVector&) override {}
  void SetLoop(std::uint64_t, const std::string&, bool, const std::optional<SoundVector>&, float) override {}
  // Height and the sound's name are ignored: the test is a circle of radius 600 around (4000,
  // 4000), next to the CrowdScene camera. The Scouts of Scene stand near the origin, over 5000
  // units away, so this is false for their positions.
  bool LoopReaches(const std::string&, const SoundVector& position) const override {
    return std::hypot(position.x - 4000.0f, position.y - 4000.0f) < 600.0f;
  }
  bool PlayReaches(const std::string&, const std::optional<SoundVector>&) const override { return true; }
  void StopAttached(std::int32_t) override {}
  void StopWorldSounds() override {}
  void StopAll() override {}
  void SetListener(const SoundVector&, const SoundVector&, const EntityPositionLookup&) override {}
};

// The sample data is written on the first call and shared by both scene types for the rest of the
// process. The folder is emptied first so that leftover files cannot mix with the new set. Calling
// this before a timing loop starts, as the scene constructors do, keeps the disk writes out of the
// results.
const std::filesystem::path& DataFolder() {
  static const std::filesystem::path folder = [] {
    const auto path = quorvel::test_support::UniqueTempPath("quorvel_effects_benchmark");
    std::filesystem::remove_all(path);
    quorvel::tools::WriteSampleDataFolder(path);
    return path;
  }();
  return folder;
}

// A fixed clock: EffectsFrame and EffectsCrowdFrame pass the same time in each iteration, so
// nothing ages between frames. It is large enough that subtracting 10 or 100 for earlier start
// times does not wrap the unsigned value.
constexpr std::uint64_t kNow = 100000;

// Members are destroyed in reverse order, so the effects go before the session, the behavior
// message and the backend they were built on. The connection hook captures this and hands out a
// pointer to behavior, so a Scene must stay at one address while its effects live.
struct Scene {
  osk::renderer::testing::RecordingBackend backend;
  quorvel::server::protocol::BehaviorMessage behavior;
  GameSession session{DataFolder()};
  std::unique_ptr<Effects> effects;
  Camera camera = MakeLookAtCamera({-200.0f, 0.0f, 60.0f}, {100.0f, 0.0f, 0.0f}, 640, 480);

  Scene() {
    backend.Initialize(640, 480);
    // This entry lies in weapon table 0, the table each Scout is assigned below; the two have to
    // agree.
    auto& beam = behavior.weapon_tables[0][1];
    beam.available = 1;
    beam.flags[2] = 1;
    behavior.values_a[0] = 120.0f;
    EffectHooks hooks;
    hooks.read_connection = [this](const GameSession&) { return ConnectionView{true, &behavior}; };
    effects = std::make_unique<Effects>(backend, std::make_unique<SilentSounds>(), DataFolder(), std::move(hooks));
    effects->SetActive(true);
    net::Update batch;
    batch.sequence = 10;
    // Ids 100 to 131 on a grid of 8 by 4, 20 units apart, with teams alternating. For i = 9 the
    // Scout has id 109, team 2 and stands at (20, -20, 5).
    for (std::uint32_t i = 0; i < 32; ++i) {
      net::EntityUpdate& u = batch.updates.emplace_back();
      u.entity_id = 100 + i;
      u.component_mask = 1u | 2u;
      u.unit = 1;
      u.team = 1 + static_cast<int>(i % 2);
      u.definition_team = u.team;
      u.identity_flag = true;
      u.position = Vector3{static_cast<float>(i % 8) * 20.0f, static_cast<float>(i / 8) * 20.0f - 40.0f, 5.0f};
    }
    // The batch has to be applied before the next loop, which looks up the same ids and writes
    // through the pointers that Find returns.
    session.entities.ApplyBatch(batch, 0);
    for (std::uint32_t i = 0; i < 32; ++i) {
      Entity* scout = session.entities.Find(static_cast<std::int32_t>(100 + i));
      scout->weapon_table = 0;
      scout->weapon_flag3_mask = 1;
    }
    // Every fourth item is an animated sprite: 512 sprites and 1536 plain quads. They form a grid
    // of 64 by 32 with a spacing of 4, so x runs from 0 to 252 and y from -64 to 60.
    for (int i = 0; i < 2048; ++i) {
      const EffectPoint at{static_cast<float>(i % 64) * 4.0f, static_cast<float>(i / 64) * 4.0f - 64.0f, 10.0f};
      if (i % 4 == 0) {
        effects->SpawnAnimatedSprite(at, "x", 18, 1000000, 3.0f, kNow - 10, {1.0f, 0.0f, 5.0f}, true);
      } else {
        effects->SpawnQuad(at, "fire/1", 2.0f, kNow - 10, 1000000000, 0xFFFFC297u, true, {0.0f, 0.0f, 1.0f});
      }
    }
    // The explosions are dated 100 before kNow, so a frame drawn at kNow meets them already under
    // way. They stand 3 units apart along x, from 0 to 189.
    for (int i = 0; i < 64; ++i) {
      effects->Explode({static_cast<float>(i) * 3.0f, 0.0f, 0.0f}, 3, 0, kNow - 100, {}, false);
    }
    // Explosions spawn quads of their own; start each frame from the full list.
    while (effects->Quads().size() > 2048) effects->SpawnQuad({}, "fire/1", 1.0f, kNow, 1000000000, 0, false, {});
  }
};

// The draw count is read before the recorded calls are cleared, so the counter holds the last
// frame's draws alone. Without the clearing, the record would grow with each iteration and so
// would its count. The clearing itself is part of the measured time.
void EffectsFrame(benchmark::State& state) {
  Scene scene;
  std::size_t draws = 0;
  for (auto _ : state) {
    std::vector<world::DynamicLight> lights = scene.effects->CollectLights(scene.session, kNow, true);
    scene.effects->Draw(scene.session, scene.camera, kNow, false, false);
    benchmark::DoNotOptimize(lights.data());
    draws = scene.backend.Calls().size();
    scene.backend.ClearCalls();
  }
  state.counters["draws"] = static_cast<double>(draws);
  state.counters["quads"] = static_cast<double>(scene.effects->Quads().size());
  state.counters["beams"] = static_cast<double>(scene.effects->RepairBeams().size());
}
BENCHMARK(EffectsFrame)->Unit(benchmark::kMicrosecond);

// A message of 255 explosions, as a server's flood sends every 50 ms.
net::Packet ExplosionFlood() {
  // The records lie on a grid 16 wide with a spacing of 8, so the explosions start at different
  // places. The last one, i = 254, is at (112, 56, 10).
  quorvel::server::protocol::TransientArrayMessage flood;
  for (int i = 0; i < 255; ++i) {
    quorvel::server::protocol::TransientObject& record = flood.objects.emplace_back();
    record.kind = 39;
    record.position = Vector3{static_cast<float>(i % 16) * 8.0f, static_cast<float>(i / 16) * 8.0f - 64.0f, 10.0f};
  }
  net::Packet packet;
  packet.opcode = 13;
  packet.message = flood;
  return packet;
}

// The flood's message alone, each in a frame of its own: what the network
// lap spends starting its explosions.
void ExplosionFloodMessage(benchmark::State& state) {
  // The scene is built once and the same packet is sent again each time. The clock moves on by 50
  // before each call, so the first message arrives at 100050 and earlier explosions grow older as
  // the run goes on.
  Scene scene;
  const net::Packet packet = ExplosionFlood();
  std::uint64_t now = kNow;
  for (auto _ : state) scene.effects->OnPacket(packet, scene.session, now += 50);
}
BENCHMARK(ExplosionFloodMessage)->Unit(benchmark::kMicrosecond);

// One frame of the flood: the message, then the frame collects its lights
// and draws; the effects' lists stay at their caps.
void ExplosionFloodFrame(benchmark::State& state) {
  Scene scene;
  const net::Packet packet = ExplosionFlood();
  std::uint64_t now = kNow;
  for (auto _ : state) {
    now += 50;
    scene.effects->OnPacket(packet, scene.session, now);
    std::vector<world::DynamicLight> lights = scene.effects->CollectLights(scene.session, now, true);
    scene.effects->Draw(scene.session, scene.camera, now, false, false);
    benchmark::DoNotOptimize(lights.data());
    scene.backend.ClearCalls();
  }
  // The difference is a total for the whole run, and kAvgIterations divides it by the number of
  // frames: 25500 started over 1000 frames is reported as 25.5.
  state.counters["explosions_started"] = benchmark::Counter(
      static_cast<double>(scene.effects->Counters().explosions - scene.effects->Counters().skipped_explosions),
      benchmark::Counter::kAvgIterations);
  state.counters["lights"] = static_cast<double>(scene.effects->Lights().size());
}
BENCHMARK(ExplosionFloodFrame)->Unit(benchmark::kMicrosecond);

// The validating backend alone, taking the draws of one effects frame again.
void BackendAlone(benchmark::State& state) {
  // One real frame fills the backend's record, which is then copied. The copy is needed because
  // replaying adds to the backend's own record and ClearCalls empties it, while the loop still
  // reads the saved calls.
  Scene scene;
  scene.effects->Draw(scene.session, scene.camera, kNow, false, false);
  const auto calls = scene.backend.Calls();
  for (auto _ : state) {
    for (const auto& call : calls) {
      // Only draws are replayed; other recorded operations are passed over, though the loop still
      // pays for comparing their names.
      if (call.operation == "Draw") {
        scene.backend.Draw(call.vertices.data(), static_cast<std::uint32_t>(call.vertices.size()), call.texture,
                           call.state, call.primitive);
      }
    }
    scene.backend.ClearCalls();
  }
}
BENCHMARK(BackendAlone)->Unit(benchmark::kMicrosecond);

// Set up like Scene, but with no spawned quads or explosions and an unchanged behavior message, so
// the load comes from the number of entities. The camera stands near the middle of the map, where
// LoopReaches says yes. The same rules on member order and a fixed address hold here.
struct CrowdScene {
  osk::renderer::testing::RecordingBackend backend;
  quorvel::server::protocol::BehaviorMessage behavior;
  GameSession session{DataFolder()};
  std::unique_ptr<Effects> effects;
  Camera camera = MakeLookAtCamera({4000.0f, 3980.0f, 20.0f}, {4000.0f, 4100.0f, 0.0f}, 640, 480);

  explicit CrowdScene(std::uint32_t tanks) {
    backend.Initialize(640, 480);
    EffectHooks hooks;
    hooks.read_connection = [this](const GameSession&) { return ConnectionView{true, &behavior}; };
    effects = std::make_unique<Effects>(backend, std::make_unique<SilentSounds>(), DataFolder(), std::move(hooks));
    effects->SetActive(true);
    net::Update batch;
    batch.sequence = 10;
    // The smallest square grid that holds all the tanks: 16 give a side of 4, 17 a side of 5 and
    // 4096 a side of 64. Adding 0.5 puts each tank in the middle of its cell, so with a side of 64
    // the coordinates run from 62.5 to 7937.5.
    const auto side = static_cast<std::uint32_t>(std::ceil(std::sqrt(static_cast<double>(tanks))));
    for (std::uint32_t i = 0; i < tanks; ++i) {
      net::EntityUpdate& u = batch.updates.emplace_back();
      u.entity_id = 100 + i;
      u.component_mask = 1u | 2u | 32u | 128u | 256u;
      u.unit = 0;
      u.team = 1 + static_cast<int>(i % 2);
      u.definition_team = u.team;
      u.identity_flag = true;
      u.health = 0.8f;
      u.energy = 0.5f;
      u.position = Vector3{(static_cast<float>(i % side) + 0.5f) * 8000.0f / static_cast<float>(side),
                           (static_cast<float>(i / side) + 0.5f) * 8000.0f / static_cast<float>(side), 5.0f};
    }
    session.entities.ApplyBatch(batch, 0);
  }
};

void EffectsCrowdFrame(benchmark::State& state) {
  CrowdScene scene(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<world::DynamicLight> lights = scene.effects->CollectLights(scene.session, kNow, true);
    scene.effects->Draw(scene.session, scene.camera, kNow, false, false);
    benchmark::DoNotOptimize(lights.data());
    scene.backend.ClearCalls();
  }
}
// With 16 tanks the nearest are about 1414 units from the centre, so LoopReaches accepts none of
// their positions. With 4096 the spacing is 125 and some are within its 600, while most are not.
BENCHMARK(EffectsCrowdFrame)->Arg(16)->Arg(4096)->Unit(benchmark::kMicrosecond);

}  // namespace
