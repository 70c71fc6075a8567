// What the multiplayer run draws from the world's images and models: the
// radar's land background, the entry page's map, the vehicle choice's model
// and the units briefing's two models, against the recording backends and
// reviewed index planes.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/game_view_steps.h"
#include "data/asset_archive.h"
#include "data/map_loader.h"
#include "net/session/entity_table.h"
#include "tests/app/run_game_fixture.h"
#include "tests/ui/index_plane_golden.h"
#include "tools/sample_data/asset_encoders.h"
#include "ui/game_menu.h"
#include "ui/hud/radar.h"
#include "ui/map/commander_panel.h"
#include "ui/map/map_images.h"
#include "ui/ui_data_faults.h"

namespace quorvel::client {
namespace {

using namespace run_testing;
using osk::testing::JsonValue;

RecordingBackend& DrawRecording(Backend& backend) {
  return static_cast<RecordingBackend&>(*static_cast<TrackedBackend&>(backend).inner);
}

// Draws of a picture renderer's backend other than its backdrop grid: the model's.
std::size_t DrawModelCalls(const ui::UiImageRenderer& renderer) {
  if (!renderer.preview_backend) return 0;
  const RecordingBackend& recording = DrawRecording(*renderer.preview_backend);
  return static_cast<std::size_t>(
      std::count_if(recording.Calls().begin(), recording.Calls().end(), [](const RecordingBackend::Call& call) {
        return (call.operation == "Draw" || call.operation == "DrawMesh") && call.texture != ui::kEntryGridTextureId;
      }));
}

ui::UiEvent DrawingClickAt(std::int32_t x, std::int32_t y) {
  ui::UiEvent event;
  event.kind = ui::UiEventKind::kKey;
  event.key = ui::kUiKeyMouse1;
  event.down = true;
  event.x = x;
  event.y = y;
  return event;
}

bool AllZero(const tools::IndexPlane& plane) {
  return std::all_of(plane.indices.begin(), plane.indices.end(), [](std::uint8_t i) { return i == 0; });
}

class RunDrawingTest : public RunGameServerTest {
 protected:
  void SetUp() override {
    RunGameServerTest::SetUp();
    platform->on_set_up = [this](RunState& state) { run = &state; };
  }

  RunState* run = nullptr;
};

// Preparing a world loads the entry page's vehicle models by drawing each once
// off screen, before anything shows them.
TEST_F(RunDrawingTest, PreparingAWorldDrawsTheEntryModelsAhead) {
  std::size_t draws_when_ready = 0;
  std::string page_when_ready;
  options.frame_hook = [&](GameSession&, const world::SceneDrawStats&, world::SoundSystem&, const std::string& state,
                           std::uint32_t, std::uint64_t, bool) {
    if (!run->world_ready) return;
    draws_when_ready = DrawModelCalls(*run->ui_images);
    page_when_ready = state;
    run->quit_requested = true;
  };
  ASSERT_EQ(RunGame(options, *platform), 0);
  ASSERT_FALSE(page_when_ready.empty());
  EXPECT_NE(page_when_ready, "entry");
  EXPECT_GT(draws_when_ready, 0u);
}

// The multiplayer world holds the land and its border tiles, nothing else: a
// camera looking from inside the map at its corner at the origin, where no
// entity stands, sees the terrain mesh drawn and no model, and every profile
// record of the game view counts no model triangle.
TEST_F(RunDrawingTest, WhereNoEntityStandsNoModelIsDrawn) {
  platform->gpu_timing = true;
  options.profile_file = folder / "profile.jsonl";
  options.profile_delay_ms = 0;
  options.profile_seconds = 300;
  platform->on_set_up = [this](RunState& state) {
    run = &state;
    // The entities stand well inside the map, behind this camera.
    state.camera_override = MakeLookAtCamera({60.0f, 60.0f, 40.0f}, {0.0f, 0.0f, 0.0f}, 640, 480);
  };
  std::uint32_t game_frames = 0;
  std::size_t processor_triangles = 0;  // world-pass triangles drawn from the processor's lists
  std::size_t model_draws = 0;
  std::size_t terrain_draws = 0;
  options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&, const std::string&,
                           std::uint32_t, std::uint64_t, bool) {
    RecordingBackend& world = DrawRecording(*run->world_backend);
    if (run->screen_mode == 0 && run->world_ready && session.own_vehicle_id != 0) {
      ++game_frames;
      // Only the scene's world pass writes depth.
      for (const RecordingBackend::Call& call : world.Calls()) {
        if (call.state.depth_write == 0) continue;
        if (call.operation == "Draw") processor_triangles += call.count / 3;
        if (call.operation == "DrawMesh") ++(call.mesh == run->world_scene->terrain_mesh ? terrain_draws : model_draws);
      }
      if (game_frames == 3) run->quit_requested = true;
    }
    world.ClearCalls();
  };
  ASSERT_EQ(RunGame(options, *platform), 0);
  ASSERT_EQ(game_frames, 3u);
  EXPECT_GT(terrain_draws, 0u);
  EXPECT_EQ(processor_triangles, 0u);
  EXPECT_EQ(model_draws, 0u);

