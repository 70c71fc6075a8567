/*
 * Drives the scroll bar, text dialog and message panel with hand-made events and checks the result
 * code and visible state after each one. The scripts run on a single widget, so each step starts
 * from what the previous one left and reordering steps changes the expected values. The panel
 * contains a scroll bar and passes pointer events on to it, so its tests build on the bar's rules.
 * Drawing is checked through a font whose glyphs are single dots, which lets one pixel tell the
 * colour of one character.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/ui/ui_test_folder.h"
#include "ui/message_panel.h"
#include "ui/scroll_bar.h"
#include "ui/text_dialog.h"

namespace quorvel::client::ui {
namespace {

using testing::UiTestFolder;

// Mouse buttons arrive as keys too, which is why a key event carries a pointer position. A release
// made without one reports (0, 0).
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

UiEvent Text(const std::string& text) {
  UiEvent e;
  e.kind = UiEventKind::kText;
  e.text = text;
  return e;
}

UiEvent Move(std::int32_t x, std::int32_t y) {
  UiEvent e;
  e.kind = UiEventKind::kPointerMove;
  e.x = x;
  e.y = y;
  return e;
}

UiEvent Wheel(std::int32_t notches, std::int32_t x, std::int32_t y) {
  UiEvent e;
  e.kind = UiEventKind::kWheel;
  e.wheel = notches;
  e.x = x;
  e.y = y;
  return e;
}

UiEvent Focus(bool focus) {
  UiEvent e;
  e.kind = UiEventKind::kFocus;
  e.focus = focus;
  return e;
}

TEST(PulseLevel, TriangleWave) {
  struct Case {
    std::uint64_t t;
    float level;
  };
  // One period is 1600: 800 up from 0.15 to 0.8, then 800 down. At 400 the level is 0.15 + 0.65 /
  // 2 = 0.475, and 1599 is one step of 0.65 / 800 short of the bottom.
  for (const Case& c : {Case{0, 0.15f}, Case{400, 0.475f}, Case{800, 0.8f}, Case{1200, 0.475f}, Case{1600, 0.15f},
                        Case{2000, 0.475f}, Case{1599, 0.15f + 0.65f / 800.0f}}) {
    SCOPED_TRACE(c.t);
    EXPECT_NEAR(PulseLevel(c.t), c.level, 1e-6f);
  }
}

TEST(ScrollBar, RangeScrollAndThumb) {
  ScrollBar bar;
  bar.rect = {0, 0, 8, 100};
  // An empty list must not divide by zero; the position stays at the top.
  bar.SetRange(0, 5);
  EXPECT_EQ(bar.position, 0.0f);
  EXPECT_EQ(bar.FirstVisible(), 0u);
  // A visible count of 0 is raised to 1.
  bar.SetRange(100, 0);
  EXPECT_EQ(bar.visible, 1u);
  bar.SetRange(100, 10);
  // ScrollBy counts rows, while the position is a fraction of the total. It is capped at 1 -
  // visible / total, here 1 - 10 / 100 = 0.9, so the last page stays full.
  bar.ScrollBy(1000000);
  EXPECT_FLOAT_EQ(bar.position, 0.9f);
  EXPECT_EQ(bar.FirstVisible(), 90u);
  bar.ScrollBy(-3);
  EXPECT_EQ(bar.FirstVisible(), 87u);
  bar.ScrollBy(-1000000);
  EXPECT_EQ(bar.position, 0.0f);
  bar.MoveThumbTo(50);  // 0.5 less half the 0.1 thumb
  EXPECT_FLOAT_EQ(bar.position, 0.45f);
  bar.SetRange(20, 10);  // the position is pulled back under 1 - 10/20
  EXPECT_FLOAT_EQ(bar.position, 0.45f);
  // Now the limit is 1 - 60 / 100 = 0.4, so the old 0.45 has to give way.
  bar.SetRange(100, 60);
  EXPECT_FLOAT_EQ(bar.position, 0.4f);
  bar.SetRange(5, 10);
  bar.ScrollBy(3);  // everything fits: nothing moves
  EXPECT_EQ(bar.position, 0.0f);
  ScrollBar flat;
  // Top equals bottom, so the track has no height to divide by, and moving the thumb leaves the
  // position alone.
  flat.rect = {0, 10, 8, 10};
  flat.SetRange(100, 10);
  flat.MoveThumbTo(50);
  EXPECT_EQ(flat.position, 0.0f);
}

TEST(ScrollBar, EventScript) {
  ScrollBar bar;
  bar.rect = {100, 0, 108, 100};
  bar.SetRange(100, 10);
  struct Step {
    const char* name;
    UiEvent event;
    bool used;
    bool over;
    bool dragging;
    std::uint32_t first;
  };
  // A plain move updates pointer_over but is not reported as used. One wheel notch is three rows,
  // and negative notches go down the list: -2 gives row 6. The press centres the thumb on the
  // pointer, 0.5 - 0.05 = 0.45. A drag goes on outside the bar, where y = 100 would give 0.95 and
  // is capped at 0.9. A release counts as used just when it ends a drag.
  const Step steps[] = {
      {"move in", Move(104, 20), false, true, false, 0},
      {"wheel towards the user", Wheel(-2, 104, 20), true, true, false, 6},
      {"press", Key(kUiKeyMouse1, true, false, 104, 50), true, true, true, 45},
      {"drag", Move(300, 100), true, false, true, 90},
      {"release", Key(kUiKeyMouse1, false), true, false, false, 90},
      {"release again", Key(kUiKeyMouse1, false), false, false, false, 90},
      {"press outside", Key(kUiKeyMouse1, true, false, 50, 50), false, false, false, 90},
      {"wheel not over", Wheel(1, 50, 50), false, false, false, 90},
      {"move in again", Move(101, 1), false, true, false, 90},
      {"focus lost", Focus(false), false, false, false, 90},
      {"other key", Key(kUiKeyEnter), false, false, false, 90},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(bar.HandleInput(s.event), s.used);
    EXPECT_EQ(bar.pointer_over, s.over);
    EXPECT_EQ(bar.dragging, s.dragging);
    EXPECT_EQ(bar.FirstVisible(), s.first);
  }
}

TEST(TextDialog, OpenChecksAndTrims) {
  TextDialog dialog;
  EXPECT_FALSE(dialog.IsActive());
  EXPECT_EQ(dialog.Setup().x, 95);
  EXPECT_EQ(dialog.Setup().max_length, 24);
  // The starting text is cut to the limit of 3 bytes, as typed text would be.
  dialog.Open({"Name:", 1, 2, 50, 30, 3, 0}, "abcdef");
  EXPECT_EQ(dialog.Entry(), "abc");
  // The length must be 1 to 1024 and both sizes positive. The checks run before anything is
  // stored, so a refused Open leaves the earlier prompt and entry in place, as verified after the
  // loop.
  for (const TextDialogSetup& bad :
       {TextDialogSetup{"x", 0, 0, 10, 10, 0, 0}, TextDialogSetup{"x", 0, 0, 10, 10, 1025, 0},
        TextDialogSetup{"x", 0, 0, 0, 10, 5, 0}, TextDialogSetup{"x", 0, 0, 10, -1, 5, 0}}) {
    try {
      dialog.Open(bad, "zz");
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Invalid text dialog dimensions");
    }
  }
  EXPECT_EQ(dialog.Entry(), "abc");
  EXPECT_EQ(dialog.Setup().prompt, "Name:");
  // 1024 is the largest length accepted. Tab, 0x7f and 0xe9 are all dropped, leaving printable
  // ASCII. The literal is split because a hex escape takes in every hex digit that follows, and
  // the c would become part of it.
  dialog.Open({"Address:", 1, 2, 50, 30, 1024, 0},
              "a\tb\x7f"
              "c\xe9");
  EXPECT_EQ(dialog.Entry(), "abc");
}

TEST(TextDialog, KeyScript) {
  TextDialog dialog;
  EXPECT_EQ(dialog.HandleKey(Text("a")), kTextDialogUnused);
  dialog.Open({"Password:", 0, 0, 170, 72, 4, 1}, "");
  struct Step {
    const char* name;
    UiEvent event;
    int result;
    std::string entry;
  };
  // The limit is 4, so "jklm" after "hi" keeps just "jk". Changed is reported when the entry
  // really differs; otherwise an open dialog answers Used, so keys do not reach what lies behind
  // it. Held Enter or Escape does nothing, which keeps the key press that opened a dialog from
  // also closing it. Typing without focus is the exception and is left unused.
  const Step steps[] = {
      {"typing", Text("hi\x01"), kTextDialogChanged, "hi"},
      {"typing past the limit", Text("jklm"), kTextDialogChanged, "hijk"},
      {"nothing fits", Text("n"), kTextDialogUsed, "hijk"},
      {"held enter", Key(kUiKeyEnter, true, true), kTextDialogUsed, "hijk"},
      {"enter", Key(kUiKeyEnter), kTextDialogAccepted, "hijk"},
      {"held escape", Key(kUiKeyEscape, true, true), kTextDialogUsed, "hijk"},
      {"escape", Key(kUiKeyEscape), kTextDialogCancelled, "hijk"},
      {"key up", Key(kUiKeyBackspace, false), kTextDialogUsed, "hijk"},
      {"backspace", Key(kUiKeyBackspace), kTextDialogChanged, "hij"},
      {"delete", Key(kUiKeyDelete), kTextDialogChanged, "hi"},
      {"other key", Key(kUiKeyTab), kTextDialogUsed, "hi"},
      {"pointer", Move(5, 5), kTextDialogUsed, "hi"},
      {"focus lost", Focus(false), kTextDialogUsed, "hi"},
      {"typing unfocused", Text("x"), kTextDialogUnused, "hi"},
      {"focus back", Focus(true), kTextDialogUsed, "hi"},
      {"backspace", Key(kUiKeyBackspace), kTextDialogChanged, "h"},
      {"backspace", Key(kUiKeyBackspace), kTextDialogChanged, ""},
      {"backspace on empty", Key(kUiKeyBackspace), kTextDialogUsed, ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(dialog.HandleKey(s.event), s.result);
    EXPECT_EQ(dialog.Entry(), s.entry);
    // Accepting or cancelling is just reported: the dialog stays open with its text until the
    // owner calls Close.
    EXPECT_TRUE(dialog.IsActive());
  }
  dialog.HandleKey(Text("pw"));
  // Close wipes the entry, so a typed password does not stay behind in it.
  dialog.Close();
  EXPECT_FALSE(dialog.IsActive());
  EXPECT_EQ(dialog.Entry(), "");
  EXPECT_EQ(dialog.HandleKey(Key(kUiKeyEnter)), kTextDialogUnused);
}

TEST(MessagePanel, InputScript) {
  MessagePanel panel;
  panel.rect = {142, 358, 510, 458};
  panel.scroll_bar.rect = {501, 361, 509, 455};
  panel.scroll_bar.SetRange(100, 9);
  EXPECT_EQ(panel.HandleInput(Text("a"), 0), kMessagePanelUnused);
  EXPECT_EQ(panel.HandleInput(Key(kUiKeyTab), 0), kMessagePanelUnused);
  // While the entry line is closed, Enter is the key that opens it; text and Tab pass through
  // unused. The second argument is the current time, stored as the opening time.
  EXPECT_EQ(panel.HandleInput(Key(kUiKeyEnter), 5000), kMessagePanelUsed);
  EXPECT_TRUE(panel.entry_active);
  EXPECT_EQ(panel.entry_opened_at, 5000u);
  EXPECT_EQ(panel.HandleInput(Text(std::string(219, 'x')), 0), kMessagePanelTyped);
  // The entry holds 220 bytes: y fills the last place, z is dropped for want of room and 0x02 as a
  // control character.
  EXPECT_EQ(panel.HandleInput(Text("yz\x02"), 0), kMessagePanelTyped);  // the 221st byte is dropped
  EXPECT_EQ(panel.entry, std::string(219, 'x') + "y");
  EXPECT_EQ(panel.HandleInput(Key(kUiKeyBackspace), 0), kMessagePanelUsed);
  EXPECT_EQ(panel.entry.size(), 219u);
  EXPECT_EQ(panel.HandleInput(Key(kUiKeyEnter, true, true), 0), kMessagePanelUsed);  // held: stays open
  EXPECT_TRUE(panel.entry_active);
  EXPECT_EQ(panel.HandleInput(Key(kUiKeyEnter, false), 0), kMessagePanelUnused);
  EXPECT_EQ(panel.HandleInput(Key(kUiKeyEnter), 0), kMessagePanelSend);
  EXPECT_FALSE(panel.entry_active);
  EXPECT_EQ(panel.entry.size(), 219u);  // kept for the owner to send
  // Opening the line again is what clears the sent text, so the owner has to read it before then.
  panel.HandleInput(Key(kUiKeyEnter), 0);
  EXPECT_EQ(panel.entry, "");
  panel.HandleInput(Text("hey"), 0);
  EXPECT_EQ(panel.HandleInput(Key(kUiKeyEscape), 0), kMessagePanelCancelled);
  EXPECT_FALSE(panel.entry_active);
  EXPECT_EQ(panel.entry, "");

  // Scrolling: inside the panel the wheel towards the user follows the newest line.
  panel.follow = false;
  // One notch moves the bar three rows, from 0 to 3, and turns following on even though row 91 is
  // the last page.
  EXPECT_EQ(panel.HandleInput(Wheel(-1, 200, 400), 0), kMessagePanelUsed);
  EXPECT_TRUE(panel.follow);
  EXPECT_EQ(panel.scroll_bar.FirstVisible(), 3u);
  EXPECT_EQ(panel.HandleInput(Wheel(1, 200, 400), 0), kMessagePanelUsed);
  EXPECT_FALSE(panel.follow);
  EXPECT_EQ(panel.HandleInput(Wheel(1, 10, 10), 0), kMessagePanelUnused);
  panel.HandleInput(Move(505, 400), 0);
  EXPECT_TRUE(panel.scroll_bar.pointer_over);
  // Over the scroll bar itself the wheel belongs to the bar, and using the bar turns following
  // off. The same notch over the text turned it on.
  panel.follow = true;
  EXPECT_EQ(panel.HandleInput(Wheel(-1, 505, 400), 0), kMessagePanelUsed);
  EXPECT_FALSE(panel.follow);
  EXPECT_EQ(panel.HandleInput(Key(kUiKeyMouse1, true, false, 505, 361), 0), kMessagePanelUsed);
  EXPECT_TRUE(panel.scroll_bar.dragging);
  // The bottom of the track gives the last page, 100 - 9 = row 91.
  EXPECT_EQ(panel.HandleInput(Move(505, 455), 0), kMessagePanelUsed);
  EXPECT_EQ(panel.scroll_bar.FirstVisible(), 91u);
  EXPECT_EQ(panel.HandleInput(Key(kUiKeyMouse1, false), 0), kMessagePanelUsed);
  panel.HandleInput(Focus(false), 0);
  EXPECT_FALSE(panel.scroll_bar.pointer_over);
  panel.scroll_bar.ScrollBy(-1000000);
  // Reset returns to following and jumps to the end at once, without waiting for a draw.
  panel.Reset();
  EXPECT_TRUE(panel.follow);
  EXPECT_EQ(panel.scroll_bar.FirstVisible(), 91u);
}

class MessagePanelDraw : public ::testing::Test {
 protected:
  // The dot font replaces the sample one, with 6 x 10 cells. Members are built in declaration
  // order, so the folder exists before the assets read it and is deleted after them.
  MessagePanelDraw() : folder_({{"font_small_hires", testing::DotFontAtlas(6, 10, 7, 3)}}), assets_(folder_.Root()) {
    panel_.rect = {20, 10, 150, 70};
    panel_.scroll_bar.rect = {141, 13, 149, 67};
  }

  // The palette index at the dot of the glyph in column `column` of log row `row`.
  std::uint8_t DotAt(const UiCanvas& canvas, int column, int row) const {
    // Text starts 3 pixels inside the panel's corner (20, 10), and each glyph's dot is 1 further
    // in. Column 2 of row 0 is therefore at x = 20 + 3 + 12 + 1 = 36, y = 14.
    const std::size_t y = 10 + 3 + 10 * static_cast<std::size_t>(row) + 1;
    const std::size_t x = 20 + 3 + 6 * static_cast<std::size_t>(column) + 1;
    return canvas.Indices()[y * canvas.Width() + x];
  }

  UiTestFolder folder_;
  UiAssets assets_;
  MessagePanel panel_;
};

TEST_F(MessagePanelDraw, PerByteColoursOnlyWhenTheyMatchTheText) {
  UiCanvas canvas(assets_.Palette(), 200, 100, false);
  // A colour list applies when it has one entry per byte of text. A shorter one is ignored
  // altogether rather than used for the bytes it covers, so "c" is drawn in 50 and not 60.
  const std::vector<HudMessageLine> lines = {
      {"ab", 50, {60, 61}},
      {"cd", 50, {60}},  // shorter than the text: the line's colour
      {"first second", 52, {1, 1, 1, 1, 1, 2, 3, 3, 3, 3, 3, 3}},
  };
  DrawMessagePanel(panel_, canvas, assets_, lines, 1, 0, "all");
  EXPECT_EQ(DotAt(canvas, 0, 0), 60);
  EXPECT_EQ(DotAt(canvas, 1, 0), 61);
  EXPECT_EQ(DotAt(canvas, 0, 1), 50);
  EXPECT_EQ(DotAt(canvas, 1, 1), 50);
  // 20 columns fit: "first second" is one piece; the blank has a dot of colour 2 too.
  EXPECT_EQ(DotAt(canvas, 4, 2), 1);
  EXPECT_EQ(DotAt(canvas, 5, 2), 2);
  EXPECT_EQ(DotAt(canvas, 6, 2), 3);
  EXPECT_EQ(canvas.Indices()[10 * 200 + 20], 228);  // team 1 background
  EXPECT_EQ(panel_.scroll_bar.total, 3u);
  EXPECT_EQ(panel_.scroll_bar.visible, 5u);  // (70 - 10 - 5) / 10
}

TEST_F(MessagePanelDraw, WrappedPiecesTakeTheirSliceOfColours) {
  UiCanvas canvas(assets_.Palette(), 200, 100, false);
  panel_.scroll_bar.rect = {60, 13, 68, 67};  // (60 - 20 - 5) / 6 = 5 columns
  std::vector<std::uint8_t> colours;
  const std::string text = "aaa bbbbbbb";
  // Each byte gets 100 plus its own index, so a pixel's colour tells which byte of the text it
  // came from.
  for (std::size_t i = 0; i < text.size(); ++i) colours.push_back(static_cast<std::uint8_t>(100 + i));
  DrawMessagePanel(panel_, canvas, assets_, {{text, 50, colours}}, 2, 0, "team");
  // Pieces "aaa", "bbbbb", "bb".
  EXPECT_EQ(DotAt(canvas, 2, 0), 102);
  // The blank at index 3 is swallowed by the line break but still uses up its colour, so the
  // second piece starts at index 4, colour 104. The third starts at 9, making its second byte 110.
  EXPECT_EQ(DotAt(canvas, 0, 1), 104);
  EXPECT_EQ(DotAt(canvas, 4, 1), 108);
  EXPECT_EQ(DotAt(canvas, 1, 2), 110);
  EXPECT_EQ(panel_.scroll_bar.total, 3u);
}

TEST_F(MessagePanelDraw, FollowShowsTheNewestLines) {
  UiCanvas canvas(assets_.Palette(), 200, 100, false);
  std::vector<HudMessageLine> lines;
  lines.reserve(12);
  for (int i = 0; i < 12; ++i) lines.push_back({"x", static_cast<std::uint8_t>(100 + i), {}});
  DrawMessagePanel(panel_, canvas, assets_, lines, 0, 0, "all");
  // 12 lines less the 5 visible gives row 7 at the top, so the rows show colours 107 to 111.
  EXPECT_EQ(panel_.scroll_bar.FirstVisible(), 7u);
  EXPECT_EQ(DotAt(canvas, 0, 0), 107);
  EXPECT_EQ(DotAt(canvas, 0, 4), 111);
  // Following has to be off before scrolling up, or the next draw would jump back to the newest
  // lines.
  panel_.follow = false;
  panel_.scroll_bar.ScrollBy(-1000000);
  DrawMessagePanel(panel_, canvas, assets_, lines, 0, 0, "all");
  EXPECT_EQ(DotAt(canvas, 0, 0), 100);
}

}  // namespace
}  // namespace quorvel::client::ui
