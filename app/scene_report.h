#pragma once

// The scene report of the local modes: one JSON object describing what was
// loaded, viewed and drawn, with a fixed key order. Numbers are written with
// 17 significant digits (floats widened to double); a value that is not
// finite is written as null. Strings keep their bytes: control bytes are
// written as \u00XX, quotes and backslashes escaped, everything else as stored.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "app/options.h"
#include "data/world_assets.h"
#include "world/camera.h"
#include "world/world_mesh.h"

namespace quorvel::client {

namespace physics {
class LocalMovement;
}  // namespace physics

/// The last frame's triangle counts.
struct ReportedDrawCounts {
  std::uint64_t submitted_triangles = 0;
  std::uint64_t culled_triangles = 0;
};

/// Everything the report describes.
struct SceneReportInput {
  const LaunchOptions& options;
  const data::WorldAssets& map;
  const world::WorldMesh& mesh;
  const Camera& camera;
  ReportedDrawCounts drawn;
  std::uint32_t frames = 0;
  const std::vector<std::uint32_t>& pixels;
  const physics::LocalMovement* mover = nullptr;  // null in the static mode
  std::vector<std::string> loaded_modules;        // UTF-8 paths
};

/// The report as text, line feeds as "\n".
std::string SceneReportText(const SceneReportInput& input);

/// Writes the report to the options' report file, when one was given,
/// making its folder. Throws std::runtime_error "Cannot write report" or
/// "Report write failed"; folder errors are the filesystem's.
void WriteSceneReport(const SceneReportInput& input);

/// A model object: vertices, faces with their corners, and named points.
void WriteModelGeometryJson(std::ostream& stream, const data::ShapeMesh& mesh);

}  // namespace quorvel::client
