#pragma once

// The drawing part of a frame as an ordered list of steps: the frame works
// out the facts, the plan says which layers are drawn, tinted and presented in
// which order, and the frame's drawing code carries the steps out one by one.
// Tints act on what the presentation backend already holds, so their place in
// the list decides what they dim.

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::client {

/// What the frame's drawing depends on.
struct FrameDrawFacts {
  int screen_mode = 1;  // 0 game view, 1 front end
  bool hidden = false;  // --hidden
  bool session_script = false;
  bool game_input_free = false;
  bool game_input_allowed = false;
  bool mouse_control = true;
  bool widgets_dragging = false;
  bool widget_graph_visible = false;  // one of the three diagnostic graphs
  int visible_widgets = 0;
  bool game_menu_open = false;
  bool help_visible = false;
  bool console_open = false;
  bool map_open = false;
  bool has_world = false;
  bool has_catalog = false;
  bool own_vehicle = false;
  bool hud_preference = true;
  int aspect_mode = 0;
  // Front end.
  int front_end_page = 0;
  bool entry_map_shown = false;
  bool entry_ready = false;
  int units_info_unit = -1;  // the chosen unit of the units briefing, -1 none
  // Game view.
  bool dock_open = false;
  int dock_rows = 0;
  int dock_total = 0;
  bool debug_overlay = false;
  // Lists, held through the list bindings.
  bool player_list_held = false;
  bool carrying_list_held = false;
  bool mods_draw_hook = false;
};

enum class DrawStepKind {
  kMouseCapture,  // flag
  kCursorHidden,  // flag
  kPresenterAspect,
  kZoomSounds,  // flag: zooming allowed
  // Front end.
  kFrontEndScreen,  // flag: draw pointer
  kVehiclePreview,  // flag: draw pointer
  kEntryMap,        // flag: draw pointer
  kUnitsBriefing,   // flag: draw pointer
  kFrontEndListener,
  // Game view.
  kWorldViewport,  // value: the world view's share of the height in quarters (3 or 4)
  kClearWorld,
  kWorld,
  kEffects,
  kHudSnapshot,
  kCarriedModels,
  kComposeWorld,  // flag: hud shown
  kTint,          // shade
  kMapScreen,
  kWideOverlay,  // flag: with the target overlay; value: 1 when shaded for the dock
  kHud,          // flag: on the wide canvas; value: 1 when it draws the target overlay itself
  kClearOverlay,
  kWorldMarkers,
  kMapPopup,
  kZoomLabel,
  kDebugOverlay,
  kMapCursor,
  kPresentWideHud,
  kPresentOverlay,
  kPresentWideOverlay,
  kDockScreen,
  // Both.
  kPlayerList,
  kCarryingList,
  kDiagnosticWidget,  // value: widget index
  kGamePointer,
  kHelp,  // flag: draw pointer
  kBackdrop,
  kGameMenu,
  kMods,
  kConsole,
};

struct DrawStep {
  DrawStepKind kind;
  bool flag = false;
  int value = 0;
  float shade = 0.0f;
  bool operator==(const DrawStep&) const = default;
};

/// 854 for aspect mode 1, 768 for 2, else 640.
int AspectWidth(int aspect_mode);
bool HudShown(const FrameDrawFacts& facts);
/// The refuel pad's loadout is on screen.
bool DockComplete(const FrameDrawFacts& facts);
/// The game draws its own pointer for the diagnostic widgets.
bool WidgetsPointer(const FrameDrawFacts& facts);

std::vector<DrawStep> PlanFrameDrawing(const FrameDrawFacts& facts);

/// "tint 0.22", "hud wide", ...: a step as a short text for logs and tests.
std::string DescribeDrawStep(const DrawStep& step);

}  // namespace quorvel::client
