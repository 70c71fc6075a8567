// The map screen drawn from a hand-filled session: reviewed index planes under
// tests/ui/map/golden/ (QUORVEL_WRITE_GOLDEN=1 rewrites them; look at each with
// quorvel_ui_plane_png before committing it), the grid, outlines, info texts and boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/ui/index_plane_golden.h"
#include "tests/ui/map/map_session_fixture.h"
#include "tests/ui/ui_test_folder.h"
#include "tools/sample_data/asset_encoders.h"
#include "tools/sample_data/sample_data_set.h"
#include "tools/ui_plane_png/index_plane_file.h"
#include "ui/hud/radar.h"
#include "ui/map/commander_panel.h"
#include "ui/map/map_drawing.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"

namespace quorvel::client::ui {
namespace {

using testing::MapSession;

// A mismatch ends only the compare helper, as a fatal gtest check returns just from the function
// it stands in. The pixel checks after this call still run.
void ExpectMapGolden(const tools::IndexPlane& plane, const std::string& name) {
  testing::ExpectPlaneGolden(plane, QUORVEL_MAP_GOLDEN_DIR, name);
}

// A 16 x 16 land picture of two colours in a checker of 4 x 4 blocks.
data::Bitmap CheckerMap() {
  std::vector<std::uint8_t> indices(std::size_t{16} * 16);
  for (std::size_t i = 0; i < indices.size(); ++i) {
    // Adds the block column and the block row: an even sum gives 33 and an odd one 36. Pixel 0 is
    // 33, pixel 4 in the next block is 36, and pixel 68, at column 4 of row 4, is 33 again.
    indices[i] = static_cast<std::uint8_t>(((i % 16) / 4 + (i / 16) / 4) % 2 == 0 ? 33 : 36);
  }
  return testing::MakeBitmap(16, 16, indices);
}

// The game's pointer: a 7 x 7 cross with its hot spot at the centre.
std::map<std::string, std::vector<std::uint8_t>> PointerPicture() {
  std::vector<std::uint8_t> cross(49, 0);
  // Fills row 3 and column 3, which cross at the hot spot (3, 3) given below.
  for (std::size_t i = 0; i < 7; ++i) cross[std::size_t{3} * 7 + i] = cross[i * 7 + 3] = 18;
  return {{"mousepointer", tools::EncodeFlatBitmap(7, 7, cross, true, 3, 3)}};
}

// Planes are stored row by row. The position is not checked, so x and y have to lie on the canvas.
std::uint8_t At(const UiCanvas& canvas, std::int32_t x, std::int32_t y) {
  return canvas.Indices()[static_cast<std::size_t>(y) * canvas.Width() + static_cast<std::size_t>(x)];
}

// A world with one cell for each outline case: both teams, one team with two pumps, one team with
// one. Units and a marker are added so that a single drawing shows them together; tests that look
// at one of these strip the others from their snapshot.
class MapDrawing : public ::testing::Test {
 protected:
  MapDrawing() : folder_(PointerPicture()), assets_(folder_.Root()), map_(CheckerMap()) {
    world_.SetPumps(2, 2, 1, 1);  // contested
    world_.SetPumps(1, 3, 2, 0);  // double line
    world_.SetPumps(0, 0, 0, 1);
    world_.Add({{200, 0, 2, 700.0f, 300.0f}, {300, 26, 1, 250.0f, 750.0f}, {301, 30, 1, 800.0f, 800.0f}});
    server::protocol::MapMarker marker;
    marker.kind = 0;
    marker.id = 5;
    marker.team = 1;
    // With the whole land in view this lands at x 282 + trunc(189.6) = 471 and y 17 + trunc(252.8)
    // = 269.
    marker.position = {600.0f, 200.0f, 0.0f};
    world_.session.markers[5] = marker;
  }

  // Built afresh on each call, so a test may change its copy without affecting the next one. The
  // snapshot only points at map_, which the fixture owns.
  HudSnapshot Hud() {
    HudSnapshot hud = world_.Hud();
    hud.map_image = &map_;
    return hud;
  }

  // Draws the screen alone; the popup and the cursor are separate calls. The returned glyph count
  // is dropped here.
  void Draw(UiCanvas& canvas, const HudSnapshot& hud, std::uint64_t now = 1000) {
    DrawMapScreen(screen_, canvas, assets_, hud, now, false, &world_.session, 360, 0, nullptr, false);
  }

