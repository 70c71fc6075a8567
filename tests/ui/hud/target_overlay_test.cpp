/*
 * Checks the marks drawn over the world view and the dialog that edits a map marker. Size, text
 * and colour rules are tested as plain functions of a target; the drawing tests then put a target
 * or marker before a fixed camera, draw on a canvas and read palette indices at pixels that follow
 * from those rules. Untouched pixels hold index 0. The dialog test sends events one after another
 * to one object, so an expected result rests on the text and focus that earlier events left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/ui_test_folder.h"
#include "ui/hud/target_overlay.h"
#include "ui/ui_assets.h"

namespace quorvel::client::ui {
namespace {

TargetInfo TargetAt(float distance, float radius) {
  TargetInfo t;
  t.distance = distance;
  t.model_radius = radius;
  return t;
}

TEST(TargetOverlay, BracketSizeAndDistanceText) {
  struct SizeCase {
    float distance;
    float radius;
    float half;
  };
  // The half size is focal x radius / (distance + 0.8), held to 8..60: 4800 / 100.8 = 47.619, 4800
  // / 1000.8 is about 4.8 and rises to 8, and 4800 / 5.8 is about 828 and drops to 60. A radius
  // that is not a number ends at the lower limit.
  const SizeCase sizes[] = {
      {100.0f, 10.0f, 47.61905f}, {1000.0f, 10.0f, 8.0f}, {5.0f, 10.0f, 60.0f}, {100.0f, NAN, 8.0f}};
  for (const SizeCase& c : sizes) {
    EXPECT_NEAR(TargetBracketHalfSize(TargetAt(c.distance, c.radius), 480.0), c.half, 1e-4) << c.distance;
  }
  // Cut, not rounded: the drawing test's corners at 320 - 47 = 273 and 320 + 47 = 367 rest on
  // this.
  EXPECT_EQ(static_cast<int>(TargetBracketHalfSize(TargetAt(100.0f, 10.0f), 480.0)), 47);

  struct TextCase {
    float distance;
    std::int32_t hit_points;
    bool show;
    const char* text;
  };
  // Metres are cut to whole numbers, so 1999.9 stays 1999m, and kilometres begin at exactly 2000.
  // Hit points of -1 are left out, but 0 is shown.
  const TextCase texts[] = {{1999.9f, -1, true, "1999m"},     {2000.0f, -1, true, "2.00km"},
                            {12.5f, 30, true, "12m 30hp"},    {12.5f, 30, false, "12m"},
                            {2500.0f, 0, true, "2.50km 0hp"}, {NAN, -1, true, "0m"}};
  for (const TextCase& c : texts) {
    TargetInfo t = TargetAt(c.distance, 1.0f);
    t.contact.hit_points = c.hit_points;
    t.show_hit_points = c.show;
    EXPECT_EQ(TargetDistanceText(t), c.text);
  }
}

TEST(TargetOverlay, LabelLinesInOrder) {
  TargetInfo t = TargetAt(50.0f, 1.0f);
  t.contact.team = 2;
  t.pilot_name = "Ace";
  t.pilot_tag = "[X]";
  t.kind_name = "Tank";
  t.uplink_text = "Enemy Uplink: Idle";
  t.uplink_slot = 1;
  t.cargo_text = "Shield";
  t.line_of_sight = true;
  const std::vector<TargetLabelLine> lines = TargetLabelLines(t);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].text, "Ace");
  EXPECT_EQ(lines[0].secondary, "[X]");
  EXPECT_EQ(lines[0].colour, 1);
  EXPECT_EQ(lines[1].colour, UiRampOffset(10, 0.15));
  EXPECT_EQ(lines[2].colour, UiRampOffset(15, 0.2));  // the uplink's slot, not the target's team
  EXPECT_EQ(lines[3].text, "Shield");
  EXPECT_EQ(lines[4].text, "50m");
  EXPECT_EQ(lines[4].colour, UiRampOffset(6, 0.25));
  t.line_of_sight = false;
  // Empty texts drop their lines instead of leaving gaps, so the kind and the distance remain.
  // Without line of sight the distance moves from ramp 6 to ramp 1.
  t.pilot_name.clear();
  t.uplink_text.clear();
  t.cargo_text.clear();
  const std::vector<TargetLabelLine> short_lines = TargetLabelLines(t);
  ASSERT_EQ(short_lines.size(), 2u);
  EXPECT_EQ(short_lines[1].colour, UiRampOffset(1, 0.25));
  // Ramp 15 runs over 13 entries, 191 to 203; an offset of 1.0 has to stay on the last one.
  EXPECT_EQ(UiRampOffset(15, 0.0), 191);
  EXPECT_EQ(UiRampOffset(15, 1.0), 203);
}

class OverlayDrawing : public ::testing::Test {
 protected:
  OverlayDrawing() : assets_(folder_.Root()) {}

  // A target straight ahead of a camera at the origin looking along +y.
  HudSnapshot Ahead(float distance) {
    HudSnapshot s;
    s.camera = MakeLookAtCamera({0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 640, 480);
    // Set after the camera is made, to replace its own values with round ones: at 100 units ahead
    // one world unit covers 480 / 100 = 4.8 pixels, around the centre (320, 180).
    s.camera.focal = 480.0;
    s.camera.centre_x = 320.0;
    s.camera.centre_y = 180.0;
    s.own_team = 1;
    TargetInfo t = TargetAt(distance, 10.0f);
    t.contact.team = 2;
    // A negative distance puts the target behind the camera.
    t.contact.position = {0.0f, distance, 0.0f};
    t.contact.health = 1.0f;
    t.kind_name = "Tank";
    t.line_of_sight = true;
    s.target = t;
    return s;
  }

  // Members are built in this order, and assets_ reads from this folder's root, so the folder has
  // to come first.
  testing::UiTestFolder folder_;
  UiAssets assets_;
};

TEST_F(OverlayDrawing, BracketLockSquaresAndDimming) {
  HudSnapshot s = Ahead(100.0f);
  s.target->lock_count = 4;
  UiCanvas canvas(assets_.Palette(), 640, 480, true);
  DrawTargetOverlay(canvas, assets_, s);
  auto at = [&](int x, int y) { return canvas.Indices()[static_cast<std::size_t>(y) * 640 + x]; };
  // Half size 47: corners at 273..367 and 133..227.
  const std::uint8_t bracket = UiRampOffset(10, 0.0);
  EXPECT_EQ(at(273, 133), bracket);
  EXPECT_EQ(at(367, 227), bracket);
  EXPECT_EQ(at(274, 134), 45);  // the lock bracket
  // Squares: three down the first column, one in the second.
  EXPECT_EQ(at(369, 134), 45);
  EXPECT_EQ(at(369, 144), 45);
  EXPECT_EQ(at(374, 134), 45);
  EXPECT_EQ(at(374, 139), 0);
  EXPECT_EQ(at(372, 137), 0);  // the square's dark edge
  // Without line of sight the bracket moves to the middle of its ramp. The new canvas keeps the
  // first drawing from showing through.
  s.target->line_of_sight = false;
  s.target->lock_count = 0;
  UiCanvas dim(assets_.Palette(), 640, 480, true);
  DrawTargetOverlay(dim, assets_, s);
  EXPECT_EQ(dim.Indices()[std::size_t{133} * 640 + 273], UiRampOffset(10, 0.5));
}

TEST_F(OverlayDrawing, LabelGoesAboveNearTheCockpitAndArrowWhenBehind) {
  HudSnapshot s = Ahead(100.0f);
  s.target->contact.position = {0.0f, 100.0f, -24.0f};  // screen y about 295
  UiCanvas canvas(assets_.Palette(), 640, 480, true);
  DrawTargetOverlay(canvas, assets_, s);
  const UiGlyphSize cell = assets_.GlyphSize(1);
  const auto& plane = canvas.Indices();
  bool below = false;
  // The bracket ends near y 295 + 47 = 342 and the view at 360, so a label below it would have to
  // start in the rows searched here.
  for (int y = 343; y < 360; ++y) {
    for (int x = 260; x < 330; ++x) below = below || plane[static_cast<std::size_t>(y) * 640 + x] != 0;
  }
  EXPECT_FALSE(below) << "label kept inside the view above the cockpit, cell " << cell.height;

  HudSnapshot behind = Ahead(-100.0f);
  UiCanvas arrow(assets_.Palette(), 640, 480, true);
  DrawTargetOverlay(arrow, assets_, behind);
  EXPECT_EQ(arrow.Indices()[std::size_t{133} * 640 + 273], 0);
  // The arrow's shape and place are left open; it is enough that many pixels are coloured and the
  // bracket's corner is not.
  int drawn = 0;
  for (const std::uint8_t v : arrow.Indices()) drawn += v != 0;
  EXPECT_GT(drawn, 50);
}

TEST_F(OverlayDrawing, CentreMessageColourSteps) {
  HudSnapshot s;
  s.centre_message = "go Team";
  const UiGlyphSize cell = assets_.GlyphSize(1);
  // The colour climbs from 1 to 5 up to an age of 250 and then stays; half way, at 125, it is 3.
  for (const auto& [age, colour] : std::vector<std::pair<std::uint64_t, int>>{{0, 1}, {125, 3}, {250, 5}, {900, 5}}) {
    s.centre_message_age = age;
    UiCanvas canvas(assets_.Palette(), 640, 480, true);
    DrawTargetOverlay(canvas, assets_, s);
    // No palette index is -1, so missing text fails with a value of its own.
    int found = -1;
    const int y0 = 348 - cell.height;
    for (int y = y0; y < y0 + cell.height && found < 0; ++y) {
      for (int x = 126; x < 200; ++x) {
        const std::uint8_t v = canvas.Indices()[static_cast<std::size_t>(y) * 640 + x];
        if (v != 0) {
          found = v;
          break;
        }
      }
    }
    EXPECT_EQ(found, colour) << age;
  }
}

TEST_F(OverlayDrawing, WorldMarkersOfTheOwnTeamOnly) {
  HudSnapshot s = Ahead(100.0f);
  s.target.reset();
  HudMarker m;
  m.kind = 3;
  m.team = 1;
  m.position = {0.0f, 100.0f, 0.0f};
  s.markers = {m};
  m.team = 2;
  // This one lands at column 320 + 480 x 20 / 100 = 416, while the own marker reaches at most 30
  // pixels from 320. Counting past column 400 therefore tests the other team's marker alone.
  m.position = {20.0f, 100.0f, 0.0f};
  s.markers.push_back(m);
  UiCanvas canvas(assets_.Palette(), 640, 480, true);
  DrawWorldMarkers(canvas, s, 360);
  // Size clamp(480 x 55 / 100.8) x 0.5 = 30 (held at 60 before halving): a waypoint of n 30, f 15.
  EXPECT_EQ(canvas.Indices()[std::size_t{180 + 30} * 640 + 320], 243);
  EXPECT_EQ(canvas.Indices()[std::size_t{180 + 30} * 640 + 320 + 15], 243);
  EXPECT_EQ(canvas.Indices()[std::size_t{180 + 30} * 640 + 320 + 16], 0);
  int drawn = 0;
  for (std::size_t i = 0; i < canvas.Indices().size(); ++i) drawn += canvas.Indices()[i] != 0 && i % 640 > 400;
  EXPECT_EQ(drawn, 0);
  s.marker_kinds[3] = false;
  UiCanvas hidden(assets_.Palette(), 640, 480, true);
  DrawWorldMarkers(hidden, s, 360);
  EXPECT_EQ(hidden.Indices()[std::size_t{210} * 640 + 320], 0);
}

TEST(MarkerText, KindNamesAndInfo) {
  EXPECT_EQ(MarkerKindName(1), "Warning");
  EXPECT_EQ(MarkerKindName(4), "");
  server::protocol::MapMarker m;
  m.kind = 0;
  m.title = "Base";
  m.author = "Ann";
  m.comment = "Hit it";
  EXPECT_EQ(MarkerInfoText(m), "Target \"Base\"\nby Ann\n\nHit it\n\n");
  m.kind = 2;
  // The author stays set to "Ann" but is not shown: with title and comment both empty just the
  // kind's name remains.
  m.title.clear();
  m.comment.clear();
  EXPECT_EQ(MarkerInfoText(m), "Crashpoint\n\n");
}

UiEvent Key(std::int32_t key, bool down = true, bool repeat = false, std::int32_t x = 0, std::int32_t y = 0) {
  UiEvent e;
  e.kind = UiEventKind::kKey;
  e.key = key;
  e.down = down;
  e.repeat = repeat;
  e.x = x;
  e.y = y;
  return e;
}

UiEvent Text(std::string text) {
  UiEvent e;
  e.kind = UiEventKind::kText;
  e.text = std::move(text);
  return e;
}

TEST(MarkerDialogEvents, ScriptOfEditsOkayAndCancel) {
  MarkerDialog dialog;
  EXPECT_EQ(dialog.HandleEvent(Text("a")), kMarkerDialogClosed);
  server::protocol::MapMarker m;
  m.title = std::string(30, 't');
  m.comment = std::string(300, 'd');
  // Opening cuts the texts to 20 and 256 characters and keeps the box in view: y 226 leaves 134
  // rows above the bottom at 360. In the next case x 472 leaves 168 of 640 columns.
  dialog.Open(m, {100, 400}, 360);
  EXPECT_EQ(dialog.edited->title.size(), 20u);
  EXPECT_EQ(dialog.edited->comment.size(), 256u);
  EXPECT_EQ(dialog.origin, (UiPoint{0, 226}));
  dialog.Open({}, {700, 5}, 480);
  EXPECT_EQ(dialog.origin, (UiPoint{472, 0}));
  const std::int32_t ox = dialog.origin.x, oy = dialog.origin.y;

  struct Step {
    UiEvent event;
    std::int32_t result;
  };
  // Typing stops at 19 characters, one less than Open accepts, and the backspace leaves 18.
  // Control characters, a released key and a repeated Tab are taken without effect. The real Tab
  // moves on to the comment, where 300 characters are cut to 255 and still count as a change.
  const std::vector<Step> script = {
      {Text(std::string(19, 'x')), kMarkerDialogChanged},
      {Text("y"), kMarkerDialogHandled},  // a 20th character is refused
      {Key(kUiKeyBackspace), kMarkerDialogChanged},
      {Text("\x01\x7f"), kMarkerDialogHandled},
      {Key(kUiKeyBackspace, false), kMarkerDialogHandled},
      {Key(kUiKeyTab, true, true), kMarkerDialogHandled},  // a repeat does nothing
      {Key(kUiKeyTab), kMarkerDialogHandled},
      {Text(std::string(300, 'z')), kMarkerDialogChanged},
      {Key(kUiKeyMouse1, true, false, ox + 10, oy + 20), kMarkerDialogHandled},
      {Key(kUiKeyMouse1, true, false, ox + 10, oy + 115), kMarkerDialogAccepted},
  };
  for (std::size_t i = 0; i < script.size(); ++i) EXPECT_EQ(dialog.HandleEvent(script[i].event), script[i].result) << i;
  // Accepting leaves the edited marker in place to be read, and the dialog still takes the events
  // below.
  ASSERT_TRUE(dialog.edited.has_value());
  EXPECT_EQ(dialog.edited->title, std::string(18, 'x'));
  EXPECT_EQ(dialog.edited->comment, std::string(255, 'z'));
  EXPECT_EQ(dialog.focused_field, 0);

  UiEvent lost;
  lost.kind = UiEventKind::kFocus;
  lost.focus = false;
  EXPECT_EQ(dialog.HandleEvent(lost), kMarkerDialogHandled);
  // Without window focus typed text is swallowed and not stored, so the title keeps its 18
  // characters.
  EXPECT_EQ(dialog.HandleEvent(Text("q")), kMarkerDialogHandled);
  EXPECT_EQ(dialog.edited->title.size(), 18u);
  lost.focus = true;
  dialog.HandleEvent(lost);
  // Unlike accepting, cancelling drops the edited marker.
  EXPECT_EQ(dialog.HandleEvent(Key(kUiKeyMouse1, true, false, ox + 50, oy + 115)), kMarkerDialogCancelled);
  EXPECT_FALSE(dialog.edited.has_value());
  dialog.Open({}, {0, 0}, 480);
  // The first Escape cancels; the second finds no open dialog.
  EXPECT_EQ(dialog.HandleEvent(Key(kUiKeyEscape)), kMarkerDialogCancelled);
  EXPECT_EQ(dialog.HandleEvent(Key(kUiKeyEscape)), kMarkerDialogClosed);
}

}  // namespace
}  // namespace quorvel::client::ui