  std::size_t playing = 0;
  for (const JsonValue& line : ParsedLines(ReadBytes(options.profile_file))) {
    if (line.Find("event")->text != "frame" || !line.Find("scene")->Find("playing")->boolean) continue;
    ++playing;
    const JsonValue& scene = *line.Find("scene");
    EXPECT_EQ(scene.Find("model_triangles")->number, 0.0) << "frame " << line.Find("frame")->number;
    EXPECT_GT(scene.Find("model_instances")->number, 0.0);
    EXPECT_EQ(scene.Find("models_rejected")->number, scene.Find("model_instances")->number);
  }
  EXPECT_GE(playing, 2u);
}

// A model that cannot be read is left out of the map's unit preview, on the
// build panel and on the uplink panel alike: logged once, and the run goes on.
TEST_F(RunDrawingTest, TheMapPreviewLeavesOutAModelThatCannotBeRead) {
  using tools::fake_server::kPlayHostileTankId;
  using tools::fake_server::kPlayHunterId;
  struct Case {
    const char* name;
    std::int32_t panel;
    std::int32_t kind;  // of the model that is broken
    std::int32_t team;
  };
  const Case cases[] = {
      // The player commands: the own vehicle holds the team's uplink, a ship is chosen.
      {"the build menu on a repair pad", ui::kMapPanelBuild, 27, 1},
      // The uplink is in the Hunter's hands (unit 8 of team 2).
      {"the uplink used by the Hunter", ui::kMapPanelUplink, 8, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string broken = EntityShapeName(static_cast<unsigned>(c.kind), c.team);
    options.data_folder = ChangedSampleData(folder / "data", [&](const fs::path& root) {
      ReplaceArchiveEntry(root / "shapes.zip", broken, std::vector<std::uint8_t>{1, 2, 3});
    });
    ServeOnNewPlatform([](tools::fake_server::ScenarioOptions&) {});
    platform->on_set_up = [this](RunState& state) { run = &state; };
    std::uint32_t previews = 0;
    options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&,
                             const std::string&, std::uint32_t, std::uint64_t, bool) {
      if (session.own_vehicle_id == 0 || !run->world_ready) return;
      // This frame's map showed the broken model's preview.
      ui::MapUnitPreview shown;
      if (run->map_open && ui::MapUnitPreviewOf(run->map_screen, shown) && shown.kind == c.kind &&
          shown.team == c.team) {
        ++previews;
      }
      if (previews == 3) run->quit_requested = true;
      // The map as the player has it in the next frame.
      run->map_open = true;
      if (c.panel == ui::kMapPanelBuild) {
        session.uplinks[1] = {1, static_cast<std::uint32_t>(session.own_vehicle_id), 3};
        session.ship_status[kPlayHostileTankId] = {kPlayHostileTankId, 1, "Endeavour"};
        session.supply_ships[kPlayHostileTankId].ship_id = kPlayHostileTankId;
        run->map_screen.selected_ship = kPlayHostileTankId;
        run->map_screen.build_item = c.kind;
      } else {
        session.uplinks[1] = {1, kPlayHunterId, 2};
      }
      run->map_screen.panel_state = c.panel;
    };
    EXPECT_EQ(RunGame(options, *platform), 0);
    EXPECT_EQ(previews, 3u);
    EXPECT_EQ(std::count(platform->log.begin(), platform->log.end(),
                         "Model " + broken + " cannot be drawn: Truncated binary asset at byte 3"),
              1);
  }
}

// A 5 x 5 land whose vertex heights alternate between `low` and `high` like a
// chessboard, its cells alternating between a plain tag and a composite one.
std::string ChessboardLand(float extent, float low, float high) {
  char line[64];
  std::snprintf(line, sizeof line, "5 x 5\n%.9gx%.9g\n", extent, extent);
  std::string text = line;
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 5; ++c) {
      std::snprintf(line, sizeof line, "%d %.9g\n", (c + r) % 2 == 0 ? 0 : 2, (c + r) % 2 == 0 ? low : high);
      text += line;
    }
  }
  return text;
}

