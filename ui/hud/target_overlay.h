#pragma once

// Marks over the 3-D view: the selected target's bracket, bars and label
// (or an edge arrow when it is off screen), the centre message, the own
// team's map markers, and the marker dialog of the map screen.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/protocol/map_marker.h"
#include "ui/hud/hud_snapshot.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"
#include "ui/ui_event.h"

namespace quorvel::client::ui {

struct TargetLabelLine {
  std::string text;
  std::uint8_t colour = 0;
  std::string secondary;
};

/// Ramp r at offset e: its first index plus trunc(length x e), held inside the ramp.
std::uint8_t UiRampOffset(std::int32_t ramp, double offset);

void DrawTargetOverlay(UiCanvas& canvas, UiAssets& assets, const HudSnapshot& snapshot);
std::vector<TargetLabelLine> TargetLabelLines(const TargetInfo& target);
std::string TargetDistanceText(const TargetInfo& target);
/// Half the side of the target bracket in pixels (8..60).
float TargetBracketHalfSize(const TargetInfo& target, double focal_length);
void DrawTargetLabel(UiCanvas& canvas, UiAssets& assets, const std::vector<TargetLabelLine>& lines, UiPoint point);
void DrawEdgeArrow(UiCanvas& canvas, UiAssets& assets, const ProjectedPoint& projection,
                   const std::vector<TargetLabelLine>& lines, std::uint8_t colour);
void DrawTargetBracket(UiCanvas& canvas, const UiRect& box, std::uint8_t colour);
void DrawTargetBar(UiCanvas& canvas, const UiRect& rect, float value, bool horizontal);
void DrawShadowedLabel(UiCanvas& canvas, UiAssets& assets, std::int32_t font, UiPoint point, std::string_view text,
                       std::uint8_t colour);
/// `view_height` 360 while the cockpit is shown, else 480.
void DrawWorldMarkers(UiCanvas& canvas, const HudSnapshot& snapshot, std::int32_t view_height);
void DrawMarkerIcon(UiCanvas& canvas, std::int32_t kind, UiPoint centre, float size, std::uint8_t colour);
std::string MarkerKindName(std::int32_t kind);
std::string MarkerInfoText(const server::protocol::MapMarker& marker);

enum MarkerDialogResult : std::int32_t {
  kMarkerDialogClosed = 0,
  kMarkerDialogHandled = 1,
  kMarkerDialogChanged = 2,
  kMarkerDialogAccepted = 3,
  kMarkerDialogCancelled = 4,
};

/// Title and description entry for a new or edited marker; open while a marker is edited.
struct MarkerDialog {
  static constexpr std::size_t kTitleLimit = 20;
  static constexpr std::size_t kDescriptionLimit = 256;

  std::optional<server::protocol::MapMarker> edited;
  UiPoint origin;
  UiPoint pointer;
  std::int32_t focused_field = 0;  // 0 title, 1 description
  bool has_focus = false;

  void Open(const server::protocol::MapMarker& marker, UiPoint pointer_at, std::int32_t area_bottom);
  std::int32_t HandleEvent(const UiEvent& event);
  void Draw(UiCanvas& canvas, UiAssets& assets, std::uint64_t now_ms) const;
};

}  // namespace quorvel::client::ui
