#include "app/frame_stages.h"

#include <algorithm>
#include <cmath>

#include "mods/host/mod_host_impl.h"
#include "physics/vector3.h"

namespace quorvel::client {

namespace {

// The camera behind and above the own vehicle, else the prepared overview.
Camera ViewCamera(const RunState& state) {
  if (state.camera_override) return *state.camera_override;
  const GameSession& session = *state.session;
  const Entity* own = session.own_vehicle_id != 0 ? session.entities.Find(session.own_vehicle_id) : nullptr;
  if (own == nullptr || !session.world_assets) return state.camera;
  const physics::Vector3 at = own->Position().position;
  const float yaw = static_cast<float>(own->angles.z);
  const physics::Vector3 eye{at.x - 60.0f * std::cos(yaw), at.y - 60.0f * std::sin(yaw), at.z + 25.0f};
  try {
    return MakeLookAtCamera(eye, at, 640, 480);
  } catch (const std::exception&) {
    return state.camera;
  }
}

}  // namespace

void RouteWindowEvents(RunState& state, const std::vector<osk::renderer::WindowEvent>& events, std::uint64_t clock) {
  state.route.dx = 0.0f;
  state.route.dy = 0.0f;
  state.route.wheel = 0.0f;
  for (const osk::renderer::WindowEvent& event : events) {
    // A route that fails for one event leaves the others their turn.
    try {
      state.router->Route(event, clock);
    } catch (const std::exception& error) {
      state.session->PostHudMessage(error.what());
    }
  }
}

void RunFrameInput(RunState& state, std::uint64_t) { state.actions = state.script_actions; }

void DrawFrontEnd(RunState& state, FrameLaps& laps, std::uint64_t) {
  FrameLap(state, laps, "lobby_view");
  state.ui_canvas->Clear(0);
  FrameLap(state, laps, "lobby_draw");
  state.ui_presenter->SetAspectMode(state.aspect_mode);
  state.ui_presenter->PresentScreen(*state.ui_canvas);
  FrameLap(state, laps, "lobby_upload");
  FrameLap(state, laps, "vehicle_preview");
}

void DrawGameView(RunState& state, std::uint64_t) {
  GameSession& session = *state.session;
  state.backend->Clear(0xFF000000u, 1.0f, true, true);
  if (!state.world_ready || !session.world_assets) return;
  const Camera camera = ScaleCameraToViewport(ViewCamera(state), static_cast<std::uint32_t>(state.world_width),
                                              static_cast<std::uint32_t>(state.world_height));
  world::SceneDrawOptions options;
  options.clear = 1;
  options.fog = 1;
  state.world_scene->PrepareWorld(*session.world_assets, *state.world_mesh, false, false);
  state.scene_stats = state.world_scene->DrawFrame(*session.world_assets, *state.world_mesh, camera, false, options);
  state.ui_presenter->DrawWorldView(*state.world_backend, false);
}

void DrawCommonOverlays(RunState& state, std::uint64_t clock) {
  ModHost::Impl& mods = state.mod_host->Internals();
  if (mods.HasDrawHook()) {
    state.overlay_canvas->Clear(0);
    mods.OnDraw(*state.overlay_canvas, *state.ui_assets, state.screen_mode == 0, state.target_id, clock);
    state.ui_presenter->PresentOverlay(*state.overlay_canvas);
  }
}

}  // namespace quorvel::client
