/*
 * Checks the markup decoder, the loading of the four help documents, and the screen that shows
 * either those documents in tabs or a message of the day. The screen tests feed hand-made events
 * to HandleInput, draw into a 640 x 480 canvas of palette indices, and then compare scroll numbers
 * or single pixels. A screen starts hidden and ignores input until it is opened, so nearly every
 * case begins with one of the two Open calls. Pixels are found row by row, at y x 640 + x.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/ui/ui_test_folder.h"
#include "tools/sample_data/asset_encoders.h"
#include "tools/sample_data/sample_data_set.h"
#include "ui/help_screen.h"
#include "ui/html_text.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"
#include "ui/ui_data_faults.h"

namespace quorvel::client::ui {
namespace {

using testing::UiTestFolder;

TEST(HtmlText, DecodesTheSubset) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Tag names match in any case, entities only in lower case. A line break in the source becomes
  // one space, or nothing at the start or after a space or newline. Entities are replaced in
  // sequence: an escaped ampersand before "lt;" stays as literal text, while one before "nbsp;"
  // forms a new entity that still becomes a space. A "<" with no ">" after it is kept as text.
  const Case cases[] = {
      {"a<br>b", "a\nb"},
      {"a<BR/>b<br />c<Br>d", "a\nb\nc\nd"},
      {"a<p>b</p>", "a\n\nb\n\n"},
      {"<P CLASS=x>a", "a"},
      {"<b>bold</b><>x", "boldx"},
      {"x &amp;lt; y", "x &lt; y"},
      {"&amp;nbsp;", " "},
      {"&LT;", "&LT;"},
      {"&lt;&gt;&amp;&nbsp;&quot;", "<>& &quot;"},
      {"one\r\ntwo", "one two"},
      {"one\rtwo\nthree", "one two three"},
      {"\r\nstart", "start"},
      {"a \nb", "a b"},
      {"<br>\nb", "\nb"},
      {"a < b and c", "a < b and c"},
      {"a <b> c <d", "a  c <d"},
      {"end<", "end<"},
      {"a > b", "a > b"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeHtmlText(c.in), c.out) << c.in;
}

// Cases of one program run in parallel processes: a random name per folder.
std::filesystem::path UniqueFolder(const char* what) {
  return std::filesystem::temp_directory_path() /
         ("quorvel_help_" + std::string(what) + "_" + std::to_string(std::random_device{}()));
}

TEST(HelpDocuments, LoadsTheFourSampleDocumentsDecoded) {
  const std::filesystem::path folder = UniqueFolder("sample");
  tools::WriteSampleHelpDocuments(folder);
  const HelpScreen screen = LoadHelpDocuments(folder);
  // The documents are already in memory, so the checks below don't need the folder.
  std::filesystem::remove_all(folder);
  EXPECT_FALSE(screen.Visible());
  // With position 0, rfind can match only at the very start, so this is a prefix test.
  EXPECT_EQ(screen.Document(0).rfind("\n\nSteering\n\n", 0), 0u);
  EXPECT_NE(screen.Document(2).find("your target.\nEnemies beyond the range limit"), std::string::npos);
  // The decoder drops anything that looks like a tag, so Enter in angle brackets can only survive
  // if it was decoded after the tags were handled.
  EXPECT_NE(screen.Document(3).find("<Enter> opens"), std::string::npos);
  for (std::int32_t tab = 0; tab < HelpScreen::kTabCount; ++tab) {
    EXPECT_EQ(screen.Document(tab).find('\r'), std::string::npos);
  }
}

// Each pass writes the full set and removes one file, so the error can only be about that one. The
// message carries the bare name, without the "help_" prefix and the extension.
TEST(HelpDocuments, AMissingDocumentNamesItself) {
  for (const char* missing : {"navigation", "weapons", "targeting", "misc"}) {
    const std::filesystem::path folder = UniqueFolder(missing);
    tools::WriteSampleHelpDocuments(folder);
    std::filesystem::remove(folder / ("help_" + std::string(missing) + ".txt"));
    try {
      LoadHelpDocuments(folder);
      ADD_FAILURE() << missing << " loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot read original Help document: " + std::string(missing));
    }
    std::filesystem::remove_all(folder);
  }
}

// The defaults give a fresh press; repeat marks an auto-repeat and down = false a release.
UiEvent HelpKey(std::int32_t key, bool repeat = false, bool down = true) {
  UiEvent e;
  e.kind = UiEventKind::kKey;
  e.key = key;
  e.down = down;
  e.repeat = repeat;
  return e;
}

UiEvent HelpPointer(std::int32_t x, std::int32_t y) {
  UiEvent e;
  e.kind = UiEventKind::kPointerMove;
  e.x = x;
  e.y = y;
  return e;
}

// Each line ends in a break, the last one too, yet 200 of them count as 200 rows: the final break
// adds no empty row.
std::string NumberedLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "<br>";
  return text;
}

// The sample interface folder with a pointer picture; documents of 200, 60, 100 and 10 lines.
class HelpScreenUse : public ::testing::Test {
 protected:
  HelpScreenUse()
      : folder_({{"mousepointer", MousePointer()}}),
        assets_(folder_.Root()),
        canvas_(assets_.Palette(), 640, 480, true),
        screen_({DecodeHtmlText(NumberedLines(200)), DecodeHtmlText(NumberedLines(60)),
                 DecodeHtmlText(NumberedLines(100)), DecodeHtmlText(NumberedLines(10))}) {}

  // A 4 x 4 pointer of index 77 whose hot spot is (1, 1).
  static std::vector<std::uint8_t> MousePointer() {
    return tools::EncodeFlatBitmap(4, 4, std::vector<std::uint8_t>(16, 77), true, 1, 1);
  }

  // Draws before reading, so the row returned belongs to a page laid out after the latest input.
  std::uint32_t First() {
    Draw();
    return screen_.Scroll().FirstVisible();
  }
  void Draw(std::uint64_t now = 0, bool pointer = false) {
    // Clearing first keeps pixels of an earlier frame out of the comparisons between frames.
    canvas_.Clear(0);
    screen_.Draw(canvas_, assets_, now, pointer);
  }

  // The order matters: members are built from top to bottom, the assets read the folder and the
  // canvas takes its palette from the assets.
  UiTestFolder folder_;
  UiAssets assets_;
  UiCanvas canvas_;
  HelpScreen screen_;
};

TEST_F(HelpScreenUse, TabsCycleAndStartAtTheTop) {
  EXPECT_FALSE(screen_.HandleInput(HelpKey(kUiKeyRight)));
  EXPECT_EQ(screen_.Tab(), 0);  // hidden: nothing happens
  screen_.OpenHelp();
  ASSERT_TRUE(screen_.Visible());
  ASSERT_TRUE(screen_.HelpMode());
  struct Step {
    std::int32_t key;
    std::int32_t tab;
  };
  // Left from tab 0 wraps to 3 and Right from 3 wraps to 0; the Tab key steps forward as Right
  // does.
  for (const Step& step : {Step{kUiKeyLeft, 3}, Step{kUiKeyRight, 0}, Step{kUiKeyTab, 1}, Step{kUiKeyRight, 2},
                           Step{kUiKeyTab, 3}, Step{kUiKeyRight, 0}, Step{kUiKeyLeft, 3}}) {
    Draw();
    // Leaves the old page at its end, so that row 0 after the switch proves a reset. The 10-line
    // page has nowhere to go.
    screen_.HandleInput(HelpKey(kUiKeyEnd));
    screen_.HandleInput(HelpKey(step.key));
    EXPECT_EQ(screen_.Tab(), step.tab);
    EXPECT_EQ(First(), 0u) << "tab " << step.tab;
  }
  // An auto-repeat does not switch.
  screen_.HandleInput(HelpKey(kUiKeyRight, true));
  EXPECT_EQ(screen_.Tab(), 3);
}

TEST_F(HelpScreenUse, KeysAndWheelScroll) {
  screen_.OpenHelp();
  ASSERT_EQ(First(), 0u);
  // 200 lines, 44 rows of the 10-pixel font in 444 pixels.
  ASSERT_EQ(screen_.Scroll().total, 200u);
  ASSERT_EQ(screen_.Scroll().visible, 44u);
  struct Step {
    UiEvent event;
    std::uint32_t first;
  };
  UiEvent wheel_towards;
  wheel_towards.kind = UiEventKind::kWheel;
  wheel_towards.wheel = -2;
  UiEvent wheel_away = wheel_towards;
  wheel_away.wheel = 1;
  // An arrow moves 1 row, a page key 40 of the 44 visible, a wheel notch 3: two notches towards
  // the user go from 40 to 46, one away returns to 43. The last first row is 200 - 44 = 156, and
  // both ends clamp. Repeats and releases move nothing.
  const Step steps[] = {
      {HelpKey(kUiKeyDown), 1},
      {HelpKey(kUiKeyPageDown), 41},
      {HelpKey(kUiKeyUp), 40},
      {HelpKey(kUiKeyDown, true), 40},
      {HelpKey(kUiKeyDown, false, false), 40},
      {wheel_towards, 46},
      {wheel_away, 43},
      {HelpKey(kUiKeyPageUp), 3},
      {HelpKey(kUiKeyEnd), 156},
      {HelpKey(kUiKeyPageDown), 156},
      {HelpKey(kUiKeyHome), 0},
      {HelpKey(kUiKeyUp), 0},
  };
  for (const Step& step : steps) {
    EXPECT_FALSE(screen_.HandleInput(step.event));
    EXPECT_EQ(First(), step.first) << "key " << step.event.key << " wheel " << step.event.wheel;
  }
  // A document shorter than the page never moves.
  screen_.HandleInput(HelpKey(kUiKeyLeft));
  First();
  screen_.HandleInput(HelpKey(kUiKeyPageDown));
  EXPECT_EQ(First(), 0u);
}

// HandleInput returns true just for the fresh press that closes the screen. A repeat must not
// close it, or a key still held from before the opening would; once hidden, the same key is
// ignored.
TEST_F(HelpScreenUse, EnterOrEscapeClose) {
  for (const std::int32_t key : {kUiKeyEnter, kUiKeyEscape}) {
    screen_.OpenHelp();
    EXPECT_FALSE(screen_.HandleInput(HelpKey(key, true)));
    EXPECT_FALSE(screen_.HandleInput(HelpPointer(5, 5)));
    EXPECT_TRUE(screen_.HandleInput(HelpKey(key)));
    EXPECT_FALSE(screen_.Visible());
    EXPECT_FALSE(screen_.HandleInput(HelpKey(key)));
  }
}

TEST_F(HelpScreenUse, TabsAreDrawnAndClicked) {
  screen_.OpenHelp();
  screen_.HandleInput(HelpPointer(100, 10));
  Draw();
  // Labels of 10, 7, 9 and 4 glyphs of 6 pixels, 8 pixels apart, from x 4.
  const std::array<UiRect, 4> rects{UiRect{4, 4, 71, 17}, UiRect{72, 4, 121, 17}, UiRect{122, 4, 183, 17},
                                    UiRect{184, 4, 215, 17}};
  EXPECT_EQ(screen_.TabRects(), rects);
  // Only the tab under the pointer is lighter.
  auto fill = [&](const UiRect& r) {
    return canvas_.Indices()[std::size_t{16} * 640 + static_cast<std::size_t>(r.x0) + 2];
  };
  EXPECT_EQ(fill(rects[1]), 10);
  EXPECT_EQ(fill(rects[0]), 14);
  EXPECT_EQ(fill(rects[3]), 14);
  struct Click {
    std::int32_t x;
    std::int32_t y;
    std::int32_t tab;
  };
  // Corner pixels count as hits: (122, 4), (71, 17) and (215, 4). One pixel right of the last tab
  // or one below the row misses and leaves tab 0 chosen.
  for (const Click& c : {Click{122, 4, 2}, Click{71, 17, 0}, Click{216, 10, 0}, Click{200, 18, 0}, Click{215, 4, 3}}) {
    // The button event carries no position of its own here; the click lands where the pointer last
    // moved.
    screen_.HandleInput(HelpPointer(c.x, c.y));
    screen_.HandleInput(HelpKey(kUiKeyMouse1));
    screen_.HandleInput(HelpKey(kUiKeyMouse1, false, false));
    EXPECT_EQ(screen_.Tab(), c.tab) << c.x << "," << c.y;
  }
}

TEST_F(HelpScreenUse, MessageOfTheDayIsDecodedAtEachOpening) {
  screen_.OpenHelp();
  screen_.HandleInput(HelpKey(kUiKeyRight));
  screen_.OpenMessageOfTheDay("<p>Hello &amp; welcome</p>");
  EXPECT_TRUE(screen_.Visible());
  EXPECT_FALSE(screen_.HelpMode());
  EXPECT_EQ(screen_.MessageOfTheDay(), "\n\nHello & welcome\n\n");
  // Opening the message keeps the help tab; only OpenHelp goes back to tab 0, as checked at the
  // end.
  EXPECT_EQ(screen_.Tab(), 1);
  EXPECT_EQ(screen_.Scroll().rect, (UiRect{612, 83, 619, 471}));
  screen_.HandleInput(HelpKey(kUiKeyRight));
  EXPECT_EQ(screen_.Tab(), 1);  // no tabs here
  screen_.OpenMessageOfTheDay(NumberedLines(100));
  Draw();
  EXPECT_EQ(screen_.Scroll().visible, 38u);  // 389 pixels of 10-pixel rows
  screen_.HandleInput(HelpKey(kUiKeyEnd));
  // 100 lines less 38 visible rows. The next opening must drop this position.
  EXPECT_EQ(First(), 62u);
  screen_.OpenMessageOfTheDay("again");
  EXPECT_EQ(First(), 0u);
  screen_.OpenHelp();
  EXPECT_EQ(screen_.Tab(), 0);
  EXPECT_EQ(screen_.Scroll().rect, (UiRect{588, 18, 595, 461}));
}

TEST_F(HelpScreenUse, TextStaysInsideItsRectangle) {
  struct Case {
    bool help;
    UiRect clip;
  };
  // Both pages get 200 lines, far more than fit, so text running past the bottom edge would be
  // caught. The clip corners are inclusive.
  for (const Case& c : {Case{true, {44, 18, 587, 461}}, Case{false, {28, 83, 611, 471}}}) {
    if (c.help) {
      screen_.OpenHelp();
    } else {
      screen_.OpenMessageOfTheDay(NumberedLines(200));
    }
    Draw();
    int inside = 0;
    int outside = 0;
    for (std::int32_t y = 0; y < 480; ++y) {
      for (std::int32_t x = 0; x < 640; ++x) {
        // 220 is the text colour; the pointer is not drawn here.
        if (canvas_.Indices()[static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)] != 220) continue;
        const bool in = x >= c.clip.x0 && x <= c.clip.x1 && y >= c.clip.y0 && y <= c.clip.y1;
        (in ? inside : outside) += 1;
      }
    }
    // Without this, a page that drew no text at all would pass.
    EXPECT_GT(inside, 100) << c.help;
    EXPECT_EQ(outside, 0) << c.help;
  }
}

TEST_F(HelpScreenUse, PointerAndMovingBorder) {
  screen_.OpenMessageOfTheDay("x");
  screen_.HandleInput(HelpPointer(300, 200));
  Draw(0, true);
  // The hot spot (1, 1) sits on (300, 200), so the picture's top left pixel falls on (299, 199).
  EXPECT_EQ(canvas_.Indices()[199 * 640 + 299], 77);
  Draw(0, false);
  EXPECT_NE(canvas_.Indices()[199 * 640 + 299], 77);
  // The border tiles move with the clock: 16 ms is one pixel.
  const std::vector<std::uint8_t> still = canvas_.Indices();
  Draw(16, false);
  EXPECT_NE(canvas_.Indices(), still);
  // 128 ms moves the border 8 pixels, one whole tile, which brings back the first frame.
  Draw(std::uint64_t{8} * 16, false);
  EXPECT_EQ(canvas_.Indices(), still);  // the sample tile is 8 pixels wide
}

// A text font that cannot be read leaves the text out of both pages; the frame,
// the tabs and the pointer are drawn, and the font is noted once.
TEST(HelpScreenFont, AnUnreadableFontLeavesOnlyTheTextOut) {
  // Three bytes stand in for the font picture, too few to be read as one.
  UiTestFolder folder({{"mousepointer", tools::EncodeFlatBitmap(4, 4, std::vector<std::uint8_t>(16, 77), true, 1, 1)},
                       {"font_small_hires", {1, 2, 3}}});
  UiAssets assets(folder.Root());
  HelpScreen screen({NumberedLines(200), NumberedLines(60), NumberedLines(100), NumberedLines(10)});
  UiCanvas canvas(assets.Palette(), 640, 480, true);
  // Earlier tests in the same process may have raised this count, so only the difference is
  // checked: one note for two pages drawn.
  const std::uint64_t before = UnreadablePictures();
  for (const bool help : {true, false}) {
    SCOPED_TRACE(help ? "help" : "message of the day");
    if (help) {
      screen.OpenHelp();
    } else {
      screen.OpenMessageOfTheDay(NumberedLines(200));
    }
    screen.HandleInput(HelpPointer(300, 200));
    canvas.Clear(0);
    EXPECT_NO_THROW(screen.Draw(canvas, assets, 0, true));
    EXPECT_EQ(std::count(canvas.Indices().begin(), canvas.Indices().end(), 220), 0) << "no text colour";
    EXPECT_EQ(canvas.Indices()[199 * 640 + 299], 77) << "the pointer";
    EXPECT_NE(canvas.Indices()[0], 0) << "the frame";
  }
  EXPECT_EQ(UnreadablePictures() - before, 1u);
}

}  // namespace
}  // namespace quorvel::client::ui
