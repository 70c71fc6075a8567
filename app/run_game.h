#pragma once

// The multiplayer client: RunGame builds the run state, calls RunFrame until
// it returns false, then reports, disconnects and tears down.

#include "app/options.h"
#include "app/run_state.h"
#include "data/world_assets.h"

namespace quorvel::client {

/// 0 normal end, 1 the connection ended failed, 3 "Restart to Update".
/// Set-up and frame exceptions propagate after the run state is destroyed.
/// The options' password is wiped once it has been copied.
int RunGame(GameOptions& options, RunPlatform& platform);
/// The Windows client's run (the real window, renderers, sound and timer).
int RunGame(GameOptions& options);

/// One frame; false ends the loop.
bool RunFrame(RunState& state);

// Routines the frame, the event routes and the menu share.

/// Starts a connection with the run's settings and returns to the front end.
void ConnectToServer(RunState& state, bool interactive_login);
/// Ends the connection: the session, the effects and the target go, and the
/// next world is prepared anew.
void DisconnectFromServer(RunState& state);
/// Re-fits the interface viewport and the world size to the presentation
/// target and resizes the world backend; throws its last error.
void RefreshViewport(RunState& state);
/// Builds the world mesh and what depends on it, once per world generation.
void PrepareNewWorld(RunState& state, const data::WorldAssets& world);
/// Carries the menu's settings into the window, preferences, controls and
/// renderers and saves them.
void ApplyPreferences(RunState& state);
/// Hands the texture-filter preference to the renderers.
void ApplySceneOption(RunState& state);
/// Hands the menu's graphics choices to both scene renderers.
void ApplyGraphicsSettings(RunState& state);
/// Hands the graphics preferences to the world scene (every game-view frame,
/// so that edits in the open menu show at once).
void ApplyFrameGraphics(RunState& state);
/// The presenter's aspect mode: the run's in the game view, 4:3 on the front end.
void SyncPresenterAspect(RunState& state);
/// The presentation target, tinted by the brightness preference, as a PNG;
/// throws the backend's last error when the tint or the read-back fails.
void WriteScreenshot(RunState& state, const std::filesystem::path& path);
/// Horizontal field of view of the world camera in radians.
float ViewFieldOfView(const RunState& state);
/// The interface state's name for the slow-frame line, trace and report.
const char* RunUiStateName(RunState& state);

/// The profile header's settings, in their fixed order.
std::vector<osk::renderer::ProfileSetting> ProfileSettings(const RunState& state);

}  // namespace quorvel::client
