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

  int HandleInput(const UiEvent& event, std::uint64_t clock_ms);
  void Reset();
};

/// The palette colour a team's panels are filled with (the message log, the
/// cockpit's frame): 228 for team 1, 151 for team 2, 14 for any other.
std::uint8_t TeamFillColour(std::int32_t team);

/// Team 1 and 2 draw in their colours, any other team in the neutral one; `recipient`
/// names whom the entry line writes to.
void DrawMessagePanel(MessagePanel& panel, UiCanvas& canvas, UiAssets& assets, const std::vector<HudMessageLine>& lines,
                      std::int32_t team, std::uint64_t clock_ms, std::string_view recipient);

}  // namespace quorvel::client::ui
