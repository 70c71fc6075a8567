#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/shape_asset.h"
#include "maths/vector3.h"
#include "renderer/environment.h"
#include "world/camera.h"
#include "world/world_mesh.h"

namespace quorvel::client {

/// The drawable form of a shape, shared by every instance of it, with two
/// coarser versions built the first time an instance is small on screen.
class ModelGeometry {
 public:
  std::vector<physics::Vector3> vertices;
  std::vector<data::ShapePolygon> faces;
  std::vector<data::ShapeMarker> markers;  // left empty here
  std::vector<std::string> texture_names;
  physics::Vector3 bounds_min{};
  physics::Vector3 bounds_max{};
  std::uint32_t triangle_count = 0;  // of the fan triangulation of the faces
  std::uint8_t lods_built = 0;
  std::shared_ptr<ModelGeometry> lod8;  // null when not built or not coarser
  std::shared_ptr<ModelGeometry> lod4;
};

/// Calls `visit(corner 0, corner k - 1, corner k)` for k = 2 .. n - 1: the
/// fan triangles of a face, none for two corners or fewer.
template <typename Visit>
void ForEachFanTriangle(const data::ShapePolygon& face, Visit&& visit) {
  for (std::size_t k = 2; k < face.corners.size(); ++k) visit(face.corners[0], face.corners[k - 1], face.corners[k]);
}

/// The number of fan triangles of all the faces.
std::uint32_t FanTriangleCount(const std::vector<data::ShapePolygon>& faces);

/// A shape vertex turned by the pose's rotation and moved to its position.
physics::Vector3 PlaceShapeVertex(const physics::Vector3& vertex, const osk::renderer::environment::Matrix3& rotation,
                                  const world::ModelPose& pose);

std::shared_ptr<ModelGeometry> MakeModelGeometry(const data::ShapeMesh& mesh,
                                                 const std::vector<std::string>& texture_names);

/// The model with its vertices merged on a grid of `grid` cells along its
/// longest side; null when that is not coarser or leaves nothing.
std::shared_ptr<ModelGeometry> BuildModelLod(const ModelGeometry& model, std::uint32_t grid);

/// True when the instance's box lies outside a frustum plane by more than a
/// small tolerance, so the model can be skipped.
bool IsModelOutsideFrustum(const world::ModelInstance& instance, const osk::renderer::environment::Matrix3& rotation,
                           const FrustumPlanes& planes);

/// The version of the model to draw for its projected size: the full model
/// (setting 0, the own vehicle, or large on screen), else lod8 or lod4,
/// built on first need.
std::shared_ptr<ModelGeometry> SelectModelLod(const std::shared_ptr<ModelGeometry>& model,
                                              const world::ModelInstance& instance,
                                              const osk::renderer::environment::Matrix3& rotation, const Camera& camera,
                                              std::int32_t lod_setting);

}  // namespace quorvel::client
