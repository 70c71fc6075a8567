/*
 * Builds one JSON text from a loaded world, its camera and its draw counts, and writes it to a
 * file. Small helpers append to one shared string, so the text grows strictly in call order and
 * callers place the brackets and commas. SceneReportText strings the helpers together in a fixed
 * key order, and WriteSceneReport stores the result at the path from the options. Screen pixels
 * and texture levels go in as checksums, while meshes and terrain heights are written out in full.
 * WriteModelGeometryJson sends the model part alone to a stream.
 */
#include "app/scene_report.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "data/asset_file.h"
#include "data/crc32.h"
#include "data/file_paths.h"
#include "physics/local_movement.h"
#include "renderer/json_text.h"

namespace quorvel::client {
namespace {

void Number(std::string& out, double value) {
  // JSON has no spelling for infinity or NaN, and printf would produce one that breaks the
  // document.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char text[40];
  // Seventeen digits let a reader recover the exact double; the float 0.1 comes out as
  // 0.10000000149011612. The longest result has 24 characters, such as a negative number with a
  // three-digit exponent, so the buffer cannot overflow.
  const int length = std::snprintf(text, sizeof text, "%.17g", value);
  out.append(text, static_cast<std::size_t>(length));
}

void Unsigned(std::string& out, std::uint64_t value) { out += std::to_string(value); }

void String(std::string& out, const std::string& text) { osk::renderer::AppendJsonBytes(out, text); }

// The comma is unconditional, so this cannot open an object: the first member has to be written by
// hand, as SceneReportText does with "map". The key is copied unescaped and must need no escaping.
void Key(std::string& out, const char* key, bool line_feed = false) {
  out += ',';
  if (line_feed) out += '\n';
  out += '"';
  out += key;
  out += "\":";
}

void Bool(std::string& out, bool value) { out += value ? "true" : "false"; }

template <typename T>
void NumberList(std::string& out, const T* values, std::size_t count) {
  out += '[';
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) out += ',';
    Number(out, values[i]);
  }
  out += ']';
}

void Point(std::string& out, float x, float y, float z) {
  const float values[3] = {x, y, z};
  NumberList(out, values, 3);
}

void StringList(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) out += ',';
    String(out, texts[i]);
  }
  out += ']';
}

std::uint32_t WordsCrc(const std::vector<std::uint32_t>& words) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(words.size() * 4);
  for (const std::uint32_t w : words) {
    // Bytes are taken lowest first by shifting, not by reading memory, so the checksum is the same
    // on machines of either byte order. 0x11223344 is fed in as 44 33 22 11.
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(w >> shift));
  }
  return data::Crc32(bytes.data(), bytes.size());
}

void AppendModelGeometry(std::string& out, const data::ShapeMesh& mesh) {
  out += "{\"vertices\":[";
  for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
    if (i != 0) out += ',';
    Point(out, mesh.vertices[i].x, mesh.vertices[i].y, mesh.vertices[i].z);
  }
  out += "],\"faces\":[";
  for (std::size_t i = 0; i < mesh.polygons.size(); ++i) {
    if (i != 0) out += ',';
    const data::ShapePolygon& polygon = mesh.polygons[i];
    // "material" is an index, to be read against the "materials" name list that SceneReportText
    // writes. Corners are compact triples of vertex index, u and v.
    out += "{\"material\":";
    Unsigned(out, polygon.texture);
    out += ",\"corners\":[";
    for (std::size_t k = 0; k < polygon.corners.size(); ++k) {
      if (k != 0) out += ',';
      out += '[';
      Unsigned(out, polygon.corners[k].vertex);
      out += ',';
      Number(out, polygon.corners[k].u);
      out += ',';
      Number(out, polygon.corners[k].v);
      out += ']';
    }
    out += "]}";
  }
  out += "],\"points\":[";
  for (std::size_t i = 0; i < mesh.markers.size(); ++i) {
    if (i != 0) out += ',';
    const data::ShapeMarker& marker = mesh.markers[i];
    out += "{\"name\":";
    String(out, marker.name);
    out += ",\"position\":";
    Point(out, marker.x, marker.y, marker.z);
    out += '}';
  }
  out += "]}";
}

