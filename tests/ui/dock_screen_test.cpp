#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "tests/ui/ui_test_folder.h"
#include "ui/dock_screen.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"
#include "ui/ui_data_faults.h"

namespace quorvel::client::ui {
namespace {

using testing::UiTestFolder;

UiEvent DockKeyEvent(std::int32_t key, bool down = true, bool repeat = false) {
  UiEvent e;
  e.kind = UiEventKind::kKey;
  e.key = key;
  e.down = down;
  e.repeat = repeat;
  return e;
}

// Docked on a pad of the own team 1, with slots 5, 6, 8, 9 and 10 listed.
DockSnapshot OwnPad(const std::vector<std::int32_t>& enabled = {5, 6, 8, 9, 10}) {
  DockSnapshot s;
  s.docked = true;
  s.on_refuel_pad = true;
  s.own_id = 10;
  s.pad_id = 20;
  s.own_team = 1;
  s.pad_team = 1;
  s.capacity = 1000;
  for (const std::int32_t slot : enabled) {
    WeaponSlot& w = s.slots[static_cast<std::size_t>(slot)];
    w.enabled = true;
    w.pad_stock = 50;
    w.fixed_mass = 100;
    w.unit_mass = 50;
  }
  return s;
}

class DockScreenKeys : public ::testing::Test {
 protected:
  void Dock(const DockSnapshot& s = OwnPad(), bool map_open = false) { screen_.Update(s, map_open); }
  bool Press(std::int32_t key, std::uint64_t now, bool shift = false) {
    return screen_.HandleKey(DockKeyEvent(key), shift, now);
  }

