/*
 * Draws and steers a full-screen text reader with two modes: four tabbed documents, or one
 * message. Text is decoded once, when loaded or opened, and wrapped to the font's width at each
 * draw. Opening a mode or choosing a tab puts in a new scroll bar; input then moves that bar, and
 * drawing gives it the line count and reads back the first line to show. Drawing the tabs also
 * stores their rectangles, which the next mouse click is tested against.
 */
#include "ui/help_screen.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

#include "data/shade_index_table.h"
#include "ui/html_text.h"
#include "ui/text_wrap.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"

namespace quorvel::client::ui {
namespace {

struct TabInfo {
  const char* document;
  const char* label;
};
constexpr std::array<TabInfo, HelpScreen::kTabCount> kTabs{{
    {"navigation", "Navigation"},
    {"weapons", "Weapons"},
    {"targeting", "Targeting"},
    {"misc", "Misc"},
}};

// Where the text and its scroll bar sit in each mode.
struct TextLayout {
  // Rectangles include their last row and column: the help clip 44..587 is 544 pixels wide, just
  // wrap_width, and 18..461 is 444 high, just text_height. The scroll bar starts at 588, outside
  // the clip.
  UiRect clip;
  std::int32_t wrap_width;
  std::int32_t text_height;
  UiRect scroll_bar;
};
constexpr TextLayout kHelpLayout{{44, 18, 587, 461}, 544, 444, {588, 18, 595, 461}};
constexpr TextLayout kMotdLayout{{28, 83, 611, 471}, 584, 389, {612, 83, 619, 471}};

constexpr std::uint8_t kTextColour = 220;
constexpr std::int32_t kTextFont = 1;
constexpr std::int32_t kFrameRamp = 1;

bool Inside(const UiRect& r, UiPoint p) { return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1; }

}  // namespace

const char* HelpDocumentName(std::int32_t tab) { return kTabs.at(static_cast<std::size_t>(tab)).document; }
const char* HelpTabLabel(std::int32_t tab) { return kTabs.at(static_cast<std::size_t>(tab)).label; }

HelpScreen::HelpScreen(std::array<std::string, kTabCount> documents) : documents_(std::move(documents)) {}

HelpScreen LoadHelpDocuments(const std::filesystem::path& folder) {
  std::array<std::string, HelpScreen::kTabCount> documents;
  for (std::int32_t tab = 0; tab < HelpScreen::kTabCount; ++tab) {
    const std::string name = HelpDocumentName(tab);
    // Binary reading decodes the same as text mode: any run of CR and LF gives one blank.
    std::ifstream in(folder / ("help_" + name + ".txt"), std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read original Help document: " + name);
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    documents[static_cast<std::size_t>(tab)] = DecodeHtmlText(content);
  }
  return HelpScreen(std::move(documents));
}

void HelpScreen::ResetScroll() {
  // Assigning a new bar drops the position and range of the former text. help_mode_ picks the
  // rectangle, so callers set it first; the range follows at the next Draw.
  scroll_bar_ = ScrollBar{help_mode_ ? kHelpLayout.scroll_bar : kMotdLayout.scroll_bar, UiColorSet{1, {14, 10, 10, 5}}};
}

void HelpScreen::OpenHelp() {
  visible_ = true;
  help_mode_ = true;
  tab_ = 0;
  ResetScroll();
}

void HelpScreen::OpenMessageOfTheDay(const std::string& text) {
  visible_ = true;
  help_mode_ = false;
  motd_ = DecodeHtmlText(text);
  ResetScroll();
}

void HelpScreen::SelectTab(std::int32_t tab) {
  tab_ = tab;
  ResetScroll();
}

bool HelpScreen::HandleInput(const UiEvent& event) {
  if (!visible_) return false;
  if (event.kind == UiEventKind::kPointerMove) pointer_ = {event.x, event.y};
  if (event.kind == UiEventKind::kKey && event.down && !event.repeat) {
    switch (event.key) {
      case kUiKeyEnter:
      case kUiKeyEscape:
        visible_ = false;
        return true;
      case kUiKeyDown:
        scroll_bar_.ScrollBy(1);
        break;
      case kUiKeyUp:
        scroll_bar_.ScrollBy(-1);
        break;
      case kUiKeyPageDown:
        scroll_bar_.ScrollBy(40);
        break;
      case kUiKeyPageUp:
        scroll_bar_.ScrollBy(-40);
        break;
      case kUiKeyHome:
        scroll_bar_.ScrollBy(-100000);
        break;
      case kUiKeyEnd:
        scroll_bar_.ScrollBy(100000);
        break;
      default:
        break;
    }
    if (help_mode_) {
      if (event.key == kUiKeyTab || event.key == kUiKeyRight) SelectTab((tab_ + 1) % kTabCount);
      // Adding 3 steps back one tab without going negative: 0 gives 3, and 2 gives 5 % 4 = 1. The
      // 3 is kTabCount - 1 and must change with it.
      if (event.key == kUiKeyLeft) SelectTab((tab_ + 3) % kTabCount);
      // A click uses the position of the last pointer move and the rectangles of the last drawn
      // help frame.
      if (event.key == kUiKeyMouse1) {
        for (std::int32_t t = 0; t < kTabCount; ++t) {
          if (Inside(tab_rects_[static_cast<std::size_t>(t)], pointer_)) SelectTab(t);
        }
      }
    }
  }
  if (event.kind == UiEventKind::kWheel) {
    // A wheel value of 1 scrolls three lines towards the start. The early return keeps the bar
    // from handling the same event again.
    scroll_bar_.ScrollBy(event.wheel * -3);
    return false;
  }
  scroll_bar_.HandleInput(event);
  return false;
}

void HelpScreen::Draw(UiCanvas& canvas, UiAssets& assets, std::uint64_t now, bool show_pointer) {
  if (!visible_) return;
  if (help_mode_) {
    DrawHelpFrame(canvas, assets);
  } else {
    DrawMotdFrame(canvas, assets, now);
  }
  const UiGlyphSize glyph = assets.GlyphSizeOrZero(kTextFont);
  const TextLayout& layout = help_mode_ ? kHelpLayout : kMotdLayout;
  const std::string& text = help_mode_ ? documents_[static_cast<std::size_t>(tab_)] : motd_;
  // A font that cannot be drawn leaves the text out (its lookup noted it); the frame stays.
  if (glyph.width > 0 && glyph.height > 0) {
    // Wrapping is redone at each draw, so a changed font or text needs no cache reset. A glyph 6
    // wide and 10 high would give the help page 544 / 6 = 90 columns and 444 / 10 = 44 rows.
    const std::vector<std::string> lines = WrapDocumentColumns(text, layout.wrap_width / glyph.width);
    const std::uint32_t rows = static_cast<std::uint32_t>(layout.text_height / glyph.height);
    // Must precede FirstVisible: a bar made by ResetScroll has not yet been told how many lines
    // this text has.
    scroll_bar_.SetRange(static_cast<std::uint32_t>(lines.size()), rows);
    // The clip change ends with this block, because the scroll bar drawn below lies outside the
    // text clip.
    UiClipScope scope(canvas);
    canvas.SetClip(IntersectRect(canvas.Clip(), layout.clip));
    const std::size_t first = scroll_bar_.FirstVisible();
    for (std::size_t i = first; i < lines.size() && i < first + rows; ++i) {
      const auto y = layout.clip.y0 + static_cast<std::int32_t>(i - first) * glyph.height;
      canvas.DrawColoredText(assets, kTextFont, layout.clip.x0, y, lines[i], kTextColour);
    }
  }
  scroll_bar_.Draw(canvas);
  if (show_pointer) {
    const data::Bitmap& pointer = assets.ImageOrEmpty("mousepointer");
    canvas.DrawImage(pointer, pointer_.x - static_cast<std::int32_t>(pointer.anchor_x),
                     pointer_.y - static_cast<std::int32_t>(pointer.anchor_y), 0, 1.0f, kUiImageZeroKey);
  }
}

void HelpScreen::DrawHelpFrame(UiCanvas& canvas, UiAssets& assets) {
  canvas.DrawImage(assets.ImageOrEmpty("title_screen"), 0, 0, 0, 1.0f, kUiImageOpaque);
  const UiRect page{32, 18, 608, 462};
  canvas.ShadeRect(page, 0.3f);
  canvas.DrawBevel(page, kFrameRamp, true);
  const data::PaletteRamp& ramp = data::kPaletteRamps[kFrameRamp];
  const std::int32_t gw = assets.GlyphSizeOrZero(kTextFont).width;
  std::int32_t x = 4;
  for (std::int32_t t = 0; t < kTabCount; ++t) {
    const std::string_view label = kTabs[static_cast<std::size_t>(t)].label;
    const std::int32_t width = gw * static_cast<std::int32_t>(label.size());
    const UiRect rect{x, 4, x + width + 7, 17};
    // HandleInput tests clicks against this copy. A label 60 pixels wide at x = 4 gets 4..71, with
    // four pixels of margin on each side, and the next tab starts at 72 with no gap or overlap.
    tab_rects_[static_cast<std::size_t>(t)] = rect;
    const std::int32_t shade_step = Inside(rect, pointer_) ? ramp.count / 2 : ramp.count * 3 / 4;
    canvas.FillRect(rect, static_cast<std::uint8_t>(ramp.first + shade_step));
    canvas.DrawBevel(rect, kFrameRamp, false);
    canvas.DrawColoredText(assets, kTextFont, x + 4, 6, label, static_cast<std::uint8_t>(ramp.first));
    x += width + 8;
  }
}

void HelpScreen::DrawMotdFrame(UiCanvas& canvas, UiAssets& assets, std::uint64_t now) {
  canvas.Clear(UiColorRamp(canvas.Palette(), 6, 0.1));
  const data::Bitmap& border = assets.ImageOrEmpty("brown/20");
  // The border pattern shifts by one pixel for every 16 units of now, the same in both directions
  // and on all four strips.
  const auto offset = static_cast<std::int32_t>(now / 16);
  // The strips form an 8-pixel frame without overlap: the top one takes both upper corners, the
  // left one the lower left, the bottom one the lower right.
  for (const UiRect& r :
       {UiRect{0, 0, 639, 7}, UiRect{0, 8, 7, 479}, UiRect{8, 472, 639, 479}, UiRect{632, 8, 639, 471}}) {
    canvas.TileImage(border, r, 1.0f, offset, offset);
  }
  // A raised outer edge and a sunken inner one.
  canvas.ShadeRect({0, 0, 0, 479}, 2.0f);
  canvas.ShadeRect({1, 0, 639, 0}, 2.0f);
  canvas.ShadeRect({639, 1, 639, 479}, 0.52f);
  canvas.ShadeRect({1, 479, 638, 479}, 0.52f);
  canvas.ShadeRect({8, 472, 632, 472}, 2.0f);
  canvas.ShadeRect({632, 8, 632, 472}, 2.0f);
  canvas.ShadeRect({8, 8, 8, 471}, 0.52f);
  canvas.ShadeRect({9, 8, 631, 8}, 0.52f);
  canvas.DrawShadedText(assets, 2, 221, 28, "Message of the Day", 1.0f);
}

}  // namespace quorvel::client::ui
