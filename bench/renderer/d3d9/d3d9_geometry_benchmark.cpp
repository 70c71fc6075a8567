// The processor work of the Direct3D 9 backend per frame: world-mesh
// triangles projected whole beside ones clipped at the near plane, and the
// conversion of caller vertices to device vertices.

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "renderer/d3d9/d3d9_geometry.h"

namespace osk::renderer {
namespace {

// The eye looks along +y with x to the right and z up, so the second number of a test vertex is
// its depth. The centre (320, 240) is the middle of the 640 x 480 target that ProjectTriangles
// passes, and the two must change together.
WorldCamera Camera() {
  WorldCamera camera;
  camera.right = {1, 0, 0, 0};
  camera.forward = {0, 1, 0, 0};
  camera.up = {0, 0, 1, 0};
  camera.focal = 480.0f;
  camera.centre_x = 320.0f;
  camera.centre_y = 240.0f;
  camera.near_plane = 0.25f;
  camera.far_plane = 10000.0f;
  return camera;
}

// A row of small triangles at `depth`, reaching back to depth - `reach`.
std::vector<Vertex> Triangles(float depth, float reach) {
  std::vector<Vertex> vertices;
  for (int i = 0; i < 1024; ++i) {
    // x runs from -1.6 at i = 0 to 1.5 at i = 31 and then starts again, so the 1024 triangles are
    // 32 positions repeated 32 times.
    const float x = static_cast<float>(i % 32) * 0.1f - 1.6f;
    vertices.push_back({x, depth, 0.0f, 1, 0xFFFFFFFFu, 0x80008000u, 0, 0});
    vertices.push_back({x + 0.1f, depth - reach, 0.0f, 1, 0xFF808080u, 0x00000000u, 1, 0});
    vertices.push_back({x, depth, 0.1f, 1, 0xFF000000u, 0xFFFFFFFFu, 0, 1});
  }
  return vertices;
}

void ProjectTriangles(benchmark::State& state, const std::vector<Vertex>& vertices) {
  const WorldCamera camera = Camera();
  ProjectedTriangles out;
  for (auto _ : state) {
    std::size_t produced = 0;
    // Steps by whole triangles and reads i + 1 and i + 2 without a check, so the vertex count must
    // be a multiple of three.
    for (std::size_t i = 0; i < vertices.size(); i += 3) {
      ProjectMeshTriangle(camera, 640, 480, false, {&vertices[i], &vertices[i + 1], &vertices[i + 2]}, out);
      produced += out.count;
    }
    benchmark::DoNotOptimize(produced);
  }
  // Counts the triangles put in, 1024 a pass, not the pieces that come out, so the whole and the
  // clipped runs compare per input triangle.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(vertices.size() / 3));
}

void BM_ProjectWholeTriangles(benchmark::State& state) { ProjectTriangles(state, Triangles(10.0f, 0.0f)); }
BENCHMARK(BM_ProjectWholeTriangles);

// Two corners lie at depth 1 and the third at 1 - 2 = -1, behind the near plane at 0.25, so every
// triangle is cut and leaves a four-sided piece.
void BM_ProjectNearPlaneCrossings(benchmark::State& state) { ProjectTriangles(state, Triangles(1.0f, 2.0f)); }
BENCHMARK(BM_ProjectNearPlaneCrossings);

void BM_ToDeviceVertex(benchmark::State& state) {
  const std::vector<Vertex> vertices = Triangles(10.0f, 0.0f);
  BackendDrawState draw;
  draw.fog_mode = 2;
  std::vector<Dx9Vertex> out(vertices.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < vertices.size(); ++i) out[i] = ToDeviceVertex(vertices[i], draw, {854, 480, 1});
    benchmark::DoNotOptimize(out.data());
  }
  // Items here are vertices, 3072 a pass, so this rate is not per triangle as in the projection
  // runs.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(vertices.size()));
}
BENCHMARK(BM_ToDeviceVertex);

}  // namespace
}  // namespace osk::renderer