  DockScreen screen_;
};

TEST_F(DockScreenKeys, OnePressQueuesOneRequest) {
  struct Case {
    std::int32_t key;
    bool shift;
    LoadRequest expected;
  };
  for (const Case& c : {Case{kUiKeyRight, false, {5, 1}}, Case{kUiKeyRight, true, {5, 9999}},
                        Case{kUiKeyLeft, true, {5, -9999}}, Case{kUiKeyLeft, false, {5, -1}}}) {
    DockScreen screen;
    screen.Update(OwnPad(), false);
    ASSERT_EQ(screen.Selection(), 5);
    EXPECT_TRUE(screen.HandleKey(DockKeyEvent(c.key), c.shift, 1000));
    EXPECT_EQ(screen.TakeRequests(), std::vector<LoadRequest>{c.expected}) << c.key << " shift " << c.shift;
    EXPECT_TRUE(screen.TakeRequests().empty());
  }
}

TEST_F(DockScreenKeys, HeldKeyActsOnEveryFrameFromTheDelayOn) {
  Dock();
  ASSERT_TRUE(Press(kUiKeyRight, 1000));
  EXPECT_EQ(screen_.TakeRequests().size(), 1u);
  // Frames every millisecond: nothing until 450 ms after the press.
  for (std::uint64_t now = 1001; now <= 1449; ++now) screen_.RepeatKeys(false, now);
  EXPECT_TRUE(screen_.TakeRequests().empty());
  // Exactly 450 ms after it the key acts, and then once on every call, however
  // close together or far apart the frames are.
  struct Case {
    std::uint64_t now;
    const char* what;
  };
  for (const Case& c : {Case{1450, "at the delay"}, Case{1451, "1 ms later"}, Case{1451, "a second call at once"},
                        Case{1470, "a 19 ms frame"}, Case{3000, "a long frame: one, not the ones it spans"}}) {
    SCOPED_TRACE(c.what);
    screen_.RepeatKeys(false, c.now);
    EXPECT_EQ(screen_.TakeRequests(), (std::vector<LoadRequest>{{5, 1}}));
  }
  // The window's own auto-repeats add nothing; releasing stops the repeat.
  EXPECT_TRUE(screen_.HandleKey(DockKeyEvent(kUiKeyRight, true, true), false, 3040));
  EXPECT_TRUE(screen_.TakeRequests().empty());
  EXPECT_TRUE(screen_.HandleKey(DockKeyEvent(kUiKeyRight, false), false, 3041));
  screen_.RepeatKeys(false, 5000);
  EXPECT_TRUE(screen_.TakeRequests().empty());
  // A new press starts its own delay; shift applies at the time of each repeat.
  ASSERT_TRUE(Press(kUiKeyLeft, 6000));
  screen_.RepeatKeys(true, 6449);
  screen_.RepeatKeys(true, 6450);
  EXPECT_EQ(screen_.TakeRequests(), (std::vector<LoadRequest>{{5, -1}, {5, -9999}}));
}

TEST_F(DockScreenKeys, SelectionMovesBetweenListedSlots) {
  Dock();
  EXPECT_EQ(screen_.Selection(), 5);
  Press(kUiKeyUp, 1000);
  EXPECT_EQ(screen_.Selection(), 5);  // nothing listed below the lowest
  screen_.HandleKey(DockKeyEvent(kUiKeyUp, false), false, 1001);
  for (const std::int32_t expected : {6, 8, 9, 10, 10}) {
    Press(kUiKeyDown, 1002);
    screen_.HandleKey(DockKeyEvent(kUiKeyDown, false), false, 1003);
    EXPECT_EQ(screen_.Selection(), expected);
  }
  Press(kUiKeyUp, 1004);
  EXPECT_EQ(screen_.Selection(), 9);
  screen_.HandleKey(DockKeyEvent(kUiKeyUp, false), false, 1005);
  Dock();
  EXPECT_EQ(screen_.Selection(), 9);  // kept while still listed
  Dock(OwnPad({5, 6}));
  EXPECT_EQ(screen_.Selection(), 5);  // no longer listed: the lowest again
  Dock(OwnPad({}));
  EXPECT_EQ(screen_.Selection(), -1);
  EXPECT_TRUE(Press(kUiKeyRight, 2000));
  EXPECT_TRUE(Press(kUiKeyLeft, 2000));
  EXPECT_TRUE(screen_.TakeRequests().empty());
}

TEST_F(DockScreenKeys, ForeignPadsSwallowKeys) {
  DockSnapshot enemy = OwnPad();
  enemy.pad_team = 2;
  DockSnapshot neutral = OwnPad();
  neutral.pad_team = 0;
  DockSnapshot teamless = OwnPad();
  teamless.own_team = 0;
  teamless.pad_team = 0;
  for (const DockSnapshot& s : {enemy, neutral, teamless}) {
    DockScreen screen;
    screen.Update(s, false);
    EXPECT_TRUE(screen.Active());
    EXPECT_FALSE(screen.OnOwnPad());
    EXPECT_TRUE(screen.HandleKey(DockKeyEvent(kUiKeyRight), false, 1000));
    screen.RepeatKeys(false, 2000);
    EXPECT_TRUE(screen.TakeRequests().empty());
    EXPECT_FALSE(screen.HandleKey(DockKeyEvent(kUiKeyOther), false, 1000));
  }
  // The own pad turns hostile or neutral under the vehicle: a slot is still
  // selected from before, yet the keys it swallows load nothing.
  for (const DockSnapshot& s : {enemy, neutral}) {
    SCOPED_TRACE(s.pad_team);
    DockScreen screen;
    screen.Update(OwnPad(), false);
    ASSERT_EQ(screen.Selection(), 5);
    screen.Update(s, false);
    for (const std::int32_t key : {kUiKeyRight, kUiKeyLeft, kUiKeyDown}) {
      EXPECT_TRUE(screen.HandleKey(DockKeyEvent(key), true, 1000));
      EXPECT_TRUE(screen.TakeRequests().empty()) << "nothing queued by " << key;
      EXPECT_TRUE(screen.HandleKey(DockKeyEvent(key, false), true, 1001));
    }
    EXPECT_EQ(screen.Selection(), 5) << "nor is the selection moved";
  }
}

TEST_F(DockScreenKeys, LeavingDropsHeldKeysAndRequests) {
  struct Case {
    const char* what;
    bool map_open;
    DockSnapshot next;
    bool active;
    std::int32_t selection;  // after docking back on the own pad
  };
  DockSnapshot undocked = OwnPad();
  undocked.docked = false;
  DockSnapshot other_pad = OwnPad();
  other_pad.pad_id = 21;
  DockSnapshot not_a_pad = OwnPad();
  not_a_pad.on_refuel_pad = false;
  DockSnapshot new_vehicle = OwnPad();
  new_vehicle.own_id = 11;
  DockSnapshot no_vehicle = OwnPad();
  no_vehicle.own_id = 0;
  for (const Case& c :
       {Case{"map open", true, OwnPad(), false, 6}, Case{"undocked", false, undocked, false, 5},
        Case{"other pad", false, other_pad, true, 6}, Case{"not a pad", false, not_a_pad, false, 6},
        Case{"new vehicle", false, new_vehicle, true, 5}, Case{"no vehicle", false, no_vehicle, false, 5}}) {
    DockScreen screen;
    screen.Update(OwnPad(), false);
    screen.HandleKey(DockKeyEvent(kUiKeyDown), false, 1000);
    screen.HandleKey(DockKeyEvent(kUiKeyDown, false), false, 1001);
    screen.HandleKey(DockKeyEvent(kUiKeyRight), false, 1002);
    screen.Update(c.next, c.map_open);
    EXPECT_EQ(screen.Active(), c.active) << c.what;
    EXPECT_TRUE(screen.TakeRequests().empty()) << c.what;
    screen.RepeatKeys(false, 5000);
    EXPECT_TRUE(screen.TakeRequests().empty()) << c.what << ": the held key was dropped";
    DockSnapshot back = c.next;
    back.docked = back.on_refuel_pad = true;
    back.own_id = c.next.own_id == 0 ? 10 : c.next.own_id;
    screen.Update(back, false);
    EXPECT_EQ(screen.Selection(), c.selection) << c.what;
  }
}

TEST_F(DockScreenKeys, FocusLossReleasesAndInactiveScreenIgnoresKeys) {
  DockScreen idle;
  EXPECT_FALSE(idle.HandleKey(DockKeyEvent(kUiKeyRight), false, 1000));
  EXPECT_FALSE(idle.HandleKey(DockKeyEvent(kUiKeyRight, false), false, 1000));
  Dock();
  Press(kUiKeyRight, 1000);
  UiEvent lost;
  lost.kind = UiEventKind::kFocus;
  lost.focus = false;
  EXPECT_FALSE(screen_.HandleKey(lost, false, 1001));
  EXPECT_TRUE(screen_.TakeRequests().empty());
  screen_.RepeatKeys(false, 5000);
  EXPECT_TRUE(screen_.TakeRequests().empty());
  // After the release a new press acts at once.
  EXPECT_TRUE(Press(kUiKeyRight, 5001));
  EXPECT_EQ(screen_.TakeRequests().size(), 1u);
}

TEST(DockScreenRows, VisibleRowsAroundTheSelection) {
  struct Case {
    std::vector<std::int32_t> enabled;
    std::int32_t presses_down;
    std::array<std::int32_t, 5> rows;
  };
  const Case cases[] = {
      {{5, 6, 8, 9, 10}, 2, {5, 6, 8, 9, 10}}, {{5, 6, 8, 9, 10}, 0, {-1, -1, 5, 6, 8}},
      {{5, 6, 8, 9, 10}, 1, {-1, 5, 6, 8, 9}}, {{5, 6, 8, 9, 10}, 4, {8, 9, 10, -1, -1}},
      {{0, 12}, 1, {-1, 0, 12, -1, -1}},       {{7}, 0, {-1, -1, 7, -1, -1}},
      {{}, 0, {-1, -1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    DockScreen screen;
    screen.Update(OwnPad(c.enabled), false);
    for (std::int32_t i = 0; i < c.presses_down; ++i) {
      screen.HandleKey(DockKeyEvent(kUiKeyDown), false, 1000);
      screen.HandleKey(DockKeyEvent(kUiKeyDown, false), false, 1000);
    }
    EXPECT_EQ(screen.VisibleRows(), c.rows) << "selection " << screen.Selection();
  }
}

TEST(DockScreenRows, FixedMassColumn) {
  struct Case {
    std::int32_t fixed_mass;
    std::int32_t loaded;
    const char* text;
  };
  for (const Case& c : {Case{12, 0, " +12 Mu"}, Case{0, 0, "  +0 Mu"}, Case{999, 0, "+999 Mu"},
                        Case{1000, 0, "1000 Mu"}, Case{12, 3, "  12 Mu"}, Case{-5, 0, "  -5 Mu"}}) {
    EXPECT_EQ(DockMassText(c.fixed_mass, c.loaded), c.text);
  }
}

class DockScreenDrawing : public ::testing::Test {
 protected:
  DockScreenDrawing() : assets_(folder_.Root()), canvas_(assets_.Palette(), 640, 480, true) {}

  // What a picture pixel looks like on the canvas: shade 1.0 keeps it.
  std::uint8_t At(std::int32_t x, std::int32_t y) const {
    return canvas_.Indices()[static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)];
  }

  UiTestFolder folder_;
  UiAssets assets_;
  UiCanvas canvas_;
};

TEST_F(DockScreenDrawing, ForeignPadShowsOnlyItsBox) {
  struct Case {
    std::int32_t pad_team;
    const char* title;
  };
  for (const Case& c : {Case{2, "HOSTILE REFUEL PAD"}, Case{0, "NEUTRAL REFUEL PAD"}}) {
    DockSnapshot s = OwnPad();
    s.pad_team = c.pad_team;
    DockScreen screen;
    screen.Update(s, false);
    canvas_.Clear(0);
    screen.Draw(canvas_, assets_);
    const std::int32_t gh = assets_.GlyphSize(2).height;
    UiCanvas expected(assets_.Palette(), 640, 480, true);
    expected.Clear(0);
    expected.FillRectAlpha({80, 24 - gh / 2, 560, 3 * gh + 24 - gh / 2}, 0, 199);
    DrawCentredTitle(expected, assets_, 24, c.title);
    DrawCentredTitle(expected, assets_, gh + 24, "(CANNOT DOCK HERE)");
    EXPECT_EQ(canvas_.Indices(), expected.Indices()) << c.title;
    EXPECT_EQ(canvas_.Coverage(), expected.Coverage()) << c.title;
  }
}

TEST_F(DockScreenDrawing, LoadBarShowsLoadAndTheNextUnit) {
  // The sample bars are 200 wide from x 220 on rows 295..304, filled inside a one-pixel
  // frame over the bar's backdrop; a unit of the selected Piercer is 50 Mu, its fixed mass 100.
  struct Case {
    const char* what;
    std::int32_t capacity;
    std::int64_t total;
    std::int32_t loaded;
    std::array<std::uint8_t, 5> at;  // row 300 at x 300, 330, 345, 355 and 400
  };
  const std::uint8_t r = 195;  // red_bar
  const std::uint8_t y = 220;  // yellow_bar
  const std::uint8_t g = 102;  // green_bar
  const std::uint8_t b = 4;    // red_bar_back
  const Case cases[] = {
      // Load to x 320, the first unit's fixed mass to 340, one unit to 350.
      {"room", 1000, 500, 0, {r, y, g, b, b}},
      // Loaded already: no fixed mass to add, one unit to 330.
      {"loaded", 1000, 500, 4, {r, g, b, b, b}},
      // (1000 - 100 - 850) / 50: exactly one more unit fits, from x 390.
      {"one unit fits", 1000, 850, 0, {r, r, r, r, y}},
      // (1000 - 100 - 880) / 50 is 0: nothing after the load at 396.
      {"no room", 1000, 880, 0, {r, r, r, r, b}},
      {"over capacity", 1000, 1500, 0, {r, r, r, r, r}},
      {"no capacity", 0, 500, 0, {b, b, b, b, b}},
  };
  for (const Case& c : cases) {
    DockSnapshot s = OwnPad();
    s.capacity = c.capacity;
    s.total_mass = c.total;
    s.slots[5].loaded = c.loaded;
    DockScreen screen;
    screen.Update(s, false);
    canvas_.Clear(0);
    screen.Draw(canvas_, assets_);
    const std::array<std::uint8_t, 5> seen{At(300, 300), At(330, 300), At(345, 300), At(355, 300), At(400, 300)};
    EXPECT_EQ(seen, c.at) << c.what;
  }
}

TEST_F(DockScreenDrawing, LoadBarAtBothEndsOfTheLoadsRange) {
  // Loads held at the ends of the 64-bit range (negative masses can bring one to
  // the bottom): the bar is full or empty, and the room for the next unit, more
  // than 64 bits hold below the bottom, is still worked out without overflow.
  struct Case {
    const char* what;
    std::int64_t total;
    std::uint8_t at;  // row 300 at x 300
  };
  for (const Case& c : {Case{"top", std::numeric_limits<std::int64_t>::max(), 195},
                        Case{"bottom", std::numeric_limits<std::int64_t>::min(), 4}}) {
    DockSnapshot s = OwnPad();
    s.capacity = 1000;
    s.total_mass = c.total;
    DockScreen screen;
    screen.Update(s, false);
    canvas_.Clear(0);
    screen.Draw(canvas_, assets_);
    EXPECT_EQ(At(300, 300), c.at) << c.what;
  }
}

TEST_F(DockScreenDrawing, RowPicturesFollowTeamStockAndSelection) {
  DockSnapshot s = OwnPad();
  s.own_team = s.pad_team = 2;
  s.slots[6].pad_stock = 0;
  DockScreen screen;
  screen.Update(s, false);
  canvas_.Clear(0);
  screen.Draw(canvas_, assets_);
  // Rows start at y 86: two empty rows of 32, then Piercer (selected), Thumper (dark), Hunter.
  // The 40-pixel pictures sit at x 196; their inside colour names the picture.
  EXPECT_EQ(At(210, 86 + 64 + 15), 131);       // piercer_blue_pad_selected: 126 + 5
  EXPECT_EQ(At(210, 86 + 64 + 30 + 15), 5);    // thumper_blue_pad_dark
  EXPECT_EQ(At(210, 86 + 64 + 60 + 15), 128);  // missile_blue_pad_normal: 126 + 2
  EXPECT_EQ(At(210, 86 + 15), 3);              // the empty rows show the backdrop
}

TEST_F(DockScreenDrawing, InactiveScreenDrawsNothingAndAnUnreadablePictureIsLeftOut) {
  DockScreen screen;
  canvas_.Clear(7);
  screen.Draw(canvas_, assets_);
  EXPECT_TRUE(std::all_of(canvas_.Indices().begin(), canvas_.Indices().end(), [](std::uint8_t i) { return i == 7; }));
  const std::map<std::string, std::vector<std::uint8_t>> broken{{"load_select", {}}};
  UiTestFolder bare(broken);
  UiAssets bare_assets(bare.Root());
  screen.Update(OwnPad(), false);
  UiCanvas whole(assets_.Palette(), 640, 480, true);
  whole.Clear(0);
  screen.Draw(whole, assets_);
  const std::uint64_t before = UnreadablePictures();
  for (int frame = 0; frame < 2; ++frame) {
    canvas_.Clear(0);
    screen.Draw(canvas_, bare_assets);
  }
  EXPECT_EQ(UnreadablePictures() - before, 1u) << "noted once, not every frame";
  // The sample's "load_select" is 300 x 176, centred at y 56; all else is drawn as before.
  const UiRect picture{170, 56, 469, 231};
  bool differs_inside = false;
  for (std::int32_t y = 0; y < 480; ++y) {
    for (std::int32_t x = 0; x < 640; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x);
      const bool inside = x >= picture.x0 && x <= picture.x1 && y >= picture.y0 && y <= picture.y1;
      if (inside) {
        differs_inside = differs_inside || canvas_.Indices()[at] != whole.Indices()[at];
      } else {
        ASSERT_EQ(canvas_.Indices()[at], whole.Indices()[at]) << x << "," << y;
      }
    }
  }
  EXPECT_TRUE(differs_inside) << "the picture is left out";
}

}  // namespace
}  // namespace quorvel::client::ui
