/*
 * Turns the facts of one frame into an ordered list of steps, without drawing anything itself.
 * PlanFrameDrawing puts the capture, cursor, aspect and zoom steps first, lets either PlanFrontEnd
 * or PlanGameView add the layers of the current screen, then has PlanCommon add lists, widgets,
 * help, menu, mods and console for both. The helpers share only the read-only facts and the Plan
 * they append to, so the order of their calls is the order of the finished list. DescribeDrawStep
 * turns a finished step into text and takes no part in the planning.
 */
#include "app/frame_draw_plan.h"

#include <cstdio>

#include "frontend/front_end_snapshot.h"

namespace quorvel::client {
namespace {

// Steps are only appended, never reordered or removed, so moving an Add call moves the layer.
class Plan {
 public:
  // The braces fill DrawStep by position, so its field order must stay kind, flag, value, shade.
  void Add(DrawStepKind kind, bool flag = false, int value = 0, float shade = 0.0f) {
    steps.push_back({kind, flag, value, shade});
  }
  void Tint(float shade) { Add(DrawStepKind::kTint, false, 0, shade); }
  std::vector<DrawStep> steps;
};

void PlanFrontEnd(const FrameDrawFacts& f, Plan& plan) {
  // While the entry map shows, the pointer is its business: the screen below is drawn without one,
  // and the map step, added after the vehicle preview, carries the flag.
  const bool entry_map = f.front_end_page == frontend::kPageEntry && f.entry_map_shown;
  plan.Add(DrawStepKind::kFrontEndScreen, !f.hidden && !entry_map);
  if (f.has_world && f.has_catalog && f.entry_ready) plan.Add(DrawStepKind::kVehiclePreview, !f.hidden);
  if (entry_map) plan.Add(DrawStepKind::kEntryMap, !f.hidden);
  // Unit 0 is a valid choice; only a negative number means that none is chosen.
  if (f.has_world && f.has_catalog && f.front_end_page == frontend::kPageUnitsInfo && f.units_info_unit >= 0) {
    plan.Add(DrawStepKind::kUnitsBriefing, !f.hidden);
  }
  plan.Add(DrawStepKind::kFrontEndListener);
}

void PlanGameView(const FrameDrawFacts& f, Plan& plan) {
  const bool hud_shown = HudShown(f);
  const bool dock_complete = DockComplete(f);
  // The share depends on the HUD alone, so opening the map does not change it: 3 quarters with the
  // HUD, the full 4 without.
  plan.Add(DrawStepKind::kWorldViewport, false, hud_shown ? 3 : 4);
  if (f.has_world) {
    plan.Add(DrawStepKind::kWorld);
  } else {
    // The effects and compose steps below are added with or without a world, so the world picture
    // is cleared in its place.
    plan.Add(DrawStepKind::kClearWorld);
  }
  plan.Add(DrawStepKind::kEffects);
  if (hud_shown) {
    plan.Add(DrawStepKind::kHudSnapshot);
    if (!f.map_open && f.has_world && f.has_catalog) plan.Add(DrawStepKind::kCarriedModels);
  }
  plan.Add(DrawStepKind::kComposeWorld, hud_shown);
  // This tint must follow the compose step and precede the map and HUD: it darkens the world
  // behind a complete loadout, not the layers added later.
  if (dock_complete) plan.Tint(0.22f);
  const bool map_drawn = f.map_open && f.has_world;
  if (map_drawn) plan.Add(DrawStepKind::kMapScreen);
  const bool wide_overlay = f.aspect_mode != 0 && !f.map_open && f.own_vehicle;
  // The dock's tint is already in the list and cannot reach this overlay, so value 1 asks for the
  // shading separately.
  if (wide_overlay) plan.Add(DrawStepKind::kWideOverlay, hud_shown, dock_complete ? 1 : 0);
  const bool wide_hud = hud_shown && f.aspect_mode != 0 && !f.map_open;
  if (hud_shown) {
    // The target overlay is drawn once, by the wide overlay if there is one, else by the HUD. In
    // aspect mode 1 with the HUD on and the map closed the step reads "hud wide"; with the map
    // open it reads "hud target".
    plan.Add(DrawStepKind::kHud, wide_hud, wide_overlay ? 0 : 1);
  } else {
    plan.Add(DrawStepKind::kClearOverlay);
  }
  if (!wide_overlay && !f.map_open && f.own_vehicle) plan.Add(DrawStepKind::kWorldMarkers);
  if (map_drawn) plan.Add(DrawStepKind::kMapPopup);
  if (f.own_vehicle) plan.Add(DrawStepKind::kZoomLabel);
  if (f.own_vehicle && f.debug_overlay) plan.Add(DrawStepKind::kDebugOverlay);
  if (f.map_open && !f.hidden) plan.Add(DrawStepKind::kMapCursor);
  // At most one of these two is presented. With no vehicle and the map closed, neither is.
  if (wide_hud) {
    plan.Add(DrawStepKind::kPresentWideHud);
  } else if (hud_shown || f.map_open || f.own_vehicle) {
    plan.Add(DrawStepKind::kPresentOverlay);
  }
  // In a wide mode with the HUD preference off, the plain overlay is presented first and this one
  // after it.
  if (wide_overlay) plan.Add(DrawStepKind::kPresentWideOverlay);
  if (f.dock_open) plan.Add(DrawStepKind::kDockScreen);
}

void PlanCommon(const FrameDrawFacts& f, Plan& plan) {
  if (f.game_input_allowed) {
    const bool carrying = f.carrying_list_held && f.own_vehicle;
    if (f.player_list_held) {
      plan.Tint(0.3f);
      plan.Add(DrawStepKind::kPlayerList);
    }
    // Each list brings its own tint, so with both held the player list is itself dimmed once
    // behind the carrying list.
    if (carrying) {
      plan.Tint(0.3f);
      plan.Add(DrawStepKind::kCarryingList);
    }
  }
  for (int i = 0; i < f.visible_widgets; ++i) plan.Add(DrawStepKind::kDiagnosticWidget, false, i);
  // Help gets its pointer through its own flag below, and loses it while the game menu is open.
  if (WidgetsPointer(f) && !f.hidden && !f.game_menu_open && !f.help_visible && !f.console_open) {
    plan.Add(DrawStepKind::kGamePointer);
  }
  if (f.help_visible) plan.Add(DrawStepKind::kHelp, !f.hidden && !f.game_menu_open);
  // This compares page numbers by order, so the number given to a page decides whether it gets the
  // backdrop.
  if (f.screen_mode == 1 && f.front_end_page >= frontend::kPageTeams) plan.Add(DrawStepKind::kBackdrop);
  if (f.game_menu_open) {
    // Dims what the earlier steps have put up, help and widgets included; the menu, mods and
    // console follow and stay undimmed.
    plan.Tint(0.2f);
    plan.Add(DrawStepKind::kGameMenu);
  }
  if (f.mods_draw_hook) plan.Add(DrawStepKind::kMods);
  if (f.console_open) plan.Add(DrawStepKind::kConsole);
}

}  // namespace

// Modes other than 1 and 2, negative ones included, fall back to 640.
int AspectWidth(int aspect_mode) { return aspect_mode == 1 ? 854 : aspect_mode == 2 ? 768 : 640; }

bool HudShown(const FrameDrawFacts& f) { return f.own_vehicle && f.hud_preference; }

// The row test keeps an empty dock, 0 of 0, from counting as complete; 3 of 8 is incomplete, 8 of
// 8 complete.
bool DockComplete(const FrameDrawFacts& f) { return f.dock_open && f.dock_rows > 0 && f.dock_rows == f.dock_total; }

// With mouse control on, a visible graph gets a pointer only during a drag. The cursor step and
// the pointer step both ask here, so the two decisions stay in line.
bool WidgetsPointer(const FrameDrawFacts& f) {
  return f.widget_graph_visible && (!f.mouse_control || f.widgets_dragging);
}

std::vector<DrawStep> PlanFrameDrawing(const FrameDrawFacts& f) {
  Plan plan;
  // This step and the cursor step are listed even when their flag is false, so the list also says
  // when to release the mouse and show the cursor.
  plan.Add(DrawStepKind::kMouseCapture,
           f.game_input_free && !f.widgets_dragging && f.mouse_control && !f.hidden && !f.session_script);
  plan.Add(DrawStepKind::kCursorHidden, (f.screen_mode == 1 || f.map_open || f.game_menu_open || f.help_visible ||
                                         f.console_open || WidgetsPointer(f)) &&
                                            !f.hidden);
  // Outside the game view the mode is forced to 0, so a wide setting does not reach the front end.
  plan.Add(DrawStepKind::kPresenterAspect, false, f.screen_mode == 0 ? f.aspect_mode : 0);
  plan.Add(DrawStepKind::kZoomSounds, f.screen_mode == 0 && f.own_vehicle);
  if (f.screen_mode == 1) {
    PlanFrontEnd(f, plan);
  } else {
    PlanGameView(f, plan);
  }
  PlanCommon(f, plan);
  return plan.steps;
}

std::string DescribeDrawStep(const DrawStep& step) {
  // A false flag leaves its word out: "capture on" when set, plain "capture" when not.
  const auto with_flag = [&](const char* name, const char* flag_text) {
    return step.flag ? std::string(name) + " " + flag_text : std::string(name);
  };
  // Without a default label, a compiler that checks enum coverage can report a kind left out here;
  // a value outside the enum ends at the "?" below.
  switch (step.kind) {
    case DrawStepKind::kMouseCapture:
      return with_flag("capture", "on");
    case DrawStepKind::kCursorHidden:
      return with_flag("cursor", "hidden");
    case DrawStepKind::kPresenterAspect:
      return "aspect " + std::to_string(step.value);
    case DrawStepKind::kZoomSounds:
      return with_flag("zoom sounds", "on");
    case DrawStepKind::kFrontEndScreen:
      return with_flag("front end", "pointer");
    case DrawStepKind::kVehiclePreview:
      return with_flag("vehicle preview", "pointer");
    case DrawStepKind::kEntryMap:
      return with_flag("entry map", "pointer");
    case DrawStepKind::kUnitsBriefing:
      return with_flag("units briefing", "pointer");
    case DrawStepKind::kFrontEndListener:
      return "listener";
    case DrawStepKind::kWorldViewport:
      return "viewport " + std::to_string(step.value) + "/4";
    case DrawStepKind::kClearWorld:
      return "clear world";
    case DrawStepKind::kWorld:
      return "world";
    case DrawStepKind::kEffects:
      return "effects";
    case DrawStepKind::kHudSnapshot:
      return "hud snapshot";
    case DrawStepKind::kCarriedModels:
      return "carried models";
    case DrawStepKind::kComposeWorld:
      return with_flag("compose world", "hud");
    case DrawStepKind::kTint: {
      char text[32];
      // Two decimals are fixed, so a shade of 0.3 reads "tint 0.30".
      std::snprintf(text, sizeof text, "tint %.2f", static_cast<double>(step.shade));
      return text;
    }
    case DrawStepKind::kMapScreen:
      return "map screen";
    case DrawStepKind::kWideOverlay:
      return std::string("wide overlay") + (step.flag ? " target" : "") + (step.value != 0 ? " shaded" : "");
    case DrawStepKind::kHud:
      return std::string("hud") + (step.flag ? " wide" : "") + (step.value != 0 ? " target" : "");
    case DrawStepKind::kClearOverlay:
      return "clear overlay";
    case DrawStepKind::kWorldMarkers:
      return "markers";
    case DrawStepKind::kMapPopup:
      return "map popup";
    case DrawStepKind::kZoomLabel:
      return "zoom label";
    case DrawStepKind::kDebugOverlay:
      return "debug overlay";
    case DrawStepKind::kMapCursor:
      return "map cursor";
    case DrawStepKind::kPresentWideHud:
      return "present wide hud";
    case DrawStepKind::kPresentOverlay:
      return "present overlay";
    case DrawStepKind::kPresentWideOverlay:
      return "present wide overlay";
    case DrawStepKind::kDockScreen:
      return "dock screen";
    case DrawStepKind::kPlayerList:
      return "player list";
    case DrawStepKind::kCarryingList:
      return "carrying list";
    case DrawStepKind::kDiagnosticWidget:
      return "widget " + std::to_string(step.value);
    case DrawStepKind::kGamePointer:
      return "pointer";
    case DrawStepKind::kHelp:
      return with_flag("help", "pointer");
    case DrawStepKind::kBackdrop:
      return "backdrop";
    case DrawStepKind::kGameMenu:
      return "game menu";
    case DrawStepKind::kMods:
      return "mods";
    case DrawStepKind::kConsole:
      return "console";
  }
  return "?";
}

}  // namespace quorvel::client