// Lands at the edge of what the land reader takes draw: heights near the float
// limit of either sign, extents far past any map. The world is prepared and
// drawn, the map shows it, the drawn heights keep their order and the
// overview's eye stands 200 west, 260 south and 210 above the land's centre.
TEST_F(RunGameTest, ExtremeButFiniteLandsDraw) {
  constexpr float kTop = std::numeric_limits<float>::max();
  struct Case {
    const char* name;
    float extent;
    float low;
    float high;
  };
  const Case cases[] = {
      {"heights at both float limits", 2048.0f, -kTop, kTop},
      {"heights of both signs", 2048.0f, -3e38f, 3e38f},
      {"heights far below", 2048.0f, -kTop, -1e38f},
      {"heights far above", 2048.0f, 1e38f, kTop},
      {"an extent of 1.8e10", 1.8e10f, 0.0f, 10.0f},
      {"an extent of 1e30", 1e30f, 0.0f, 10.0f},
      {"an extent of 1.2e38", 1.2e38f, 0.0f, 10.0f},
      {"the largest extent", data::kMaxLandExtent, 0.0f, 10.0f},
      {"heights at both float limits on the largest extent", data::kMaxLandExtent, -kTop, kTop},
  };
  const fs::path data = folder / "data";
  tools::WriteSampleDataFolder(data);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform = std::make_unique<FakePlatform>(folder);
    const std::string land = ChessboardLand(c.extent, c.low, c.high);
    tools::WriteBinaryFile(data / "maps" / tools::kSampleMapName / "land",
                           std::vector<std::uint8_t>(land.begin(), land.end()));
    RunState* run = nullptr;
    platform->on_set_up = [&](RunState& state) {
      run = &state;
      // The world as the session loads it, in the game view without a vehicle.
      state.session->world_assets = std::make_unique<data::WorldAssets>();
      data::LoadWorldAssets(*state.session->world_assets, data, tools::kSampleMapName, "tank_2", 1);
      state.session->asset_catalog = std::make_unique<data::AssetCatalog>(data);
      state.screen_mode = 0;
    };
    platform->on_window = [&](FakeWindow& window) {
      window.on_pump = [&](int pump) {
        if (pump == 3) run->map_open = true;
      };
    };
    bool ready = false;
    bool finite = false;
    float lowest_land = 0.0f;
    float highest_land = 0.0f;
    float grid_low = 0.0f;
    float grid_high = 0.0f;
    Camera camera;
    std::vector<std::pair<std::int32_t, std::int32_t>> chunk_cells;
    std::uint8_t over_low = 0;
    std::uint8_t over_middle = 0;
    std::uint8_t over_high = 0;
    options.frame_limit = 3;
    options.frame_hook = [&](GameSession&, const world::SceneDrawStats&, world::SoundSystem&, const std::string&,
                             std::uint32_t frames, std::uint64_t, bool) {
      if (frames != 3) return;
      ready = run->world_ready;
      const world::WorldMesh& mesh = *run->world_mesh;
      finite = !mesh.triangles.empty() && !mesh.sky.empty();
      for (const auto* list : {&mesh.triangles, &mesh.sky}) {
        for (const world::WorldTriangle& t : *list) {
          for (const physics::Vector3& p : t.position) {
            finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
          }
        }
      }
      // The land's own 32 triangles come first, before the generated border tiles.
      lowest_land = std::numeric_limits<float>::infinity();
      highest_land = -lowest_land;
      for (std::size_t k = 0; k < 32; ++k) {
        for (const physics::Vector3& p : mesh.triangles.at(k).position) {
          lowest_land = std::min(lowest_land, p.z);
          highest_land = std::max(highest_land, p.z);
        }
      }
      const std::vector<float>& quantised = mesh.lighting_grids.at(0).heights;
      grid_low = *std::min_element(quantised.begin(), quantised.end());
      grid_high = *std::max_element(quantised.begin(), quantised.end());
      camera = run->camera;
      for (const world::TerrainChunk& chunk : run->world_scene->terrain_ranges) {
        chunk_cells.emplace_back(chunk.column, chunk.row);
      }
      // The altitude map over vertex (0, 0), a low one, halfway to vertex (1, 0)
      // and over that one, a high one.
      const data::Bitmap* altitude = run->ui_images->map_images.ImageForType(1);
      if (altitude != nullptr) {
        over_low = altitude->index_planes[0][255 * 256 + 0];
        over_middle = altitude->index_planes[0][255 * 256 + 32];
        over_high = altitude->index_planes[0][255 * 256 + 64];
      }
    };
    ASSERT_EQ(RunGame(options, *platform), 0);
    EXPECT_TRUE(ready);
    EXPECT_TRUE(finite) << "every drawn corner";
    EXPECT_EQ(lowest_land, c.low);
    EXPECT_EQ(highest_land, c.high);
    // 4096 steps over the range, worked in long double: the top vertex's
    // quantised height lies a step or two below it (the float difference to
    // the lowest may round down), never at the bottom.
    const long double step = static_cast<float>((static_cast<long double>(c.high) - c.low) / 4096.0L);
    EXPECT_EQ(grid_low, c.low);
    EXPECT_LE(grid_high, c.high);
    EXPECT_GE(static_cast<long double>(grid_high), c.high - 3.0L * step);
    // The eye over the land's centre, vertex (2, 2), a low one: each view row's
    // offset is the eye along that row's axis.
    const double centre = static_cast<double>(c.extent) / 2.0;
    const double eye[3] = {centre - 200.0, centre - 260.0, static_cast<double>(c.low) + 210.0};
    for (const double* row : camera.view) {
      const double along = row[0] * eye[0] + row[1] * eye[1] + row[2] * eye[2];
      const double size = std::fabs(row[0] * eye[0]) + std::fabs(row[1] * eye[1]) + std::fabs(row[2] * eye[2]);
      EXPECT_NEAR(row[3], -along, 1e-6 * std::max(1.0, size));
    }
    // Chunk cells are eighths of the land at the finest: the border tiles lie
    // between one land west (south) and two east (north) of the origin.
    ASSERT_FALSE(chunk_cells.empty());
    for (const auto& [column, row] : chunk_cells) {
      EXPECT_TRUE(column >= -8 && column <= 16 && row >= -8 && row <= 16) << column << ", " << row;
    }
    // Halfway up lies neither the lowest band nor the highest.
    EXPECT_NE(over_low, over_high);
    EXPECT_NE(over_middle, over_low);
    EXPECT_NE(over_middle, over_high);
  }
}