void Terrain(std::string& out, const data::LandGrid& land) {
  out += "{\"width\":";
  Unsigned(out, land.columns);
  out += ",\"height\":";
  Unsigned(out, land.rows);
  out += ",\"extent\":";
  // Gathered into an array because NumberList needs its values next to each other in memory.
  const float extent[2] = {land.extent_x, land.extent_y};
  NumberList(out, extent, 2);
  out += ",\"heights\":";
  NumberList(out, land.heights.data(), land.heights.size());
  out += ",\"tags\":[";
  for (std::size_t i = 0; i < land.cell_tags.size(); ++i) {
    if (i != 0) out += ',';
    Unsigned(out, static_cast<std::uint32_t>(land.cell_tags[i]));
  }
  out += "]}";
}

void Textures(std::string& out, const data::TextureSet& textures) {
  out += '{';
  // A flag tracks the comma here because the range loop has no index to compare with zero.
  bool first = true;
  for (const auto& [name, bitmap] : textures.Textures()) {
    if (!first) out += ',';
    first = false;
    String(out, name);
    out += ":{\"source_crc32\":";
    Unsigned(out, bitmap.checksum);
    out += ",\"mips\":[";
    for (std::size_t i = 0; i < bitmap.levels.size(); ++i) {
      if (i != 0) out += ',';
      const data::BitmapLevel& level = bitmap.levels[i];
      out += '[';
      Unsigned(out, level.width);
      out += ',';
      Unsigned(out, level.height);
      out += ',';
      // A level is written as [width, height, checksum], which shows a changed pixel without
      // storing the image.
      Unsigned(out, WordsCrc(level.pixels));
      out += ']';
    }
    out += "]}";
  }
  out += '}';
}

void Composites(std::string& out, const std::vector<data::TerrainTag>& tags) {
  out += '[';
  bool first = true;
  for (std::size_t index = 0; index < tags.size(); ++index) {
    const data::TerrainTag& tag = tags[index];
    // Tags with fewer than two layers are left out, so the comma depends on what was written, not
    // on the index. With 1, 3 and 2 layers in the list, the output holds tags 1 and 2, and "tag"
    // still gives the position in the full list.
    if (tag.layers.size() < 2) continue;
    if (!first) out += ',';
    first = false;
    out += "{\"tag\":";
    Unsigned(out, index);
    out += ",\"base_layer\":";
    Unsigned(out, tag.base_layer);
    out += ",\"template_family\":";
    Unsigned(out, tag.template_set);
    out += ",\"layers\":[";
    for (std::size_t i = 0; i < tag.layers.size(); ++i) {
      if (i != 0) out += ',';
      out += "{\"texture\":";
      String(out, tag.layers[i].written_name);
      out += ",\"mask\":";
      Unsigned(out, static_cast<std::uint32_t>(tag.layers[i].stored_corner_mask));
      out += '}';
    }
    out += "]}";
  }
  out += ']';
}

}  // namespace

