// Event scripts on a MapScreen fed from a hand-filled session: zoom and pan,
// filters, marker requests, starship orders and their fallbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tests/ui/map/map_session_fixture.h"
#include "ui/map/map_screen.h"
#include "ui/ui_data_faults.h"

namespace quorvel::client::ui {
namespace {

using testing::CellCentreOnScreen;
using testing::Click;
using testing::MapSession;
using testing::Move;
using testing::Press;

// Every event gets snapshots built from the session as it stands at that moment, so a case changes
// world_.session and sees the effect with its next Send. Orders and marker requests are only
// queued on screen_. They do not alter the session, which is why a deleted slot or a removed
// marker is still there for the following click.
class MapInput : public ::testing::Test {
 protected:
  std::int32_t Send(const UiEvent& e) {
    const HudSnapshot hud = world_.Hud();
    const MapSnapshot map = world_.Map();
    return HandleMapInput(screen_, e, &hud, &map, &world_.session);
  }
  std::int32_t SendClick(std::int32_t x, std::int32_t y) { return Send(Click(x, y)); }
  // Taking the order empties it, so each call reports what its own click produced: after "set 812
  // build_mode 2", a click that only selects a slot gives "". The result of SendClick is dropped,
  // so a refused click and an ignored one look alike here.
  std::string ClickForOrder(std::int32_t x, std::int32_t y) {
    SendClick(x, y);
    return TakePendingOrder(screen_);
  }

