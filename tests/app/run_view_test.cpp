// What the frame passes on of what it draws, through the run against the
// scripted server and the recording backends: the view's camera to
// targeting, and the map screen's marker and unit kind settings to the HUD's
// layers (world markers, wide marker layer, radar inset).

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "maths/vector3.h"
#include "net/session/target_selector.h"
#include "renderer/environment.h"
#include "tests/app/run_game_fixture.h"
#include "ui/hud/radar.h"
#include "world/camera.h"

namespace quorvel::client {
namespace {

using namespace run_testing;
using tools::fake_server::kPlayHostileTankId;
using tools::fake_server::kPlayHunterId;

RecordingBackend& WorldRecording(const RunState& s) {
  return static_cast<RecordingBackend&>(*static_cast<TrackedBackend&>(*s.world_backend).inner);
}

// The horizontal field of view of the world camera the world backend was last given.
std::optional<double> DrawnFieldOfView(const RunState& s) {
  const std::vector<RecordingBackend::Call>& calls = WorldRecording(s).Calls();
  for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
    if (call->operation == "SetWorldCamera") {
      return 2.0 * std::atan(static_cast<double>(s.world_width) * 0.5 / static_cast<double>(call->camera.focal));
    }
  }
  return std::nullopt;
}

// The overview's horizontal field of view: focal 480 on the 640-wide interface.
const double kOverviewFieldOfView = 2.0 * std::atan(320.0 / 480.0);

// A camera behind and above the own vehicle with its own focal length.
Camera OverrideCamera(const RunState& s, double focal) {
  const physics::Vector3 at = s.session->entities.Find(s.session->own_vehicle_id)->position;
  Camera camera = MakeLookAtCamera({at.x - 60.0f, at.y, at.z + 30.0f}, at, 640, 480);
  camera.focal = focal;
  return camera;
}

class RunViewTest : public RunStepsTest {
 protected:
  void SetUp() override {
    RunStepsTest::SetUp();
    options.frame_limit = 600;
    options.frame_hook = [this](GameSession&, const world::SceneDrawStats&, world::SoundSystem&, const std::string&,
                                std::uint32_t, std::uint64_t clock, bool) {
      ++frames;
      drawn = run->screen_mode == 0 ? DrawnFieldOfView(*run) : std::nullopt;
      view = ViewFieldOfView(*run);
      if (observe) observe(*run, clock);
      WorldRecording(*run).ClearCalls();
    };
  }

  // The own vehicle is in the prediction and the game view was drawn.
  static bool Playing(const RunState& s) {
    const GameSession& session = *s.session;
    return s.screen_mode == 0 && s.world_ready && session.own_vehicle_id != 0 && session.network_world &&
           session.network_world->LocalVehicle() != nullptr;
  }

  // Ready once two frames have been drawn since `acted`.
  std::function<bool(RunState&)> TwoFramesAfter(const int& acted) {
    return [this, &acted](RunState& s) { return Playing(s) && frames >= acted + 2; };
  }

  int frames = 0;
  std::optional<double> drawn;
  float view = 0.0f;
  std::function<void(const RunState&, std::uint64_t)> observe;
};

// The field of view targeting reads is the one the world was drawn with:
// the rig's unzoomed and fully zoomed in, and an override camera's.
TEST_F(RunViewTest, TargetingsFieldOfViewIsTheDrawnOnes) {
  struct Case {
    const char* name;
    float zoom;
    std::optional<double> override_focal;
    double expected;  // 2 atan(1.25); 5 degrees; 2 atan(320 / 900)
  };
  const Case cases[] = {
      {"unzoomed", 0.0f, std::nullopt, 1.7921107691426879},
      {"fully zoomed in", 1.0f, std::nullopt, 0.0872664600610733},
      {"an override camera", 0.0f, 900.0, 0.6832309812956143},
      {"the rig again", 0.0f, std::nullopt, 1.7921107691426879},
  };
  struct Seen {
    std::optional<double> drawn;
    float view = 0.0f;
  };
  std::vector<Seen> seen(std::size(cases));
  int acted = 0;
  std::vector<Step> steps{{"the own vehicle drawn", [](RunState& s) { return Playing(s); },
                           [&](RunState&, FakeWindow&) { acted = frames; }}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    steps.push_back({c.name, TwoFramesAfter(acted), [&, i](RunState& s, FakeWindow&) {
                       if (i > 0) seen[i - 1] = {drawn, view};
                       s.bindings.SetControl("zoom_level", c.zoom);
                       s.camera_override.reset();
                       if (c.override_focal) s.camera_override = OverrideCamera(s, *c.override_focal);
                       acted = frames;
                     }});
  }
  steps.push_back({"the last case drawn", TwoFramesAfter(acted), [&](RunState&, FakeWindow&) {
                     seen.back() = {drawn, view};
                   }});
  Drive(steps);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_TRUE(seen[i].drawn.has_value());
    EXPECT_NEAR(*seen[i].drawn, cases[i].expected, 1e-5);
    EXPECT_NEAR(seen[i].view, *seen[i].drawn, 1e-5) << "the overview's is " << kOverviewFieldOfView;
  }
}

