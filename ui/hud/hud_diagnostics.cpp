/*
 * Draws the small turning models of an active uplink and a carried item into the world view, and
 * gathers and prints the developer statistics. Each model is framed by a preview camera fitted to
 * its vertices and rendered as a scene of its own. On the Hud side a key press flips
 * debug_overlay, UpdateNetStatistics turns clock and byte readings into averages, and
 * DrawDebugOverlay prints what that call left behind.
 */
#include "ui/hud/hud_diagnostics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "data/asset_catalog.h"
#include "data/world_assets.h"
#include "net/session/entity_table.h"
#include "ui/hud/hud.h"
#include "world/scene_renderer.h"
#include "world/world_mesh.h"

namespace quorvel::client::ui {
namespace {

const std::vector<physics::Vector3>& DrawnVertices(const data::ShapeAsset& shape) {
  return shape.second_mesh.vertices.empty() ? shape.first_mesh.vertices : shape.second_mesh.vertices;
}

void DrawCarriedModel(world::SceneRenderer& renderer, osk::renderer::Backend& backend, data::WorldAssets& assets,
                      data::AssetCatalog& catalog, data::ModelLookup& models, std::int32_t type, std::int32_t team,
                      float size, std::int32_t x, std::int32_t y, std::uint64_t now) {
  // A negative type is raised to 0 first, since the unsigned cast would turn it into a huge
  // number.
  const std::string name = EntityShapeName(static_cast<unsigned>(std::max(type, 0)), team);
  data::ShapeAsset* found = models.Find(&catalog, &assets, name);
  if (found == nullptr) return;
  data::ShapeAsset& shape = *found;
  world::WorldMesh mesh;
  world::ModelPose pose;
  // One turn takes 4000 ms, so now = 1000 gives pi / 2. Taking the integer remainder first keeps
  // the angle precise however large the clock grows.
  pose.a2 = static_cast<float>(static_cast<double>(now % 4000) / 4000.0 * 2.0 * std::numbers::pi);
  mesh.AddModelInstance(shape, pose, team, false);
  Camera camera = ModelPreviewCamera(DrawnVertices(shape), size, x, y);
  // The preview camera assumes a height of 480; a logical height of 960 doubles the focal length
  // from 512 to 1024 and moves the centre to match.
  const double scale = static_cast<double>(backend.LogicalHeight()) / 480.0;
  camera.focal *= scale;
  camera.centre_x *= scale;
  camera.centre_y *= scale;
  backend.Clear(0, 1.0f, false, true);
  renderer.PrepareWorld(assets, mesh, false, true);
  renderer.DrawFrame(assets, mesh, camera, true, world::SceneDrawOptions{});
}

}  // namespace

Camera ModelPreviewCamera(const std::vector<physics::Vector3>& vertices, float size, std::int32_t x, std::int32_t y) {
  float largest = 0.0f;
  // The radius is measured from the model's origin, which is also the point the camera looks at.
  // An empty or infinite model falls back to 0.01, so the division by r stays defined.
  for (const physics::Vector3& v : vertices) largest = std::max(largest, v.x * v.x + v.y * v.y + v.z * v.z);
  const double r = std::max(0.01, std::isfinite(largest) ? std::sqrt(static_cast<double>(largest)) : 0.01);
  // For size 64, g is 27.2 pixels; a radius of 1 then gives f = 512 / 27.2 - 0.8, about 18.0, and
  // y = 30 puts the centre on row 57.
  const double g = size * 0.85 * 0.5;
  const double f = 512.0 / (g / r) - 0.8;
  Camera camera =
      MakeLookAtCamera({static_cast<float>(-f), 0.0f, static_cast<float>(0.3 * f)}, {0.0f, 0.0f, 0.0f}, 640, 360);
  camera.focal = 512.0;
  camera.centre_x = x;
  camera.centre_y = std::trunc(y + g);
  camera.near_plane = 0.01f;
  return camera;
}

void DrawCarriedModels(world::SceneRenderer& renderer, osk::renderer::Backend& backend, data::WorldAssets* assets,
                       data::AssetCatalog* catalog, data::ModelLookup& models, const HudSnapshot& s,
                       std::uint64_t now) {
  if (assets == nullptr || catalog == nullptr) return;
  // The active uplink and the carried item are separate fields, so both can show at once. The
  // uplink's slot doubles as its team.
  if (s.active_uplink != 0) {
    DrawCarriedModel(renderer, backend, *assets, *catalog, models, 20, static_cast<std::int32_t>(s.active_uplink),
                     42.0f, 16, 24, now);
  }
  if (s.carried_type >= 0) {
    DrawCarriedModel(renderer, backend, *assets, *catalog, models, s.carried_type,
                     static_cast<std::int32_t>(s.carried_id), 64.0f, 109, 30, now);
  }
}

void Hud::UpdateNetStatistics(std::uint64_t now, std::uint64_t bytes) {
  // After a backward clock step the unsigned time differences would wrap, so sampling starts over.
  if (started && now < last_statistics_time) {
    frame_samples.clear();
    byte_samples.clear();
    average_fps = 0.0;
    fps_deviation = 0.0;
    incoming_kbits = 0.0;
  }
  // A byte total that falls would wrap the subtraction below in the same way.
  if (!byte_samples.empty() && bytes < byte_samples.back().bytes) byte_samples.clear();
  if (!byte_samples.empty() && byte_samples.back().time == now) {
    byte_samples.back().bytes = bytes;
  } else {
    byte_samples.push_back({now, bytes});
  }
  while (byte_samples.size() > 1 && now - byte_samples[1].time >= 5000) byte_samples.pop_front();
  // The trim above keeps one sample at least 5000 ms old as the baseline, once there is one, so
  // the average spans the full window.
  const ByteSample& oldest = byte_samples.front();
  // 10240 bytes over 5000 ms give 10240 * 8000 / (5000 * 1024) = 16 Kbit/s.
  incoming_kbits = oldest.time == now ? 0.0
                                      : static_cast<double>(bytes - oldest.bytes) * 8000.0 /
                                            (static_cast<double>(now - oldest.time) * 1024.0);
  if (debug_overlay && started && now > last_statistics_time) {
    while (!frame_samples.empty() && now - frame_samples.front().time > 1000) frame_samples.pop_front();
    const double instant = 1000.0 / static_cast<double>(now - last_statistics_time);
    double sum = instant;
    for (const FrameSample& f : frame_samples) sum += f.fps;
    average_fps = sum / static_cast<double>(frame_samples.size() + 1);
    // The deviation is fixed against the average of its own moment. Frames of 20 and then 10 ms
    // give 50 and 100 fps, averages 50 and 75, deviations 0 and 25, and so fps_deviation 12.5.
    frame_samples.push_back({now, instant, std::fabs(instant - average_fps)});
    double deviations = 0.0;
    for (const FrameSample& f : frame_samples) deviations += f.deviation;
    fps_deviation = deviations / static_cast<double>(frame_samples.size());
  }
  // Updated even while the overlay is hidden, so the first frame after switching it on measures
  // one frame and not the whole pause.
  last_statistics_time = now;
  started = true;
}

void Hud::DrawDebugOverlay(UiCanvas& canvas, UiAssets& assets, float speed, const world::SceneDrawStats& stats,
                           std::uint64_t now) const {
  if (!debug_overlay) return;
  char lines[8][128];
  std::snprintf(lines[0], sizeof lines[0], "db_ctr   : 0");
  std::snprintf(lines[1], sizeof lines[1], "slow_sine: %.3f",
                static_cast<double>(std::sin(static_cast<float>(static_cast<double>(now) * 6.283185308286 / 60000.0))));
  std::snprintf(lines[2], sizeof lines[2], "FPS %4.2f (div %4.2f)", average_fps, fps_deviation);
  std::snprintf(lines[3], sizeof lines[3], "incomming Kbits per second (5 sec ave %4.2f)", incoming_kbits);
  std::snprintf(lines[4], sizeof lines[4], "speed: %.3f m/s", static_cast<double>(speed));
  std::snprintf(lines[5], sizeof lines[5], "poly %5u; abor %5u", stats.submitted_triangles, 0u);
  std::snprintf(lines[6], sizeof lines[6], "-------------");
  std::snprintf(lines[7], sizeof lines[7], "1.00 Total");
  const std::uint8_t colour = UiColorRamp(canvas.Palette(), 6, 1.0);
  for (int i = 0; i < 8; ++i) canvas.DrawColoredText(assets, 1, 30, 30 + 12 * i, lines[i], colour);
}

std::int32_t Hud::HandleMessageKey(const UiEvent& e, std::uint64_t now) {
  const bool was_open = message_panel.entry_active;
  const int result = message_panel.HandleInput(e, now);
  // The state from before the call counts: a key that closes the entry line must not also toggle
  // the overlay.
  if (was_open || result != kMessagePanelUnused) return result;
  if (e.kind == UiEventKind::kKey && e.key == kUiKeyEquals) {
    // Releases and repeats are consumed as well, but only the first press toggles.
    if (e.down && !e.repeat) debug_overlay = !debug_overlay;
    return 1;
  }
  return 0;
}

}  // namespace quorvel::client::ui