// On the front end the lobby's target takes its model's radius through the run's
// one model lookup: a model that cannot be read counts as radius 1, is logged
// once and is not read again.
TEST_F(RunDrawingTest, TheLobbysTargetGoesThroughTheRunsModelLookup) {
  using tools::fake_server::kPlaySpawnPadId;
  const std::string broken = EntityShapeName(27, 1);  // the player's team's spawn pad
  options.data_folder = ChangedSampleData(folder / "data", [&](const fs::path& root) {
    ReplaceArchiveEntry(root / "shapes.zip", broken, std::vector<std::uint8_t>{1, 2, 3});
  });
  options.spawn_given = false;
  std::uint32_t targeted = 0;
  float radius = 0.0f;
  std::set<std::string> missing;
  options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&, const std::string&,
                           std::uint32_t, std::uint64_t, bool) {
    if (!run->world_ready || run->screen_mode != 1) return;
    Entity* pad = session.entities.Find(static_cast<std::int32_t>(kPlaySpawnPadId));
    if (pad == nullptr) return;
    // The scripted server leaves out the in-play flag that makes a thing a target.
    pad->identity_flag = true;
    run->target_selector.SetTarget(session, static_cast<std::int32_t>(kPlaySpawnPadId));
    run->target_id = run->target_selector.target_id;
    const std::optional<ui::TargetInfo>& target = run->front_end->Snapshot().hud.target;
    if (!target) return;
    radius = target->model_radius;
    if (++targeted < 5) return;
    missing = run->game_view->MissingModels();
    run->quit_requested = true;
  };
  ASSERT_EQ(RunGame(options, *platform), 0);
  EXPECT_EQ(targeted, 5u);
  EXPECT_EQ(radius, 1.0f);
  EXPECT_EQ(missing, std::set<std::string>{broken});
  EXPECT_EQ(std::count(platform->log.begin(), platform->log.end(),
                       "Model " + broken + " cannot be drawn: Truncated binary asset at byte 3"),
            1);
}

// The sample data's interface packs with `name` holding `bytes` wherever a pack holds it.
void ReplaceInterfaceEntry(const fs::path& root, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  int held = 0;
  for (const char* pack : {"bitmaps/base.zip", "bitmaps/res_640x480.zip", "stripmaps2.zip"}) {
    if (!data::AssetArchive(root / pack).Contains(name)) continue;
    ReplaceArchiveEntry(root / pack, name, bytes);
    ++held;
  }
  ASSERT_GT(held, 0) << name;
}