  MapSession world_;
  MapScreen screen_;
};

TEST_F(MapInput, NewScreenShowsTheWholeLandWithEverythingVisible) {
  EXPECT_EQ(screen_.zoom, 1.0f);
  EXPECT_EQ(screen_.centre_x, 0.5f);
  EXPECT_EQ(screen_.centre_y, 0.5f);
  EXPECT_EQ(screen_.panel_state, kMapPanelFilters);
  EXPECT_EQ(screen_.view_height, 360);
  EXPECT_EQ(screen_.selected_slot_kind, kEmptySlot);
  EXPECT_EQ(screen_.build_item, 25);
  for (std::int32_t row = 0; row < kUnitCategoryCount; ++row) EXPECT_EQ(CategoryVisibility(screen_, row), 2) << row;
  EXPECT_EQ(MapViewRect(screen_), (UiRect{282, 17, 598, 333}));
  // A taller view keeps its right and top edges and grows to the left and downwards: 316 x 316
  // becomes 436 x 436, and the left edge moves from 282 to 162.
  screen_.view_height = 480;
  EXPECT_EQ(MapViewRect(screen_), (UiRect{162, 17, 598, 453}));
}

TEST_F(MapInput, ZoomClickOnTheTopLeftCornerMovesThenClampsTheCentre) {
  EXPECT_EQ(SendClick(40, 305), kMapUsed);  // "Zoom In"
  EXPECT_EQ(screen_.zoom_mode, 1);
  // This is the north-west corner, and centre_y grows northwards, so the centre goes to a smaller
  // x and a larger y. At zoom 0.75 the view reaches 0.375 to either side of its centre: 0.0125 to
  // 0.7625 across and 0.2375 to 0.9875 upwards, both inside the land.
  EXPECT_EQ(SendClick(282, 17), kMapUsed);
  EXPECT_FLOAT_EQ(screen_.zoom, 0.75f);
  EXPECT_NEAR(screen_.centre_x, 0.3875f, 1e-6);
  EXPECT_NEAR(screen_.centre_y, 0.6125f, 1e-6);
  EXPECT_EQ(screen_.zoom_mode, 1) << "the zoom mode stays on";
  // Zoom out again from the far corner: the view covers the land once more.
  SendClick(120, 305);
  SendClick(598, 333);
  // At zoom 1 only a centre of 0.5 keeps the view on the land, so the clicked corner has no
  // influence.
  EXPECT_FLOAT_EQ(screen_.zoom, 1.0f);
  EXPECT_NEAR(screen_.centre_x, 0.5f, 1e-6);
  EXPECT_NEAR(screen_.centre_y, 0.5f, 1e-6);
}

// Both buttons share zoom_mode, with 1 for in, 2 for out and 0 for none. A second click on the
// active button ends the mode, and a click on the other one replaces it.
TEST_F(MapInput, ZoomButtonsToggleAndSwitchModes) {
  SendClick(40, 305);
  SendClick(40, 305);
  EXPECT_EQ(screen_.zoom_mode, 0);
  SendClick(40, 305);
  SendClick(120, 305);
  EXPECT_EQ(screen_.zoom_mode, 2);
  // Set by hand so that the reset to 1.0 can be seen, since the clicks above change the mode but
  // not the zoom.
  screen_.zoom = 0.25f;
  SendClick(80, 325);  // "Zoom to Top"
  EXPECT_EQ(screen_.zoom, 1.0f);
  EXPECT_EQ(screen_.zoom_mode, 0);
}

// The steps depend on each other: the tab click chooses the ship, the slot click supplies the slot
// for the delete order, and the request opens the build panel. The same pixel means something else
// in another panel, (50, 250) giving "bomb" under orders and "build" in the build menu, so
// panel_state is asserted along the way.
TEST_F(MapInput, OrdersAreTheExactTexts) {
  // Own pumps in (2, 3), diagonal to the ship in (1, 2), make that cell a legal target for the
  // move order at the end.
  world_.SetPumps(2, 3, 1, 0);
  ASSERT_EQ(SendClick(100, 30), kMapUsed);  // uplink tab: the only ship is selected
  ASSERT_EQ(screen_.panel_state, kMapPanelOrders);
  ASSERT_EQ(screen_.selected_ship, 812);

  EXPECT_EQ(ClickForOrder(50, 200), "set 812 build_mode 2");
  EXPECT_EQ(ClickForOrder(50, 150), "") << "a slot row only selects";
  EXPECT_EQ(screen_.selected_slot, 1);
  EXPECT_EQ(ClickForOrder(100, 230), "delete 812 \"Refuel Pad\" 1");
  EXPECT_EQ(screen_.selected_slot, -1);
  EXPECT_EQ(ClickForOrder(50, 250), "bomb 812");

  // Slots 0 and 1 still hold kinds 25 and 26, because the delete order did not touch the session.
  // The first empty slot is therefore 2.
  EXPECT_EQ(ClickForOrder(40, 230), "");  // "Request": the first empty slot
  ASSERT_EQ(screen_.panel_state, kMapPanelBuild);
  EXPECT_EQ(screen_.build_slot, 2);
  // Kinds are not stepped by plain counting: four steps from 25 end at 30, not 29, so one number
  // in between is passed over.
  for (int i = 0; i < 4; ++i) SendClick(100, 230);  // "Next" to the gun turret
  EXPECT_EQ(screen_.build_item, 30);
  EXPECT_EQ(ClickForOrder(50, 250), "build 812 \"Gun Turret\" 2");
  EXPECT_EQ(screen_.panel_state, kMapPanelOrders);

  EXPECT_EQ(ClickForOrder(50, 270), "");  // "Move Ship"
  ASSERT_TRUE(screen_.move_mode);
  // The centre of this cell is drawn at (471, 80). An order writes the column as a letter and
  // counts rows from 1, hence c4.
  const UiPoint target = CellCentreOnScreen(2, 3);
  EXPECT_EQ(ClickForOrder(target.x, target.y), "move 812 c4");
  EXPECT_FALSE(screen_.move_mode);
}

// The largest grid the codec accepts: 64 x 64 cells of 12.5 units from world 100
// to 900, about four pixels each on the 316-pixel view. A click picks its cell of
// that grid, and a move order names columns past Z with two letters.
TEST_F(MapInput, LargestGridClicksAndOrders) {
  world_.session.world_stats.grid_columns = 64;
  world_.session.world_stats.grid_rows = 64;
  // The map holds one pair per cell, column by column, so it has to grow with the grid. SetPumps
  // multiplies the column by 4 and cannot address this size; cell (28, 40) is entry 28 x 64 + 40 =
  // 1832.
  world_.session.space_map.assign(std::size_t{64} * 64, {0, 0});
  world_.session.space_map[std::size_t{28} * 64 + 40] = {1, 0};
  // Adding id 812 again moves the existing ship, here to world (443.75, 593.75).
  world_.Add({{812, 21, 1, 100.0f + 12.5f * 27.5f, 100.0f + 12.5f * 39.5f}});  // ship in cell (27, 39): AB40
  const HudSnapshot hud = world_.Hud();
  ASSERT_EQ(SendClick(100, 30), kMapUsed);
  ASSERT_EQ(screen_.panel_state, kMapPanelOrders);
  ASSERT_EQ(screen_.snapshot.ships.at(0).column, 27);
  ASSERT_EQ(screen_.snapshot.ships.at(0).row, 39);
  // Screen (x, y) is world ((x - 282) / 316 x 1000, 1000 - (y - 17) / 316 x 1000).
  const struct {
    std::int32_t x;
    std::int32_t y;
    std::pair<std::int32_t, std::int32_t> cell;
  } cases[] = {
      {313, 175, {-1, -1}},  // world x 98.1: left of the grid
      {314, 175, {0, 32}},   // 101.3, 500
      {566, 175, {63, 32}},  // 898.7
      {567, 175, {-1, -1}},  // 901.9: right of it
      {426, 141, {28, 40}},  // 455.7, 607.6
      {426, 49, {28, 63}},   // 455.7, 898.7
      {500, 300, {47, 0}},   // 689.9, 104.4
  };
  // CursorCell reads the cursor from the screen and not from an event, so it is set directly. One
  // pixel is about 3.2 units, which puts 313 and 314 on either side of the grid's edge at world
  // 100.
  for (const auto& c : cases) {
    screen_.cursor_x = c.x;
    screen_.cursor_y = c.y;
    EXPECT_EQ(CursorCell(screen_, hud), c.cell) << c.x << "," << c.y;
  }
  EXPECT_EQ(ClickForOrder(50, 270), "");  // "Move Ship"
  ASSERT_TRUE(screen_.move_mode);
  // After z the letters go on with aa, ab and ac for columns 26, 27 and 28, and row 40 is written
  // as 41.
  EXPECT_EQ(ClickForOrder(426, 141), "move 812 ac41") << "cell (28, 40), diagonal to the ship, with own pumps";
}

// Kind 14 lies outside the 25 to 35 that the build menu steps through, yet its slot is named and
// deleted like the others. The delete order leaves the bomb in the session, so the strike click
// right after it is still refused.
TEST_F(MapInput, DeletingAnOrbitalBombNamesIt) {
  world_.session.supply_ships[812].jobs[0] = {14, 5000};
  SendClick(100, 30);
  SendClick(50, 145);
  EXPECT_EQ(ClickForOrder(100, 230), "delete 812 \"Orbital Bomb\" 0");
  EXPECT_EQ(ClickForOrder(50, 250), "") << "no strike while a bomb is loaded";
}

// Prev and Next stop at the ends and do not wrap: 12 steps forward are more than the list needs
// and still end at 35. Cancel also forgets the chosen slot, and no order is left behind.
TEST_F(MapInput, BuildMenuStopsAtBothEndsAndCancels) {
  SendClick(100, 30);
  SendClick(40, 230);
  ASSERT_EQ(screen_.panel_state, kMapPanelBuild);
  SendClick(40, 230);  // "Prev" on the first kind
  EXPECT_EQ(screen_.build_item, 25);
  for (int i = 0; i < 12; ++i) SendClick(100, 230);
  EXPECT_EQ(screen_.build_item, 35);
  SendClick(50, 270);  // "Cancel"
  EXPECT_EQ(screen_.panel_state, kMapPanelOrders);
  EXPECT_EQ(screen_.build_slot, -1);
  EXPECT_EQ(TakePendingOrder(screen_), "");
}

// With no empty job among the four, -1 stands for "no slot" and the build panel stays shut. The
// click still counts as used.
TEST_F(MapInput, RequestDoesNothingWithEverySlotFull) {
  world_.session.supply_ships[812].jobs = {{{25, 1}, {26, 1}, {27, 1}, {29, 1}}};
  SendClick(100, 30);
  EXPECT_EQ(DefaultBuildSlot(screen_), -1);
  EXPECT_EQ(SendClick(40, 230), kMapUsed);
  EXPECT_EQ(screen_.panel_state, kMapPanelOrders);
}

// A target must be one of the eight neighbours, hold at least one own pump and hold no live ship.
// The refused cells (3, 2), (1, 2) and (1, 3) all have own pumps, so each of them fails on
// distance, on being the ship's own cell or on the ship standing there, not on pumps.
TEST_F(MapInput, MoveTargetsFollowTheRules) {
  // The ship stands in cell (1, 2).
  world_.SetPumps(2, 3, 1, 0);
  world_.SetPumps(3, 2, 1, 0);
  world_.SetPumps(1, 2, 1, 0);
  world_.SetPumps(0, 2, 0, 1);
  world_.SetPumps(1, 3, 2, 0);
  world_.SetPumps(0, 1, 1, 0);
  world_.SetPumps(2, 2, 1, 1);
  // Ship 900 is an enemy in (1, 3), so blocking does not depend on the team. Ship 901 has health 0
  // and lies in (0, 1), where own pumps leave the cell open.
  world_.Add({{900, 21, 2, 400.0f, 800.0f}, {901, 21, 2, 200.0f, 400.0f, 0.0f}});
  SendClick(100, 30);
  const HudSnapshot hud = world_.Hud();
  const struct {
    std::pair<std::int32_t, std::int32_t> cell;
    bool allowed;
    const char* why;
  } cases[] = {
      {{2, 3}, true, "a diagonal neighbour with own pumps"},
      {{2, 2}, true, "a contested neighbour"},
      {{0, 1}, true, "a dead ship does not block"},
      {{3, 2}, false, "two cells away"},
      {{1, 2}, false, "the ship's own cell"},
      {{0, 2}, false, "only enemy pumps"},
      {{1, 3}, false, "another live ship stands there"},
      {{2, 1}, false, "no pumps at all"},
      {{-1, -1}, false, "off the grid"},
      {{4, 2}, false, "beyond the last column"},
  };
  // The answer depends on the ship selected by the click above. Column 4 has to be refused by
  // range, since 4 x 4 + 2 = 18 lies past the 16 cells of the map.
  for (const auto& c : cases) EXPECT_EQ(CanMoveShipTo(screen_, c.cell, hud), c.allowed) << c.why;

  // A refused target gives no order but ends move mode.
  SendClick(50, 270);
  const UiPoint far = CellCentreOnScreen(3, 2);
  EXPECT_EQ(ClickForOrder(far.x, far.y), "");
  EXPECT_FALSE(screen_.move_mode);
}

// Each change removes one condition of command: an uplink in state 3, a living own vehicle,
// membership of the team, or a ship to give orders to. Losing any of these must also drop the
// selection, the move mode and an order not yet taken.
TEST_F(MapInput, PanelsFallBackWhenThePlayerStopsBeingCommander) {
  struct Change {
    const char* what;
    void (*apply)(GameSession&);
  };
  const Change changes[] = {
      {"uplink left idle", [](GameSession& s) { s.uplinks[1].state = 2; }},
      {"own vehicle destroyed", [](GameSession& s) { s.statistics.health = 0.0f; }},
      {"team changed", [](GameSession& s) { s.players[7].team = 2; }},
      {"ship gone", [](GameSession& s) { s.ship_status.erase(812); }},
  };
  for (const Change& change : changes) {
    // A new session and screen for each change, because the changes are not undone.
    MapSession world;
    MapScreen screen;
    HudSnapshot hud = world.Hud();
    MapSnapshot map = world.Map();
    HandleMapInput(screen, Click(100, 30), &hud, &map, &world.session);
    HandleMapInput(screen, Click(50, 270), &hud, &map, &world.session);  // move mode on
    // Set by hand, since the two clicks before it queue no order and the check for a dropped one
    // would otherwise prove nothing.
    screen.pending_order = "bomb 812";
    ASSERT_EQ(screen.panel_state, kMapPanelOrders) << change.what;
    ASSERT_TRUE(screen.move_mode);
    change.apply(world.session);
    hud = world.Hud();
    map = world.Map();
    // A pointer move presses nothing, so what happens here comes from the new snapshots alone.
    HandleMapInput(screen, Move(300, 300), &hud, &map, &world.session);
    EXPECT_EQ(screen.panel_state, kMapPanelUplink) << change.what;
    EXPECT_EQ(screen.selected_ship, 0) << change.what;
    EXPECT_FALSE(screen.move_mode) << change.what;
    EXPECT_EQ(screen.pending_order, "") << change.what;
    EXPECT_EQ(HandleMapInput(screen, Click(50, 250), &hud, &map, &world.session), kMapUnused) << change.what;
  }
}

// The orders panel opens without a click as soon as a snapshot reports command and there is a
// single ship to select. Until then the pixel that would order a strike is unused.
TEST_F(MapInput, BecomingCommanderWithOneShipOpensItsOrders) {
  world_.session.uplinks[1].state = 2;
  SendClick(100, 30);
  ASSERT_EQ(screen_.panel_state, kMapPanelUplink);
  EXPECT_EQ(SendClick(50, 250), kMapUnused) << "no orders without command";
  world_.session.uplinks[1].state = 3;
  Send(Move(300, 300));
  EXPECT_EQ(screen_.panel_state, kMapPanelOrders);
  EXPECT_EQ(screen_.selected_ship, 812);
  EXPECT_EQ(screen_.last_commander[1], "Me");
}

TEST_F(MapInput, ClickingAnOwnShipSelectsAndTargetsIt) {
  // A ship is offered only with a status, a supply report and a live unit, so all three are added
  // for 813.
  world_.session.ship_status[813] = {813, 1, "Second"};
  world_.session.supply_ships[813] = world_.session.supply_ships[812];
  world_.Add({{813, 21, 1, 800.0f, 200.0f}});
  SendClick(100, 30);
  ASSERT_EQ(screen_.panel_state, kMapPanelUplink) << "two ships: none chosen for the player";
  // (800, 200) is at (534, 269) on the view.
  EXPECT_EQ(SendClick(535, 270), kMapTarget);
  // One click does two things: the ship becomes the unit to target and the ship under command,
  // which opens its orders.
  EXPECT_EQ(screen_.target_request, 813);
  EXPECT_EQ(screen_.selected_ship, 813);
  EXPECT_EQ(screen_.panel_state, kMapPanelOrders);
}

TEST_F(MapInput, CategoryRowsAndListsToggleFilters) {
  // CategoryVisibility gives 2 when the whole row is shown, 1 when part of it is and 0 when none
  // is. Hiding kind 25 alone makes row 2 mixed. A click on a mixed row hides the rest, and only
  // the next click shows everything.
  screen_.kind_visible[25] = 0;
  EXPECT_EQ(CategoryVisibility(screen_, 2), 1);
  EXPECT_EQ(SendClick(50, 128), kMapUsed);  // "Base Units": some shown, so all are hidden
  EXPECT_EQ(CategoryVisibility(screen_, 2), 0);
  SendClick(50, 128);
  EXPECT_EQ(CategoryVisibility(screen_, 2), 2);

  SendClick(150, 150);  // the "Guns" arrow
  EXPECT_EQ(screen_.open_list, 3);
  // The list begins at y 140 with entries 23 high, so 168 is 5 pixels into the second. A toggle
  // leaves the list open for further ones.
  SendClick(200, 144 - 4 + 23 + 5);  // second entry: the flak turret
  EXPECT_EQ(screen_.kind_visible[29], 0);
  EXPECT_EQ(screen_.open_list, 3);
  SendClick(30, 55);  // "View All" closes the list
  EXPECT_EQ(screen_.open_list, -1);
  EXPECT_EQ(screen_.kind_visible[29], 1);
  SendClick(100, 55);  // "Hide All"
  for (std::int32_t row = 0; row < kUnitCategoryCount; ++row) EXPECT_EQ(CategoryVisibility(screen_, row), 0) << row;
  EXPECT_EQ(SendClick(50, 270), kMapCycleType);
}

// Removing and editing follow different rules: Backspace over a marker queues its removal whoever
// wrote it, while a click opens the dialog only for a marker whose author is the local player.
TEST_F(MapInput, MarkersAreRemovedEditedAndCreated) {
  server::protocol::MapMarker theirs;
  theirs.kind = 0;
  theirs.id = 5;
  theirs.team = 1;
  theirs.position = {500.0f, 300.0f, 0.0f};
  theirs.author = "Someone";
  server::protocol::MapMarker mine = theirs;
  mine.kind = 3;
  mine.id = 6;
  mine.position = {700.0f, 300.0f, 0.0f};
  mine.author = "Me";
  world_.session.markers[5] = theirs;
  world_.session.markers[6] = mine;

  // (500, 300) is at (440, 238): the author does not matter for removal.
  EXPECT_EQ(Send(Press(kUiKeyBackspace, 441, 239)), kMapUsed);
  std::vector<MapRequest> requests = TakePendingMapRequests(screen_);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].marker.id, 5);
  EXPECT_EQ(requests[0].is_new, 0);
  EXPECT_EQ(requests[0].remove, 1);

