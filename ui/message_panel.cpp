/*
 * Keeps a scrolling message log with a text entry box under it, turning input into edits and
 * result codes, and draws both. HandleInput and DrawMessagePanel meet in the panel's state: input
 * moves the scroll bar and sets `follow`, and the next draw wraps the log, gives the bar its new
 * range and, while `follow` is on, moves it to the end. Wrapped lines are cached in the panel
 * between draws, so only new or changed lines are wrapped again. After a send result the typed
 * text stays in `entry` for the caller to take, until the next Enter opens an empty box.
 */
#include "ui/message_panel.h"

#include <algorithm>
#include <stdexcept>

#include "ui/text_wrap.h"
#include "ui/ui_data_faults.h"

namespace quorvel::client::ui {

void HudMessageLine::Append(std::string_view more, std::uint8_t more_colour) {
  // The first append gives the existing bytes the line's own colour, and must do so before the
  // text grows. Three bytes in colour 5 plus two in 9 become 5,5,5,9,9, one colour per byte of
  // text.
  if (per_byte_colours.empty()) per_byte_colours.assign(text.size(), colour);
  text.append(more);
  per_byte_colours.insert(per_byte_colours.end(), more.size(), more_colour);
}

namespace {

constexpr std::int32_t kLogFont = 1;
constexpr std::int32_t kRowPitch = 10;
constexpr std::int32_t kColumnPitch = 6;

// Rows are byte spans into the line's text, not copies. Empty text yields no rows and so takes no
// height. max_rows must be at least 1, as the ring index is taken modulo it.
WrappedMessageLine WrapLine(const HudMessageLine& line, std::int32_t columns, std::int32_t max_rows,
                            MessageWrapWork& work) {
  if (columns <= 0) throw std::invalid_argument("Document column count must be positive");
  WrappedMessageLine wrapped{line, columns, max_rows, {}};
  const auto cap = static_cast<std::size_t>(max_rows);
  std::size_t rows = 0;
  for (std::string_view rest = line.text; !rest.empty(); ++rows) {
    const DocumentRow row = NextDocumentRow(rest, static_cast<std::size_t>(columns));
    // Only the last rows are kept: a ring of `cap` rows, put in order below.
    const WrappedMessageLine::Row span{line.text.size() - rest.size(), row.length};
    if (wrapped.rows.size() < cap) {
      wrapped.rows.push_back(span);
    } else {
      wrapped.rows[rows % cap] = span;
    }
    work.scanned_bytes += row.scanned;
    rest.remove_prefix(row.consumed);
  }
  if (rows > cap) {
    // The oldest kept row sits at rows % cap. With cap 3 and 5 rows the ring holds 3,4,2, and
    // rotating by 2 gives 2,3,4.
    std::rotate(wrapped.rows.begin(), wrapped.rows.begin() + static_cast<std::ptrdiff_t>(rows % cap),
                wrapped.rows.end());
    NoteCutMessageLine(rows, cap);
  }
  ++work.lines;
  work.rows += rows;
  return wrapped;
}

// A new column count or row limit fails the match for every cached line, so a resized panel is
// wrapped afresh.
bool SameWrap(const WrappedMessageLine& wrapped, const HudMessageLine& line, std::int32_t columns,
              std::int32_t max_rows) {
  return wrapped.columns == columns && wrapped.max_rows == max_rows && wrapped.line == line;
}

// Lines leave the log at its front and join it at its back: the lines kept from the last
// draw are those from where the first line was, as long as they still match in order.
void UpdateWrappedLines(MessagePanel& panel, const std::vector<HudMessageLine>& lines, std::int32_t columns,
                        std::int32_t max_rows) {
  std::vector<WrappedMessageLine>& wrapped = panel.wrapped;
  // With A B C D cached and C D E to show, first is 2 and kept is 2, so only E is wrapped. If the
  // first line is nowhere in the cache, first reaches the end and everything is dropped.
  std::size_t first = 0;
  while (!lines.empty() && first < wrapped.size() && !SameWrap(wrapped[first], lines[0], columns, max_rows)) ++first;
  std::size_t kept = 0;
  while (kept < lines.size() && first + kept < wrapped.size() &&
         SameWrap(wrapped[first + kept], lines[kept], columns, max_rows)) {
    ++kept;
  }
  // The tail goes first, because erasing the front would shift the index first + kept.
  wrapped.erase(wrapped.begin() + static_cast<std::ptrdiff_t>(first + kept), wrapped.end());
  wrapped.erase(wrapped.begin(), wrapped.begin() + static_cast<std::ptrdiff_t>(first));
  for (std::size_t i = kept; i < lines.size(); ++i) {
    wrapped.push_back(WrapLine(lines[i], columns, max_rows, panel.wrap_work));
  }
}

void DrawRow(UiCanvas& canvas, UiAssets& assets, std::int32_t x, std::int32_t y, const HudMessageLine& line,
             const WrappedMessageLine::Row& row) {
  const std::string_view text = std::string_view(line.text).substr(row.offset, row.length);
  // A colour list that does not match the text in length is ignored, so the run loop never reads
  // past its end.
  if (line.per_byte_colours.empty() || line.per_byte_colours.size() != line.text.size()) {
    canvas.DrawColoredText(assets, kLogFont, x, y, text, line.colour);
    return;
  }
  const std::uint8_t* colours = line.per_byte_colours.data() + row.offset;
  // Each stretch of equal colour is one draw call, placed by its byte position: three bytes of one
  // colour put the next run 18 pixels to the right.
  for (std::size_t run = 0; run < text.size();) {
    std::size_t end = run + 1;
    while (end < text.size() && colours[end] == colours[run]) ++end;
    canvas.DrawColoredText(assets, kLogFont, x + kColumnPitch * static_cast<std::int32_t>(run), y,
                           text.substr(run, end - run), colours[run]);
    run = end;
  }
}

}  // namespace

std::uint8_t TeamFillColour(std::int32_t team) { return team == 1 ? 228 : team == 2 ? 151 : 14; }

int MessagePanel::HandleInput(const UiEvent& event, std::uint64_t clock_ms) {
  ScrollBar& bar = scroll_bar;
  // Losing focus ends a drag, as the button release may never arrive here.
  if (event.kind == UiEventKind::kFocus && !event.focus) bar.pointer_over = bar.dragging = false;
  if (event.kind == UiEventKind::kPointerMove) {
    bar.pointer_over = bar.Contains(event.x, event.y);
    // A drag goes on outside the bar, since only the pointer's height counts once it has begun.
    if (bar.dragging) {
      bar.MoveThumbTo(event.y);
      follow = false;
      return kMessagePanelUsed;
    }
  }
  if (event.kind == UiEventKind::kKey && event.key == kUiKeyMouse1) {
    if (event.down && bar.Contains(event.x, event.y)) {
      bar.dragging = true;
      bar.MoveThumbTo(event.y);
      follow = false;
      return kMessagePanelUsed;
    }
    if (!event.down && bar.dragging) {
      bar.dragging = false;
      follow = false;
      return kMessagePanelUsed;
    }
  }
  if (event.kind == UiEventKind::kWheel) {
    // The bar is tested before the panel rectangle because the two treat `follow` differently.
    if (bar.pointer_over) {
      bar.ScrollBy(WheelLines(event.wheel));
      follow = false;
      return kMessagePanelUsed;
    }
    if (rect.Contains(event.x, event.y)) {
      bar.ScrollBy(WheelLines(event.wheel));
      follow = event.wheel < 0;
      return kMessagePanelUsed;
    }
  }
  // Handled before the entry_active test because Enter also opens the box. Repeats are excluded,
  // so holding the key does not open the box and then send at once.
  if (event.kind == UiEventKind::kKey && event.key == kUiKeyEnter && event.down && !event.repeat) {
    if (entry_active) {
      entry_active = false;
      return kMessagePanelSend;
    }
    entry.clear();
    entry_active = true;
    entry_opened_at = clock_ms;
    return kMessagePanelUsed;
  }
  if (!entry_active) return kMessagePanelUnused;
  if (event.kind == UiEventKind::kText) {
    for (const char ch : event.text) {
      const auto c = static_cast<unsigned char>(ch);
      // Only printable ASCII is taken, so each character is one byte, which the backspace and the
      // column arithmetic rely on. Characters beyond the limit are dropped.
      if (c >= 32 && c <= 126 && entry.size() < kMaxMessageEntry) entry.push_back(ch);
    }
    return kMessagePanelTyped;
  }
  if (event.kind == UiEventKind::kKey && event.down) {
    if (event.key == kUiKeyEscape) {
      entry_active = false;
      entry.clear();
      return kMessagePanelCancelled;
    }
    if ((event.key == kUiKeyBackspace || event.key == kUiKeyDelete) && !entry.empty()) entry.pop_back();
    // While the box is open every key press counts as used, even one that changes nothing.
    return kMessagePanelUsed;
  }
  return kMessagePanelUnused;
}

void MessagePanel::Reset() {
  entry.clear();
  entry_active = false;
  follow = true;
  scroll_bar.ScrollBy(1000000);
}

void DrawMessagePanel(MessagePanel& panel, UiCanvas& canvas, UiAssets& assets, const std::vector<HudMessageLine>& lines,
                      std::int32_t team, std::uint64_t clock_ms, std::string_view recipient) {
  const auto [x0, y0, x1, y1] = panel.rect;
  const std::uint8_t k = TeamFillColour(team);
  if (panel.side_bars) {
    canvas.FillRect({x0 - 12, y0, x0 - 1, y1 + 1}, k);
    canvas.FillRect({x1 + 1, y0, x1 + 13, y1 + 1}, k);
  }
  const std::string title = "Message (to " + std::string(recipient) + "):";
  const std::int32_t ex = x0 + kColumnPitch * static_cast<std::int32_t>(title.size()) + 14;
  const std::int32_t c = std::max((x1 - ex - 4) / kColumnPitch, 1);
  const std::int32_t length = static_cast<std::int32_t>(panel.entry.size());
  // Rounds up to whole rows, at least one. With c = 20, 45 characters take 3 rows and make e 37.
  // Since c is at least 1, a long recipient cannot cause a division by zero.
  const std::int32_t r = std::max((length + c - 1) / c, 1);
  const std::int32_t e = panel.entry_active ? kRowPitch * r + 7 : 0;
  {
    UiClipScope restore(canvas);
    canvas.SetClip(IntersectRect(canvas.Clip(), panel.rect));
    canvas.FillRect({x0, y0, x1, y1 - e - 4}, k);
    canvas.FillRect({x0 + 3, y1 - e - 3, x1 - 3, y1 - 3}, 14);
  }

  // The bar's left edge must lie at least 11 pixels right of x0, otherwise this is not positive
  // and WrapLine throws.
  const std::int32_t columns = (panel.scroll_bar.rect.x0 - x0 - 5) / kColumnPitch;
  const std::int32_t visible_rows = (y1 - y0 - e - 5) / kRowPitch;
  // The row limit leaves out the entry height e, so opening or growing the box does not invalidate
  // the cache. A height of 105 gives a limit of 10, while e = 17 leaves 8 rows visible.
  UpdateWrappedLines(panel, lines, columns, std::max((y1 - y0 - 5) / kRowPitch, 1));
  std::size_t total = 0;
  for (const WrappedMessageLine& line : panel.wrapped) total += line.rows.size();
  // The range must be set before the jump to the end, and both before FirstVisible is read.
  panel.scroll_bar.SetRange(static_cast<std::uint32_t>(total), static_cast<std::uint32_t>(std::max(visible_rows, 1)));
  if (panel.follow) panel.scroll_bar.ScrollBy(1000000);
  {
    UiClipScope restore(canvas);
    canvas.SetClip(IntersectRect(canvas.Clip(), {x0 + 2, y0 + 3, panel.scroll_bar.rect.x0 - 4, y1 - e - 4}));
    std::size_t skip = panel.scroll_bar.FirstVisible();
    std::int32_t drawn = 0;
    for (const WrappedMessageLine& line : panel.wrapped) {
      if (drawn >= visible_rows) break;
      // Skips whole lines, then starts inside one. With lines of 3, 2 and 4 rows and first visible
      // row 4, the first is passed, leaving 1, and drawing begins at the second line's last row.
      if (skip >= line.rows.size()) {
        skip -= line.rows.size();
        continue;
      }
      for (std::size_t i = skip; i < line.rows.size() && drawn < visible_rows; ++i, ++drawn) {
        DrawRow(canvas, assets, x0 + 3, y0 + 3 + kRowPitch * drawn, line.line, line.rows[i]);
      }
      skip = 0;
    }
  }
  if (panel.entry_active) {
    canvas.FillRect({x0, y1 - e - 9, x1, y1 - 3}, 10);
    canvas.DrawColoredText(assets, kLogFont, x0 + 8, y1 - e + 3, title, 194);
    UiClipScope restore(canvas);
    canvas.SetClip(IntersectRect(canvas.Clip(), {ex, y1 - e + 3, x1 - 4, y1 - 1}));
    for (std::int32_t i = 0; i < r; ++i) {
      // The entry is cut every c characters without regard to words, which lets the cursor be
      // placed by plain division below.
      const std::string_view row =
          std::string_view(panel.entry)
              .substr(std::min(panel.entry.size(), static_cast<std::size_t>(i) * static_cast<std::size_t>(c)),
                      static_cast<std::size_t>(c));
      canvas.DrawColoredText(assets, kLogFont, ex, y1 - e + 3 + kRowPitch * i, row, 139);
    }
    // A clock behind the opening time counts as 0, since the unsigned difference would wrap. The
    // cursor shows for the first 500 ms, hides for the next, and so on.
    const std::uint64_t shown_ms = clock_ms >= panel.entry_opened_at ? clock_ms - panel.entry_opened_at : 0;
    if ((shown_ms / 500) % 2 == 0) {
      const std::int32_t cx = ex + kColumnPitch * (length % c);
      const std::int32_t cy = y1 - e + 3 + kRowPitch * (length / c);
      canvas.FillRect({cx, cy, cx + 5, cy + 8}, 139);
    }
  }
  // The smallest fill colour is 14, so these subtractions cannot wrap below 0.
  panel.scroll_bar.colours = {
      1, {k, static_cast<std::uint8_t>(k - 2), static_cast<std::uint8_t>(k - 2), static_cast<std::uint8_t>(k - 3)}};
  panel.scroll_bar.Draw(canvas);
}

}  // namespace quorvel::client::ui
