// Building the HUD snapshot from a busy session (2000 entities, 64 players,
// 100 log lines) with and without a visibility filter, the radar's range
// disc as scan-line spans beside a plain per-pixel distance test, and the
// radar drawn over a crowd of Tanks spread on a map 8000 units square.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "data/bitmap.h"
#include "net/session/game_session.h"
#include "tests/ui/ui_test_folder.h"
#include "tools/sample_data/sample_palette.h"
#include "ui/hud/hud.h"
#include "ui/hud/hud_snapshot.h"
#include "ui/hud/radar.h"
#include "ui/hud/target_overlay.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"

namespace {

using namespace quorvel::client;
using namespace quorvel::client::ui;

const UiPalette& Palette() {
  static const UiPalette palette = MakeUiPalette(data::DecodePalette(quorvel::tools::SamplePaletteBytes()));
  return palette;
}

GameSession& BusySession() {
  static GameSession* session = [] {
    auto* s = new GameSession("no_data_folder");
    s->local_player_id = 1;
    s->own_vehicle_id = 1;
    for (std::uint32_t p = 1; p <= 64; ++p) {
      PlayerRecord r;
      r.player_id = p;
      r.team = 1 + p % 2;
      r.name = "player" + std::to_string(p);
      s->players[static_cast<std::int32_t>(p)] = r;
      s->player_vehicles[static_cast<std::int32_t>(p)] = static_cast<std::int32_t>(p);
    }
    net::Update batch;
    batch.sequence = 1;
    for (std::uint32_t id = 1; id <= 2000; ++id) {
      net::EntityUpdate& u = batch.updates.emplace_back();
      u.entity_id = id;
      u.component_mask = 1u | 2u | 32u | 128u | 256u;
      u.unit = static_cast<std::int32_t>(id % 38);
      u.team = static_cast<std::int32_t>(1 + id % 2);
      u.identity_flag = true;
      u.position = quorvel::server::protocol::Vector3{static_cast<float>(id % 97) * 10.0f,
                                                      static_cast<float>(id % 89) * 10.0f, 5.0f};
      u.health = 0.8f;
      u.energy = 0.5f;
      u.component8_value = id % 7;
    }
    s->entities.ApplyBatch(batch, 0);
    for (int i = 0; i < 100; ++i) {
      ChatEntry e;
      e.kind = i % 3 == 0 ? std::uint32_t{kChatPlayer} : 1u;
      e.value = 4;
      e.text = "message line number " + std::to_string(i);
      e.sender_name = "player";
      s->chat_log.push_back(e);
    }
    return s;
  }();
  return *session;
}

void BM_BuildHudSnapshot(benchmark::State& state) {
  GameSession& session = BusySession();
  session.visible_filter =
      state.range(0) != 0 ? EntityFilter([](const Entity& e) { return e.id % 3 != 0; }) : EntityFilter();
  HudRules rules;
  const HudActions actions{};
  for (auto _ : state) {
    HudSnapshot s = BuildHudSnapshotWithRules(session, &rules, actions, 0.5f, 1000, true, false, nullptr);
    s.FillTargetInfo(session, 40, 1000, &rules, nullptr);
    benchmark::DoNotOptimize(s.contacts.data());
  }
  session.visible_filter = nullptr;
}
BENCHMARK(BM_BuildHudSnapshot)->Arg(0)->Arg(1);

// The busy session's snapshot with the own team's markers: argument 0 the
// markers, argument 1 the bytes of each of a marker's three texts (valid play:
// a handful of short texts; a flood: 1024 of about 10 KB).
void BM_BuildHudSnapshotWithMarkers(benchmark::State& state) {
  GameSession& session = BusySession();
  const std::uint32_t team = session.players[1].team;
  session.players[1].team = 1;
  const auto bytes = static_cast<std::size_t>(state.range(1));
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(state.range(0)); ++i) {
    quorvel::server::protocol::MapMarker& m = session.markers[100 + i];
    m.kind = i % 4;
    m.id = 100 + i;
    m.team = 1;
    m.position = {static_cast<float>(i % 32) * 30.0f, static_cast<float>(i / 32) * 30.0f, 0.0f};
    m.title = std::string(bytes, 't');
    m.comment = std::string(bytes, 'c');
    m.author = std::string(bytes, 'a');
  }
  HudRules rules;
  const HudActions actions{};
  for (auto _ : state) {
    HudSnapshot s = BuildHudSnapshotWithRules(session, &rules, actions, 0.5f, 1000, true, false, nullptr);
    benchmark::DoNotOptimize(s.markers.data());
  }
  session.markers.clear();
  session.players[1].team = team;
}
BENCHMARK(BM_BuildHudSnapshotWithMarkers)->Args({16, 20})->Args({1024, 3390})->Unit(benchmark::kMicrosecond);