  // Marker 5 can still be clicked because its removal was only queued and the session keeps it.
  EXPECT_EQ(SendClick(440, 238), kMapUsed);
  EXPECT_FALSE(screen_.marker_dialog.edited) << "another player's marker opens nothing";
  EXPECT_EQ(SendClick(503, 238), kMapUsed);
  ASSERT_TRUE(screen_.marker_dialog.edited);
  EXPECT_EQ(screen_.marker_dialog.edited->id, 6);
  EXPECT_EQ(screen_.marker_dialog.edited->author, "Me") << "the dialogue edits the session's marker, texts and all";

  // Escape closes the dialog, then the list, then create-marker mode.
  SendClick(50, 245);
  EXPECT_EQ(screen_.open_list, -1) << "clicks go to the dialog while it is open";
  EXPECT_TRUE(CancelMapAction(screen_));
  EXPECT_FALSE(screen_.marker_dialog.edited);
  SendClick(50, 245);  // "Create Marker"
  EXPECT_EQ(screen_.open_list, kCreateMarkerList);
  EXPECT_TRUE(CancelMapAction(screen_));
  EXPECT_EQ(screen_.open_list, -1);
  // Nothing is left to close, and false says so.
  EXPECT_FALSE(CancelMapAction(screen_));

  SendClick(50, 245);
  SendClick(200, 234 + 23 * 2 + 10);  // third entry: waypoint
  EXPECT_EQ(screen_.create_marker_kind, 3);
  EXPECT_EQ(SendClick(500, 100), kMapUsed);
  requests = TakePendingMapRequests(screen_);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].is_new, 1);
  EXPECT_EQ(requests[0].marker.kind, 3);
  EXPECT_EQ(requests[0].marker.id, 0);
  EXPECT_EQ(requests[0].marker.title, "new");
  EXPECT_EQ(requests[0].marker.comment, "No comment.");
  // Column 218 and row 83 of the 316-pixel view give about (689.9, 737.3). The y term is turned
  // round because screen rows grow southwards.
  EXPECT_NEAR(requests[0].marker.position.x, (218.0 / 316.0 - 0.5) * 1000.0 + 500.0, 1e-3);
  EXPECT_NEAR(requests[0].marker.position.y, (0.5 - 83.0 / 316.0) * 1000.0 + 500.0, 1e-3);
  // Placing one marker ends the mode, so a second one needs the menu again.
  EXPECT_EQ(screen_.create_marker_kind, -1);

  // Without a team the create-marker mode and queued requests go.
  Send(Press(kUiKeyBackspace, 441, 239));
  ASSERT_EQ(screen_.pending_requests.size(), 1u);
  // Kind 0 is a real marker kind and -1 means off, so the mode counts as on here.
  screen_.create_marker_kind = 0;
  HudSnapshot no_team = world_.Hud();
  no_team.own_team = 0;
  ApplyHudSnapshot(screen_, no_team);
  EXPECT_EQ(screen_.create_marker_kind, -1);
  EXPECT_TRUE(TakePendingMapRequests(screen_).empty());
}

