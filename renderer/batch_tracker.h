#pragma once

#include <array>
#include <cstdint>

#include "renderer/backend.h"

namespace osk::renderer {

/// Counter indices of `BatchTracker::counters`, in the order a profile writes them.
enum BatchCounter : std::uint32_t {
  kBatchDraws,
  kBatchVertices,
  kBatchTriangles,
  kBatchSingleTriangleDraws,
  kBatchStrictBatches,
  kBatchVertexLightBatches,
  kBatchTextureBreaks,
  kBatchPipelineBreaks,
  kBatchSamplerBreaks,
  kBatchConstantBreaks,
  kBatchLightingBreaks,
  kBatchVoxelBreaks,
  kBatchCapacityBreaks,
  kBatchOtherDraws,  // draw categories 0..3 follow in order
  kBatchTerrainDraws,
  kBatchUnitDraws,
  kBatchVoxelDraws,
  kBatchResourceBarriers,  // barrier kinds 0..4 follow in order
  kBatchClearBarriers,
  kBatchTargetBarriers,
  kBatchSpecialBarriers,
  kBatchReadbackBarriers,
  kBatchCounterCount
};

inline constexpr std::uint32_t kBatchMaxVertices = 65535;

/// How many draw batches two batching models would need for the draws of one
/// frame, and why batches break: the strict model splits on any state change,
/// the vertex-light model keeps lighting changes inside a batch.
struct BatchTracker {
  std::array<std::uint64_t, kBatchCounterCount> counters{};
  BackendDrawState previous{};
  TextureId previous_texture = 0;
  std::uint32_t strict_vertices = 0;
  std::uint32_t light_vertices = 0;
  bool open = false;

  /// `primitive` is the draw kind: 1 points, 2 lines, 4 triangles;
  /// `category` 0 other, 1 terrain, 2 unit, 3 voxel.
  void AddDraw(std::uint32_t vertex_count, TextureId texture, const BackendDrawState& state, std::uint32_t primitive,
               std::uint32_t category);
  /// A resource transition of `kind` (0 resource, 1 clear, 2 target,
  /// 3 special, 4 readback) closes the open batch.
  void AddStateBreak(std::uint32_t kind);
  void Reset();
};

}  // namespace osk::renderer
