#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/scroll_bar.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"
#include "ui/ui_event.h"

namespace quorvel::client::ui {

/// One line of the message log as the owner hands it over.
struct HudMessageLine {
  std::string text;
  std::uint8_t colour = 0;
  std::vector<std::uint8_t> per_byte_colours;  // empty, or one palette colour per byte of text

  /// Appends text in one colour; the bytes already there keep the default colour.
  void Append(std::string_view more, std::uint8_t more_colour);

  friend bool operator==(const HudMessageLine&, const HudMessageLine&) = default;
};

/// A log line wrapped for the panel: its rows as spans of its text, at most as many as
/// the panel shows (a longer line keeps its last rows, those the panel shows when it
/// follows the log). Kept while the line and the panel's columns and rows stay the same.
struct WrappedMessageLine {
  struct Row {
    std::size_t offset = 0;
    std::size_t length = 0;
  };
  HudMessageLine line;
  std::int32_t columns = 0;
  std::int32_t max_rows = 0;
  std::vector<Row> rows;
};

/// What wrapping the log has cost the panel so far: lines and rows wrapped, bytes looked at.
struct MessageWrapWork {
  std::uint64_t lines = 0;
  std::uint64_t rows = 0;
  std::uint64_t scanned_bytes = 0;
};

/// HandleInput results.
enum MessagePanelResult : int {
  kMessagePanelUnused = 0,
  kMessagePanelUsed = 1,
  kMessagePanelTyped = 2,
  kMessagePanelSend = 3,  // the line is now closed; the owner sends the entry
  kMessagePanelCancelled = 4,
};

inline constexpr std::size_t kMaxMessageEntry = 220;

/// The chat and message log with its own entry line.
struct MessagePanel {
  UiRect rect;
  ScrollBar scroll_bar;
  bool side_bars = false;
  std::string entry;
  bool entry_active = false;
  bool follow = true;  // jump to the newest line at the next draw
  std::uint64_t entry_opened_at = 0;
  std::vector<WrappedMessageLine> wrapped;  // the log's lines as last drawn, oldest first
  MessageWrapWork wrap_work;

  int HandleInput(const UiEvent& event, std::uint64_t clock_ms);
  void Reset();
};

/// The palette colour a team's panels are filled with (the message log, the
/// cockpit's frame): 228 for team 1, 151 for team 2, 14 for any other.
std::uint8_t TeamFillColour(std::int32_t team);

/// Team 1 and 2 draw in their colours, any other team in the neutral one; `recipient`
/// names whom the entry line writes to. A line is wrapped once, when it first shows
/// (again when the panel's size changes); one that would fill more rows than the panel
/// shows keeps its last rows (counted and logged once: CutMessageLines).
void DrawMessagePanel(MessagePanel& panel, UiCanvas& canvas, UiAssets& assets, const std::vector<HudMessageLine>& lines,
                      std::int32_t team, std::uint64_t clock_ms, std::string_view recipient);

}  // namespace quorvel::client::ui
