/*
 * Builds the CPU geometry of a loaded map and collects model instances to draw with it.
 * BuildWorldMesh lights the land, makes the sky and the composite textures, then appends land
 * cells, border tiles and the scene shape to one triangle list. That order carries meaning: a
 * triangle's lighting grid number is one more than the grid's place in lighting_grids, and the
 * terrain and vehicle counts are read from the list's length between steps. VisibilityDistance
 * later works from the bounds gathered there.
 */
#include "world/world_mesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include "data/asset_names.h"
#include "physics/heightfield.h"
#include "renderer/environment.h"
#include "world/model_geometry.h"

namespace quorvel::client::world {
namespace {

using physics::Vector3;
namespace environment = osk::renderer::environment;

constexpr float kSkyTop = 3990.0f;
constexpr float kSkyBottom = -10.0f;
constexpr float kMinVisibility = 100.0f;

using CellUv = std::array<std::array<float, 2>, 3>;

// Two triangles per cell; the diagonal alternates like a chessboard.
template <typename Corner>
void AddCell(std::vector<WorldTriangle>& out, std::uint64_t c, std::uint64_t r, const std::string& texture,
             std::int32_t grid, Corner corner) {
  const Vector3 p00 = corner(c, r);
  const Vector3 p10 = corner(c + 1, r);
  const Vector3 p01 = corner(c, r + 1);
  const Vector3 p11 = corner(c + 1, r + 1);
  // Even cells split from p00 to p11, odd ones from p10 to p01. All four triangles turn the same
  // way seen from above, and v runs against the rows: 1 at row r, 0 at row r + 1. A changed corner
  // order must keep both.
  if ((c + r) % 2 == 0) {
    out.push_back({{p00, p10, p11}, CellUv{{{0, 1}, {1, 1}, {1, 0}}}, texture, grid});
    out.push_back({{p01, p00, p11}, CellUv{{{0, 0}, {0, 1}, {1, 0}}}, texture, grid});
  } else {
    out.push_back({{p01, p00, p10}, CellUv{{{0, 0}, {0, 1}, {1, 1}}}, texture, grid});
    out.push_back({{p10, p11, p01}, CellUv{{{1, 1}, {1, 0}, {0, 0}}}, texture, grid});
  }
}

void Widen(Vector3& low, Vector3& high, const Vector3& p) {
  low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
  high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
}

// BuildWorldMesh stores the composites under this name and AddLandCells refers to them by it, so
// both must build it here. Tag 7 gives "@terrain/7".
std::string TerrainTextureName(std::int32_t tag) { return kTerrainTexturePrefix + std::to_string(tag); }

// A sky box coordinate as computed in float; where that overflowed (extents
// near the float limit), the same one in double, held within float range.
float SkyCoordinate(float in_float, double in_double) {
  return std::isfinite(in_float) ? in_float : physics::ToFloatRange(in_double);
}

void AddLandCells(WorldMesh& mesh, const data::LandGrid& land) {
  // The lighting grid has refused lands with fewer than two columns or rows, so these subtractions
  // cannot wrap. A 3 x 3 land has 2 x 2 cells and gets 8 triangles.
  const std::uint64_t cells_x = land.columns - 1;
  const std::uint64_t cells_y = land.rows - 1;
  // The lighting grid has already checked the heights against the size.
  if (land.cell_tags.size() != cells_x * cells_y) throw std::out_of_range("Land cell tags do not match the grid");
  mesh.triangles.reserve(mesh.triangles.size() + 2 * cells_x * cells_y);
  std::string texture;
  // No tag equals this start value, because BuildWorldMesh has already refused negative ones. The
  // first cell therefore builds a name, and runs of equal tags then reuse it.
  std::int32_t texture_tag = -1;
  for (std::uint64_t r = 0; r < cells_y; ++r) {
    for (std::uint64_t c = 0; c < cells_x; ++c) {
      const std::int32_t tag = land.cell_tags[r * cells_x + c];
      if (tag != texture_tag) {
        texture = TerrainTextureName(tag);
        texture_tag = tag;
      }
      AddCell(mesh.triangles, c, r, texture, 1, [&land](std::uint64_t i, std::uint64_t j) {
        return land.VertexPosition(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
      });
    }
  }
}

}  // namespace

void AddSkyQuad(std::vector<WorldTriangle>& sky, const std::string& sky_name, const std::array<Vector3, 4>& corners,
                int number, int rotation) {
  std::array<std::array<float, 2>, 4> uv = {{{0.001f, 0.999f}, {0.001f, 0.001f}, {0.999f, 0.001f}, {0.999f, 0.999f}}};
  // Rotating through reverse iterators moves the uvs one corner on: A B C D becomes D A B C.
  for (int k = 0; k < rotation; ++k) std::rotate(uv.rbegin(), uv.rbegin() + 1, uv.rend());
  const std::string texture = data::NumberedAssetName(sky_name, static_cast<std::uint32_t>(number));
  sky.push_back({{corners[0], corners[1], corners[2]}, {uv[0], uv[1], uv[2]}, texture, 0});
  sky.push_back({{corners[0], corners[2], corners[3]}, {uv[0], uv[2], uv[3]}, texture, 0});
}

std::vector<WorldTriangle> BuildSkyBox(const data::WorldAssets& assets) {
  const float ex = assets.land.extent_x;
  const float ey = assets.land.extent_y;
  std::array<float, 5> xs{};
  std::array<float, 5> ys{};
  for (int i = 0; i <= 4; ++i) {
    // Five edges for four tiles, from one extent before the land to one past it: an extent of 100
    // gives -100, -25, 50, 125 and 200.
    xs[i] = SkyCoordinate(-ex + static_cast<float>(i) * 0.25f * (3.0f * ex), -ex + i * 0.25 * (3.0 * ex));
    ys[i] = SkyCoordinate(-ey + static_cast<float>(i) * 0.25f * (3.0f * ey), -ey + i * 0.25 * (3.0 * ey));
  }
  const float east = SkyCoordinate(2.0f * ex, 2.0 * ex);
  const float north = SkyCoordinate(2.0f * ey, 2.0 * ey);
  std::vector<WorldTriangle> sky;
  sky.reserve(64);
  const std::string& name = assets.sky_name;
  for (int e = 0; e < 4; ++e) {
    for (int l = 0; l < 4; ++l) {
      // The roof takes bitmaps 17 to 32: row l = 0 uses 29 to 32, and l = 3 uses 17 to 20.
      AddSkyQuad(sky, name,
                 {{{xs[e], ys[l], kSkyTop},
                   {xs[e], ys[l + 1], kSkyTop},
                   {xs[e + 1], ys[l + 1], kSkyTop},
                   {xs[e + 1], ys[l], kSkyTop}}},
                 29 + e - 4 * l, 0);
    }
  }
  // A wall quad runs from its start to its end at the bottom and the top.
  const auto wall = [](float x0, float y0, float x1, float y1) {
    return std::array<Vector3, 4>{{{x0, y0, kSkyBottom}, {x0, y0, kSkyTop}, {x1, y1, kSkyTop}, {x1, y1, kSkyBottom}}};
  };
  // The west and south walls run back from the far corner.
  const auto back = [](float e, int k) {
    const float fk = static_cast<float>(k);
    return SkyCoordinate(2.0f * e - 3.0f * e * fk / 4.0f, 2.0 * e - 3.0 * e * k / 4.0);
  };
  // The walls share bitmaps 1 to 16, four a side, with numbers falling as i grows. Sixteen wall
  // quads and sixteen roof quads make up the 64 triangles.
  for (int i = 0; i < 4; ++i) {
    AddSkyQuad(sky, name, wall(east, ys[i], east, ys[i + 1]), 8 - i, 1);
    AddSkyQuad(sky, name, wall(-ex, back(ey, i), -ex, back(ey, i + 1)), 16 - i, 3);
    AddSkyQuad(sky, name, wall(xs[i], -ey, xs[i + 1], -ey), 12 - i, 0);
    AddSkyQuad(sky, name, wall(back(ex, i), north, back(ex, i + 1), north), 4 - i, 2);
  }
  return sky;
}

void WorldMesh::AddTerrainBorderTiles(const data::LandGrid& land) {
  const physics::Heightfield field = physics::BuildLandHeightfield(land, "render terrain");
  // The results are read as i + 3 * j, so index 4 is the land itself and is skipped, as are null
  // entries.
  const auto tiles = field.TilesOverlapping(-land.extent_x, -land.extent_y, 2.0f * land.extent_x, 2.0f * land.extent_y);
  // One reservation for all tiles: the list is moved only once.
  std::uint64_t added = 0;
  for (std::size_t k = 0; k < tiles.size(); ++k) {
    const physics::Heightfield* tile = tiles[k];
    if (tile == nullptr || tile == &field || k == 4 || tile->columns < 2 || tile->rows < 2) continue;
    // Tiles over the size limit add nothing here, so no huge reservation is tried before the
    // second loop throws on them.
    if (tile->columns <= data::kMaxLandSide && tile->rows <= data::kMaxLandSide) {
      added += 2 * (tile->columns - 1) * (tile->rows - 1);
    }
  }
  triangles.reserve(triangles.size() + added);
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      const physics::Heightfield* tile = tiles[i + 3 * j];
      if (tile == nullptr || tile == &field || (i == 1 && j == 1)) continue;
      if (tile->columns < data::kMinLandSide || tile->rows < data::kMinLandSide || tile->columns > data::kMaxLandSide ||
          tile->rows > data::kMaxLandSide) {
        throw std::invalid_argument("Invalid border source terrain");
      }
      // BuildLightingGrid takes a LandGrid, so the tile is copied into one. The extent spans the
      // cells, not the vertices: 5 columns of 8 units make 32.
      data::LandGrid grid;
      grid.columns = static_cast<std::uint32_t>(tile->columns);
      grid.rows = static_cast<std::uint32_t>(tile->rows);
      grid.extent_x = static_cast<float>(tile->columns - 1) * tile->cell_size_x;
      grid.extent_y = static_cast<float>(tile->rows - 1) * tile->cell_size_y;
      grid.heights.reserve(tile->columns * tile->rows);
      for (std::uint64_t r = 0; r < tile->rows; ++r) {
        for (std::uint64_t c = 0; c < tile->columns; ++c) grid.heights.push_back(tile->HeightAtCell(c, r));
      }
      lighting_grids.push_back(BuildLightingGrid(grid, tile->origin_x, tile->origin_y));
      // This reference holds until the next push_back to lighting_grids, which comes after the
      // tile's cells are added.
      const LightingGrid& lit = lighting_grids.back();
      // Taken after the push, so the first border tile gets 2 when the land's grid is already
      // there.
      const auto number = static_cast<std::int32_t>(lighting_grids.size());
      const std::string texture = kBorderTileTexture;
      // The drawn heights are the lighting grid's quantised ones.
      const auto corner = [tile, &lit](std::uint64_t k, std::uint64_t n) {
        return Vector3{tile->cell_size_x * static_cast<float>(k) + tile->origin_x,
                       tile->cell_size_y * static_cast<float>(n) + tile->origin_y, lit.heights[n * lit.columns + k]};
      };
      for (std::uint64_t n = 0; n + 1 < tile->rows; ++n) {
        for (std::uint64_t k = 0; k + 1 < tile->columns; ++k) {
          AddCell(triangles, k, n, texture, number, corner);
          border_triangles += 2;
        }
      }
    }
  }
}