// Typed text goes to the open dialog and lands in the title. Accepting queues a request with
// neither is_new nor remove set, which makes it an update of marker 6, and closes the dialog.
TEST_F(MapInput, AcceptedMarkerDialogQueuesAnUpdate) {
  server::protocol::MapMarker mine;
  mine.kind = 1;
  mine.id = 6;
  mine.team = 1;
  mine.position = {700.0f, 300.0f, 0.0f};
  mine.author = "Me";
  world_.session.markers[6] = mine;
  SendClick(503, 238);
  ASSERT_TRUE(screen_.marker_dialog.edited);
  UiEvent text;
  text.kind = UiEventKind::kText;
  text.text = "Go";
  EXPECT_EQ(Send(text), kMapUsed);
  // Measured from the dialog's own origin, so the click hits the button wherever the dialog was
  // opened.
  const UiPoint ok{screen_.marker_dialog.origin.x + 10, screen_.marker_dialog.origin.y + 115};
  EXPECT_EQ(SendClick(ok.x, ok.y), kMapUsed);
  const std::vector<MapRequest> requests = TakePendingMapRequests(screen_);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].is_new, 0);
  EXPECT_EQ(requests[0].remove, 0);
  EXPECT_EQ(requests[0].marker.title, "Go");
  EXPECT_FALSE(screen_.marker_dialog.edited);

  // A dialog whose marker disappears from the session closes.
  SendClick(503, 238);
  ASSERT_TRUE(screen_.marker_dialog.edited);
  // An open dialog must not outlive its marker. The next event closes it, even a mere pointer
  // move.
  world_.session.markers.erase(6);
  Send(Move(10, 10));
  EXPECT_FALSE(screen_.marker_dialog.edited);
}