std::string SceneReportText(const SceneReportInput& in) {
  const LaunchOptions& options = in.options;
  const data::WorldAssets& map = in.map;
  // "map" is written by hand because Key would put a comma right after the opening brace.
  std::string out = "{\n\"map\":";
  String(out, options.map_name);
  Key(out, "shape");
  String(out, map.scene_shape.name);
  Key(out, "width");
  Unsigned(out, options.width);
  Key(out, "height");
  Unsigned(out, options.height);
  Key(out, "frames");
  Unsigned(out, in.frames);
  Key(out, "warp");
  Bool(out, options.warp);
  Key(out, "movement");
  Bool(out, in.mover != nullptr);
  Key(out, "physics_ticks");
  // A null mover gives 0 ticks here and drops the block of movement keys further down; "movement"
  // tells a reader which form to expect.
  Unsigned(out, in.mover != nullptr ? in.mover->step_count : 0);
  Key(out, "texture_seed");
  Unsigned(out, options.texture_seed);
  Key(out, "color_bias");
  NumberList(out, map.colour_bias.data(), map.colour_bias.size());
  Key(out, "image_crc32");
  Unsigned(out, WordsCrc(in.pixels));
  Key(out, "opened_files");
  out += '[';
  for (std::size_t i = 0; i < map.opened_files.size(); ++i) {
    if (i != 0) out += ',';
    String(out, data::PathToUtf8(map.opened_files[i]));
  }
  out += ']';
  Key(out, "loaded_modules", true);
  StringList(out, in.loaded_modules);
  Key(out, "camera_matrix", true);
  // Reads twelve values onward from the first element, so the matrix has to stay stored without
  // gaps.
  NumberList(out, &in.camera.view[0][0], 12);
  Key(out, "focal");
  Number(out, in.camera.focal);
  Key(out, "center");
  const double centre[2] = {in.camera.centre_x, in.camera.centre_y};
  NumberList(out, centre, 2);
  Key(out, "vehicle");
  NumberList(out, options.vehicle_position.data(), 3);
  Key(out, "euler");
  NumberList(out, options.vehicle_angles.data(), 3);
  if (in.mover != nullptr) {
    const physics::LocalMovement& mover = *in.mover;
    Key(out, "configuration_identity");
    String(out, mover.defaults.configuration);
    Key(out, "simulation_ms");
    Unsigned(out, mover.time_ms);
    Key(out, "velocity");
    const physics::Vector3 v = mover.OwnedTank().state.velocity;
    Point(out, v.x, v.y, v.z);
    Key(out, "fuel");
    const physics::WorldSnapshot snapshot = mover.Snapshot();
    // An empty snapshot reports 0 fuel, since front() on an empty container is undefined.
    Number(out, snapshot.bodies.empty() ? 0.0f : snapshot.bodies.front().fuel);
  }
  const data::ShapeAsset& shape = map.scene_shape;
  Key(out, "materials", true);
  StringList(out, shape.texture_names);
  Key(out, "primary");
  // Mind the crossing: "primary" takes second_mesh and "linked" takes first_mesh.
  AppendModelGeometry(out, shape.second_mesh);
  Key(out, "linked");
  AppendModelGeometry(out, shape.first_mesh);
  Key(out, "hierarchy_nodes");
  Unsigned(out, shape.node_count);
  Key(out, "auxiliary_records");
  Unsigned(out, shape.extra_record_count);
  Key(out, "terrain", true);
  Terrain(out, map.land);
  Key(out, "textures", true);
  Textures(out, map.textures);
  Key(out, "composites", true);
  Composites(out, map.terrain_tags);
  Key(out, "terrain_triangles", true);
  Unsigned(out, in.mesh.terrain_triangles);
  Key(out, "border_triangles");
  Unsigned(out, in.mesh.border_triangles);
  Key(out, "vehicle_triangles");
  Unsigned(out, in.mesh.vehicle_triangles);
  Key(out, "submitted_triangles");
  Unsigned(out, in.drawn.submitted_triangles);
  Key(out, "culled_triangles");
  Unsigned(out, in.drawn.culled_triangles);
  // Closes the object opened at the top; new keys must be added before this.
  out += "\n}\n";
  return out;
}

void WriteSceneReport(const SceneReportInput& input) {
  const std::filesystem::path& path = input.options.report_file;
  // An empty path means no report was asked for, which is not an error.
  if (path.empty()) return;
  // A bare file name has no parent path, so there is no folder to create.
  if (path.has_parent_path()) data::CreateFolders(path.parent_path());
  // Text mode: each line feed is stored as the platform's line end.
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  if (!out) throw std::runtime_error("Cannot write report");
  out << SceneReportText(input);
  // The stream buffers its output, so a full disk may show up only at the flush; the state is
  // tested after it for that reason.
  out.flush();
  if (out.fail()) throw std::runtime_error("Report write failed");
}

void WriteModelGeometryJson(std::ostream& stream, const data::ShapeMesh& mesh) {
  std::string text;
  // The geometry is formatted into a string first, so the number format set on the caller's stream
  // has no effect on it. The stream's state is not checked here; that is left to the caller.
  AppendModelGeometry(text, mesh);
  stream << text;
}

}  // namespace quorvel::client