// An interface picture, strip map or font atlas that cannot be read is left out
// of every frame that draws it: logged once by name, counted once, and the run
// goes on to its summary.
TEST_F(RunDrawingTest, InterfacePicturesThatCannotBeReadAreLeftOut) {
  const std::vector<std::uint8_t> truncated{1, 2, 3};
  // Decodes, but 100 x 160 does not cut into 16 x 16 cells.
  const std::vector<std::uint8_t> uncut = tools::EncodeFlatBitmap(100, 160, std::vector<std::uint8_t>(16000, 0));
  using Act = std::function<void(RunState&, FakeWindow&, std::uint32_t)>;
  const Act nothing = [](RunState&, FakeWindow&, std::uint32_t) {};
  struct Case {
    const char* name;
    const char* entry;
    std::vector<std::uint8_t> bytes;
    bool front_end;  // stays on the front end instead of playing
    Act act;         // from the first frame of the view on; the count of frames so far
    const char* logged;
  };
  const Case cases[] = {
      {"a HUD picture: the radar's own tank", "radartank1", truncated, false, nothing,
       "Interface picture radartank1 cannot be drawn: Truncated binary asset at byte 3"},
      {"the HUD's font atlas", "font_small_hires", truncated, false, nothing,
       "Interface picture font_small_hires cannot be drawn: Truncated binary asset at byte 3"},
      {"a font atlas that does not cut into cells", "font_small_hires", uncut, false, nothing,
       "Interface picture font_small_hires cannot be drawn: Invalid original font atlas"},
      {"the cockpit's strip map", "shockforce_cockpit", truncated, false, nothing,
       "Interface strip map shockforce_cockpit cannot be drawn: Truncated strip map"},
      {"the map screen's panel frame", "pannel_map_mode", truncated, false,
       [](RunState& s, FakeWindow&, std::uint32_t) { s.map_open = true; },
       "Interface picture pannel_map_mode cannot be drawn: Truncated binary asset at byte 3"},
      // Escape opens the menu, "Options" is the second row; its first row is a slider.
      {"the menu bar of the options page's sliders", "menubar", truncated, false,
       [](RunState&, FakeWindow& window, std::uint32_t n) {
         static const char* const kKeys[] = {"escape", "down", "enter"};
         if (n < 3) window.events = {KeyEvent(kKeys[n], true), KeyEvent(kKeys[n], false)};
       },
       "Interface picture menubar cannot be drawn: Truncated binary asset at byte 3"},
      // Preparing the world draws the entry page's models over it, and the page itself shows it.
      {"the backdrop of the entry page's model", "entry_grid", truncated, true, nothing,
       "Interface picture entry_grid cannot be drawn: Truncated binary asset at byte 3"},
      {"the front end's mouse pointer", "mousepointer", truncated, true,
       [](RunState&, FakeWindow& window, std::uint32_t n) {
         if (n != 0) return;
         osk::renderer::WindowEvent focus = OtherEvent(osk::renderer::WindowEventKind::FocusGained);
         focus.down = true;
         window.events = {focus, OtherEvent(osk::renderer::WindowEventKind::PointerMove, 320.0f, 240.0f)};
       },
       "Interface picture mousepointer cannot be drawn: Truncated binary asset at byte 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    options.data_folder = ChangedSampleData(
        folder / "data", [&](const fs::path& root) { ReplaceInterfaceEntry(root, c.entry, c.bytes); });
    options.spawn_given = !c.front_end;
    ServeOnNewPlatform([](tools::fake_server::ScenarioOptions&) {});
    FakeWindow* window = nullptr;
    platform->on_window = [&, served = platform->on_window](FakeWindow& made) {
      window = &made;
      served(made);
    };
    platform->on_set_up = [this](RunState& state) { run = &state; };
    std::uint32_t shown = 0;
    bool menu_page_reached = false;
    options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&,
                             const std::string&, std::uint32_t, std::uint64_t, bool) {
      if (!run->world_ready) return;
      const bool in_view = c.front_end ? run->screen_mode == 1 : run->screen_mode == 0 && session.own_vehicle_id != 0;
      if (!in_view) return;
      menu_page_reached = menu_page_reached || run->game_menu.Page() == ui::kMenuOptions;
      c.act(*run, *window, shown);
      if (++shown == 5) run->quit_requested = true;
    };
    const std::uint64_t unreadable = ui::UnreadablePictures();
    int result = -1;
    EXPECT_NO_THROW(result = RunGame(options, *platform));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(shown, 5u);
    EXPECT_EQ(std::count(platform->log.begin(), platform->log.end(), c.logged), 1);
    EXPECT_EQ(ui::UnreadablePictures() - unreadable, 1u);
    EXPECT_EQ(platform->out.rfind("Session: ", 0), 0u) << platform->out;
    if (std::string(c.entry) == "menubar") {
      EXPECT_TRUE(menu_page_reached);
    }
  }
}

// In the game the cockpit's radar shows the land under the contacts: the HUD
// snapshot carries the world's image of the map screen's type (here the
// altitude image, the one with relief in the test's data), and the radar
// differs from one drawn without it.
TEST_F(RunDrawingTest, TheRadarShowsTheLandOnceTheWorldIsReady) {
  platform->on_set_up = [this](RunState& state) {
    run = &state;
    state.map_type = 1;
  };
  std::uint32_t own_seen_at = 0;
  const data::Bitmap* hud_image = nullptr;
  const data::Bitmap* world_image = nullptr;
  tools::IndexPlane radar;
  tools::IndexPlane with_land;
  tools::IndexPlane without_land;
  options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&, const std::string&,
                           std::uint32_t frames, std::uint64_t clock, bool) {
    if (own_seen_at == 0 && session.own_vehicle_id != 0) own_seen_at = frames;
    if (own_seen_at == 0 || frames < own_seen_at + 2) return;
    const ui::HudSnapshot& h = run->game_view->Snapshot();
    hud_image = h.map_image;
    world_image = run->ui_images->map_images.ImageForType(1);
    radar = ui::testing::StackCrops(*run->overlay_canvas, {ui::kRadarWindow});
    // The same snapshot's radar with and without the land, on canvases of their own.
    const auto radar_of = [&](const ui::HudSnapshot& snapshot) {
      ui::UiCanvas canvas(run->ui_assets->Palette(), 640, 480, true);
      ui::DrawRadar(canvas, *run->ui_assets, snapshot, clock);
      return ui::testing::StackCrops(canvas, {ui::kRadarWindow});
    };
    with_land = radar_of(h);
    ui::HudSnapshot bare = h;
    bare.map_image = nullptr;
    without_land = radar_of(bare);
    run->quit_requested = true;
  };
  ASSERT_EQ(RunGame(options, *platform), 0);
  ASSERT_GT(own_seen_at, 0u);
  ASSERT_NE(world_image, nullptr);
  EXPECT_EQ(hud_image, world_image);
  EXPECT_NE(with_land.indices, without_land.indices) << "the land lies under the radar";
  ui::testing::ExpectPlaneGolden(radar, QUORVEL_TEST_APP_DATA, "run_radar_with_land");
}

