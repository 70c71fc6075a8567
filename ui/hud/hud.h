#pragma once

// The in-game interface drawn over the world view: cockpit panel, bars,
// weapon column, carried cargo, reticle, warnings and info messages, and
// the developer's statistics overlay.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "ui/hud/hud_snapshot.h"
#include "ui/message_panel.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"
#include "ui/ui_event.h"

namespace quorvel::client::world {
struct SceneDrawStats;
}

namespace quorvel::client::ui {

struct FrameSample {
  std::uint64_t time = 0;
  double fps = 0.0;
  double deviation = 0.0;
};

struct ByteSample {
  std::uint64_t time = 0;
  std::uint64_t bytes = 0;
};

/// The in-game interface's persistent state, one per run.
struct Hud {
  /// Info texts waiting beyond this are dropped oldest first.
  static constexpr std::size_t kMaxInfoQueue = 64;

  Hud();

  std::unique_ptr<UiCanvas> wide_layer;
  MessagePanel message_panel;
  std::uint64_t last_info_sequence = 0;
  std::uint64_t front_shown_ms = 0;
  std::uint64_t last_info_draw = 0;
  std::deque<std::string> info_queue;
  std::int32_t map_type = 0;
  bool debug_overlay = false;
  double average_fps = 0.0;
  double fps_deviation = 0.0;
  double incoming_kbits = 0.0;
  std::uint64_t last_statistics_time = 0;
  bool started = false;
  std::deque<FrameSample> frame_samples;
  std::deque<ByteSample> byte_samples;

  void DrawInfoMessages(UiCanvas& canvas, UiAssets& assets, const HudSnapshot& snapshot, std::uint64_t now_ms);
  void UpdateNetStatistics(std::uint64_t now_ms, std::uint64_t received_bytes);
  void DrawDebugOverlay(UiCanvas& canvas, UiAssets& assets, float speed, const world::SceneDrawStats& stats,
                        std::uint64_t now_ms) const;
  /// 0 unused; the message panel's result, or 1 for the overlay key.
  std::int32_t HandleMessageKey(const UiEvent& event, std::uint64_t now_ms);
};

/// Canvases wider than 640 (768 or 854) keep the 640 layout with the side panels at the edges.
void DrawHud(Hud& hud, UiCanvas& canvas, UiAssets& assets, const HudSnapshot& snapshot, std::uint64_t now_ms,
             bool with_target_overlay);
void DrawWideHud(Hud& hud, UiCanvas& canvas, UiAssets& assets, const HudSnapshot& snapshot, std::uint64_t now_ms,
                 bool with_target_overlay);
void IncomingWeaponWarnings(Hud& hud, UiCanvas& canvas, UiAssets& assets, const HudSnapshot& snapshot);
/// "Zoom: 2.0x" at the bottom right above `bottom_y`; nothing for zoom 0.
void DrawZoomLabel(UiCanvas& canvas, UiAssets& assets, float zoom, std::int32_t bottom_y);

/// Font 1 in colour 0 one pixel down and right, then in the colour.
void DrawShadowedText(UiCanvas& canvas, UiAssets& assets, std::int32_t x, std::int32_t y, std::string_view text,
                      std::uint8_t colour);

}  // namespace quorvel::client::ui
