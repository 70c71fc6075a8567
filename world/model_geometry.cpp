/*
 * Prepares model meshes for drawing, makes coarser copies of them and decides per instance whether
 * and in what detail to draw. MakeModelGeometry takes the mesh and records its box and triangle
 * count, on which the later steps rely. BuildModelLod merges vertices that share a grid cell and
 * drops the triangles that collapse. SelectModelLod builds two such copies the first time an
 * instance looks small enough, stores them on the shared model and picks by projected size.
 * IsModelOutsideFrustum tests the placed box alone, without looking at vertices.
 */
#include "world/model_geometry.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace quorvel::client {
namespace {

using physics::Vector3;
namespace environment = osk::renderer::environment;

// Compared with the squared length of a cross product, so it drops triangles whose cross product
// is shorter than 1e-8.
constexpr float kDegenerateNormalSquared = 1e-16f;
constexpr double kNearInfinite = 1e30;

// Grid cell of one coordinate, half away from zero. The bound keeps the
// conversion defined for a vertex outside the model's own box.
std::int64_t CellCoordinate(float offset, float grid, float size) {
  // With size 10 and grid 8, an offset of 3 gives 2.4 and lands in cell 2. Offsets inside the box
  // give 0 to grid.
  const float cell = std::round(offset * grid / size);
  // Written as a negated comparison so that NaN also ends up at -1 and is never converted to an
  // integer.
  if (!(cell >= -1.0f)) return -1;
  return static_cast<std::int64_t>(std::min(cell, grid + 1.0f));
}

// Rotates about the model's own origin first and then moves; the other order would swing the
// pose's offset around too.
Vector3 Place(const environment::Matrix3& rotation, const Vector3& v, const world::ModelPose& pose) {
  const environment::Vector turned = rotation.Apply({v.x, v.y, v.z});
  return {turned.x + pose.x, turned.y + pose.y, turned.z + pose.z};
}

}  // namespace

std::uint32_t FanTriangleCount(const std::vector<data::ShapePolygon>& faces) {
  std::uint32_t count = 0;
  for (const data::ShapePolygon& face : faces) {
    // A face of n corners fans into n - 2 triangles, so five corners give three. The guard also
    // keeps the unsigned subtraction from wrapping for fewer than two corners.
    if (face.corners.size() > 2) count += static_cast<std::uint32_t>(face.corners.size() - 2);
  }
  return count;
}

Vector3 PlaceShapeVertex(const Vector3& vertex, const environment::Matrix3& rotation, const world::ModelPose& pose) {
  const environment::Vector turned = rotation.Apply({vertex.x, vertex.y, vertex.z});
  return {turned.x + pose.x, turned.y + pose.y, turned.z + pose.z};
}

std::shared_ptr<ModelGeometry> MakeModelGeometry(const data::ShapeMesh& mesh,
                                                 const std::vector<std::string>& texture_names) {
  auto model = std::make_shared<ModelGeometry>();
  model->vertices = mesh.vertices;
  model->faces = mesh.polygons;
  model->texture_names = texture_names;
  // Seeding from a real vertex keeps the origin out of the box when the model lies away from it.
  if (!mesh.vertices.empty()) {
    model->bounds_min = mesh.vertices.front();
    model->bounds_max = mesh.vertices.front();
  }
  for (const Vector3& v : mesh.vertices) {
    model->bounds_min = {std::min(model->bounds_min.x, v.x), std::min(model->bounds_min.y, v.y),
                         std::min(model->bounds_min.z, v.z)};
    model->bounds_max = {std::max(model->bounds_max.x, v.x), std::max(model->bounds_max.y, v.y),
                         std::max(model->bounds_max.z, v.z)};
  }
  model->triangle_count = FanTriangleCount(model->faces);
  return model;
}

