/*
 * Turns caller vertices into device vertices and projects world triangles onto the logical screen.
 * ProjectMeshTriangle moves the corners into camera space, tests them against the six planes of
 * the view, and then either projects them as they are or clips the polygon plane by plane and
 * splits what remains into a fan. Clipping has to come before projection, because Project divides
 * by depth and the near plane is what bounds that depth from below. ToDeviceVertex is a separate
 * step that applies widescreen placement and fog to a vertex already in screen space. Nothing is
 * kept between calls.
 */
#include "renderer/d3d9/d3d9_geometry.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "renderer/aspect_mode.h"

namespace osk::renderer {
namespace {

// Each plane adds at most one vertex to a convex polygon, so a triangle needs 3 + 6 = 9 places at
// most. A fan over 16 vertices fills the 42 entries of ProjectedTriangles, so the two sizes must
// change together.
constexpr std::size_t kMaxPolygon = 16;
constexpr float kDepthRange = 14000.0f;
// Reached at a depth of 0.995 * 14000 = 13930; everything beyond shares this z.
constexpr float kFarthestDepth = 0.995f;

// A clipped vertex: camera space (right, depth, up), texture u and v, the
// diffuse and specular channels 0..255 (red, green, blue, alpha), and the
// lightmap coordinate.
struct ClipVertex {
  std::array<float, 15> f{};
  float X() const { return f[0]; }
  float D() const { return f[1]; }
  float U() const { return f[2]; }
};

struct Polygon {
  std::array<ClipVertex, kMaxPolygon> vertices{};
  std::size_t count = 0;
  void Add(const ClipVertex& vertex) {
    if (count == kMaxPolygon) throw std::runtime_error("Clipped mesh polygon exceeded its convex bound");
    vertices[count++] = vertex;
  }
};

struct View {
  const WorldCamera& camera;
  float width;
  float height;

