#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "maths/vector3.h"

namespace quorvel::client {
class ModelGeometry;
}  // namespace quorvel::client

namespace quorvel::client::data {

class AssetCursor;

struct ShapeCorner {
  std::uint16_t vertex = 0;  // index into the mesh's vertices
  float u = 0.0f;
  float v = 0.0f;
};

struct ShapePolygon {
  std::uint16_t texture = 0;         // index into the shape's texture names
  std::vector<ShapeCorner> corners;  // at least 3, in file order
};

struct ShapeMarker {
  std::string name;
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

struct ShapeMesh {
  std::vector<physics::Vector3> vertices;
  std::vector<ShapePolygon> polygons;
  std::vector<ShapeMarker> markers;
};

struct ShapeAsset {
  std::string name;
  std::vector<std::string> texture_names;
  ShapeMesh first_mesh;
  ShapeMesh second_mesh;  // the mesh the hierarchy references and the world draws
  std::uint32_t node_count = 0;
  std::uint32_t extra_record_count = 0;
  std::shared_ptr<ModelGeometry> geometry;  // built and cached by the world scene
};

/// Name of the fallback shape's one texture.
inline constexpr const char* kTileZeroName = "Tile Zero";

ShapeAsset ParseShape(const std::vector<std::uint8_t>& bytes);
/// Reads one mesh block whose polygons index `texture_count` textures; the cursor ends after it.
ShapeMesh ParseShapeMesh(AssetCursor& cursor, std::uint16_t texture_count);
/// The fallback cube of half-size 4 named after the missing model.
ShapeAsset MakeTileZeroShape(const std::string& model_name);

}  // namespace quorvel::client::data