  // The order matters: assets_ is built from this folder's root, so the folder has to be declared
  // before it.
  testing::UiTestFolder folder_;
  UiAssets assets_;
  data::Bitmap map_;
  MapSession world_;
  MapScreen screen_;
};

TEST_F(MapDrawing, WholeLandAndZoomedIn) {
  UiCanvas canvas(assets_.Palette(), 640, 480, false);
  screen_.cursor_x = 441;  // over the own Tank
  screen_.cursor_y = 176;
  Draw(canvas, Hud());
  // These lie on top of the screen and so come after it, with the pointer last to stay visible
  // over the popup.
  DrawMapPopup(screen_, canvas, assets_, Hud(), &world_.session, 1000, false);
  DrawMapCursor(screen_, canvas, assets_);
  // The crops are 167 x 325 for the side panel and 333 x 333 for the map with its labels. Stacked
  // they give a plane 333 wide and 658 high, where the space right of the panel stays 0.
  ExpectMapGolden(testing::StackCrops(canvas, {{0, 16, 166, 340}, {266, 17, 598, 349}}), "map_whole_land");
  // Worked from the layout by hand. The view (282, 17)-(598, 333) shows world
  // (x, y) at (282 + trunc(0.316 x), 17 + trunc(0.316 (1000 - y))); grid lines at
  // x 313, 376, 440, 503, 566 and y 48, 111, 175, 238, 301. The checker picture
  // has 4 x 4 blocks of 33 and 36, 16 picture pixels across the land.
  testing::ExpectPixels(canvas, {
                                    {300, 30, 33, "picture block (0, 0)"},
                                    {378, 30, 36, "picture block (1, 0)"},
                                    {313, 100, 217, "grid line, ramp 17's first index"},
                                    {560, 238, 217, "grid line"},
                                    {470, 112, 199, "cell (2, 2): team 1 above, ramp 15 at 0.35"},
                                    {470, 174, 146, "cell (2, 2): team 2 below, ramp 11 at 0.45"},
                                    {400, 49, 197, "cell (1, 3): two team 1 pumps, ramp 15 at 0.5"},
                                    {400, 50, 197, "cell (1, 3): its second line"},
                                    {340, 300, 146, "cell (0, 0): team 2 alone, bottom"},
                                    {375, 270, 146, "cell (0, 0): right"},
                                    {478, 276, 243, "target marker at (471, 269): corner of its size-7 icon"},
                                    {12, 63, 249, "View All button"},
                                    {12, 95, 236, "Vehicles row, all shown"},
                                    {12, 250, 249, "Create Marker button"},
                                    {12, 276, 240, "map type box"},
                                    {6, 312, 249, "Zoom In button"},
                                    {3, 200, 18, "panel frame at (3, 16), the sample picture's edge"},
                                });

  screen_.zoom = 0.5f;
  screen_.centre_x = 0.6f;
  screen_.centre_y = 0.6f;
  // The pointer is moved off the screen, and neither the popup nor the cursor is drawn for this
  // plane.
  screen_.cursor_x = -1;
  UiCanvas zoomed(assets_.Palette(), 640, 480, false);
  Draw(zoomed, Hud());
  ExpectMapGolden(testing::StackCrops(zoomed, {{266, 17, 598, 349}}), "map_zoomed_half");
}

// A crowd of vehicles of both sides packed closer than a pixel, with pads
// between: the map draws each pixel as drawing every glyph in turn would, and
// draws one glyph for each point and side the crowd's vehicles have.
TEST_F(MapDrawing, ACrowdDrawsWhatEveryGlyphInTurnDrawsAndOneGlyphAPixel) {
  // The crowd stands in 30 columns and 20 rows, 0.9 units apart. At 0.316 pixels a unit that is
  // 0.28 pixels, so the 600 units share an area of about 9 x 7 pixels.
  std::vector<testing::MapThing> crowd;
  for (std::int32_t i = 0; i < 600; ++i) {
    // The last of each 50 units is a pad, 12 in all; the rest mix two vehicle types. The side
    // changes after 7 units, so both sides meet on the same pixels.
    const std::int32_t type = i % 50 == 49 ? 26 : (i % 3 == 0 ? 1 : 0);
    crowd.push_back({1000 + i, type, 1 + (i / 7) % 2, 400.0f + static_cast<float>(i % 30) * 0.9f,
                     500.0f + static_cast<float>(i / 30) * 0.9f});
  }
  world_.Add(crowd);
  HudSnapshot hud = Hud();
  hud.own_entity = 0;  // the own blip and the markers come after the units: left out of both
  hud.markers.clear();
  hud.map_image = nullptr;
  UiCanvas canvas(assets_.Palette(), 640, 480, false);
  const std::size_t drawn =
      DrawMapScreen(screen_, canvas, assets_, hud, 1000, false, &world_.session, 360, 0, nullptr, false);

  HudSnapshot empty = hud;
  // Without units this gives the bare background, on which the loop below draws each glyph in
  // turn.
  empty.contacts.clear();
  UiCanvas reference(assets_.Palette(), 640, 480, false);
  DrawMapScreen(screen_, reference, assets_, empty, 1000, false, &world_.session, 360, 0, nullptr, false);
  const UiRect saved = reference.Clip();
  const UiRect view = MapViewRect(screen_);
  // The part shared by the canvas's clip and the map view, so glyphs at the edge of the view
  // cannot spill over the panel or the labels. It is put back after the loop.
  reference.SetClip({std::max(saved.x0, view.x0), std::max(saved.y0, view.y0), std::min(saved.x1, view.x1),
                     std::min(saved.y1, view.y1)});
  std::set<std::tuple<std::int32_t, std::int32_t, std::int32_t>> vehicle_points;
  std::size_t others = 0;
  // The order of the contacts matters: where glyphs overlap, the later one stays visible.
  for (const RadarContact& c : hud.contacts) {
    const UiPoint p = WorldToMap(screen_, hud, c.position[0], c.position[1]);
    DrawMapContact(reference, c, p, hud.own_team, 1000, false);
    if (c.type == 0 || c.type == 1) {
      // The type is not part of the key: two vehicles of different type but the same side and
      // point count as one glyph, while other units count each time.
      vehicle_points.insert({p.x, p.y, c.team});
    } else {
      ++others;
    }
  }
  reference.SetClip(saved);
  ASSERT_GT(hud.contacts.size(), 600u);
  // Compared as a bool, so a failure prints this message and not two planes of 640 x 480 = 307200
  // values.
  EXPECT_TRUE(canvas.Indices() == reference.Indices()) << "the crowd's pixels differ from every glyph drawn in turn";
  // Guards the test itself: if the vehicles did not share pixels, the count below would say
  // nothing about leaving glyphs out.
  EXPECT_LT(vehicle_points.size(), 300u) << "the crowd shares pixels";
  EXPECT_EQ(drawn, vehicle_points.size() + others);
}

TEST_F(MapDrawing, GridIsTheStrategicGridThatClicksUse) {
  UiCanvas canvas(assets_.Palette(), 640, 480, false);
  HudSnapshot hud = Hud();
  // Without the picture no land colour can be mistaken for a grid line.
  hud.map_image = nullptr;
  Draw(canvas, hud);
  const std::uint8_t grid = UiColorRamp(assets_.Palette(), 17, 1.0);
  // Column boundaries at world x 100, 300, ... 900: screen 313, 376, 440, 503, 566.
  for (const std::int32_t x : {313, 376, 440, 503, 566}) EXPECT_EQ(At(canvas, x, 330), grid) << x;
  // Dividing the whole land in four would have drawn at 282 + 79 = 361 instead.
  EXPECT_NE(At(canvas, 361, 330), grid);
  // The click on either side of a drawn line picks the cells it separates.
  for (const auto& [x, column] : {std::pair{375, 0}, std::pair{377, 1}}) {
    // Pixels 375 and 377 lie on either side of the line drawn at 376, which parts columns 0 and 1.
    screen_.cursor_x = x;
    screen_.cursor_y = 175;
    EXPECT_EQ(CursorCell(screen_, hud).first, column) << x;
  }
  // Labels below and left of the view only at zoom 1.
  auto label_pixels = [&](const UiCanvas& c) {
    int n = 0;
    // These rows lie below the view, whose last row is 333, so grid-coloured pixels here belong to
    // the column labels.
    for (std::int32_t y = 337; y < 348; ++y) {
      for (std::int32_t x = 300; x < 598; ++x) n += At(c, x, y) == grid ? 1 : 0;
    }
    return n;
  };
  EXPECT_GT(label_pixels(canvas), 0);
  screen_.zoom = 0.75f;
  UiCanvas zoomed(assets_.Palette(), 640, 480, false);
  Draw(zoomed, hud);
  EXPECT_EQ(label_pixels(zoomed), 0);
}

TEST_F(MapDrawing, PumpOutlinesShowBothSidesOfAContestedCell) {
  UiCanvas canvas(assets_.Palette(), 640, 480, false);
  HudSnapshot hud = Hud();
  // The picture, units, own blip and markers are taken out, as they could cover an outline.
  hud.map_image = nullptr;
  hud.contacts.clear();
  hud.own_entity = 0;
  hud.markers.clear();
  Draw(canvas, hud);
  // The level carries the count: team 1 has 0.35 for one pump and 0.5 for two, and team 2 has 0.45
  // for one.
  const std::uint8_t red1 = UiColorRamp(assets_.Palette(), 15, 0.35);
  const std::uint8_t red2 = UiColorRamp(assets_.Palette(), 15, 0.5);
  const std::uint8_t blue1 = UiColorRamp(assets_.Palette(), 11, 0.45);
  // Cell (2, 2): world (500..700, 500..700), screen corners (440, 111) and (503, 175).
  EXPECT_EQ(At(canvas, 470, 112), red1) << "top";
  // In a contested cell team 1 has the top and left and team 2 the bottom and right. Each line
  // lies one pixel inside the cell's corners and so leaves the grid lines visible.
  EXPECT_EQ(At(canvas, 441, 140), red1) << "left";
  EXPECT_EQ(At(canvas, 470, 174), blue1) << "bottom";
  EXPECT_EQ(At(canvas, 502, 140), blue1) << "right";
  EXPECT_NE(At(canvas, 470, 113), red1) << "one line for a count of 1";
  // Cell (1, 3) with two pumps of team 1: a double line in the brighter colour.
  // World (300..500, 700..900), screen corners (376, 48) and (440, 111).
  EXPECT_EQ(At(canvas, 400, 49), red2);
  EXPECT_EQ(At(canvas, 400, 50), red2);
  // A team alone in a cell gets the bottom too, which team 2 has in the contested cell. The double
  // line grows inwards: 110 and 109 above the grid line at 111, as 49 and 50 below the one at 48.
  EXPECT_EQ(At(canvas, 400, 110), red2);
  EXPECT_EQ(At(canvas, 400, 109), red2);
}

TEST_F(MapDrawing, LargestGridOutlinesLandOnTheirCells) {
  // 64 x 64 cells of 12.5 units from world 100; team 1 has one pump in cell (28, 40),
  // world x 450..462.5 and y 600..612.5, on screen from (424, 139) to (428, 143)
  // where the grid lines run. Its outline lies one pixel inside, in ramp 15 at
  // level 0.35: palette 191 + trunc(0.65 x 13) = 199.
  world_.session.world_stats.grid_columns = 64;
  world_.session.world_stats.grid_rows = 64;
  // The table has to be resized with the grid: 64 x 64 = 4096 pairs of pump counts.
  world_.session.space_map.assign(std::size_t{64} * 64, {0, 0});
  // Cells are stored column by column, so this is 28 x 64 + 40 = 1832. The pair holds team 1's
  // count and then team 2's.
  world_.session.space_map[std::size_t{28} * 64 + 40] = {1, 0};
  HudSnapshot hud = Hud();
  hud.map_image = nullptr;
  hud.contacts.clear();
  hud.own_entity = 0;
  hud.markers.clear();
  UiCanvas canvas(assets_.Palette(), 640, 480, false);
  Draw(canvas, hud);
  // Between its grid lines the cell has 3 x 3 pixels: the outline takes these eight and leaves the
  // one in the middle.
  for (const auto& [x, y] : {std::pair{425, 140}, std::pair{426, 140}, std::pair{427, 140}, std::pair{425, 141},
                             std::pair{427, 141}, std::pair{425, 142}, std::pair{426, 142}, std::pair{427, 142}}) {
    EXPECT_EQ(At(canvas, x, y), 199) << x << "," << y;
  }
  EXPECT_EQ(At(canvas, 426, 141), 0) << "inside the outline";
  const std::uint8_t grid = 217;  // ramp 17 at level 1.0: its first index
  EXPECT_EQ(At(canvas, 424, 141), grid);
  EXPECT_EQ(At(canvas, 428, 141), grid);
  EXPECT_EQ(At(canvas, 426, 139), grid);
  EXPECT_EQ(At(canvas, 426, 143), grid);
}

TEST_F(MapDrawing, NoWorldShowsOnlyAClearedCanvas) {
  UiCanvas canvas(assets_.Palette(), 640, 480, false);
  // Filled with 9 first, so a pixel the drawing does not clear fails the check for 0.
  canvas.Clear(9);
  HudSnapshot hud = Hud();
  hud.land_size = {0.0f, 0.0f};
  // The pointer is put over the side panel, to show that without land the panel is not drawn
  // either.
  screen_.cursor_x = 100;
  screen_.cursor_y = 100;
  DrawMapScreen(screen_, canvas, assets_, hud, 1000, true, &world_.session, 360, 0, nullptr, true);
  for (const std::uint8_t index : canvas.Indices()) ASSERT_EQ(index, 0);
}

TEST_F(MapDrawing, CursorOnlyInsideTheScreen) {
  // The cases off the screen miss it by one pixel. The cross reaches 3 pixels from its hot spot,
  // so its arms would still show if the hot spot itself did not decide.
  const struct {
    std::int32_t x;
    std::int32_t y;
    bool drawn;
  } cases[] = {{10, 10, true}, {639, 479, true}, {640, 10, false}, {10, 480, false}, {-1, 10, false}, {10, -1, false}};
  for (const auto& c : cases) {
    UiCanvas canvas(assets_.Palette(), 640, 480, false);
    canvas.Clear(0);
    screen_.cursor_x = c.x;
    screen_.cursor_y = c.y;
    DrawMapCursor(screen_, canvas, assets_);
    bool any = false;
    for (const std::uint8_t index : canvas.Indices()) any = any || index != 0;
    EXPECT_EQ(any, c.drawn) << c.x << "," << c.y;
  }
}

TEST(MapInfoBox, StaysOnScreenAndAboveTheViewBottom) {
  // The box is 6 pixels a character and 10 a line, plus 8 each way: 20 characters and 3 lines give
  // 128 x 38. It ends 11 pixels left of the pointer and starts 10 above it, so (300, 100) gives
  // 162..289 and 90..127. It is then moved up from the bottom, and the limits at x 0 and y 0 win
  // when it is too large to fit.
  const struct {
    std::int32_t x;
    std::int32_t y;
    std::size_t lines;
    std::size_t longest;
    std::int32_t bottom;
    UiRect box;
    const char* why;
  } cases[] = {
      {300, 100, 3, 20, 360, {162, 90, 289, 127}, "left of and beside the pointer"},
      {20, 100, 3, 20, 360, {0, 90, 127, 127}, "held at the left edge"},
      {300, 350, 3, 20, 360, {162, 322, 289, 359}, "moved up above the bottom"},
      {300, 350, 3, 20, 480, {162, 340, 289, 377}, "a taller view leaves it"},
      {300, 5, 3, 20, 360, {162, 0, 289, 37}, "held at the top"},
      {639, 100, 2, 120, 360, {0, 90, 727, 117}, "wider than the screen: at x 0"},
      {300, 100, 40, 20, 360, {162, 0, 289, 407}, "taller than the view: at y 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(InfoBoxRect(c.x, c.y, c.lines, c.longest, c.bottom), c.box) << c.why;
  // No lines give no box at all, not an empty frame of 8 x 8 pixels.
  EXPECT_TRUE(InfoBoxRect(300, 100, 0, 0, 360).IsEmpty());
}

TEST(MapHoverText, ByKind) {
  MapSession world;
  world.session.ship_status[813] = {813, 2, "Raider"};
  world.Add({{200, 0, 2, 0.0f, 0.0f},
             {400, 19, 1, 0.0f, 0.0f},
             {300, 26, 1, 0.0f, 0.0f},
             {301, 26, 2, 0.0f, 0.0f},
             {813, 21, 2, 0.0f, 0.0f}});
  world.session.entities.Find(400)->unit19_value = 4;
  Entity* pad = world.session.entities.Find(300);
  // Pad 300 gets bit 6 together with counts in slots 0 and 4, which are listed as Power Cell and
  // Flak Turret. Pad 301 gets neither, and its text has no such list.
  pad->received_mask |= 1u << 6;
  pad->quantities[0] = 2;
  pad->quantities[4] = 1;
  // The contacts are made by hand, so the hit points shown come from the case and not from the
  // session's entities. With -1 the line is left out.
  auto unit = [](std::uint32_t id, std::int32_t type, std::int32_t team, std::int32_t hp) {
    RadarContact c;
    c.id = id;
    c.type = type;
    c.team = team;
    c.hit_points = hp;
    return c;
  };
  // Unit 100 appears with and without a session: without one just the name and the hit points can
  // be told, with one the pilot, team and kills are added.
  const struct {
    RadarContact unit;
    bool with_session;
    const char* text;
  } cases[] = {
      {unit(100, 0, 1, 80), false, "Tank\n\nHit Points: 80"},
      {unit(100, 0, 1, 80), true,
       "Your Tank\n\nPiloted by: Me\nTeam: Crimson Federation\nKill ratio: INF\nCurrent Kills: 0\n\nHit Points: 80"},
      {unit(200, 0, 2, 50), true,
       "Tank\nPiloted by: Rival\nTeam: Azure Alliance\nKill ratio: 3.50\nCurrent Kills: 3\n\nHit Points: 50"},
      {unit(555, 1, 2, -1), true, "Scout"},
      {unit(400, 19, 1, 10), true, "Cargo\nContaining: Flak Turret\nTeam: Crimson Federation\n\nHit Points: 10"},
      {unit(812, 21, 1, 90), true,
       "Supply Ship \"Endeavour\"\nShields 75%\n1: Power cell 01:00\n2: Refueling pad 00:01\n3: Empty 00:00\n"
       "4: Empty 00:00\n\nAutonomous"},
      {unit(813, 21, 2, 90), true, "Raider\nEnemy Supply ship"},
      {unit(814, 21, 1, 90), true, "Supply ship\n\nHit Points: 90"},
      {unit(300, 26, 1, 100), true,
       "Refueling pad\nTeam: Crimson Federation\n\nCurrently carrying:\nPower Cell: 2\nFlak Turret: 1\n\n"
       "Hit Points: 100"},
      {unit(301, 26, 2, 100), true, "Refueling pad\nTeam: Azure Alliance\n\nHit Points: 100"},
      {unit(900, 30, 1, -1), true, "Gun turret"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HoverInfoText(c.unit, c.with_session ? &world.session : nullptr, 1000), c.text) << c.unit.id;
  }
}

TEST_F(MapDrawing, CommanderPanelTitlesAndCarrierBlock) {
  // The panel's texts are drawn in the panel colours; check where the lines land.
  const std::uint8_t c2 = UiColorRamp(assets_.Palette(), 17, 0.65);
  // Lists from top to bottom the rows that hold at least one pixel of the colour, so the last
  // entry is the lowest row of text.
  auto rows_in_colour = [&](const UiCanvas& c, std::uint8_t colour) {
    std::vector<std::int32_t> rows;
    for (std::int32_t y = 100; y < 300; ++y) {
      for (std::int32_t x = 10; x < 160; ++x) {
        if (At(c, x, y) == colour) {
          rows.push_back(y);
          break;
        }
      }
    }
    return rows;
  };
  UiCanvas canvas(assets_.Palette(), 640, 480, false);
  screen_.panel_state = kMapPanelUplink;
  world_.session.uplinks[1].state = 2;  // not in use: the panel stays on the uplink
  world_.session.players[7].name = "A commander with a long name";
  HudSnapshot hud = Hud();
  Draw(canvas, hud);
  const std::vector<std::int32_t> rows = rows_in_colour(canvas, c2);
  ASSERT_FALSE(rows.empty());
  // The sample font's glyphs are 3 x 5 scaled into a 6 x 10 cell: the state word's
  // ink on line 266 ends within that cell.
  EXPECT_LT(rows.back(), 276);
  EXPECT_GE(rows.back(), 266);
  MapUnitPreview preview;
  // Fatal, because the checks below read what this call fills in.
  ASSERT_TRUE(MapUnitPreviewOf(screen_, preview));
  EXPECT_EQ(preview.kind, 0);
  EXPECT_EQ(preview.team, 1);
  EXPECT_EQ(preview.point, (UiPoint{84, 172}));
}

TEST_F(MapDrawing, BuildMenuShowsTheSlotsRemainingTime) {
  // Slot 2 already holds item 26 with 125000 left, a value unlike the two general build times set
  // below.
  world_.session.supply_ships[812].jobs[2] = {26, 125000};
  HudSnapshot hud = Hud();
  const MapSnapshot map = world_.Map();
  // The clicks build on one another: each acts on the panel and slot the one before left. The
  // fatal checks stop the test if one of them missed.
  HandleMapInput(screen_, testing::Click(100, 30), &hud, &map, &world_.session);
  HandleMapInput(screen_, testing::Click(50, 160), &hud, &map, &world_.session);  // slot 2
  ASSERT_EQ(screen_.selected_slot, 2);
  HandleMapInput(screen_, testing::Click(40, 230), &hud, &map, &world_.session);  // "Request" into the selected slot
  ASSERT_EQ(screen_.panel_state, kMapPanelBuild);
  EXPECT_EQ(screen_.build_item, 26);
  // The general time for item 26. It has to give way to the 125000 left in the slot, or the menu
  // would show 300000.
  screen_.snapshot.build_ms[26] = 300000;
  screen_.snapshot.build_ms[27] = 240000;
  EXPECT_EQ(BuildMenuTime(screen_), 125000) << "the slot already holds the item";
  // Moves on to item 27, which the slot does not hold, so the general time of 240000 applies.
  CycleBuildItem(screen_, +1);
  EXPECT_EQ(BuildMenuTime(screen_), 240000);
  UiCanvas canvas(assets_.Palette(), 640, 480, false);
  Draw(canvas, hud);
  EXPECT_EQ(screen_.panel_state, kMapPanelBuild);
}

TEST_F(MapDrawing, ImageCopyTablesMatchThePerPixelMapping) {
  const HudSnapshot hud = Hud();
  for (const float zoom : {1.0f, 0.5f, 0.0f}) {
    screen_.zoom = zoom;
    // The centre is off the middle by different amounts, so swapped or mirrored axes would show up
    // as a difference.
    screen_.centre_x = 0.3f;
    screen_.centre_y = 0.8f;
    UiCanvas a(assets_.Palette(), 640, 480, false);
    UiCanvas b(assets_.Palette(), 640, 480, false);
    CopyMapImage(screen_, a, hud);
    // The version that maps each pixel on its own is the reference for the one that copies through
    // tables.
    CopyMapImagePerPixel(screen_, b, hud);
    EXPECT_EQ(a.Indices(), b.Indices()) << zoom;
  }
}

TEST(MapLine, EveryStepOfTheLongerAxis) {
  UiCanvas canvas(testing::SampleUiPalette(), 20, 20, false);
  canvas.Clear(0);
  // The longer axis has 8 steps and so 9 pixels. The other coordinate is cut to a whole number:
  // step 3 gives 3 + 9 / 8 = 4 and step 8 gives 6.
  DrawMapLine(canvas, 7, {2, 3}, {10, 6});
  // Nine pixels, y = 3 + 3 i / 8.
  int count = 0;
  for (std::int32_t i = 0; i <= 8; ++i) {
    EXPECT_EQ(At(canvas, 2 + i, 3 + 3 * i / 8), 7) << i;
  }
  // Counting over the whole canvas shows that no pixel was set beside the nine checked above.
  for (const std::uint8_t index : canvas.Indices()) count += index == 7 ? 1 : 0;
  EXPECT_EQ(count, 9);
  // Equal ends give zero steps, so the line must not divide by the step count and still has to set
  // its one pixel.
  DrawMapLine(canvas, 8, {5, 5}, {5, 5});
  EXPECT_EQ(At(canvas, 5, 5), 8);
}

}  // namespace
}  // namespace quorvel::client::ui