// What the interface refuses of the server's data reaches the client log, once,
// and is counted: here a roster id without a player record while the player
// list is held ("tab" in the sample key map).
TEST_F(RunDrawingTest, AHeldPlayerListLogsARosterIdWithoutARecordOnce) {
  FakeWindow* window = nullptr;
  const auto poll_server = platform->on_window;
  platform->on_window = [&](FakeWindow& w) {
    poll_server(w);
    window = &w;
  };
  const std::uint64_t skipped = ui::SkippedRosterIds();
  std::uint32_t held_at = 0;
  options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&, const std::string&,
                           std::uint32_t frames, std::uint64_t, bool) {
    if (held_at == 0) {
      if (session.own_vehicle_id == 0 || !run->world_ready || run->screen_mode != 0) return;
      session.roster_order.push_back(999);
      window->events = {KeyEvent("tab", true)};
      held_at = frames;
    } else if (frames >= held_at + 3) {
      run->quit_requested = true;
    }
  };
  ASSERT_EQ(RunGame(options, *platform), 0);
  ASSERT_NE(held_at, 0u) << "never reached the game view";
  EXPECT_GE(ui::SkippedRosterIds() - skipped, 2u) << "one a frame while the list is drawn";
  const std::string line = "Player list skipped a roster id without a player record: 999";
  if (skipped == 0) {
    EXPECT_EQ(std::count(platform->log.begin(), platform->log.end(), line), 1);
  }
}

// The map screen reads the frame's one HUD snapshot while the HUD is shown,
// and makes its own without it; either way with the land and the target.
class RunDrawingMapTest : public RunDrawingTest {
 protected:
  // `hud_snapshot`: the snapshot is the HUD's own, which knows the map is open.
  void ExpectMapSnapshot(bool hud, bool hud_snapshot) {
    std::uint32_t opened_at = 0;
    std::int32_t target = 0;
    bool checked = false;
    options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&,
                             const std::string&, std::uint32_t frames, std::uint64_t, bool) {
      if (opened_at == 0 && session.own_vehicle_id != 0 && run->world_ready) {
        for (const auto& [id, entity] : session.entities.Entities()) {
          if (id != session.own_vehicle_id && target == 0) target = id;
        }
        if (target == 0) return;
        // The scripted server leaves out the in-play flag that makes a thing a target.
        session.entities.Find(target)->identity_flag = true;
        opened_at = frames;
        run->preferences->hud = hud;
        run->map_open = true;
        run->target_selector.SetTarget(session, target);
        run->target_id = target;
      } else if (opened_at != 0 && frames == opened_at + 1) {
        const ui::HudSnapshot& m = run->game_view->Snapshot();
        EXPECT_EQ(m.map_open, hud_snapshot);
        EXPECT_NE(m.map_image, nullptr);
        EXPECT_EQ(m.map_image, run->ui_images->map_images.ImageForType(run->map_type));
        EXPECT_TRUE(m.target.has_value());
        if (m.target) {
          EXPECT_EQ(static_cast<std::int32_t>(m.target->contact.id), target);
        }
        checked = true;
        run->quit_requested = true;
      }
    };
    ASSERT_EQ(RunGame(options, *platform), 0);
    EXPECT_NE(target, 0);
    EXPECT_TRUE(checked);
  }
};

TEST_F(RunDrawingMapTest, WithTheHudTheMapReadsTheHudsSnapshot) { ExpectMapSnapshot(true, true); }

TEST_F(RunDrawingMapTest, WithoutTheHudTheMapMakesItsOwn) { ExpectMapSnapshot(false, false); }

