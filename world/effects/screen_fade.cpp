// The full-screen tint of a hit or of the own vehicle's destruction.

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "world/effects/effects.h"
#include "world/effects/effects_internal.h"

namespace quorvel::client {

void Effects::AdvanceFade(GameSession& session, std::uint64_t now) {
  if (fade_.mode != 0) {
    const std::uint64_t elapsed = now < fade_.start ? 0 : now - fade_.start;
    if (fade_.duration > 0 && elapsed <= fade_.duration) {
      const float t = static_cast<float>(elapsed) / static_cast<float>(fade_.duration);
      for (std::size_t c = 0; c < 3; ++c) {
        fade_.colour[c] = fade_.start_colour[c] + (fade_.target_colour[c] - fade_.start_colour[c]) * t;
      }
    } else if (fade_.mode == 1) {
      fade_.mode = 0;
      fade_.colour = {1.0f, 1.0f, 1.0f};
    }
    // Past its end a death fade holds the colour it last reached.
  }
  const Entity* own = session.entities.Find(own_entity_);
  if (!own || own_entity_ == 0 || !session.world_assets) return;
  const data::WorldAssets& assets = *session.world_assets;
  const float h = own->health;
  const float p = fade_.last_health;
  fade_.last_health = h;
  if (h >= p) return;
  if (h == 0.0f) {
    fade_.mode = 2;
    fade_.start = now;
    fade_.duration = static_cast<std::uint32_t>(std::max(assets.death_fade_time_ms, 0));
    fade_.start_colour = {1.0f, 1.0f, 1.0f};
    fade_.target_colour = assets.death_fade_colour;
  } else if (fade_.mode != 2) {
    const float k = std::max((p - h) / 0.09f, 0.3f);
    fade_.mode = 1;
    fade_.start = now;
    fade_.duration = static_cast<std::uint32_t>(std::max(assets.hit_fade_time_ms, 0));
    fade_.target_colour = {1.0f, 1.0f, 1.0f};
    for (std::size_t c = 0; c < 3; ++c) fade_.start_colour[c] = (assets.hit_fade_colour[c] - 1.0f) * k + 1.0f;
  }
}

void ApplyScreenFade(const ScreenFade& fade, Backend& backend) {
  const FadeColour& colour = fade.colour;
  if (colour[0] == 1.0f && colour[1] == 1.0f && colour[2] == 1.0f) return;
  bool ok = false;
  if (fade.mode == 1) {
    const float a = std::clamp(std::fabs(colour[0] - 1.0f) * 0.35f, 0.0f, 0.7f);
    ok = backend.TintFrame({1.0f - a, 1.0f - a, 1.0f - a}, {a, 0.0f, 0.0f});
  } else {
    const float e =
        static_cast<float>(std::clamp(static_cast<int>((colour[0] + colour[1] + colour[2]) / 10.0f * 255.0f), 0, 255)) /
        255.0f;
    const float offsets[3] = {60.0f, 30.0f, -20.0f};
    float add[3];
    for (std::size_t c = 0; c < 3; ++c) {
      const int v = std::clamp(static_cast<int>(colour[c] * 255.0f * 0.25f + offsets[c]), 0, 255);
      add[c] = static_cast<float>(v) / 255.0f * e;
    }
    ok = backend.TintFrame({1.0f, 1.0f, 1.0f}, {add[0], add[1], add[2]});
  }
  if (!ok) throw std::runtime_error(backend.LastError());
}

}  // namespace quorvel::client
