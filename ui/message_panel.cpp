#include "ui/message_panel.h"

#include <algorithm>

#include "ui/text_wrap.h"

namespace quorvel::client::ui {

void HudMessageLine::Append(std::string_view more, std::uint8_t more_colour) {
  if (per_byte_colours.empty()) per_byte_colours.assign(text.size(), colour);
  text.append(more);
  per_byte_colours.insert(per_byte_colours.end(), more.size(), more_colour);
}

namespace {

constexpr std::int32_t kLogFont = 1;
constexpr std::int32_t kRowPitch = 10;
constexpr std::int32_t kColumnPitch = 6;

// A wrapped piece of a log line and, when the line has per-byte colours, its slice of them.
struct Piece {
  std::string text;
  std::uint8_t colour;
  std::vector<std::uint8_t> colours;
};

void WrapLine(const HudMessageLine& line, std::int32_t columns, std::vector<Piece>& out) {
  const bool coloured = !line.per_byte_colours.empty() && line.per_byte_colours.size() == line.text.size();
  std::size_t from = 0;
  for (std::string& text : WrapDocumentColumns(line.text, columns)) {
    Piece piece{std::move(text), line.colour, {}};
    const std::size_t at = line.text.find(piece.text, from);
    if (at != std::string::npos) {
      if (coloured) {
        const auto first = line.per_byte_colours.begin() + static_cast<std::ptrdiff_t>(at);
        piece.colours.assign(first, first + static_cast<std::ptrdiff_t>(piece.text.size()));
      }
      from = at + piece.text.size();
      if (from < line.text.size() && (line.text[from] == '\n' || line.text[from] == ' ')) ++from;
    }
    out.push_back(std::move(piece));
  }
}

}  // namespace

std::uint8_t TeamFillColour(std::int32_t team) { return team == 1 ? 228 : team == 2 ? 151 : 14; }

int MessagePanel::HandleInput(const UiEvent& event, std::uint64_t clock_ms) {
  ScrollBar& bar = scroll_bar;
  if (event.kind == UiEventKind::kFocus && !event.focus) bar.pointer_over = bar.dragging = false;
  if (event.kind == UiEventKind::kPointerMove) {
    bar.pointer_over = bar.Contains(event.x, event.y);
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
  const std::int32_t r = std::max((length + c - 1) / c, 1);
  const std::int32_t e = panel.entry_active ? kRowPitch * r + 7 : 0;
  {
    UiClipScope restore(canvas);
    canvas.SetClip(IntersectRect(canvas.Clip(), panel.rect));
    canvas.FillRect({x0, y0, x1, y1 - e - 4}, k);
    canvas.FillRect({x0 + 3, y1 - e - 3, x1 - 3, y1 - 3}, 14);
  }

  std::vector<Piece> pieces;
  const std::int32_t columns = (panel.scroll_bar.rect.x0 - x0 - 5) / kColumnPitch;
  for (const HudMessageLine& line : lines) WrapLine(line, columns, pieces);
  const std::int32_t visible_rows = (y1 - y0 - e - 5) / kRowPitch;
  panel.scroll_bar.SetRange(static_cast<std::uint32_t>(pieces.size()),
                            static_cast<std::uint32_t>(std::max(visible_rows, 1)));
  if (panel.follow) panel.scroll_bar.ScrollBy(1000000);
  {
    UiClipScope restore(canvas);
    canvas.SetClip(IntersectRect(canvas.Clip(), {x0 + 2, y0 + 3, panel.scroll_bar.rect.x0 - 4, y1 - e - 4}));
    std::int32_t y = y0 + 3;
    for (std::size_t i = panel.scroll_bar.FirstVisible(), drawn = 0;
         i < pieces.size() && static_cast<std::int32_t>(drawn) < visible_rows; ++i, ++drawn, y += kRowPitch) {
      const Piece& piece = pieces[i];
      if (piece.colours.empty()) {
        canvas.DrawColoredText(assets, kLogFont, x0 + 3, y, piece.text, piece.colour);
        continue;
      }
      for (std::size_t run = 0; run < piece.text.size();) {
        std::size_t end = run + 1;
        while (end < piece.text.size() && piece.colours[end] == piece.colours[run]) ++end;
        canvas.DrawColoredText(assets, kLogFont, x0 + 3 + kColumnPitch * static_cast<std::int32_t>(run), y,
                               std::string_view(piece.text).substr(run, end - run), piece.colours[run]);
        run = end;
      }
    }
  }
  if (panel.entry_active) {
    canvas.FillRect({x0, y1 - e - 9, x1, y1 - 3}, 10);
    canvas.DrawColoredText(assets, kLogFont, x0 + 8, y1 - e + 3, title, 194);
    UiClipScope restore(canvas);
    canvas.SetClip(IntersectRect(canvas.Clip(), {ex, y1 - e + 3, x1 - 4, y1 - 1}));
    for (std::int32_t i = 0; i < r; ++i) {
      const std::string_view row =
          std::string_view(panel.entry)
              .substr(std::min(panel.entry.size(), static_cast<std::size_t>(i) * static_cast<std::size_t>(c)),
                      static_cast<std::size_t>(c));
      canvas.DrawColoredText(assets, kLogFont, ex, y1 - e + 3 + kRowPitch * i, row, 139);
    }
    const std::uint64_t shown_ms = clock_ms >= panel.entry_opened_at ? clock_ms - panel.entry_opened_at : 0;
    if ((shown_ms / 500) % 2 == 0) {
      const std::int32_t cx = ex + kColumnPitch * (length % c);
      const std::int32_t cy = y1 - e + 3 + kRowPitch * (length / c);
      canvas.FillRect({cx, cy, cx + 5, cy + 8}, 139);
    }
  }
  panel.scroll_bar.colours = {
      1, {k, static_cast<std::uint8_t>(k - 2), static_cast<std::uint8_t>(k - 2), static_cast<std::uint8_t>(k - 3)}};
  panel.scroll_bar.Draw(canvas);
}

}  // namespace quorvel::client::ui