// A player with a team but no vehicle stands on the entry page: the land's
// image fills the map, and the chosen vehicle's model turns in its picture
// beneath the vehicle's name.
TEST_F(RunDrawingTest, TheEntryPageDrawsTheMapAndTheVehicleModel) {
  options.spawn_given = false;
  std::uint32_t entered_at = 0;
  std::vector<std::string> layers;
  std::size_t model_draws = 0;
  std::string preview_error = "not drawn";
  tools::IndexPlane map_lines;
  options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&, const std::string&,
                           std::uint32_t frames, std::uint64_t, bool) {
    RecordingBackend& presentation = DrawRecording(*run->backend);
    if (entered_at == 0 && run->world_ready && session.LocalTeam() == 1 && run->front_end->Snapshot().own_team == 1) {
      entered_at = frames;
      run->front_end->EnterTeamPages(true);
      // The recording backend renders no land, so the world's visual image is
      // flat; the altitude picture stands in for it, as the same world's image.
      ui::MapImageSet& images = run->ui_images->map_images;
      images.visual = images.altitude;
    } else if (entered_at != 0 && frames == entered_at + 1) {
      presentation.ClearCalls();
      if (run->ui_images->preview_backend) DrawRecording(*run->ui_images->preview_backend).ClearCalls();
    } else if (entered_at != 0 && frames == entered_at + 2) {
      layers = LayerCalls(presentation);
      model_draws = DrawModelCalls(*run->ui_images);
      if (run->ui_images->preview_backend) preview_error = run->ui_images->preview_backend->LastError();
      // Two rows and a column across the map; the flags stand on the pads elsewhere.
      map_lines = ui::testing::StackCrops(*run->ui_canvas, {{291, 60, 633, 60}, {291, 290, 633, 290}});
      run->quit_requested = true;
    }
  };
  ASSERT_EQ(RunGame(options, *platform), 0);
  ASSERT_GT(entered_at, 0u);
  EXPECT_GT(model_draws, 0u);
  EXPECT_EQ(preview_error, "");
  // The page, the model's picture over it, then the vehicle's name and figures.
  EXPECT_EQ(layers, (std::vector<std::string>{"clear", "screen", "world", "overlay"}));
  EXPECT_FALSE(AllZero(map_lines));
  ui::testing::ExpectPlaneGolden(map_lines, QUORVEL_TEST_APP_DATA, "run_entry_map_lines");
}

// "m" on the entry page shows the whole land as a map screen instead, which
// follows the pointer; the interface state is then "entry-overview".
TEST_F(RunDrawingTest, TheEntryPagesMapScreenShowsTheLandAndFollowsThePointer) {
  options.spawn_given = false;
  std::uint32_t entered_at = 0;
  std::vector<std::string> layers;
  std::string state_name;
  bool map_shown = false;
  std::int32_t cursor_x = -1;
  tools::IndexPlane map_lines;
  options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&,
                           const std::string& state, std::uint32_t frames, std::uint64_t clock, bool) {
    RecordingBackend& presentation = DrawRecording(*run->backend);
    if (entered_at == 0 && run->world_ready && session.LocalTeam() == 1 && run->front_end->Snapshot().own_team == 1) {
      entered_at = frames;
      run->front_end->EnterTeamPages(true);
      ui::MapImageSet& images = run->ui_images->map_images;
      images.visual = images.altitude;
      ui::UiEvent m;
      m.kind = ui::UiEventKind::kKey;
      m.key = ui::kUiKeyM;
      m.down = true;
      run->front_end->HandleInput(m, clock);
      ui::UiEvent move;
      move.kind = ui::UiEventKind::kPointerMove;
      move.x = 400;
      move.y = 150;
      run->front_end->HandleInput(move, clock);
    } else if (entered_at != 0 && frames == entered_at + 1) {
      presentation.ClearCalls();
    } else if (entered_at != 0 && frames == entered_at + 2) {
      layers = LayerCalls(presentation);
      state_name = state;
      map_shown = run->front_end->IsMapShown();
      cursor_x = run->front_end->EntryMapScreen().cursor_x;
      map_lines = ui::testing::StackCrops(*run->ui_canvas, {{303, 60, 622, 60}, {303, 290, 622, 290}});
      run->quit_requested = true;
    }
  };
  ASSERT_EQ(RunGame(options, *platform), 0);
  ASSERT_GT(entered_at, 0u);
  EXPECT_TRUE(map_shown);
  EXPECT_EQ(state_name, "entry-overview");
  EXPECT_EQ(cursor_x, 400);
  // The page with the map screen, the vehicle's picture and its figures, then the map's popup and pointer.
  EXPECT_EQ(layers, (std::vector<std::string>{"clear", "screen", "world", "overlay", "overlay"}));
  EXPECT_FALSE(AllZero(map_lines));
  ui::testing::ExpectPlaneGolden(map_lines, QUORVEL_TEST_APP_DATA, "run_entry_map_screen_lines");
}

// The units briefing of a manned unit shows its model twice, once per team,
// each in its own grid, under the briefing's frame.
TEST_F(RunDrawingTest, TheUnitsBriefingDrawsTheUnitForBothTeams) {
  options.spawn_given = false;
  std::uint32_t chosen_at = 0;
  int unit = -2;
  std::vector<std::string> layers;
  std::size_t left_draws = 0;
  std::size_t right_draws = 0;
  options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&, const std::string&,
                           std::uint32_t frames, std::uint64_t clock, bool) {
    RecordingBackend& presentation = DrawRecording(*run->backend);
    if (chosen_at == 0 && run->world_ready && session.LocalTeam() == 1 &&
        run->front_end->Page() >= frontend::kPageTeams) {
      chosen_at = frames;
      // The units button, then the vehicles category.
      run->front_end->HandleInput(DrawingClickAt(470, 470), clock);
      run->front_end->HandleInput(DrawingClickAt(20, 20), clock);
    } else if (chosen_at != 0 && frames == chosen_at + 1) {
      presentation.ClearCalls();
    } else if (chosen_at != 0 && frames == chosen_at + 2) {
      unit = game_view::UnitsInfoUnit(*run);
      layers = LayerCalls(presentation);
      left_draws = DrawModelCalls(*run->briefing_images_left);
      right_draws = DrawModelCalls(*run->briefing_images_right);
      run->quit_requested = true;
    }
  };
  ASSERT_EQ(RunGame(options, *platform), 0);
  ASSERT_GT(chosen_at, 0u);
  EXPECT_EQ(unit, 0) << "the tank's briefing";
  EXPECT_GT(left_draws, 0u);
  EXPECT_GT(right_draws, 0u);
  EXPECT_EQ(layers, (std::vector<std::string>{"clear", "screen", "world", "world", "overlay"}));
}

