// Radar and cockpit scenes compared with reviewed index planes under
// tests/ui/hud/golden/. QUORVEL_WRITE_GOLDEN=1 rewrites them; look at each
// with quorvel_ui_plane_png before committing it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "tests/ui/index_plane_golden.h"
#include "tests/ui/ui_test_folder.h"
#include "tools/sample_data/sample_data_set.h"
#include "tools/ui_plane_png/index_plane_file.h"
#include "ui/hud/hud.h"
#include "ui/hud/radar.h"
#include "ui/hud/target_overlay.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"

namespace quorvel::client::ui {
namespace {

void ExpectHudGolden(const tools::IndexPlane& plane, const std::string& name) {
  testing::ExpectPlaneGolden(plane, QUORVEL_HUD_GOLDEN_DIR, name);
}

RadarContact Contact(std::uint32_t id, std::int32_t type, std::int32_t team, float x, float y) {
  RadarContact c;
  c.id = id;
  c.type = type;
  c.team = team;
  c.position = {x, y, 0.0f};
  return c;
}

// A map 1200 units square, the own Tank near its middle facing +y, with a
// stripe map image and one contact of most glyph kinds around it.
HudSnapshot SceneSnapshot(const data::Bitmap* map) {
  HudSnapshot s;
  s.own_entity = 1;
  s.own_team = 1;
  s.own_position = {600.0f, 560.0f, 10.0f};
  s.own_angles = {0.0f, 0.0f, static_cast<float>(std::numbers::pi / 2.0)};
  s.land_size = {1200.0f, 1200.0f};
  s.grid_fraction = 0.75f;
  s.grid_columns = 6;
  s.grid_rows = 6;
  s.map_image = map;
  s.power_radius = 150.0f;
  s.gun_radius = 120.0f;
  s.flak_inner = 60.0f;
  s.flak_outer = 200.0f;
  s.space_map.assign(36, {0, 0});
  s.space_map[2 * 6 + 3] = {2, 1};
  s.space_map[3 * 6 + 3] = {0, 1};
  s.space_map[1 * 6 + 1] = {1, 0};
  s.contacts = {Contact(1, 0, 1, 600, 560),   Contact(2, 0, 2, 700, 700),   Contact(3, 1, 1, 450, 600),
                Contact(4, 25, 1, 620, 760),  Contact(5, 26, 1, 300, 500),  Contact(6, 27, 2, 900, 300),
                Contact(7, 29, 2, 800, 560),  Contact(8, 30, 2, 640, 900),  Contact(9, 32, 2, 400, 300),
                Contact(10, 33, 1, 500, 700), Contact(11, 35, 1, 560, 450), Contact(12, 21, 2, 750, 400),
                Contact(13, 13, 2, 660, 620), Contact(14, 19, 0, 580, 640), Contact(15, 20, 2, 520, 520),
                Contact(16, 8, 2, 610, 600),  Contact(17, 6, 1, 590, 590),  Contact(40, 10, 2, 630, 580)};
  return s;
}

data::Bitmap StripeMap() {
  std::vector<std::uint8_t> indices(std::size_t{32} * 32);
  for (std::size_t i = 0; i < indices.size(); ++i) {
    indices[i] = static_cast<std::uint8_t>(((i % 32) / 4 + (i / 32) / 8) % 2 == 0 ? 48 : 52);
  }
  return testing::MakeBitmap(32, 32, indices);
}

class HudDrawing : public ::testing::Test {
 protected:
  HudDrawing() : assets_(folder_.Root()), map_(StripeMap()) {}
  testing::UiTestFolder folder_;
  UiAssets assets_;
  data::Bitmap map_;
};

const std::vector<UiRect> kRadarCrops{{3, 346, 105, 448}, {533, 366, 634, 467}};

TEST_F(HudDrawing, RadarScenes) {
  struct Scene {
    const char* name;
    bool zoom;
    std::uint64_t now;
    std::uint32_t target;
  };
  // Clock 140: flash phase 4 (palette 1); 315: phase 9 (palette 72); 1500: no flash, odd blink periods.
  const Scene scenes[] = {{"radar_wide_gun_target", false, 140, 8},
                          {"radar_zoomed_flak_target", true, 315, 7},
                          {"radar_zoomed_cell_carried", true, 1500, 0}};
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    HudSnapshot s = SceneSnapshot(&map_);
    s.radar_zoom = scene.zoom;
    if (scene.target != 0) {
      TargetInfo t;
      t.contact = s.contacts[scene.target - 1];
      s.target = t;
    } else {
      s.carried_type = 25;
    }
    UiCanvas canvas(assets_.Palette(), 640, 480, false);
    canvas.Clear(0);
    DrawRadar(canvas, assets_, s, scene.now);
    ExpectHudGolden(testing::StackCrops(canvas, kRadarCrops), scene.name);
    if (scene.zoom) continue;
    // Worked from the layout by hand. Heading up is +y: a contact (dx, dy) from the
    // own vehicle lands at (54 + trunc(dx x 103 / 2000), 397 - trunc(dy x 103 / 2000)).
    // The inset shows the grid (150..1050 each way) at 99 / 900 pixels a unit.
    // Ramp firsts: 11 at 139, 15 at 191, each 13 long.
    testing::ExpectPixels(canvas, {
                                      // Own refuel pad (-300, -60) at (39, 400), team 1's 191.
                                      {37, 400, 191, "pad, left"},
                                      {39, 401, 191, "pad, bottom"},
                                      {41, 399, 191, "pad, right corner"},
                                      // Enemy repair pad (300, -260) at (69, 410) in 127, its cross
                                      // in ramp 11 at 0.5: 139 + trunc(6.5) = 145.
                                      {67, 411, 127, "repair pad, base"},
                                      {71, 408, 127, "repair pad, arm"},
                                      {69, 409, 145, "repair pad, cross"},
                                      // Cell (2, 3), contested 2 to 1: inside (569, 400)-(583, 415); team 1
                                      // above and left, two lines, ramp 15 at 0.5 = 197; team 2 below and
                                      // right, one line, ramp 11 at 0.45 = 146.
                                      {576, 400, 197, "contested cell, top"},
                                      {576, 401, 197, "contested cell, second top line"},
                                      {569, 408, 197, "contested cell, left"},
                                      {570, 408, 197, "contested cell, second left line"},
                                      {576, 415, 146, "contested cell, bottom"},
                                      {583, 408, 146, "contested cell, right"},
                                      // Cell (3, 3), team 2 alone: all round in 146, (585, 400)-(600, 415).
                                      {592, 400, 146, "team 2 cell, top"},
                                      {585, 408, 146, "team 2 cell, left"},
                                      // Cell (1, 1), team 1 alone: ramp 15 at 0.35 = 199, (552, 433)-(567, 448).
                                      {560, 433, 199, "team 1 cell, top"},
                                      {567, 440, 199, "team 1 cell, right"},
                                      {533, 380, 0, "inset background left of the picture"},
                                  });
  }
}

TEST_F(HudDrawing, InsetOutlinesCellsOfTheLargestGrid) {
  // A 64 x 64 grid over a 1200-unit land: cells of 18.75 units. Zoomed, the inset
  // shows a square of 2 x 12.1875 units round the own vehicle, which stands in the
  // middle of cell (40, 50) (x 750..768.75, y 937.5..956.25): 99 / 24.375 pixels
  // a unit. Team 1's one pump there draws the cell's outline from (547, 379) to
  // (621, 453) in ramp 15 at level 0.35, palette 199.
  HudSnapshot s;
  s.own_entity = 1;
  s.own_team = 1;
  s.land_size = {1200.0f, 1200.0f};
  s.grid_columns = 64;
  s.grid_rows = 64;
  s.radar_zoom = true;
  s.own_position = {759.375f, 946.875f, 0.0f};
  s.space_map.assign(std::size_t{64} * 64, {0, 0});
  s.space_map[std::size_t{40} * 64 + 50] = {1, 0};
  UiCanvas canvas(assets_.Palette(), 640, 480, false);
  canvas.Clear(0);
  DrawRadar(canvas, assets_, s, 1000);
  const auto at = [&](std::int32_t x, std::int32_t y) { return canvas.Indices()[std::size_t{640} * y + x]; };
  for (const auto& [x, y] : {std::pair{547, 379}, std::pair{580, 379}, std::pair{621, 379}, std::pair{547, 420},
                             std::pair{621, 420}, std::pair{580, 453}, std::pair{621, 453}}) {
    EXPECT_EQ(at(x, y), 199) << x << "," << y;
  }
  EXPECT_EQ(at(580, 380), 0) << "one line for one pump";
  EXPECT_EQ(at(548, 420), 0);
}

HudSnapshot CockpitSnapshot(const data::Bitmap* map) {
  HudSnapshot s = SceneSnapshot(map);
  s.health = 0.6f;
  s.energy = 0.3f;
  s.pulse_charge = 0.5f;
  s.altitude_control = 0.5f;
  s.thrust = 0.75f;
  s.ammo[5] = 3;
  s.ammo[8] = 12;
  s.ammo[10] = 1;
  s.selected_slot = 8;
  s.team_players = {0, 7, 12};
  s.own_kills = 4;
  s.countdown_ms = 6000000;
  s.rtt_ms = 2500;
  s.grid_reference = "C4";
  s.clock_flag = 0;
  s.powered_team = 1;
  s.carried_name = "Power Cell";
  s.carried_type = 25;
  s.deploy_level = kDeployIffy;
  s.deploy_lines = {"Line one", "Line two"};
  s.bad_connection = true;
  s.message_lines.push_back({"hello there", 192, {}});
  s.info_messages.push_back({1, "Welcome to the sample map"});
  return s;
}

TEST_F(HudDrawing, CockpitAt640And854) {
  const HudSnapshot s = CockpitSnapshot(&map_);
  {
    Hud hud;
    UiCanvas canvas(assets_.Palette(), 640, 480, true);
    DrawHud(hud, canvas, assets_, s, 1000, false);
    // Gauges and team counts, the weapon column, the bars, the counter strip.
    ExpectHudGolden(testing::StackCrops(canvas, {{0, 0, 239, 12},
                                                 {240, 0, 479, 12},
                                                 {480, 0, 639, 12},
                                                 {560, 10, 639, 100},
                                                 {0, 255, 90, 345},
                                                 {100, 455, 339, 479},
                                                 {340, 455, 579, 479}}),
                    "cockpit_640");
    // Worked from the layout by hand: ramp 6 starts at 72 (14 long), 15 at 191 and
    // 19 at 243 (13 long); team 1's panels are 228.
    testing::ExpectPixels(canvas, {
                                      {100, 5, 72, "health 0.6 fills 130 of 217 pixels from x 17"},
                                      {200, 5, 79, "the rest of the health bar, ramp 6 at 0.5"},
                                      {440, 5, 243, "energy 0.3 fills 65 pixels from x 412"},
                                      {600, 5, 249, "the rest of the energy bar, ramp 19 at 0.5"},
                                      {6, 270, 202, "altitude track above the bar's top at 295, ramp 15 at 0.1"},
                                      {70, 335, 202, "thrust track right of the bar's end at 65"},
                                      {136, 400, 228, "team fill left of the message log"},
                                      {513, 400, 228, "team fill right of it"},
                                      {300, 463, 228, "team fill under the counters"},
                                      {200, 457, 228, "team fill under the message log"},
                                      {200, 455, 14, "the message log's closed entry strip"},
                                  });
    // The info box, below the carrying block while cargo is carried.
    EXPECT_EQ(canvas.Indices()[std::size_t{85} * 640 + 300], 0);
    EXPECT_EQ(canvas.Coverage()[std::size_t{80} * 640 + 100], 128);
    EXPECT_EQ(canvas.Coverage()[std::size_t{79} * 640 + 100], 0);
  }
  Hud hud;
  UiCanvas wide(assets_.Palette(), 854, 480, true);
  DrawHud(hud, wide, assets_, s, 1000, false);
  // The same with the side panels at the edges and the middle stretched.
  ExpectHudGolden(testing::StackCrops(wide, {{0, 0, 239, 12},
                                             {347, 0, 586, 12},
                                             {614, 0, 853, 12},
                                             {774, 10, 853, 100},
                                             {0, 255, 90, 345},
                                             {100, 455, 339, 479},
                                             {554, 455, 793, 479},
                                             {260, 340, 499, 360},
                                             {734, 340, 853, 479}}),
                  "cockpit_854");
  // The right-hand parts 214 pixels further right.
  testing::ExpectPixels(wide, {
                                  {100, 5, 72, "health bar"},
                                  {650, 5, 243, "energy bar from x 626"},
                                  {800, 5, 249, "the rest of the energy bar"},
                                  {136, 400, 228, "team fill left of the message log"},
                                  {727, 400, 228, "team fill right of it, from x 724"},
                                  {600, 463, 228, "team fill under the counters, to x 737"},
                              });
}

TEST_F(HudDrawing, DockAndMapStates) {
  HudSnapshot s = CockpitSnapshot(&map_);
  Hud hud;
  UiCanvas plain(assets_.Palette(), 640, 480, true);
  DrawHud(hud, plain, assets_, s, 1000, false);
  s.map_open = true;
  UiCanvas map_open(assets_.Palette(), 640, 480, true);
  DrawHud(hud, map_open, assets_, s, 1000, false);
  // Only the cockpit panel: no reticle, no bars.
  EXPECT_EQ(map_open.Indices()[std::size_t{180} * 640 + 320], 0);
  EXPECT_NE(plain.Indices()[std::size_t{180} * 640 + 313], 0);
  EXPECT_EQ(map_open.Indices()[std::size_t{400} * 640 + 54], plain.Indices()[std::size_t{400} * 640 + 54]);
  s.map_open = false;
  s.dock_open = true;
  UiCanvas docked(assets_.Palette(), 640, 480, true);
  DrawHud(hud, docked, assets_, s, 1000, false);
  // The gauge stays bright; the view above the cockpit (reticle, bars, info box) is dimmed.
  EXPECT_EQ(docked.Indices()[std::size_t{5} * 640 + 30], plain.Indices()[std::size_t{5} * 640 + 30]);
  int dimmed = 0;
  for (std::size_t i = std::size_t{640} * 20; i < std::size_t{640} * 330; ++i) {
    if (i % 640 >= 540) continue;  // the weapon column is drawn again
    dimmed += docked.Indices()[i] != plain.Indices()[i];
  }
  EXPECT_GT(dimmed, 500);
}

// The own Tank at the middle of a map 8000 units square, heading +y, the radar
// zoomed (700 units to 103 pixels) and the inset showing 1300 units about it.
HudSnapshot CrowdScene() {
  HudSnapshot s;
  s.own_entity = 1;
  s.own_team = 1;
  s.own_position = {4000.0f, 4000.0f, 10.0f};
  s.own_angles = {0.0f, 0.0f, static_cast<float>(std::numbers::pi / 2.0)};
  s.land_size = {8000.0f, 8000.0f};
  s.grid_fraction = 0.75f;
  s.grid_columns = 6;
  s.grid_rows = 6;
  s.radar_zoom = true;
  return s;
}

TEST_F(HudDrawing, RadarDrawsOnlyTheCrowdItShows) {
  // 4096 Tanks 125 units apart over the whole map; the radar window spans about
  // 700 units and the inset 1300, so all but a few hundred lie beyond both.
  HudSnapshot crowd = CrowdScene();
  HudSnapshot near = CrowdScene();
  for (std::uint32_t i = 0; i < 4096; ++i) {
    const RadarContact c =
        Contact(i + 2, 0, 1 + static_cast<std::int32_t>(i % 2), 62.5f + static_cast<float>(i % 64) * 125.0f,
                62.5f + static_cast<float>(i / 64) * 125.0f);
    crowd.contacts.push_back(c);
    // Well beyond what either shows: the radar's corner is 495 units away, the inset's 920.
    if (std::hypot(c.position[0] - 4000.0f, c.position[1] - 4000.0f) < 1200.0f) near.contacts.push_back(c);
  }
  ASSERT_LT(near.contacts.size(), 400u);
  UiCanvas all(assets_.Palette(), 640, 480, false);
  all.Clear(0);
  const std::size_t drawn = DrawRadar(all, assets_, crowd, 1000);
  UiCanvas few(assets_.Palette(), 640, 480, false);
  few.Clear(0);
  const std::size_t drawn_near = DrawRadar(few, assets_, near, 1000);
  EXPECT_EQ(drawn, drawn_near);
  EXPECT_LT(drawn, near.contacts.size());
  EXPECT_GT(drawn, 20u);
  EXPECT_TRUE(all.Indices() == few.Indices());

  // A Tank 2 pixels beyond the window's side still reaches in with its blip's rim
  // (53.5 pixels are 363.6 units); one 5 pixels above it (384 units) does not.
  HudSnapshot edge = CrowdScene();
  edge.contacts = {Contact(2, 0, 1, 4000.0f + 363.6f, 4000.0f), Contact(3, 0, 1, 4000.0f - 363.6f, 4000.0f),
                   Contact(4, 0, 1, 4000.0f, 4000.0f + 384.0f)};
  UiCanvas rim(assets_.Palette(), 640, 480, false);
  rim.Clear(0);
  EXPECT_EQ(DrawRadar(rim, assets_, edge, 1000), 5u);  // two glyphs, three inset marks
  const auto at = [&](std::size_t x, std::size_t y) { return int{rim.Indices()[y * 640 + x]}; };
  EXPECT_NE(at(105, 397), 0) << "east rim";
  EXPECT_NE(at(104, 397), 0) << "east rim";
  EXPECT_NE(at(3, 397), 0) << "west rim";
}

TEST(RadarGeometry, PointsAndVisibility) {
  HudSnapshot s;
  s.own_position = {100.0f, 200.0f, 0.0f};
  s.radar_zoom = true;
  struct PointCase {
    float heading;
    float x;
    float y;
    UiPoint expected;
  };
  const PointCase points[] = {
      {0.0f, 450.0f, 200.0f, {54, 346}},  // 350 ahead at heading 0 (+x) reaches the top edge
      {0.0f, 100.0f, 100.0f, {54 + 14, 397}},
      {static_cast<float>(std::numbers::pi / 2), 100.0f, 550.0f, {54, 346}},
      {0.0f, -250.0f, 200.0f, {54, 448}},
  };
  for (const PointCase& c : points) {
    s.own_angles[2] = c.heading;
    EXPECT_EQ(RadarPoint(s, c.x, c.y), c.expected) << c.x << "," << c.y;
  }
  s.radar_zoom = false;
  s.own_angles[2] = 0.0f;
  EXPECT_EQ(RadarPoint(s, 1100.0f, 200.0f), (UiPoint{54, 397 - 51}));

  struct ShowCase {
    std::int32_t type;
    std::int32_t team;
    std::uint32_t id;
    float health;
    std::uint64_t now;
    bool shows;
  };
  const ShowCase shows[] = {
      {0, 2, 5, 1.0f, 0, true},      {0, 2, 1, 1.0f, 0, false},  // own entity
      {0, 2, 5, 0.0f, 0, false},     {36, 2, 5, 1.0f, 0, false},    {21, 2, 5, 1.0f, 0, false},
      {34, 1, 5, 1.0f, 0, false},    {10, 2, 45, 1.0f, 1250, true}, {10, 2, 45, 1.0f, 1500, false},
      {10, 2, 45, 1.0f, 6250, true}, {10, 1, 45, 1.0f, 1500, true}, {35, 2, 5, 1.0f, 0, true}};
  for (const ShowCase& c : shows) {
    RadarContact contact = Contact(c.id, c.type, c.team, 0, 0);
    contact.health = c.health;
    EXPECT_EQ(RadarShows(contact, 1, 1, c.now), c.shows) << c.type << " " << c.now;
  }
}

TEST(RadarGeometry, InsetViewMovesInsideTheGrid) {
  HudSnapshot s;
  s.land_size = {1200.0f, 1200.0f};
  s.grid_fraction = 1.0f;
  s.grid_columns = 6;
  s.radar_zoom = true;
  s.own_position = {1150.0f, 600.0f, 0.0f};
  const WorldRect v = RadarInsetView(s);  // half = 1200 x 0.5 / 6 x 1.3 = 130
  EXPECT_FLOAT_EQ(v.x1, 1200.0f);
  EXPECT_FLOAT_EQ(v.x0, 940.0f);
  EXPECT_FLOAT_EQ(v.y0, 470.0f);
  s.radar_zoom = false;
  const WorldRect g = RadarInsetView(s);
  EXPECT_FLOAT_EQ(g.x0, 0.0f);
  EXPECT_FLOAT_EQ(g.x1, 1200.0f);
}

TEST(RadarGeometry, BlipFlashAndAnnulusCorners) {
  RadarContact c = Contact(5, 30, 2, 0, 0);
  const std::uint8_t expected[10] = {127, 127, 127, 1, 1, 127, 127, 127, 72, 72};
  for (std::uint64_t phase = 0; phase < 10; ++phase) {
    EXPECT_EQ(BlipColour(c, 350 + phase * 35, true), expected[phase]) << phase;
    EXPECT_EQ(BlipColour(c, 350 + phase * 35, false), 127);
  }
  EXPECT_EQ(AnnulusCorners(15.0f), 10);
  EXPECT_EQ(AnnulusCorners(300.0f), 32);
  EXPECT_EQ(AnnulusCorners(60.0f), 20);
}

TEST_F(HudDrawing, RangeRingsRefuseBadInput) {
  UiCanvas canvas(assets_.Palette(), 64, 64, false);
  canvas.Clear(40);
  const std::vector<std::uint8_t> before = canvas.Indices();
  FillPulsingAnnulus(canvas, NAN, 10.0f, 0.0f, 5.0f, 0);
  FillPulsingAnnulus(canvas, 10.0f, 10.0f, 5.0f, 5.0f, 0);
  FillPulsingAnnulus(canvas, 10.0f, 10.0f, -1.0f, 5.0f, 0);
  FillPulsingAnnulus(canvas, 2e6f, 10.0f, 0.0f, 5.0f, 0);
  DrawRangeDisc(canvas, 10.0f, 10.0f, 50.0f, 0.0f, 0);
  DrawRangeDisc(canvas, 10.0f, 10.0f, 50.0f, INFINITY, 0);
  EXPECT_EQ(canvas.Indices(), before);
  EXPECT_FALSE(canvas.BlendInUse());
  // A disc of radius 12 around (32, 32): the centre and a point 11 away are covered, 14 away not.
  FillPulsingAnnulus(canvas, 32.0f, 32.0f, 0.0f, 12.0f, 0);
  EXPECT_TRUE(canvas.BlendInUse());
  EXPECT_GE(canvas.Blend()[32 * 64 + 32].weight, 0.0f);
  EXPECT_GE(canvas.Blend()[32 * 64 + 43].weight, 0.0f);
  EXPECT_LT(canvas.Blend()[32 * 64 + 46].weight, 0.0f);
  // An annulus leaves its hole alone.
  UiCanvas ring(assets_.Palette(), 64, 64, false);
  FillPulsingAnnulus(ring, 32.0f, 32.0f, 6.0f, 12.0f, 0);
  EXPECT_LT(ring.Blend()[32 * 64 + 32].weight, 0.0f);
  EXPECT_GE(ring.Blend()[32 * 64 + 41].weight, 0.0f);
}

TEST_F(HudDrawing, InfoMessagesShowForTheirLength) {
  Hud hud;
  HudSnapshot s;
  s.info_messages = {{1, std::string(40, 'a')}, {2, std::string(10, 'b')}};
  UiCanvas canvas(assets_.Palette(), 640, 480, true);
  hud.DrawInfoMessages(canvas, assets_, s, 1000);
  ASSERT_EQ(hud.info_queue.size(), 2u);
  hud.DrawInfoMessages(canvas, assets_, s, 7999);  // 40 characters: 7000 ms
  EXPECT_EQ(hud.info_queue.size(), 2u);
  hud.DrawInfoMessages(canvas, assets_, s, 8000);
  ASSERT_EQ(hud.info_queue.size(), 1u);
  hud.DrawInfoMessages(canvas, assets_, s, 10999);  // 10 characters: 3000 ms
  EXPECT_EQ(hud.info_queue.size(), 1u);
  hud.DrawInfoMessages(canvas, assets_, s, 11000);
  EXPECT_TRUE(hud.info_queue.empty());
  EXPECT_EQ(hud.front_shown_ms, 0u);
  // A flood keeps only the newest texts.
  HudSnapshot flood;
  for (std::uint64_t i = 0; i < 100; ++i) flood.info_messages.push_back({10 + i, "x" + std::to_string(i)});
  hud.DrawInfoMessages(canvas, assets_, flood, 12000);
  EXPECT_EQ(hud.info_queue.size(), Hud::kMaxInfoQueue);
  EXPECT_EQ(hud.info_queue.back(), "x99");
  EXPECT_EQ(hud.last_info_sequence, 109u);
}

}  // namespace
}  // namespace quorvel::client::ui
