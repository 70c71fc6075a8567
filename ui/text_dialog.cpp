/*
 * Runs a modal box for one line of printable ASCII, with an optional mask for its display. Open
 * validates and stores the setup, HandleKey edits the entry and reports accept or cancel as a
 * result code, and Close drops the text. Typed and initial text both go through AppendPrintable,
 * which enforces the length limit. The owner has to read the entry before calling Close, because
 * Close wipes it.
 */
#include "ui/text_dialog.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <utility>

#include "net/protocol/secure_wipe.h"
#include "ui/scroll_bar.h"

namespace quorvel::client::ui {
namespace {

constexpr std::int32_t kMaxEntryLength = 1024;

// Layout sums of caller coordinates, held inside the 32-bit range.
std::int32_t Sum(std::int64_t value) {
  // Clamps rather than wraps, so a box placed near the edge of the range cannot jump to the
  // opposite side.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

TextDialog::~TextDialog() { server::protocol::WipeString(entry_); }

void TextDialog::Open(TextDialogSetup setup, std::string_view initial_text) {
  if (setup.max_length < 1 || setup.max_length > kMaxEntryLength || setup.width <= 0 || setup.height <= 0) {
    throw std::invalid_argument("Invalid text dialog dimensions");
  }
  // Wiped before the reserve below, which may move the string to a larger buffer and free the old
  // one with its text still inside.
  server::protocol::WipeString(entry_);
  setup_ = std::move(setup);
  // The whole entry fits from the start, so growing it never leaves a copy in freed memory.
  entry_.reserve(static_cast<std::size_t>(setup_.max_length));
  active_ = true;
  focused_ = true;
  // Comes after the setup is stored, because AppendPrintable reads max_length from it.
  AppendPrintable(initial_text);
}

void TextDialog::Close() {
  active_ = false;
  server::protocol::WipeString(entry_);
}

// Drops bytes outside 32..126, which includes newlines and every byte of a multi-byte UTF-8
// character, and stops at the limit. With max_length 4 and "ab" entered, adding "c", a newline and
// "de" gives "abcd".
void TextDialog::AppendPrintable(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c > 126) continue;
    if (entry_.size() >= static_cast<std::size_t>(setup_.max_length)) break;
    entry_.push_back(ch);
  }
}

int TextDialog::HandleKey(const UiEvent& event) {
  if (!active_) return kTextDialogUnused;
  // Handled before the focus test, since otherwise a dialog that lost focus could not regain it.
  if (event.kind == UiEventKind::kFocus) {
    focused_ = event.focus;
    return kTextDialogUsed;
  }
  if (!focused_) return kTextDialogUnused;
  if (event.kind == UiEventKind::kText) {
    const std::size_t before = entry_.size();
    AppendPrintable(event.text);
    return entry_.size() != before ? kTextDialogChanged : kTextDialogUsed;
  }
  // Other events count as used while the dialog has focus, which is what makes it modal.
  if (event.kind != UiEventKind::kKey || !event.down) return kTextDialogUsed;
  switch (event.key) {
    case kUiKeyEnter:
      // Auto-repeat is ignored, so holding Enter down does not accept again and again.
      return event.repeat ? kTextDialogUsed : kTextDialogAccepted;
    case kUiKeyEscape:
      return event.repeat ? kTextDialogUsed : kTextDialogCancelled;
    case kUiKeyBackspace:
    // There is no caret to move, so both keys remove the last character.
    case kUiKeyDelete:
      if (entry_.empty()) return kTextDialogUsed;
      entry_.back() = '\0';
      entry_.pop_back();
      return kTextDialogChanged;
    default:
      return kTextDialogUsed;
  }
}

void TextDialog::Draw(UiCanvas& canvas, UiAssets& assets, std::uint64_t clock_ms) const {
  if (!active_) return;
  const UiGlyphSize cell = assets.GlyphSizeOrZero(entry_font_);
  const UiGlyphSize prompt_cell = assets.GlyphSizeOrZero(prompt_font_);
  const std::int64_t x = setup_.x;
  const std::int64_t y = setup_.y;
  const std::int64_t max_length = setup_.max_length;
  std::int64_t w = setup_.width;
  // Widens a box too narrow for a full entry and leaves three spare cells. With 8-pixel cells and
  // max_length 24 the entry needs 196, so a width of 170 becomes 220.
  if (w < std::int64_t{cell.width} * max_length + 4) w = std::int64_t{cell.width} * (max_length + 3) + 4;
  const std::int64_t h = setup_.height;
  const std::int64_t o = inset_;
  const std::int64_t gx = x + (w - max_length * cell.width - 4) / 2 - 4;
  const std::int64_t ey = y + (h - cell.height - 2) / 2 + 9;

  const data::Bitmap& outer = assets.ImageOrEmpty(outer_tile_);
  const data::Bitmap& inner = assets.ImageOrEmpty(inner_tile_);
  canvas.TileImage(outer, {Sum(x + 1), Sum(y + 1), Sum(x + w - 1), Sum(y + h - 1)}, 1.0f, 0, 0);
  canvas.TileImage(inner, {Sum(x + o + 1), Sum(y + o + 1), Sum(x + w - o - 1), Sum(y + h - o - 1)}, 1.0f, 0, 0);
  // Laid over the inner tile as a title strip behind the prompt, so it has to be drawn after it.
  canvas.TileImage(outer, {Sum(x + 1), Sum(y + 1), Sum(x + w - 1), Sum(y + prompt_cell.height + 7)}, 1.0f, 0, 0);
  canvas.DrawColoredText(assets, prompt_font_, Sum(gx), Sum(y + 4), setup_.prompt, prompt_colour_);
  if (setup_.masked != 0) {
    canvas.DrawColoredText(assets, entry_font_, Sum(gx), Sum(ey), std::string(entry_.size(), '*'), entry_colour_);
  } else {
    canvas.DrawColoredText(assets, entry_font_, Sum(gx), Sum(ey), entry_, entry_colour_);
  }
  canvas.DrawBevel({Sum(x + o), Sum(y + o), Sum(x + w - o), Sum(y + h - o)}, bevel_ramp_, false);
  canvas.DrawBevel({Sum(x), Sum(y), Sum(x + w), Sum(y + h)}, bevel_ramp_, true);
  if (focused_) {
    const std::int64_t len = static_cast<std::int64_t>(entry_.size());
    // The caret fills the cell after the last character, so its offset grows by one cell width per
    // byte.
    canvas.FillRect({Sum(gx + cell.width * len), Sum(ey), Sum(gx + cell.width * (len + 1)), Sum(ey + cell.height - 1)},
                    UiColorRamp(canvas.Palette(), 1, PulseLevel(clock_ms)));
  }
}

}  // namespace quorvel::client::ui