// An own Scout on the sample data: its shape loads, the prediction holds it
// (on the land, not through it, a second and more later) and the world draws
// it with the sample Scout's model.
TEST_F(RunViewTest, AnOwnScoutIsPredictedAndDrawn) {
  ServeOnNewPlatform([](tools::fake_server::ScenarioOptions& scenario) { scenario.own_vehicle_unit = 1; });
  options.camera_mode = 1;  // the chase view: the own model is drawn
  int acted = 0;
  std::int32_t predicted_type = -1;
  float above_land = -1.0f;
  int own_instances = 0;
  bool scout_model = false;
  Drive({
      {"the own vehicle predicted", [](RunState& s) { return Playing(s); },
       [&](RunState& s, FakeWindow&) {
         predicted_type = s.session->network_world->LocalVehicleType();
         acted = frames;
       }},
      {"a second and more of prediction", [&](RunState& s) { return Playing(s) && frames >= acted + 60; },
       [&](RunState& s, FakeWindow&) {
         const physics::BodyState& body = s.session->network_world->LocalVehicle()->state;
         above_land = body.position.z - s.session->world_assets->land.HeightAt(body.position.x, body.position.y);
         const Entity* own = s.session->entities.Find(s.session->own_vehicle_id);
         const data::ShapeAsset* model =
             s.game_view->Model(*s.session, EntityShapeName(static_cast<unsigned>(own->unit), own->team));
         for (const world::ModelInstance& instance : s.world_mesh->instances) {
           if (instance.own_vehicle == 0) continue;
           ++own_instances;
           scout_model = model != nullptr && model->name.starts_with("scout_") && instance.geometry == model->geometry;
         }
       }},
  });
  EXPECT_EQ(predicted_type, 1);
  // The sample Scout is 1.5 units high: it hovers with its centre above the land.
  EXPECT_GT(above_land, 0.75f);
  EXPECT_LT(above_land, 10.0f);
  EXPECT_EQ(own_instances, 1);
  EXPECT_TRUE(scout_model);
  // The sample data still lacks the pads' models, never the Scout's.
  for (const std::string& line : platform->log) EXPECT_EQ(line.find("scout"), std::string::npos) << line;
}

// How far off the own vehicle's heading a thing lies, as targeting measures it.
double Alignment(const GameSession& session, std::int32_t id) {
  namespace env = osk::renderer::environment;
  const Entity own = OwnEntityView(session);
  const env::Vector forward = env::RotationFromAngles(env::Vector{own.angles.x, own.angles.y, own.angles.z})
                                  .Apply(env::Vector{1.0f, 0.0f, 0.0f});
  const physics::Vector3 d = physics::Minus(session.entities.Find(id)->Position().position, own.position);
  return (forward.x * d.x + forward.y * d.y + forward.z * d.z) / physics::Length(d);
}

