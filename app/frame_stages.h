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

/// The frame's one running CPU timer of the profiler: starting the next books
/// the last. Does nothing while no profile records.
class FrameTimers {
 public:
  void Start(std::uint32_t timer);
  void Book();

 private:
  std::uint32_t timer_ = 0;
  std::int64_t start_ = 0;
};

/// Records a lap of the frame on the run's clock.
inline double FrameLap(RunState& state, FrameLaps& laps, const char* name) {
  return laps.LapAt(name, state.platform.Now());
}

/// Every window event of the frame, in arrival order, to its consumer.
void RouteWindowEvents(RunState& state, const std::vector<osk::renderer::WindowEvent>& events, std::uint64_t clock);
/// Joystick, pointer, action commands and the action array (into `state.actions`),
/// from the joystick as polled this frame.
void RunFrameInput(RunState& state, const osk::renderer::JoystickState& joystick, std::uint64_t clock);
/// What the frame's drawing depends on, read from the run state.
FrameDrawFacts DrawFactsOf(RunState& state, std::uint64_t clock);
/// One step of the drawing plan.
void CarryOutDrawStep(RunState& state, const DrawStep& step, FrameLaps& laps, FrameTimers& timers, std::uint64_t clock);
/// The planned layers of the frame, the front end's or the game view's, and the
/// overlays common to both. In the game view the timers run "models",
/// "texture_scan", "world", "effects", then "overlays", and the GPU markers
/// "world" and "effects" bracket their draws; "composition" begins after the
/// effects and is still open on return.
void DrawFrameLayers(RunState& state, FrameLaps& laps, FrameTimers& timers, std::uint64_t clock);

}  // namespace quorvel::client
