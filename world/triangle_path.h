#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "data/world_assets.h"
#include "renderer/backend.h"
#include "renderer/environment.h"
#include "world/camera.h"
#include "world/world_mesh.h"

// Triangles that are not drawn from a GPU mesh reach the screen here: each is
// moved to camera space, clipped against the frustum, projected and appended
// to a batch of pre-transformed vertices of one texture and lighting grid.

namespace quorvel::client {
class ModelGeometry;
}  // namespace quorvel::client

namespace quorvel::client::world {

class SceneRenderer;
struct SceneDrawStats;

/// Squared areas (and normals) below this count as degenerate triangles.
inline constexpr double kDegenerateArea = 1e-12;

/// Camera-space right, depth, up; texture u, v; lightmap u, v.
struct ClipVertex {
  float r = 0.0f;
  float d = 0.0f;
  float up = 0.0f;
  float u = 0.0f;
  float v = 0.0f;
  float lu = 0.0f;
  float lv = 0.0f;
};

using TriangleBatch = std::vector<osk::renderer::Vertex>;
/// Batches of one pass keyed by (texture id, lighting grid number).
using TriangleBatches = std::map<std::pair<osk::renderer::TextureId, std::int32_t>, TriangleBatch>;

struct TriangleDrawContext {
  const Camera* camera = nullptr;
  const WorldMesh* mesh = nullptr;
  int pass = 1;  // 0 sky, 1 world
  SceneRenderer* renderer = nullptr;
  SceneDrawStats* stats = nullptr;
  const data::WorldAssets* assets = nullptr;
  TriangleBatches* batches = nullptr;
  std::uint32_t width = 640;  // the backend's logical size
  std::uint32_t height = 480;
  // Scratch polygons kept between triangles so clipping does not allocate.
  std::vector<ClipVertex> polygon;
  std::vector<ClipVertex> scratch;
};

/// Transforms, clips, projects and batches one triangle.
void DrawWorldTriangle(TriangleDrawContext& context, const WorldTriangle& triangle);

/// The polygon clipped against the near, far, left, right, top and bottom
/// planes in turn (Sutherland-Hodgman in camera space).
std::vector<ClipVertex> ClipPolygon(std::vector<ClipVertex> polygon, const Camera& camera, std::uint32_t width,
                                    std::uint32_t height);
/// The same into `out`, with `scratch` as the second buffer.
void ClipPolygonInto(std::vector<ClipVertex>& polygon, std::vector<ClipVertex>& scratch, const Camera& camera,
                     std::uint32_t width, std::uint32_t height);

/// A model's fan triangles placed by the instance, through DrawWorldTriangle.
void AppendModelTriangles(TriangleDrawContext& context, const ModelGeometry& model, const ModelInstance& instance,
                          const osk::renderer::environment::Matrix3& rotation);

/// The packed lightmap coordinate of a vertex: u in the low 16 bits, v high.
std::uint32_t PackLightmapCoordinate(float u, float v);

}  // namespace quorvel::client::world