TEST_F(MapInput, UnitClicksTargetAndEntryMapOnlyPicks) {
  // The own Tank at (500, 500) is at (440, 175).
  EXPECT_EQ(SendClick(442, 177), kMapTarget);
  // The click is two pixels off the unit on both axes and still picks it.
  EXPECT_EQ(screen_.target_request, 100);
  EXPECT_EQ(screen_.focus_unit, 100);
  Send(Move(0, 0));
  EXPECT_EQ(screen_.target_request, 0) << "cleared by every event";

  // The entry map picks units in the same way but has no working tabs: (100, 30) is unused and the
  // panel stays on filters. It also needs no map snapshot, and with all three pointers null the
  // click is simply unused.
  MapScreen entry;
  entry.entry_map = true;
  entry.view_height = 480;
  const HudSnapshot hud = world_.Hud();
  // Entry view (303, 16)-(622, 335): (500, 500) is at (462, 175).
  EXPECT_EQ(HandleMapInput(entry, Click(462, 176), &hud, nullptr, &world_.session), kMapTarget);
  EXPECT_EQ(entry.target_request, 100);
  EXPECT_EQ(HandleMapInput(entry, Click(100, 30), &hud, nullptr, &world_.session), kMapUnused);
  EXPECT_EQ(entry.panel_state, kMapPanelFilters);
  EXPECT_EQ(HandleMapInput(entry, Click(462, 176), nullptr, nullptr, nullptr), kMapUnused);
}