  // Inside is >= 0; planes in the order near, far, left, right, top, bottom.
  float Plane(int plane, const ClipVertex& v) const {
    // Project adds 0.125, so the extra 0.5 here puts the left and top planes at screen position
    // -0.5 and the right and bottom ones at width - 0.5 and height - 0.5, the outer edges of
    // pixels whose centres are whole numbers.
    const float cx = camera.centre_x + 0.625f;
    const float cy = camera.centre_y + 0.625f;
    switch (plane) {
      case 0:
        return v.D() - camera.near_plane;
      case 1:
        return camera.far_plane - v.D();
      case 2:
        // The side planes are multiplied through by depth. That avoids a division for points at or
        // behind the camera and keeps the value linear along an edge, which the interpolation in
        // ClipAgainst relies on.
        return cx * v.D() + v.X() * camera.focal;
      case 3:
        return (width - cx) * v.D() - v.X() * camera.focal;
      case 4:
        return cy * v.D() - v.U() * camera.focal;
      default:
        return (height - cy) * v.D() + v.U() * camera.focal;
    }
  }
};

bool Inside(float value) { return value >= 0.0f; }  // NaN is outside

float Dot(const std::array<float, 4>& axis, const Vertex& p) {
  return axis[0] * p.x + axis[1] * p.y + axis[2] * p.z + axis[3];
}

void PutChannels(std::uint32_t word, float* out) {
  out[0] = static_cast<float>((word >> 16) & 0xFFu);
  out[1] = static_cast<float>((word >> 8) & 0xFFu);
  out[2] = static_cast<float>(word & 0xFFu);
  out[3] = static_cast<float>(word >> 24);
}

ClipVertex ToCamera(const WorldCamera& camera, const Vertex& v) {
  ClipVertex c;
  c.f[0] = Dot(camera.right, v);
  c.f[1] = Dot(camera.forward, v);
  c.f[2] = Dot(camera.up, v);
  c.f[3] = v.u;
  c.f[4] = v.v;
  PutChannels(v.color, &c.f[5]);
  PutChannels(v.specular, &c.f[9]);
  // The specular word is unpacked both as four colour channels and as two 16-bit halves, because
  // the bytes of a packed coordinate cannot be interpolated separately. ProjectClipped later packs
  // only the reading that the draw uses.
  c.f[13] = static_cast<float>(v.specular & 0xFFFFu) / 65535.0f;
  c.f[14] = static_cast<float>(v.specular >> 16) / 65535.0f;
  return c;
}

// Rounds to the nearest integer, halves away from zero, within 0..limit (a
// NaN gives 0).
std::uint32_t RoundClamped(float value, float limit) {
  if (!(value > 0.0f)) return 0;
  return static_cast<std::uint32_t>(std::lround(std::min(value, limit)));
}

std::uint32_t Word(const float* channels) {
  return RoundClamped(channels[3], 255.0f) << 24 | RoundClamped(channels[0], 255.0f) << 16 |
         RoundClamped(channels[1], 255.0f) << 8 | RoundClamped(channels[2], 255.0f);
}

// Screen position and depth; the depth is linear in d over 0..14000.
void Project(const WorldCamera& camera, float x, float d, float u, Vertex& out) {
  // Needs d above zero. Only position, z and rhw are written, so colours and texture coordinates
  // already in `out` survive.
  out.x = x / d * camera.focal + camera.centre_x + 0.125f;
  out.y = camera.centre_y - u / d * camera.focal + 0.125f;
  out.z = std::min(kFarthestDepth, d / kDepthRange);
  // Taken from the capped z: a depth of 7000 gives z 0.5 and rhw 2. FogFactor can therefore get z
  // back as 1 / rhw.
  out.rhw = 1.0f / out.z;
}

Vertex ProjectClipped(const WorldCamera& camera, const ClipVertex& c, bool palette) {
  Vertex v;
  Project(camera, c.X(), c.D(), c.U(), v);
  v.u = c.f[3];
  v.v = c.f[4];
  v.color = Word(&c.f[5]);
  if (palette) {
    const float lu = std::clamp(c.f[13], 0.0f, 1.0f);
    const float lv = std::clamp(c.f[14], 0.0f, 1.0f);
    v.specular = RoundClamped(lu * 65535.0f, 65535.0f) | RoundClamped(lv * 65535.0f, 65535.0f) << 16;
  } else {
    v.specular = Word(&c.f[9]);
  }
  return v;
}

void ClipAgainst(const View& view, int plane, Polygon& polygon) {
  std::array<float, kMaxPolygon> values{};
  std::size_t inside = 0;
  for (std::size_t i = 0; i < polygon.count; ++i) {
    values[i] = view.Plane(plane, polygon.vertices[i]);
    if (Inside(values[i])) ++inside;
  }
  // Leaves a polygon that is wholly inside untouched, without interpolation or copying.
  if (inside == polygon.count) return;
  Polygon result;
  if (inside != 0) {
    // Starting with the last vertex makes the closing edge the first one examined.
    std::size_t previous = polygon.count - 1;
    for (std::size_t current = 0; current < polygon.count; previous = current, ++current) {
      const float before = values[previous];
      const float after = values[current];
      if (Inside(before) != Inside(after)) {
        // The signs differ here, so the divisor is not zero for ordinary numbers: 3 before and -1
        // after give t = 0.75. A start exactly on the plane gives t = 0 and repeats that vertex.
        const float t = before / (before - after);
        ClipVertex cut;
        for (std::size_t k = 0; k < cut.f.size(); ++k) {
          const float a = polygon.vertices[previous].f[k];
          cut.f[k] = a + (polygon.vertices[current].f[k] - a) * t;
        }
        result.Add(cut);
      }
      // The cut goes in before the current vertex, which keeps the winding order of the polygon.
      if (Inside(after)) result.Add(polygon.vertices[current]);
    }
  }
  polygon = result;
}

}  // namespace

std::string Dx9ErrorText(const char* operation, std::int32_t result) {
  return std::string(operation) + " (DX9 " + std::to_string(result) + ")";
}

void ThrowIfDx9Failed(std::int32_t result, const char* operation) {
  if (result < 0) throw std::runtime_error(Dx9ErrorText(operation, result));
}

std::uint32_t PrimitiveCount(std::uint32_t count, std::uint32_t primitive) {
  if (primitive == 4) return count / 3;
  if (primitive == 2) return count / 2;
  return count;
}

float FogFactor(const Vertex& vertex, const BackendDrawState& state) {
  if (state.fog_mode == 0) return 1.0f;
  if (state.fog_mode == 1) return static_cast<float>(vertex.specular >> 24) / 255.0f;
  float depth = vertex.z;
  // Mode 3 measures depth as 1 / rhw, with 1 standing in when rhw is not positive; the remaining
  // modes use z.
  if (state.fog_mode == 3) depth = vertex.rhw > 0.0f ? 1.0f / vertex.rhw : 1.0f;
  // The lower bound prevents division by zero when start and end coincide. With start 0.2 and end
  // 0.8, a depth of 0.5 gives a factor of 0.5.
  const float range = std::max(state.fog_end - state.fog_start, 0.00001f);
  return std::clamp((state.fog_end - depth) / range, 0.0f, 1.0f);
}

Dx9Vertex ToDeviceVertex(const Vertex& v, const BackendDrawState& state, const DrawPlacement& placement) {
  const float f = AspectHeightFactor(placement.aspect_mode);
  Dx9Vertex out;
  if (state.world_layer != 0) {
    // World layers keep their scale and only move up: height 480, anchor 0.5 and f 0.75 shift them
    // by 60. Other layers shrink by f and are centred, so on a width of 640 x runs from 80 to 560.
    out.x = v.x;
    out.y = v.y - placement.logical_height * state.widescreen_anchor * (1.0f - f);
  } else {
    out.x = placement.logical_width * (1.0f - f) / 2.0f + v.x * f;
    out.y = v.y * f;
  }
  out.z = v.z;
  out.rhw = state.perspective != 0 ? v.rhw : 1.0f;
  out.diffuse = v.color;
  // In a lightmap draw the word holds coordinates, which would show up as a colour if passed on.
  out.specular = state.lightmap != 0 ? 0u : v.specular;
  out.tu = v.u;
  out.tv = v.v;
  out.lu = static_cast<float>(v.specular & 0xFFFFu) / 65535.0f;
  out.lv = static_cast<float>(v.specular >> 16) / 65535.0f;
  out.fu = FogFactor(v, state);
  out.fv = 0.0f;
  return out;
}

void ProjectMeshTriangle(const WorldCamera& camera, float width, float height, bool palette,
                         const std::array<const Vertex*, 3>& corners, ProjectedTriangles& out) {
  out.count = 0;
  const View view{camera, width, height};
  Polygon polygon;
  for (const Vertex* corner : corners) polygon.Add(ToCamera(camera, *corner));
  bool any_outside = false;
  for (int plane = 0; plane < 6; ++plane) {
    int outside = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      if (!Inside(view.Plane(plane, polygon.vertices[i]))) ++outside;
    }
    // All corners beyond one plane means nothing is visible, and `out` is already empty. Corners
    // outside different planes may still span the view, so those go on to clipping.
    if (outside == 3) return;
    any_outside = any_outside || outside != 0;
  }
  if (!any_outside) {
    for (std::size_t i = 0; i < 3; ++i) {
      // Starts from the caller's vertex, so colours and the packed specular word pass through bit
      // for bit without being unpacked and rounded.
      Vertex v = *corners[i];
      const ClipVertex& c = polygon.vertices[i];
      Project(camera, c.X(), c.D(), c.U(), v);
      out.vertices[out.count++] = v;
    }
    return;
  }
  for (int plane = 0; plane < 6 && polygon.count != 0; ++plane) ClipAgainst(view, plane, polygon);
  if (polygon.count < 3) return;
  // Fans around vertex 0: five vertices give (0,1,2), (0,2,3) and (0,3,4), which is nine output
  // entries.
  const Vertex first = ProjectClipped(camera, polygon.vertices[0], palette);
  Vertex previous = ProjectClipped(camera, polygon.vertices[1], palette);
  for (std::size_t i = 2; i < polygon.count; ++i) {
    const Vertex next = ProjectClipped(camera, polygon.vertices[i], palette);
    out.vertices[out.count++] = first;
    out.vertices[out.count++] = previous;
    out.vertices[out.count++] = next;
    previous = next;
  }
}

}  // namespace osk::renderer