// The server's visibility limit ends the game view: the far plane is
// 100 + fraction x (limit - 100), here 100 + 0.5 x (300 - 100) = 200.
TEST_F(RunDrawingTest, TheServersVisibilityLimitEndsTheView) {
  ServePlay([](tools::fake_server::ScenarioOptions& scenario) { scenario.maximum_visibility = 300.0f; });
  platform->on_set_up = [this](RunState& state) {
    run = &state;
    state.preferences->visibility = 0.5f;
  };
  std::optional<float> far_plane;
  options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&, const std::string&,
                           std::uint32_t, std::uint64_t, bool) {
    if (session.own_vehicle_id == 0 || !run->world_ready || run->screen_mode != 0) return;
    far_plane = run->game_view->FrameCamera().far_plane;
    run->quit_requested = true;
  };
  ASSERT_EQ(RunGame(options, *platform), 0);
  ASSERT_TRUE(far_plane.has_value());
  EXPECT_FLOAT_EQ(*far_plane, 200.0f);
}

// The texture filter of the preferences reaches every renderer that keeps
// one: both scenes, the three picture renderers (and a preview scene made
// later) and the effects; a change in the menu reaches them all again.
TEST_F(RunDrawingTest, TheTextureFilterReachesEveryRenderer) {
  fs::create_directories(options.player_folder);
  std::ofstream(options.player_folder / "client-preferences.txt") << "texture_filtering 2\n";
  const auto filters = [this] {
    return std::vector<int>{static_cast<int>(run->world_scene->texture_filtering),
                            static_cast<int>(run->ui_scene->texture_filtering),
                            run->ui_images->scene_option,
                            run->briefing_images_left->scene_option,
                            run->briefing_images_right->scene_option,
                            run->game_view->GetEffects().TextureFilter()};
  };
  std::vector<int> at_start;
  std::vector<int> after_menu;
  int preview = -1;
  options.frame_hook = [&](GameSession&, const world::SceneDrawStats&, world::SoundSystem&, const std::string&,
                           std::uint32_t, std::uint64_t, bool) {
    if (at_start.empty()) {
      at_start = filters();
      run->menu_settings.texture_filtering = 1;
      ApplyPreferences(*run);
      after_menu = filters();
    } else if (run->world_ready && run->ui_images->preview_renderer) {
      preview = static_cast<int>(run->ui_images->preview_renderer->texture_filtering);
      run->quit_requested = true;
    }
  };
  ASSERT_EQ(RunGame(options, *platform), 0);
  EXPECT_EQ(at_start, std::vector<int>(6, 2));
  EXPECT_EQ(after_menu, std::vector<int>(6, 1));
  EXPECT_EQ(preview, 1) << "a preview scene made after the change";
}

// A graphics switch edited in the open menu reaches the world scene in the
// next frame, while the menu is still open.
TEST_F(RunDrawingTest, GraphicsEditsInTheOpenMenuReachTheWorldSceneAtOnce) {
  FakeWindow* window = nullptr;
  const auto serve = platform->on_window;
  platform->on_window = [&](FakeWindow& made) {
    serve(made);
    window = &made;
  };
  std::uint32_t opened_at = 0;
  bool wanted = false;
  std::optional<bool> seen;
  bool menu_open = false;
  options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&, const std::string&,
                           std::uint32_t frames, std::uint64_t, bool) {
    if (opened_at == 0) {
      if (session.own_vehicle_id == 0 || !run->world_ready || run->screen_mode != 0) return;
      opened_at = frames;
      window->events = {KeyEvent("escape", true), KeyEvent("escape", false)};
    } else if (frames == opened_at + 1) {
      ASSERT_TRUE(run->game_menu.IsOpen());
      wanted = !run->preferences->dynamic_lighting;
      run->menu_settings.dynamic_lighting = wanted;
      window->events = {KeyEvent("down", true), KeyEvent("down", false)};
    } else if (frames == opened_at + 2) {
      seen = run->world_scene->dynamic_lighting != 0;
      menu_open = run->game_menu.IsOpen();
      run->quit_requested = true;
    }
  };
  ASSERT_EQ(RunGame(options, *platform), 0);
  ASSERT_TRUE(seen.has_value());
  EXPECT_TRUE(menu_open);
  EXPECT_EQ(*seen, wanted);
}

}  // namespace
}  // namespace quorvel::client