// A darklight, kind 35, is shown only to its own team, while an enemy gun is visible. Picking has
// to follow the same rule, or a click on a spot that looks empty would give the hidden unit away.
TEST_F(MapInput, AnotherTeamsDarklightIsNeitherShownNorPicked) {
  // Darklights of both teams; (700, 300) is at (503, 238) on the view, (300, 700) at (376, 111).
  world_.Add({{600, 35, 2, 700.0f, 300.0f}, {601, 35, 1, 300.0f, 700.0f}, {602, 29, 2, 700.0f, 700.0f}});
  const HudSnapshot hud = world_.Hud();
  const struct {
    std::uint32_t id;
    bool shown;
    const char* what;
  } units[] = {{600, false, "the enemy's darklight"}, {601, true, "the own darklight"}, {602, true, "an enemy gun"}};
  for (const auto& u : units) {
    const auto unit =
        std::find_if(hud.contacts.begin(), hud.contacts.end(), [&](const auto& c) { return c.id == u.id; });
    // The hidden unit is still among the contacts, and it is IsUnitShown that leaves it out. The
    // assertion also guards the dereference below.
    ASSERT_NE(unit, hud.contacts.end()) << u.what;
    EXPECT_EQ(IsUnitShown(screen_, *unit, hud.own_team), u.shown) << u.what;
  }
  EXPECT_EQ(SendClick(503, 238), kMapUnused) << "nothing to pick where the enemy's darklight stands";
  EXPECT_EQ(screen_.target_request, 0);
  EXPECT_EQ(SendClick(376, 111), kMapTarget);
  EXPECT_EQ(screen_.target_request, 601);
}