// Returns null when no useful coarser copy exists, so callers need a fallback. A larger grid means
// smaller cells and more detail kept.
std::shared_ptr<ModelGeometry> BuildModelLod(const ModelGeometry& model, std::uint32_t grid) {
  const Vector3 extent = physics::Minus(model.bounds_max, model.bounds_min);
  // The longest side sizes the cells on all three axes, which keeps them cubes.
  float size = extent.x;
  if (extent.y > size) size = extent.y;
  if (extent.z > size) size = extent.z;
  if (!(size > 0.0f)) return nullptr;

  const float g = static_cast<float>(grid);
  // CellCoordinate yields -1 to grid + 1, which the + 1 below shifts to 0 to grid + 2. That is
  // grid + 3 values per axis, so the combined key is unique for each cell: grid 8 uses base 11
  // with digits 0 to 10.
  const std::int64_t span = static_cast<std::int64_t>(grid) + 3;
  std::unordered_map<std::int64_t, std::uint32_t> cells;
  std::vector<std::uint32_t> remap;
  std::vector<Vector3> sums;
  std::vector<float> counts;
  remap.reserve(model.vertices.size());
  for (const Vector3& v : model.vertices) {
    const std::int64_t cx = CellCoordinate(v.x - model.bounds_min.x, g, size) + 1;
    const std::int64_t cy = CellCoordinate(v.y - model.bounds_min.y, g, size) + 1;
    const std::int64_t cz = CellCoordinate(v.z - model.bounds_min.z, g, size) + 1;
    // New cells are numbered in order of first use, and that number is also the index of the
    // merged vertex.
    const auto [it, fresh] = cells.try_emplace((cx * span + cy) * span + cz, static_cast<std::uint32_t>(sums.size()));
    if (fresh) {
      sums.push_back({0, 0, 0});
      counts.push_back(0.0f);
    }
    sums[it->second].Add(v);
    counts[it->second] += 1.0f;
    remap.push_back(it->second);
  }

  auto lod = std::make_shared<ModelGeometry>();
  lod->vertices.reserve(sums.size());
  for (std::size_t k = 0; k < sums.size(); ++k) {
    // A cell exists only once a vertex fell into it, so the count is at least 1 and the division
    // is defined.
    lod->vertices.push_back({sums[k].x / counts[k], sums[k].y / counts[k], sums[k].z / counts[k]});
  }
  // Corners index 16-bit vertices; a cell past that cannot be drawn coarser.
  bool representable = true;
  for (const data::ShapePolygon& face : model.faces) {
    ForEachFanTriangle(face, [&](const data::ShapeCorner& a, const data::ShapeCorner& b, const data::ShapeCorner& c) {
      if (!representable) return;
      data::ShapePolygon triangle;
      triangle.texture = face.texture;
      triangle.corners = {a, b, c};
      for (data::ShapeCorner& corner : triangle.corners) {
        // remap is indexed by the original vertex, and at() throws if a corner refers past the
        // vertex list.
        const std::uint32_t cell = remap.at(corner.vertex);
        // Checked before the narrowed index is used: cell 65536 would wrap to 0 and join the
        // triangle to an unrelated vertex.
        representable = representable && cell <= 0xFFFF;
        corner.vertex = static_cast<std::uint16_t>(cell);
      }
      if (!representable) return;
      const std::uint16_t i0 = triangle.corners[0].vertex;
      const std::uint16_t i1 = triangle.corners[1].vertex;
      const std::uint16_t i2 = triangle.corners[2].vertex;
      // Two corners merged into one cell leave a line or a point, which has no area to draw.
      if (i0 == i1 || i1 == i2 || i0 == i2) return;
      const Vector3& v0 = lod->vertices[i0];
      const Vector3 normal =
          physics::Cross(physics::Minus(lod->vertices[i1], v0), physics::Minus(lod->vertices[i2], v0));
      if (physics::LengthSquared(normal) < kDegenerateNormalSquared) return;
      lod->faces.push_back(std::move(triangle));
    });
    if (!representable) return nullptr;
  }
  lod->triangle_count = static_cast<std::uint32_t>(lod->faces.size());
  // A copy that saves no triangles is refused. Both counts are in fan triangles, so they compare
  // directly.
  if (lod->triangle_count == 0 || lod->triangle_count >= model.triangle_count) return nullptr;
  lod->texture_names = model.texture_names;
  lod->bounds_min = model.bounds_min;
  lod->bounds_max = model.bounds_max;
  return lod;
}