// Writes placed copies into the triangle list, so a later change of pose does not move them;
// AddModelInstance keeps the pose apart instead. A texture or vertex index outside the shape's
// lists throws through at().
void WorldMesh::AddShapeTriangles(const data::ShapeAsset& shape, const ModelPose& pose, std::int32_t team) {
  const environment::Matrix3 rotation = environment::RotationFromAngles({pose.a0, pose.a1, pose.a2});
  const data::ShapeMesh& mesh = shape.second_mesh;
  const auto place = [&](const data::ShapeCorner& corner) {
    return PlaceShapeVertex(mesh.vertices.at(corner.vertex), rotation, pose);
  };
  triangles.reserve(triangles.size() + FanTriangleCount(mesh.polygons));
  for (const data::ShapePolygon& polygon : mesh.polygons) {
    if (polygon.corners.size() <= 2) continue;
    std::string texture = shape.texture_names.at(polygon.texture);
    if (team >= 0) texture = data::TeamTextureName(texture, team);
    ForEachFanTriangle(polygon, [&](const data::ShapeCorner& a, const data::ShapeCorner& b,
                                    const data::ShapeCorner& c) {
      triangles.push_back({{place(a), place(b), place(c)}, CellUv{{{a.u, a.v}, {b.u, b.v}, {c.u, c.v}}}, texture, 0});
    });
  }
}