// Three ships fail for one reason each: 813 belongs to team 2, 814 has health 0 and 815 has no
// supply report. Only 812 is left.
TEST(MapSnapshotBuild, CopiesTheSideAndItsShips) {
  MapSession world;
  world.session.ship_status[813] = {813, 2, "Raider"};
  world.session.supply_ships[813] = world.session.supply_ships[812];
  world.session.ship_status[814] = {814, 1, "Wreck"};
  world.session.supply_ships[814] = world.session.supply_ships[812];
  world.session.ship_status[815] = {815, 1, "Unreported"};
  world.Add({{813, 21, 2, 100.0f, 100.0f}, {814, 21, 1, 100.0f, 100.0f, 0.0f}, {815, 21, 1, 100.0f, 100.0f}});
  world.SetPumps(1, 2, 3, 1);
  // The supply report dates from 1000, so at 1500 the first job has 60000 - 500 = 59500 left. The
  // second stays at 1000, because only the job in front runs down.
  const MapSnapshot m = world.Map(1500);
  EXPECT_EQ(m.own_vehicle, 100);
  EXPECT_EQ(m.local_team, 1);
  EXPECT_EQ(m.uplink_team, 1);
  EXPECT_EQ(m.user_id, 100);
  EXPECT_EQ(m.uplink_state, 3);
  EXPECT_EQ(m.user_kind, 0);
  EXPECT_EQ(m.user_team, 1);
  EXPECT_EQ(m.user_name, "Me");
  EXPECT_EQ(m.commander_name, "Me");
  EXPECT_EQ(m.grid, (StrategicGrid{100.0f, 100.0f, 800.0f, 800.0f, 4, 4}));
  ASSERT_EQ(m.cells.size(), 16u);
  // Column 1, row 2 of a grid with four rows is entry 1 x 4 + 2 = 6.
  EXPECT_EQ(m.cells[6], (CellPumpCounts{3, 1}));
  EXPECT_EQ(LocalPumpCount(m, 1, 2), 3);
  ASSERT_EQ(m.ships.size(), 1u) << "other side, dead and unreported ships are left out";
  const MapShipEntry& ship = m.ships[0];
  EXPECT_EQ(ship.id, 812);
  EXPECT_EQ(ship.name, "Endeavour");
  EXPECT_EQ(ship.shield, 75);
  EXPECT_EQ(ship.build_mode, 1);
  EXPECT_EQ(ship.column, 1);
  EXPECT_EQ(ship.row, 2);
  EXPECT_EQ(ship.slots[0], (ShipSlot{25, 59500}));
  EXPECT_EQ(ship.slots[1], (ShipSlot{26, 1000}));
  EXPECT_EQ(ship.slots[2].kind, kEmptySlot);
  EXPECT_TRUE(IsLocalCommander(m));

  world.session.uplinks[1] = {1, 0, 1};
  const MapSnapshot building = world.Map();
  EXPECT_EQ(building.user_kind, kSupplyShipKind) << "a supply ship builds the uplink";
  EXPECT_EQ(building.commander_name, "");
  EXPECT_FALSE(IsLocalCommander(building));
}

// Values too large for a signed 32-bit integer are held at 2147483647 so that they cannot turn
// negative. 0x80000000 is the smallest of these.
TEST(MapSnapshotBuild, LargestWireValuesAreHeldAtTheTop) {
  MapSession world;
  world.session.supply_ships[812].value = 0xFFFFFFFFu;
  world.session.supply_ships[812].mode = 0x80000000u;
  world.session.supply_ships[812].jobs[3] = {0xFFFFFFFFu, 0};
  world.session.uplinks[1].state = 0xFFFFFFFFu;
  // The counter does not belong to a session, so only its growth is compared: the value, the mode,
  // one job kind and the uplink state make 4.
  const std::uint64_t before = BoundedServerValues();
  const MapSnapshot m = world.Map();
  ASSERT_EQ(m.ships.size(), 1u);
  EXPECT_EQ(m.ships[0].shield, 2147483647);
  EXPECT_EQ(m.ships[0].build_mode, 2147483647);
  EXPECT_EQ(m.ships[0].slots[3].kind, 2147483647);
  EXPECT_EQ(m.uplink_state, 2147483647);
  EXPECT_EQ(BoundedServerValues() - before, 4u);
}

// Columns and rows are held within 1 to 64. A fraction of 0.8 leaves 800 of 1000 units, centred
// from 100, while 0, -3 and 2 are unusable and give the whole land.
TEST(MapSnapshotBuild, GridSizesAreTheSessionsClampedOnes) {
  MapSession world;
  const struct {
    std::uint32_t columns;
    std::uint32_t rows;
    float fraction;
    StrategicGrid grid;
  } cases[] = {
      {40, 0, 0.8f, {100.0f, 100.0f, 800.0f, 800.0f, 40, 1}},
      {64, 64, 0.8f, {100.0f, 100.0f, 800.0f, 800.0f, 64, 64}},
      {65, 300, 0.8f, {100.0f, 100.0f, 800.0f, 800.0f, 64, 64}},
      {1, 2, 0.0f, {0.0f, 0.0f, 1000.0f, 1000.0f, 1, 2}},
      {6, 6, -3.0f, {0.0f, 0.0f, 1000.0f, 1000.0f, 6, 6}},
      {6, 6, 2.0f, {0.0f, 0.0f, 1000.0f, 1000.0f, 6, 6}},
  };
  for (const auto& c : cases) {
    world.session.world_stats.grid_columns = c.columns;
    world.session.world_stats.grid_rows = c.rows;
    world.session.world_stats.value = c.fraction;
    EXPECT_EQ(GetStrategicGrid(world.session), c.grid) << c.columns << " x " << c.rows;
    // The HUD's grid of the same session is the same grid.
    EXPECT_EQ(HudStrategicGrid(world.Hud()), c.grid) << c.columns << " x " << c.rows;
  }
  world.session.world_assets.reset();
  EXPECT_EQ(GetStrategicGrid(world.session), StrategicGrid{});
}