// The radar's disc of a selected target: outer radius in pixels.
void BM_RangeDiscScanLine(benchmark::State& state) {
  UiCanvas canvas(Palette(), 640, 480, false);
  canvas.SetClip({3, 346, 105, 448});
  const auto radius = static_cast<float>(state.range(0));
  for (auto _ : state) {
    FillPulsingAnnulus(canvas, 54.5f, 397.5f, radius * 0.3f, radius, 1234);
    benchmark::DoNotOptimize(canvas.Indices().data());
  }
}
BENCHMARK(BM_RangeDiscScanLine)->Arg(40)->Arg(150);

// The same annulus by testing every pixel of the clip against the two radii.
void BM_RangeDiscPerPixel(benchmark::State& state) {
  UiCanvas canvas(Palette(), 640, 480, false);
  canvas.SetClip({3, 346, 105, 448});
  const auto radius = static_cast<float>(state.range(0));
  const float w = static_cast<float>(std::cos(1234.0 / 6000.0 * 2.0 * std::numbers::pi) * 0.5 + 0.5);
  for (auto _ : state) {
    const UiRect clip = canvas.Clip();
    for (std::int32_t y = clip.y0; y <= clip.y1; ++y) {
      for (std::int32_t x = clip.x0; x <= clip.x1; ++x) {
        const float d = std::hypot(static_cast<float>(x) + 0.5f - 54.5f, static_cast<float>(y) + 0.5f - 397.5f);
        if (d >= radius * 0.3f && d < radius) canvas.BlendShade({x, y, x, y}, 1.5f, 1.8f, w);
      }
    }
    benchmark::DoNotOptimize(canvas.Indices().data());
  }
}
BENCHMARK(BM_RangeDiscPerPixel)->Arg(40)->Arg(150);

// The own Tank in the middle of the map; the others on a grid over the
// whole of it, so most lie beyond the radar's 2000 units.
HudSnapshot CrowdSnapshot(std::uint32_t tanks) {
  HudSnapshot s;
  s.own_entity = 1;
  s.own_team = 1;
  s.own_position = {4000.0f, 4000.0f, 10.0f};
  s.own_angles = {0.0f, 0.0f, 0.7f};
  s.land_size = {8000.0f, 8000.0f};
  s.grid_fraction = 0.75f;
  s.grid_columns = 6;
  s.grid_rows = 6;
  const auto side = static_cast<std::uint32_t>(std::ceil(std::sqrt(static_cast<double>(tanks))));
  for (std::uint32_t i = 0; i < tanks; ++i) {
    RadarContact& c = s.contacts.emplace_back();
    c.id = i + 1;
    c.type = 0;
    c.team = static_cast<std::int32_t>(1 + i % 2);
    c.position = {(static_cast<float>(i % side) + 0.5f) * 8000.0f / static_cast<float>(side),
                  (static_cast<float>(i / side) + 0.5f) * 8000.0f / static_cast<float>(side), 10.0f};
  }
  return s;
}

void BM_RadarCrowd(benchmark::State& state) {
  const testing::UiTestFolder folder;
  UiAssets assets(folder.Root());
  UiCanvas canvas(Palette(), 640, 480, false);
  const HudSnapshot s = CrowdSnapshot(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    DrawRadar(canvas, assets, s, 1000);
    benchmark::DoNotOptimize(canvas.Indices().data());
  }
}
BENCHMARK(BM_RadarCrowd)->Arg(16)->Arg(4096)->Unit(benchmark::kMicrosecond);

// The whole cockpit HUD with its target overlay and world markers over the same crowd.
void BM_HudCrowd(benchmark::State& state) {
  const testing::UiTestFolder folder;
  UiAssets assets(folder.Root());
  UiCanvas canvas(Palette(), 640, 480, false);
  Hud hud;
  HudSnapshot s = CrowdSnapshot(static_cast<std::uint32_t>(state.range(0)));
  s.world_view = true;
  s.camera = MakeLookAtCamera({4000.0f, 3980.0f, 20.0f}, {4000.0f, 4100.0f, 0.0f}, 640, 480);
  for (auto _ : state) {
    DrawHud(hud, canvas, assets, s, 1000, true);
    DrawWorldMarkers(canvas, s, 360);
    benchmark::DoNotOptimize(canvas.Indices().data());
  }
}
BENCHMARK(BM_HudCrowd)->Arg(16)->Arg(4096)->Unit(benchmark::kMicrosecond);

// The model name the game view asks for every entity of a frame.
void BM_ShapeNamesOfCrowd(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    std::size_t length = 0;
    for (std::uint32_t i = 0; i < n; ++i) length += EntityShapeName(i % 38, static_cast<int>(1 + i % 2)).size();
    benchmark::DoNotOptimize(length);
  }
}
BENCHMARK(BM_ShapeNamesOfCrowd)->Arg(4096)->Unit(benchmark::kMicrosecond);

}  // namespace