// A targeting key picks by the drawn view's cones: the Hunter lies inside the
// reticle cone of a wide override camera (focal 160) but outside the
// overview's, the other Tank inside the overview's front cone but outside the
// fully zoomed view's.
TEST_F(RunViewTest, TargetingPicksByTheDrawnView) {
  const fs::path keys = folder / "keys";
  fs::create_directories(keys);
  for (const char* name : {"keymap", "keymap_scout"}) fs::copy_file(SampleData() / name, keys / name);
  std::ofstream(keys / "keymap_tank") << ReadBytes(SampleData() / "keymap_tank")
                                      << "bind 0 f5 \"target_only friendly missile under_reticle\"\n"
                                         "bind 0 f6 \"target_only friendly player frontward\"\n";
  options.keymaps_folder = keys;
  struct Case {
    const char* name;
    float zoom;
    std::optional<double> override_focal;
    const char* key;
    std::uint32_t id;
    double divisor;  // of the field of view: the cone's half angle
    bool picked;
  };
  const Case cases[] = {
      {"the Hunter under a wide override's reticle", 0.0f, 160.0, "f5", kPlayHunterId, 10.0, true},
      {"the other Tank ahead of the fully zoomed view", 1.0f, std::nullopt, "f6", kPlayHostileTankId, 2.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServeOnNewPlatform([](tools::fake_server::ScenarioOptions&) {});
    frames = 0;
    int acted = 0;
    double alignment = 0.0;
    std::optional<double> drawn_view;
    std::int32_t target = -1;
    Drive({
        {"the own vehicle drawn", [](RunState& s) { return Playing(s); },
         [&](RunState& s, FakeWindow&) {
           // The scripted rules' targeting range of 0 leaves out every hostile
           // thing: the two others count as the player's side here.
           for (const std::uint32_t id : {kPlayHunterId, kPlayHostileTankId}) {
             s.session->entities.Find(static_cast<std::int32_t>(id))->definition_team =
                 s.session->entities.Find(s.session->own_vehicle_id)->definition_team;
           }
           s.bindings.SetControl("zoom_level", c.zoom);
           if (c.override_focal) s.camera_override = OverrideCamera(s, *c.override_focal);
           acted = frames;
         }},
        {"the view drawn", TwoFramesAfter(acted),
         [&](RunState& s, FakeWindow& window) {
           alignment = Alignment(*s.session, static_cast<std::int32_t>(c.id));
           drawn_view = drawn;
           window.events = KeyPressed(c.key);
           acted = frames;
         }},
        {"the key taken", TwoFramesAfter(acted),
         [&](RunState& s, FakeWindow&) { target = s.target_selector.target_id; }},
    });
    ASSERT_TRUE(drawn_view.has_value());
    // The two views disagree about the thing: the drawn one decides.
    const double drawn_cone = std::cos(*drawn_view / c.divisor);
    const double overview_cone = std::cos(kOverviewFieldOfView / c.divisor);
    EXPECT_EQ(alignment >= drawn_cone, c.picked) << alignment << " against " << drawn_cone;
    EXPECT_EQ(alignment >= overview_cone, !c.picked) << alignment << " against " << overview_cone;
    EXPECT_EQ(target, c.picked ? static_cast<std::int32_t>(c.id) : 0);
  }
}

// What the frame shows of one marker or the hostile Tank's inset blip.
struct FilterView {
  std::array<bool, 4> markers{};  // a marker icon's colour in the box round its projected point
  std::optional<bool> tank_blip;  // the blip's colour where the inset puts it (with the cockpit's radar)
};

// The map screen's settings reach the world markers (the 4:3 layer, the wide
// layer) and the radar inset: what the player hides there is left out, and
// comes back once shown again. One own-team marker of each kind stands in
// front of the vehicle.
TEST_F(RunViewTest, WhatTheMapScreenHidesTheHudsLayersLeaveOut) {
  struct Layout {
    const char* name;
    int aspect;
    bool hud;
  };
  const Layout layouts[] = {{"4:3 with the HUD", 0, true}, {"16:9 with the HUD", 1, true}, {"4:3 without", 0, false}};
  struct Setting {
    const char* name;
    int marker;  // the marker kind hidden, -1 none
    int unit;    // the unit kind hidden, -1 none
  };
  const Setting settings[] = {
      {"all shown", -1, -1},   {"Target markers hidden", 0, -1},
      {"shown again", -1, -1}, {"Warning markers hidden", 1, -1},
      {"shown again", -1, -1}, {"Crashpoint markers hidden", 2, -1},
      {"shown again", -1, -1}, {"Waypoint markers hidden", 3, -1},
      {"shown again", -1, -1}, {"Tanks hidden", -1, 0},
      {"shown again", -1, -1},
  };
  constexpr float kAhead = 150.0f;
  constexpr std::array<float, 4> kLeft{-100.0f, -40.0f, 40.0f, 100.0f};  // by kind
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    ServeOnNewPlatform([](tools::fake_server::ScenarioOptions&) {});
    // Each layout's own preferences: the aspect applied is saved.
    options.player_folder = folder / ("player " + std::to_string(&layout - layouts));
    frames = 0;
    int acted = 0;
    FilterView last;
    std::vector<FilterView> seen;
    observe = [&](const RunState& s, std::uint64_t clock) {
      if (!Playing(s) || s.session->markers.size() != 4) return;
      const bool wide = s.aspect_mode != 0;
      const ui::UiCanvas& canvas =
          wide ? s.game_view->WideOverlayCanvas(s.ui_assets->Palette(), 854) : *s.overlay_canvas;
      const auto width = static_cast<std::int32_t>(canvas.Width());
      const std::int32_t height = layout.hud ? 360 : 480;
      const Camera camera = ScaleCameraToViewport(s.game_view->FrameCamera(), static_cast<std::uint32_t>(width), 480);
      for (const auto& [key, marker] : s.session->markers) {
        const ProjectedPoint p = ProjectPoint({marker.position.x, marker.position.y, marker.position.z}, camera);
        bool inked = false;
        for (std::int32_t y = static_cast<std::int32_t>(p.screen_y) - 34; y <= p.screen_y + 34; ++y) {
          for (std::int32_t x = static_cast<std::int32_t>(p.screen_x) - 34; x <= p.screen_x + 34; ++x) {
            if (x < 0 || y < 0 || x >= width || y >= height) continue;
            inked = inked || canvas.Indices()[static_cast<std::size_t>(y * width + x)] == 243;
          }
        }
        last.markers[static_cast<std::size_t>(marker.kind)] = p.depth > 0.0f && inked;
      }
      last.tank_blip.reset();
      if (!layout.hud || wide) return;
      // Where and in what colour the inset draws the Tank with every kind shown.
      ui::HudSnapshot all = s.game_view->Snapshot();
      all.unit_kinds = ui::HudSnapshot::AllUnitKinds();
      ui::UiCanvas blank(s.ui_assets->Palette(), 640, 480, true);
      for (const ui::RadarContact& contact : all.contacts) {
        if (contact.id == kPlayHostileTankId) ui::DrawInsetContact(blank, all, contact, clock, false);
      }
      bool drawn = false;
      bool shown = true;
      for (std::size_t i = 0; i < blank.Indices().size(); ++i) {
        if (blank.Indices()[i] == 0) continue;
        drawn = true;
        shown = shown && s.overlay_canvas->Indices()[i] == blank.Indices()[i];
      }
      if (drawn) last.tank_blip = shown;
    };
    std::vector<Step> steps{{"the own vehicle drawn", [](RunState& s) { return Playing(s); },
                             [&](RunState& s, FakeWindow&) {
                               GameSession& session = *s.session;
                               s.menu_settings.aspect_ratio = layout.aspect;
                               ApplyPreferences(s);
                               s.preferences->hud = layout.hud;
                               const physics::Vector3 at = session.entities.Find(session.own_vehicle_id)->position;
                               for (int kind = 0; kind < 4; ++kind) {
                                 server::protocol::MapMarker marker;
                                 marker.kind = kind;
                                 marker.id = 100 + kind;
                                 marker.team = session.LocalTeam();
                                 marker.position = {at.x + kAhead, at.y + kLeft[static_cast<std::size_t>(kind)], at.z};
                                 session.markers[marker.id] = marker;
                               }
                               acted = frames;
                             }}};
    for (const Setting& setting : settings) {
      steps.push_back({setting.name, TwoFramesAfter(acted), [&](RunState& s, FakeWindow&) {
                         if (&setting != &settings[0]) seen.push_back(last);
                         s.map_screen.marker_visible.fill(1);
                         s.map_screen.kind_visible.fill(1);
                         if (setting.marker >= 0)
                           s.map_screen.marker_visible[static_cast<std::size_t>(setting.marker)] = 0;
                         if (setting.unit >= 0) s.map_screen.kind_visible[static_cast<std::size_t>(setting.unit)] = 0;
                         acted = frames;
                       }});
    }
    steps.push_back(
        {"the last setting drawn", TwoFramesAfter(acted), [&](RunState&, FakeWindow&) { seen.push_back(last); }});
    Drive(steps);
    observe = nullptr;
    ASSERT_EQ(seen.size(), std::size(settings));
    for (std::size_t i = 0; i < std::size(settings); ++i) {
      SCOPED_TRACE(settings[i].name);
      for (int kind = 0; kind < 4; ++kind) {
        EXPECT_EQ(seen[i].markers[static_cast<std::size_t>(kind)], kind != settings[i].marker)
            << "marker kind " << kind;
      }
      if (layout.hud && layout.aspect == 0) {
        ASSERT_TRUE(seen[i].tank_blip.has_value()) << "the Tank lies inside the inset";
        EXPECT_EQ(*seen[i].tank_blip, settings[i].unit != 0);
      }
    }
  }
}

}  // namespace
}  // namespace quorvel::client
