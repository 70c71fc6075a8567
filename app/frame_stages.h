#pragma once

// The frame's stages that the interface, input and drawing code fill in.
// Each takes the run state and the frame's session clock.

#include <cstdint>
#include <vector>

#include "app/frame_draw_plan.h"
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
/// What the frame's drawing depends on, read from the run state.
FrameDrawFacts DrawFactsOf(RunState& state, std::uint64_t clock);
/// One step of the drawing plan.
void CarryOutDrawStep(RunState& state, const DrawStep& step, FrameLaps& laps, std::uint64_t clock);
/// The planned layers of the frame, the front end's or the game view's, and the
/// overlays common to both.
void DrawFrameLayers(RunState& state, FrameLaps& laps, std::uint64_t clock);

}  // namespace quorvel::client