// True means surely outside, or nothing to draw. False only means possibly visible, since a box
// near a frustum corner can miss the view without lying wholly behind one plane.
bool IsModelOutsideFrustum(const world::ModelInstance& instance, const environment::Matrix3& rotation,
                           const FrustumPlanes& planes) {
  if (!instance.geometry) return true;
  const ModelGeometry& model = *instance.geometry;
  Vector3 low{};
  Vector3 high{};
  for (int k = 0; k < 8; ++k) {
    // The three bits of k choose the box corner: k = 5 takes the largest x, the smallest y and the
    // largest z.
    const Vector3 corner{(k & 1) ? model.bounds_max.x : model.bounds_min.x,
                         (k & 2) ? model.bounds_max.y : model.bounds_min.y,
                         (k & 4) ? model.bounds_max.z : model.bounds_min.z};
    const Vector3 p = Place(rotation, corner, instance.pose);
    if (k == 0) {
      low = p;
      high = p;
    } else {
      low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
      high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
  }
  const float extremes[] = {low.x, low.y, low.z, high.x, high.y, high.z};
  float m = 0.0f;
  for (float e : extremes) m = std::max(m, std::fabs(e));
  // The slack grows with the coordinates because float rounding does: at 1000 units it is 0.001 +
  // 0.02 = 0.021.
  const double tolerance = static_cast<double>(m) * 1e-6 + 0.02;
  for (const auto& plane : planes.planes) {
    // Picks the box corner farthest along the plane's normal; if even that one lies behind the
    // plane, the whole box does.
    const double x = plane[0] >= 0.0 ? high.x : low.x;
    const double y = plane[1] >= 0.0 ? high.y : low.y;
    const double z = plane[2] >= 0.0 ? high.z : low.z;
    if (plane[0] * x + plane[1] * y + plane[2] * z + plane[3] < -tolerance) return true;
  }
  return false;
}

std::shared_ptr<ModelGeometry> SelectModelLod(const std::shared_ptr<ModelGeometry>& model,
                                              const world::ModelInstance& instance,
                                              const environment::Matrix3& rotation, const Camera& camera,
                                              std::int32_t lod_setting) {
  if (!model || lod_setting == 0 || instance.own_vehicle != 0) return model;
  const Vector3 middle = physics::Scaled(physics::Plus(model->bounds_min, model->bounds_max), 0.5f);
  const double depth = ProjectPoint(Place(rotation, middle, instance.pose), camera).depth;
  const double r = 0.5 * static_cast<double>(physics::Length(physics::Minus(model->bounds_max, model->bounds_min)));
  // Projected diameter in pixels, measured at the near side of the bounding sphere: radius 2,
  // depth 82 and focal 640 give 4 * 640 / 80 = 32. A sphere reaching the near plane counts as huge
  // and keeps full detail.
  const double size = depth - r > camera.near_plane ? 2.0 * r * camera.focal / (depth - r) : kNearInfinite;
  // For a size of 32, setting 2 picks the grid 8 copy, while the threshold of 32 keeps the full
  // model.
  const double threshold = lod_setting == 2 ? 64.0 : 32.0;
  if (size >= threshold) return model;
  // The flag, not a null test, marks the work as done, because a refused build leaves null and
  // would otherwise be retried on every call. This writes to the shared model without a lock, so
  // calls for one model must not overlap.
  if (model->lods_built == 0) {
    model->lod8 = BuildModelLod(*model, 8);
    model->lod4 = BuildModelLod(*model, 4);
    model->lods_built = 1;
  }
  std::shared_ptr<ModelGeometry> wanted = size < threshold / 2 ? model->lod4 : model->lod8;
  // Falls back towards more detail, so a non-null model never yields a null result.
  if (!wanted) wanted = model->lod8;
  if (!wanted) wanted = model;
  return wanted;
}

}  // namespace quorvel::client