TEST(MapSnapshotBuild, BuildTimesComeFromBehaviorMinutes) {
  server::protocol::BehaviorMessage behavior;
  behavior.units[25].b = 1.5f;
  behavior.units[26].b = -2.0f;
  behavior.units[27].b = std::numeric_limits<float>::quiet_NaN();
  behavior.units[29].b = 1.0e9f;
  const auto times = BuildTimesOf(behavior);
  EXPECT_EQ(times[25], 90000);
  EXPECT_EQ(times[26], 0);
  EXPECT_EQ(times[27], 0);
  EXPECT_EQ(times[29], 2147483647);
  EXPECT_EQ(times[40], 0);
}

TEST(MapHelpers, GridReferenceAndTimes) {
  MapSession world;
  // (900 - 100) / 200 = 4 is one past the last column, so it is held at 3, which is D.
  EXPECT_EQ(GridReference(world.session, 900.0f, 900.0f), "D4") << "the far edge is the last cell";
  EXPECT_EQ(GridReference(world.session, 400.0f, 600.0f), "B3");
  // Points off the grid take the nearest edge cell, unlike CursorCell, which answers (-1, -1).
  EXPECT_EQ(GridReference(world.session, -50.0f, 5000.0f), "A4");
  EXPECT_EQ(GridReference(world.session, std::numeric_limits<float>::quiet_NaN(), 0.0f), "A1");
  world.session.world_stats.grid_columns = 64;
  world.session.world_stats.grid_rows = 64;
  // Single letters cover columns 0 to 25, AA is 26 and BA is 52, so column 63 is BL.
  EXPECT_EQ(GridReference(world.session, 900.0f, 900.0f), "BL64");
  EXPECT_EQ(GridReference(world.session, 100.0f + 12.5f * 28.5f, 100.0f + 12.5f * 40.5f), "AC41");
  EXPECT_EQ(GridReference(world.session, 100.0f + 12.5f * 25.5f, 100.0f), "Z1");
  EXPECT_EQ(FormatMinutesSeconds(-5000), "00:00");
  // Times are cut to whole seconds: 61500 ms is 61 s, and 3599999 ms stays at 59:59.
  EXPECT_EQ(FormatMinutesSeconds(61500), "01:01");
  EXPECT_EQ(FormatMinutesSeconds(3599999), "59:59");
  EXPECT_EQ(TeamName(world.session, 1), "Crimson Federation");
  EXPECT_EQ(TeamName(world.session, 2), "Azure Alliance");
  EXPECT_EQ(TeamName(world.session, 0), "Neutral");
  world.session.team_info.teams[1].value = 2;
  world.session.team_info.teams[1].texts[1] = "Blue Wing";
  EXPECT_EQ(TeamName(world.session, 2), "Blue Wing");
}

TEST(MapHelpers, CursorCellFollowsTheStrategicGrid) {
  MapSession world;
  MapScreen screen;
  HudSnapshot hud = world.Hud();
  const MapSnapshot map = world.Map();
  ApplyMapSnapshot(screen, map);
  // The boundary between columns A and B is world x 300, drawn at 282 + 94 = 376.
  const struct {
    std::int32_t x;
    std::int32_t y;
    std::pair<std::int32_t, std::int32_t> cell;
  } cases[] = {
      {375, 175, {0, 2}}, {377, 175, {1, 2}}, {300, 175, {-1, -1}}, {550, 64, {3, 3}}, {100, 100, {-1, -1}},
  };
  for (const auto& c : cases) {
    screen.cursor_x = c.x;
    screen.cursor_y = c.y;
    EXPECT_EQ(CursorCell(screen, hud), c.cell) << c.x << "," << c.y;
  }
  // A land without size must not be divided by. cursor_y is still 100 from the last case, so the
  // cursor lies inside the view and the missing size alone explains the answer.
  hud.land_size = {0.0f, 0.0f};
  screen.cursor_x = 377;
  EXPECT_EQ(CursorCell(screen, hud), (std::pair<std::int32_t, std::int32_t>{-1, -1}));
}

}  // namespace
}  // namespace quorvel::client::ui
