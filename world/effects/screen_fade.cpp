// The full-screen tint of a hit or of the own vehicle's destruction.

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "world/effects/effects.h"
#include "world/effects/effects_internal.h"

namespace quorvel::client {
namespace {

// clamp((int)x, 0, 255), without converting a value beyond int's range.
int ByteLevel(float x) { return static_cast<int>(std::clamp(x, 0.0f, 255.0f)); }

bool IsFinite(const FadeColour& colour) {
  return std::isfinite(colour[0]) && std::isfinite(colour[1]) && std::isfinite(colour[2]);
}

// A loss near the float's range overflows the start colour; it saturates at the
// largest float instead, so the fade stays finite and shows the strongest hit.
// A channel the map leaves at 1 stays 1 (0 x inf would be NaN).
float HitStartChannel(float hit_colour, float k, bool& saturated) {
  const float v = (hit_colour - 1.0f) * k + 1.0f;
  if (std::isfinite(v)) return v;
  saturated = true;
  return hit_colour == 1.0f ? 1.0f : std::copysign(std::numeric_limits<float>::max(), hit_colour - 1.0f);
}

}  // namespace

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
    if (std::isnan(k)) {
      // A health that is not a number loses nothing that can be shown.
      ++counters_.skipped_fades;
      LogOnce("A hit fade from a health that is not a number is skipped");
      return;
    }
    fade_.mode = 1;
    fade_.start = now;
    fade_.duration = static_cast<std::uint32_t>(std::max(assets.hit_fade_time_ms, 0));
    fade_.target_colour = {1.0f, 1.0f, 1.0f};
    bool saturated = false;
    for (std::size_t c = 0; c < 3; ++c) {
      fade_.start_colour[c] = HitStartChannel(assets.hit_fade_colour[c], k, saturated);
    }
    if (saturated) {
      ++counters_.saturated_fades;
      LogOnce("A hit fade beyond the float range is held at the largest float");
    }
  }
}

void Effects::ApplyFade(Backend& backend) {
  if (ApplyScreenFade(fade_, backend)) return;
  ++counters_.skipped_tints;
  LogOnce("A screen fade colour that is not finite draws no tint");
}

bool ApplyScreenFade(const ScreenFade& fade, Backend& backend) {
  const FadeColour& colour = fade.colour;
  if (colour[0] == 1.0f && colour[1] == 1.0f && colour[2] == 1.0f) return true;
  // The backends refuse such a tint, and the integer steps below would be undefined.
  if (!IsFinite(colour)) return false;
  bool ok = false;
  if (fade.mode == 1) {
    const float a = std::clamp(std::fabs(colour[0] - 1.0f) * 0.35f, 0.0f, 0.7f);
    ok = backend.TintFrame({1.0f - a, 1.0f - a, 1.0f - a}, {a, 0.0f, 0.0f});
  } else {
    // A death in the frame a strong hit fade still runs starts from that hit's colour.
    const float e = static_cast<float>(ByteLevel((colour[0] + colour[1] + colour[2]) / 10.0f * 255.0f)) / 255.0f;
    const float offsets[3] = {60.0f, 30.0f, -20.0f};
    float add[3];
    for (std::size_t c = 0; c < 3; ++c) {
      const int v = ByteLevel(colour[c] * 255.0f * 0.25f + offsets[c]);
      add[c] = static_cast<float>(v) / 255.0f * e;
    }
    ok = backend.TintFrame({1.0f, 1.0f, 1.0f}, {add[0], add[1], add[2]});
  }
  if (!ok) throw std::runtime_error(backend.LastError());
  return true;
}

}  // namespace quorvel::client