void WorldMesh::AddModelInstance(data::ShapeAsset& shape, const ModelPose& pose, std::int32_t team, bool own_vehicle) {
  // The geometry is kept in the shape, so ten instances share one copy and later calls skip the
  // build.
  if (!shape.geometry) shape.geometry = MakeModelGeometry(shape.second_mesh, shape.texture_names);
  instances.push_back({shape.geometry, pose, team, static_cast<std::uint8_t>(own_vehicle ? 1 : 0)});
}

float WorldMesh::VisibilityDistance(const Camera& camera, float maximum, float fraction) const {
  double distance = maximum;
  if (maximum == 0.0f) {
    const std::array<double, 3> eye = CameraEye(camera);
    double farthest = 0.0;
    // The three bits pick the largest or smallest bound per axis: corner 5 takes the largest x and
    // z and the smallest y.
    for (int corner = 0; corner < 8; ++corner) {
      const double x = (corner & 1) ? bounds_max.x : bounds_min.x;
      const double y = (corner & 2) ? bounds_max.y : bounds_min.y;
      const double z = (corner & 4) ? bounds_max.z : bounds_min.z;
      farthest = std::max(
          farthest, std::sqrt((x - eye[0]) * (x - eye[0]) + (y - eye[1]) * (y - eye[1]) + (z - eye[2]) * (z - eye[2])));
    }
    // The extra unit keeps the farthest corner in front of the far plane instead of on it.
    distance = farthest + 1.0;
  }
  // A fraction that is not a number draws as little as possible rather than
  // handing NaN to the far plane.
  const double f = fraction >= 0.0f ? std::min(fraction, 1.0f) : 0.0f;
  // The fraction scales the part above 100: a distance of 1100 at 0.5 gives 600, and distances
  // below 100 give 100.
  const double far = kMinVisibility + f * (std::max<double>(distance, kMinVisibility) - kMinVisibility);
  // A land near the float limit puts its farthest corner past float range.
  return physics::ToFloatRange(far);
}

