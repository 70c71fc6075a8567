// The four ways an effect is drawn, and the list of timed quads and sprites.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "world/effects/effects.h"
#include "world/effects/effects_internal.h"

namespace quorvel::client {

using namespace effects_detail;
using osk::renderer::BackendDrawState;
using osk::renderer::Vertex;

namespace {

// Turns effect geometry given in world space into screen-space triangles and hands them to the
// renderer backend. Billboards, streaks and world quads project their points, deal with the near
// plane, look up the texture and end in DrawTriangles, while an oriented quad only builds corners
// and passes them to DrawWorldQuad. The draws start from the additive state built here and some
// override single fields. Timed quads live in quads_: the spawn methods append to it, and
// DrawQuads draws the living entries, removes the expired ones and refreshes the live count. When
// the texture lookup yields nothing, the shape is silently skipped.
BackendDrawState EffectDrawState() {
  BackendDrawState state;
  state.depth_write = 0;
  state.blend = 1;
  state.dst_blend = 2;  // additive over source alpha
  state.min_linear = 1;
  state.mag_linear = 0;
  state.mip_linear = 1;
  state.anisotropy = 16;
  return state;
}

// Depth becomes z by a scale of 14000 with a cap at 0.995, and rhw is the inverse of that capped
// z. Depth 7000 gives z 0.5 and rhw 2, and everything from depth 13930 on shares z 0.995. A depth
// of zero would divide by zero, so callers cull or clip against the near plane first.
Vertex ScreenVertex(float sx, float sy, float depth, float u, float v, std::uint32_t colour = 0xFFFFFFFFu) {
  Vertex vertex;
  vertex.x = sx;
  vertex.y = sy;
  vertex.z = std::min(0.995f, depth / 14000.0f);
  vertex.rhw = 1.0f / vertex.z;
  vertex.color = colour;
  vertex.specular = 0;
  vertex.u = u;
  vertex.v = v;
  return vertex;
}

ProjectedPoint Project(const EffectPoint& p, const Camera& camera) { return ProjectPoint(ToVector(p), camera); }

}  // namespace

void Effects::DrawTriangles(const Vertex* vertices, std::uint32_t count, TextureId texture,
                            const BackendDrawState& state) {
  // A failed draw throws with the backend's last error, so the counter below grows only for draws
  // that went through. It counts calls, not triangles: a clipped quad of three triangles still
  // adds one.
  if (!backend_->Draw(vertices, count, texture, state, 4)) throw std::runtime_error(backend_->LastError());
  ++counters_.effect_quads;
}

void Effects::DrawBillboard(const Camera& camera, const EffectPoint& position, float size, const std::string& texture,
                            std::uint32_t colour, float angle, bool overlay) {
  const ProjectedPoint p = Project(position, camera);
  // The negated form also rejects a NaN depth, which would pass a plain "too near or too far"
  // test.
  if (!(p.depth > camera.near_plane && p.depth <= camera.far_plane)) return;
  const float focal = static_cast<float>(camera.focal);
  // Half the side length in pixels: focal 800, size 2 and depth 100 give 16, so the sprite is 32
  // pixels wide.
  const float f = focal * size / p.depth;
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  // Half extent of the rotated square's bounding box. At 45 degrees it is about 1.41 times f, so a
  // turned sprite is not culled while a corner still shows.
  const float e = (std::fabs(c) + std::fabs(s)) * f;
  if (p.screen_x + e < 0.0f || p.screen_y + e < 0.0f || p.screen_x - e > static_cast<float>(backend_->LogicalWidth()) ||
      p.screen_y - e > static_cast<float>(backend_->LogicalHeight())) {
    return;
  }
  // The lookup comes after the culling, so off-screen sprites never ask for their texture.
  const std::optional<TextureId> id = EffectTexture(texture);
  if (!id) return;
  auto corner = [&](float cx, float cy, float u, float v) {
    return ScreenVertex(p.screen_x + cx * c - cy * s, p.screen_y + cx * s + cy * c, p.depth, u, v, colour);
  };
  const Vertex mm = corner(-f, -f, 0.0f, 0.0f);
  const Vertex pm = corner(f, -f, 1.0f, 0.0f);
  const Vertex pp = corner(f, f, 1.0f, 1.0f);
  const Vertex mp = corner(-f, f, 0.0f, 1.0f);
  const Vertex vertices[6] = {mm, pm, pp, mm, pp, mp};
  BackendDrawState state = EffectDrawState();
  state.address_u = 3;
  state.address_v = 3;
  if (overlay) {
    state.dst_blend = 6;
    state.depth_func = 8;
  }
  DrawTriangles(vertices, 6, *id, state);
}

void Effects::DrawStreak(const Camera& camera, const EffectPoint& start_in, const EffectPoint& end_in, float half_width,
                         const std::string& texture, float v_start, float v_end, float min_half_width_px) {
  const float near = camera.near_plane + 0.001f;
  EffectPoint start = start_in;
  EffectPoint end = end_in;
  ProjectedPoint ps = Project(start, camera);
  ProjectedPoint pe = Project(end, camera);
  if (ps.depth < near && pe.depth < near) return;
  if (ps.depth < near || pe.depth < near) {
    // Exactly one end is in front of the near plane here, so the depths differ and the division is
    // sound. With near 1, start depth 0 and end depth 4, t is 0.25 and a v range of 0 to 1 is cut
    // to start at 0.25.
    const float t = (near - ps.depth) / (pe.depth - ps.depth);
    const EffectPoint cut = Add(start, Scale(Sub(end, start), t));
    const float v_cut = v_start + (v_end - v_start) * t;
    if (ps.depth < near) {
      start = cut;
      v_start = v_cut;
      // The cut end needs a new projection, because the old screen position came from a point
      // nearer than the near plane.
      ps = Project(start, camera);
    } else {
      end = cut;
      v_end = v_cut;
      pe = Project(end, camera);
    }
  }
  const float dx = pe.screen_x - ps.screen_x;
  const float dy = pe.screen_y - ps.screen_y;
  const float length = std::sqrt(dx * dx + dy * dy);
  // A streak seen end-on has no screen direction, and the normal below would divide by zero.
  if (length < 0.001f) return;
  const float nx = -dy / length;
  const float ny = dx / length;
  const float focal = static_cast<float>(camera.focal);
  // Each end gets its own width from its own depth, so the streak tapers with distance. The pixel
  // minimum keeps far ends from thinning out of sight; passing 0 turns it off.
  const float ws = std::max(focal * half_width / ps.depth, min_half_width_px);
  const float we = std::max(focal * half_width / pe.depth, min_half_width_px);
  const std::optional<TextureId> id = EffectTexture(texture);
  if (!id) return;
  const Vertex sm = ScreenVertex(ps.screen_x - nx * ws, ps.screen_y - ny * ws, ps.depth, 0.0f, v_start);
  const Vertex em = ScreenVertex(pe.screen_x - nx * we, pe.screen_y - ny * we, pe.depth, 0.0f, v_end);
  const Vertex ep = ScreenVertex(pe.screen_x + nx * we, pe.screen_y + ny * we, pe.depth, 1.0f, v_end);
  const Vertex sp = ScreenVertex(ps.screen_x + nx * ws, ps.screen_y + ny * ws, ps.depth, 1.0f, v_start);
  const Vertex vertices[6] = {sm, em, ep, sm, ep, sp};
  DrawTriangles(vertices, 6, *id, EffectDrawState());
}

void Effects::DrawWorldQuad(const Camera& camera, const std::array<EffectPoint, 4>& corners,
                            const std::array<std::array<float, 2>, 4>& uv, const std::string& texture) {
  struct Corner {
    EffectPoint point;
    float depth;
    float u, v;
  };
  const float near = camera.near_plane + 0.001f;
  std::array<Corner, 4> in;
  for (std::size_t i = 0; i < 4; ++i) in[i] = {corners[i], Project(corners[i], camera).depth, uv[i][0], uv[i][1]};
  // At most five corners survive cutting a quad with one plane.
  std::array<Corner, 8> out;
  std::size_t count = 0;
  // Walks the four edges in order, keeping each inside corner and adding a cut point wherever an
  // edge crosses the plane. With one corner behind, three corners and two cuts make five; with all
  // four behind, nothing is left.
  for (std::size_t i = 0; i < 4; ++i) {
    const Corner& a = in[i];
    const Corner& b = in[(i + 1) % 4];
    const bool a_in = a.depth >= near;
    const bool b_in = b.depth >= near;
    if (a_in) out[count++] = a;
    if (a_in != b_in) {
      // One end is inside and the other is not, so the depths cannot be equal. Texture coordinates
      // are cut by the same fraction as the point, which keeps the image in place on the quad.
      const float t = (near - a.depth) / (b.depth - a.depth);
      out[count++] = {Add(a.point, Scale(Sub(b.point, a.point), t)), near, a.u + (b.u - a.u) * t,
                      a.v + (b.v - a.v) * t};
    }
  }
  if (count < 3) return;
  const std::optional<TextureId> id = EffectTexture(texture);
  if (!id) return;
  std::array<Vertex, 8> projected;
  for (std::size_t i = 0; i < count; ++i) {
    const ProjectedPoint p = Project(out[i].point, camera);
    projected[i] = ScreenVertex(p.screen_x, p.screen_y, p.depth, out[i].u, out[i].v);
  }
  std::array<Vertex, 18> vertices;
  std::uint32_t n = 0;
  // A fan around the first corner, valid because a clipped convex quad stays convex. Five corners
  // give three triangles and nine vertices, within the 18 reserved.
  for (std::size_t i = 1; i + 1 < count; ++i) {
    vertices[n++] = projected[0];
    vertices[n++] = projected[i];
    vertices[n++] = projected[i + 1];
  }
  BackendDrawState state = EffectDrawState();
  state.address_u = 3;
  state.address_v = 3;
  DrawTriangles(vertices.data(), n, *id, state);
}

void Effects::DrawOrientedQuad(const Camera& camera, const EffectPoint& origin, const EffectPoint& axis_a,
                               const EffectPoint& axis_b, float length, float a, float b, float c, float d, float e,
                               bool front, const std::string& texture) {
  // With front set, the quad starts at a times the length and still spans one full length, while a
  // and b pick the u range. Otherwise it starts at the origin, shows the full u range and ignores
  // a and b.
  const float h = front ? length * a : 0.0f;
  const float u0 = front ? (a + 1.0f) / 2.0f : 0.0f;
  const float u1 = front ? (b + 1.0f) / 2.0f : 1.0f;
  const EffectPoint near_end = Add(origin, Scale(axis_b, h));
  const EffectPoint far_end = Add(origin, Scale(axis_b, h + length));
  const std::array<EffectPoint, 4> corners{Add(near_end, Scale(axis_a, c * d)), Add(near_end, Scale(axis_a, c * e)),
                                           Add(far_end, Scale(axis_a, c * e)), Add(far_end, Scale(axis_a, c * d))};
  // Maps the sideways range -1 to 1 onto v 0 to 1, so a half quad from 0 to 1 shows v 0.5 to 1.
  const float vd = (d + 1.0f) / 2.0f;
  const float ve = (e + 1.0f) / 2.0f;
  DrawWorldQuad(camera, corners, {{{u0, vd}, {u0, ve}, {u1, ve}, {u1, vd}}}, texture);
}

void Effects::SpawnQuad(const EffectPoint& position, const std::string& texture, float size, std::uint64_t start,
                        std::uint64_t lifetime, std::uint32_t colour, bool grow, const EffectPoint& velocity) {
  // Entries stay in spawn order, so erasing from the front discards the ones spawned first.
  // Dropping a batch avoids shifting the whole list on every spawn once it is full.
  if (quads_.size() >= kMaxEffectQuads) {
    quads_.erase(quads_.begin(), quads_.begin() + kEffectQuadsDropped);
    counters_.dropped_quads += kEffectQuadsDropped;
  }
  EffectQuad& quad = quads_.emplace_back();
  quad.x = position.x;
  quad.y = position.y;
  quad.z = position.z;
  quad.vx = velocity.x;
  quad.vy = velocity.y;
  quad.vz = velocity.z;
  quad.texture = texture;
  quad.size = size;
  quad.start = start;
  quad.lifetime = lifetime;
  quad.colour = colour;
  quad.grow = grow;
}

void Effects::SpawnAnimatedSprite(const EffectPoint& position, const std::string& base, std::int32_t frames,
                                  std::int32_t frame_ms, float size, std::uint64_t start, const EffectPoint& velocity,
                                  bool ballistic) {
  // Negative counts or times become 0, which gives a lifetime of 0, so DrawQuads removes the
  // sprite before it divides by frame_ms.
  const std::uint64_t lifetime =
      static_cast<std::uint64_t>(std::max(frames, 0)) * static_cast<std::uint64_t>(std::max(frame_ms, 0));
  SpawnQuad(position, base, size, start, lifetime, 0xFFFFFFFFu, false, velocity);
  // Relies on SpawnQuad having just appended the entry. The reference must not be held across
  // another spawn, which may move the storage.
  EffectQuad& quad = quads_.back();
  quad.frames = frames;
  quad.frame_ms = frame_ms;
  quad.ballistic = ballistic;
  quad.last_update = start;
}

void Effects::DrawQuads(const Camera& camera, std::uint64_t now, float gravity) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < quads_.size(); ++i) {
    EffectQuad& quad = quads_[i];
    const std::uint64_t elapsed = now - quad.start;
    if (elapsed >= quad.lifetime) continue;
    // Zero frames marks a plain quad: it fades and moves by a formula from its spawn point, so its
    // stored position never changes. Animated sprites keep their alpha and are stepped in place.
    if (quad.frames == 0) {
      const float f = static_cast<float>(elapsed) / static_cast<float>(quad.lifetime);
      const std::uint32_t alpha = quad.colour >> 24;
      // Alpha falls linearly to zero over the lifetime: 255 at half life becomes 127.
      const auto faded = static_cast<std::uint32_t>(static_cast<int>(static_cast<float>(alpha) * (1.0f - f)));
      const std::uint32_t colour = (quad.colour & 0x00FFFFFFu) | (faded << 24);
      const float seconds = static_cast<float>(elapsed) * 0.001f;
      const EffectPoint at{quad.x + quad.vx * seconds, quad.y + quad.vy * seconds, quad.z + quad.vz * seconds};
      DrawBillboard(camera, at, quad.size * (quad.grow ? 1.0f + f : 1.0f), quad.texture, colour, 0.0f, false);
    } else {
      if (quad.ballistic) {
        const float dt = static_cast<float>(now - quad.last_update) * 0.001f;
        const float g = 0.85f * gravity;
        quad.x += quad.vx * dt;
        quad.y += quad.vy * dt;
        quad.z += quad.vz * dt - 0.5f * g * dt * dt;
        quad.vz -= g * dt;
        // Damping is applied once per call that advances time, so a second call with the same
        // timestamp leaves the velocity alone.
        if (dt > 0.0f) {
          quad.vx *= 0.91f;
          quad.vy *= 0.91f;
          quad.vz *= 0.91f;
        }
        quad.last_update = now;
        if (dt > 0.0f) {
          const EffectPoint here{quad.x, quad.y, quad.z};
          const EffectPoint ahead = Add(here, Scale({quad.vx, quad.vy, quad.vz}, dt));
          const ProjectedPoint a = Project(here, camera);
          const ProjectedPoint b = Project(ahead, camera);
          if (a.depth > camera.near_plane && b.depth > camera.near_plane) {
            // Turns the sprite's own downward v axis to its direction of travel on screen, hence
            // the quarter turn taken off. If either point is too near to project, the last angle
            // stays.
            quad.angle = std::atan2(b.screen_y - a.screen_y, b.screen_x - a.screen_x) - std::numbers::pi_v<float> / 2;
          }
        }
      }
      // Frames count from 1. With 11 frames of 45 ms the lifetime is 495 ms, so the last possible
      // elapsed time, 494, gives frame 11 and never 12.
      const int frame = static_cast<int>(elapsed / static_cast<std::uint64_t>(quad.frame_ms)) + 1;
      DrawBillboard(camera, {quad.x, quad.y, quad.z}, quad.size, FrameTextureName(quad.texture, frame), quad.colour,
                    quad.angle, false);
    }
    // Survivors slide down over expired entries in their old order, which SpawnQuad's dropping
    // from the front depends on. The check avoids moving an entry onto itself.
    if (kept != i) quads_[kept] = std::move(quads_[i]);
    ++kept;
  }
  quads_.resize(kept);
  counters_.live_quads = static_cast<std::int32_t>(quads_.size());
}

}  // namespace quorvel::client
