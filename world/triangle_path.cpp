/*
 * Turns triangles into pre-transformed screen vertices on the CPU. DrawWorldTriangle carries a
 * triangle through camera space, clipping and projection, then appends the result as a fan to the
 * batch for its texture and lighting grid. AppendModelTriangles places a model's faces by its pose
 * and feeds them through the same call. The context holds the two polygon buffers that each
 * triangle overwrites, so one context must not serve two calls at once.
 */
#include "world/triangle_path.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

#include "data/asset_names.h"
#include "world/model_geometry.h"
#include "world/scene_renderer.h"

namespace quorvel::client::world {
namespace {

using osk::renderer::Vertex;
using physics::Vector3;
namespace environment = osk::renderer::environment;

// Depth divided by this gives the vertex z, so the 0.995 cap takes over from 13930 units on.
constexpr float kDepthScale = 14000.0f;
constexpr float kMaxDepth = 0.995f;
// Screen positions sit an eighth of a pixel off the centres, as the
// processor path always drew them.
constexpr float kPixelOffset = 0.125f;
constexpr float kSkyFarPlane = 1e9f;

float CameraRow(const double row[4], const Vector3& p) {
  return physics::ToFloatRange(row[0] * static_cast<double>(p.x) + row[1] * static_cast<double>(p.y) +
                               row[2] * static_cast<double>(p.z) + row[3]);
}

// a + (b - a) t in float; where that overflows (ends near the float limit),
// in double, held within float range.
float LerpValue(float a, float b, float t) {
  const float value = a + (b - a) * t;
  if (std::isfinite(value)) return value;
  return physics::ToFloatRange(a + (static_cast<double>(b) - a) * t);
}

// Works on all seven values before the perspective division, while texture and lightmap
// coordinates still vary linearly along an edge.
ClipVertex Lerp(const ClipVertex& a, const ClipVertex& b, float t) {
  return {LerpValue(a.r, b.r, t), LerpValue(a.d, b.d, t),   LerpValue(a.up, b.up, t), LerpValue(a.u, b.u, t),
          LerpValue(a.v, b.v, t), LerpValue(a.lu, b.lu, t), LerpValue(a.lv, b.lv, t)};
}

float ClipDistance(const ClipVertex& v, int plane, const Camera& camera, std::uint32_t width, std::uint32_t height) {
  return ClipPlaneDistance({v.r, v.d, v.up}, plane, camera, width, height);
}

// The clamp keeps the result within 16 bits, so two packed values can share one word without
// overlapping. 0.5 becomes 32767.5 and rounds up to 32768.
std::uint32_t PackUnit(float value) {
  return static_cast<std::uint32_t>(std::lround(static_cast<double>(std::clamp(value, 0.0f, 1.0f)) * 65535.0));
}

// Depth comes separately from c.d so that ProjectClipVertex can substitute the near plane. rhw is
// the inverse of the scaled z rather than of the depth: depth 1400 gives z 0.1 and rhw 10. A zero
// depth gives an infinite rhw, which IsDrawable refuses.
Vertex ProjectAtDepth(const ClipVertex& c, float depth, const Camera& camera) {
  const double inverse = 1.0 / static_cast<double>(depth);
  Vertex out;
  out.x = physics::ToFloatRange(inverse * (static_cast<double>(c.r) * camera.focal) + camera.centre_x) + kPixelOffset;
  out.y = physics::ToFloatRange(camera.centre_y - inverse * (static_cast<double>(c.up) * camera.focal)) + kPixelOffset;
  out.z = std::min(kMaxDepth, depth / kDepthScale);
  out.rhw = 1.0f / out.z;
  out.color = 0xFFFFFFFFu;
  // The specular field carries the lightmap position here, not a colour.
  out.specular = PackLightmapCoordinate(c.lu, c.lv);
  out.u = c.u;
  out.v = c.v;
  return out;
}

bool IsDrawable(const Vertex& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.rhw) && v.rhw > 0.0f;
}

Vertex ProjectClipVertex(const ClipVertex& c, const Camera& camera) {
  const Vertex out = ProjectAtDepth(c, c.d, camera);
  if (IsDrawable(out)) return out;
  // Millions of units from the eye, float clipping can leave a vertex of the
  // near plane at or behind the eye: it is drawn on that plane instead.
  return ProjectAtDepth(c, std::max(c.d, camera.near_plane), camera);
}

}  // namespace

std::uint32_t PackLightmapCoordinate(float u, float v) { return PackUnit(u) | (PackUnit(v) << 16); }

void ClipPolygonInto(std::vector<ClipVertex>& polygon, std::vector<ClipVertex>& scratch, const Camera& camera,
                     std::uint32_t width, std::uint32_t height) {
  for (int plane = 0; plane < 6 && !polygon.empty(); ++plane) {
    scratch.clear();
    // Starting from the last vertex makes the closing edge count like the others.
    const ClipVertex* previous = &polygon.back();
    float d_previous = ClipDistance(*previous, plane, camera, width, height);
    for (const ClipVertex& current : polygon) {
      const float d_current = ClipDistance(current, plane, camera, width, height);
      if ((d_previous >= 0.0f) != (d_current >= 0.0f)) {
        // The two distances lie on different sides of zero, so the divisor cannot be zero.
        // Distances 3 and -1 give t = 0.75. The crossing goes in before the current vertex to keep
        // the outline in order.
        scratch.push_back(Lerp(*previous, current, d_previous / (d_previous - d_current)));
      }
      if (d_current >= 0.0f) scratch.push_back(current);
      previous = &current;
      d_previous = d_current;
    }
    polygon.swap(scratch);
  }
}

