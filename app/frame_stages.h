#pragma once

// The frame's stages that the interface, input and drawing code fill in.
// Each takes the run state and the frame's session clock.

#include <cstdint>
#include <vector>

#include "app/frame_timing.h"
#include "app/run_state.h"
#include "renderer/window/window_event.h"

namespace quorvel::client {

/// Records a lap of the frame on the run's clock.
inline double FrameLap(RunState& state, FrameLaps& laps, const char* name) {
  return laps.LapAt(name, state.platform.Now());
}

/// Every window event of the frame, in arrival order, to its consumer.
void RouteWindowEvents(RunState& state, const std::vector<osk::renderer::WindowEvent>& events, std::uint64_t clock);
/// Joystick, pointer, action commands and the action array (into `state.actions`).
void RunFrameInput(RunState& state, std::uint64_t clock);
/// The front end's view; records its own laps.
void DrawFrontEnd(RunState& state, FrameLaps& laps, std::uint64_t clock);
/// The world, effects and HUD of the game view.
void DrawGameView(RunState& state, std::uint64_t clock);
/// What both views show on top: menus, dialogues, mod overlays.
void DrawCommonOverlays(RunState& state, std::uint64_t clock);

}  // namespace quorvel::client