WorldMesh BuildWorldMesh(const data::WorldAssets& assets, const ModelPose& scene_pose) {
  WorldMesh mesh;
  const data::LandGrid& land = assets.land;
  // Comes first because it rejects a malformed land before later steps rely on its size, and
  // because it must be grid number 1.
  mesh.lighting_grids.push_back(BuildLightingGrid(land, 0.0f, 0.0f));
  mesh.sky = BuildSkyBox(assets);
  // Each tag a cell uses gets one composite, built the first time it is met.
  std::vector<std::uint8_t> built(assets.terrain_tags.size(), 0);
  for (const std::int32_t tag : land.cell_tags) {
    // A negative tag converts to a huge index and fails the same check.
    const auto index = static_cast<std::size_t>(static_cast<std::uint32_t>(tag));
    if (index >= built.size()) throw std::out_of_range("Terrain tag index is out of range");
    if (built[index] != 0) continue;
    built[index] = 1;
    mesh.textures.Insert(TerrainTextureName(tag), BuildCompositeTerrainTexture(assets.terrain_tags[index], assets));
  }
  AddLandCells(mesh, land);
  mesh.AddTerrainBorderTiles(land);
  mesh.terrain_triangles = mesh.triangles.size();
  // The bounds take in the sky box but not the scene shape, which is added afterwards. With a
  // maximum of 0, VisibilityDistance therefore reaches the sky's far corners.
  for (const auto* list : {&mesh.triangles, &mesh.sky}) {
    for (const WorldTriangle& t : *list) {
      for (const Vector3& p : t.position) Widen(mesh.bounds_min, mesh.bounds_max, p);
    }
  }
  mesh.AddShapeTriangles(assets.scene_shape, scene_pose, -1);
  mesh.vehicle_triangles = mesh.triangles.size() - mesh.terrain_triangles;
  return mesh;
}

}  // namespace quorvel::client::world