std::vector<ClipVertex> ClipPolygon(std::vector<ClipVertex> polygon, const Camera& camera, std::uint32_t width,
                                    std::uint32_t height) {
  std::vector<ClipVertex> scratch;
  scratch.reserve(polygon.size() + 6);
  ClipPolygonInto(polygon, scratch, camera, width, height);
  return polygon;
}

void DrawWorldTriangle(TriangleDrawContext& context, const WorldTriangle& triangle) {
  const Camera& camera = *context.camera;
  SceneDrawStats& stats = *context.stats;
  const std::int32_t grid_number = context.renderer->DrawnLightingGrid(triangle);
  // Grid numbers start at 1, with 0 for no grid; number 1 reads element 0, and a number past the
  // list throws.
  const LightingGrid* grid =
      grid_number != 0 ? &context.mesh->lighting_grids.at(static_cast<std::size_t>(grid_number - 1)) : nullptr;

  std::vector<ClipVertex>& polygon = context.polygon;
  polygon.clear();
  for (int k = 0; k < 3; ++k) {
    const Vector3& p = triangle.position[k];
    ClipVertex c{CameraRow(camera.view[0], p),
                 CameraRow(camera.view[1], p),
                 CameraRow(camera.view[2], p),
                 triangle.uv[k][0],
                 triangle.uv[k][1],
                 0.0f,
                 0.0f};
    if (grid != nullptr) std::tie(c.lu, c.lv) = grid->TextureCoordinate(p.x, p.y);
    polygon.push_back(c);
  }

  if (context.pass == 0) {
    Camera sky = camera;
    // The sky box reaches one land extent past the map, where the camera's own far plane could cut
    // it, so this copy moves that plane out.
    sky.far_plane = kSkyFarPlane;
    ClipPolygonInto(polygon, context.scratch, sky, context.width, context.height);
  } else {
    ClipPolygonInto(polygon, context.scratch, camera, context.width, context.height);
  }
  if (polygon.size() < 3) {
    ++stats.culled_triangles;
    return;
  }
  if (polygon.size() > 3) ++stats.triangles_clipped;

  const Vector3& v0 = triangle.position[0];
  const double e1[3] = {static_cast<double>(triangle.position[1].x) - v0.x,
                        static_cast<double>(triangle.position[1].y) - v0.y,
                        static_cast<double>(triangle.position[1].z) - v0.z};
  const double e2[3] = {static_cast<double>(triangle.position[2].x) - v0.x,
                        static_cast<double>(triangle.position[2].y) - v0.y,
                        static_cast<double>(triangle.position[2].z) - v0.z};
  const double nx = e1[1] * e2[2] - e1[2] * e2[1];
  const double ny = e1[2] * e2[0] - e1[0] * e2[2];
  const double nz = e1[0] * e2[1] - e1[1] * e2[0];
  // The cross product's length is twice the area, taken from the unclipped world positions. Legs
  // of 0.0005 at a right angle give 6.25e-14 and are dropped.
  if (nx * nx + ny * ny + nz * nz < kDegenerateArea) {
    ++stats.culled_triangles;
    return;
  }

  // A grid-lit triangle needs its texture already registered in texture_ids, as at() throws on an
  // unknown name; others go through TextureFor.
  const TextureId texture = grid_number != 0
                                ? context.renderer->texture_ids.at(triangle.texture).id
                                : context.renderer->TextureFor(*context.assets, *context.mesh, triangle.texture);
  TriangleBatch& batch = (*context.batches)[{texture, grid_number}];
  const Vertex first = ProjectClipVertex(polygon[0], camera);
  Vertex previous = ProjectClipVertex(polygon[1], camera);
  // Clipping keeps the polygon convex, so a fan around its first vertex covers it: five vertices
  // make three triangles.
  for (std::size_t k = 2; k < polygon.size(); ++k) {
    const Vertex current = ProjectClipVertex(polygon[k], camera);
    batch.push_back(first);
    batch.push_back(previous);
    batch.push_back(current);
    previous = current;
    ++stats.submitted_triangles;
  }
}

void AppendModelTriangles(TriangleDrawContext& context, const ModelGeometry& model, const ModelInstance& instance,
                          const environment::Matrix3& rotation) {
  const auto place = [&](const data::ShapeCorner& corner) {
    return PlaceShapeVertex(model.vertices.at(corner.vertex), rotation, instance.pose);
  };
  WorldTriangle triangle;
  for (const data::ShapePolygon& face : model.faces) {
    if (face.corners.size() <= 2) continue;
    triangle.texture = model.texture_names.at(face.texture);
    // The name was set afresh from the model just above, so a team name is not built on the
    // previous face's team name.
    if (instance.team >= 0) triangle.texture = data::TeamTextureName(triangle.texture, instance.team);
    ForEachFanTriangle(face, [&](const data::ShapeCorner& a, const data::ShapeCorner& b, const data::ShapeCorner& c) {
      triangle.position = {place(a), place(b), place(c)};
      triangle.uv = {{{a.u, a.v}, {b.u, b.v}, {c.u, c.v}}};
      ++context.stats->model_triangles_expanded;
      DrawWorldTriangle(context, triangle);
    });
  }
}

}  // namespace quorvel::client::world
