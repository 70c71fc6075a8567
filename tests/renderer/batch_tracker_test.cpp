/*
 * Feeds hand-written draw sequences to a BatchTracker and compares its counters with expected
 * values. A Draw stands for one AddDraw call or, when its barrier is not negative, for one
 * AddStateBreak call, so a table row can hold a whole sequence. The first test gives each row a
 * new tracker and checks the batch counts and the reasons for the breaks. The second runs one
 * tracker through a mixed sequence, checks the totals and then what Reset leaves.
 */
#include "renderer/batch_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace osk::renderer {
namespace {

// The defaults make {} a single-triangle draw. Rows fill the fields by position, so a new field in
// the middle would shift their meaning.
struct Draw {
  std::uint32_t vertices = 3;
  TextureId texture = 1;
  BackendDrawState state{};
  std::uint32_t primitive = 4;
  std::uint32_t category = 0;
  int barrier = -1;  // >= 0: a state break of this kind instead of a draw
};

BackendDrawState Sunlight(float r) {
  BackendDrawState s;
  s.sunlight = {r, 1.0f, 1.0f};
  return s;
}

TEST(BatchTrackerTest, BatchesAndBreaks) {
  static const VoxelGrid kGrid{};
  const VoxelGrid* grid = &kGrid;
  BackendDrawState blended;
  blended.blend = 1;
  BackendDrawState clamped;
  clamped.address_u = 3;
  BackendDrawState fogged;
  fogged.fog_mode = 1;
  BackendDrawState voxel;
  voxel.voxel_grid = grid;
  // NaN differs from itself under ==, so two draws with this same state still count as a constant
  // break.
  BackendDrawState nan_anchor;
  nan_anchor.widescreen_anchor = std::nanf("");
  BackendDrawState other_lightmap;
  other_lightmap.lightmap = 9;  // not compared

  // strict and light leave out a triangle run that is still open at the end or that a line or
  // barrier closed: triangle, line, triangle gives 1, from the line.
  struct Expect {
    std::uint64_t strict, light, texture, pipeline, sampler, constant, lighting, voxel, capacity;
  };
  struct Case {
    const char* name;
    std::vector<Draw> draws;
    Expect expect;
  };
  // One break can raise several reasons. From blended to clamped the blend goes back and the
  // address mode changes, which is one pipeline and one sampler break; over that row's four draws
  // this gives 2 pipeline, 2 sampler and 1 constant break but only 3 batches.
  const Case cases[] = {
      {"identical triangle draws are one run", {{}, {}, {}}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"sunlight only: lighting break splits strict only",
       {{3, 1, Sunlight(1.0f)}, {3, 1, Sunlight(0.5f)}},
       {1, 0, 0, 0, 0, 0, 1, 0, 0}},
      {"texture break", {{3, 1}, {3, 2}}, {1, 1, 1, 0, 0, 0, 0, 0, 0}},
      {"pipeline, sampler and constant breaks",
       {{3, 1, {}}, {3, 1, blended}, {3, 1, clamped}, {3, 1, fogged}},
       {3, 3, 0, 2, 2, 1, 0, 0, 0}},
      {"voxel grid on either side breaks", {{3, 1, {}}, {3, 1, voxel}, {3, 1, {}}}, {2, 2, 0, 0, 0, 0, 0, 2, 0}},
      {"NaN never compares equal", {{3, 1, nan_anchor}, {3, 1, nan_anchor}}, {1, 1, 0, 0, 0, 1, 0, 0, 0}},
      {"lightmap is not compared", {{3, 1, {}}, {3, 1, other_lightmap}}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"lines and points are a batch each, no breaks",
       {{2, 1, {}, 2}, {1, 5, blended, 1}, {2, 7, {}, 2}},
       {3, 3, 0, 0, 0, 0, 0, 0, 0}},
      {"a line between triangles closes the batch without a break",
       {{3, 1, {}}, {2, 1, {}, 2}, {3, 2, blended}},
       {1, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"capacity: 65535 vertices still fit", {{65532, 1}, {3, 1}}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"capacity: one run past 65535 vertices breaks both models",
       {{65532, 1}, {3, 1}, {3, 1}},
       {1, 1, 0, 0, 0, 0, 0, 0, 1}},
      {"a barrier closes the batch and resets the counts",
       {{65532, 1}, {0, 0, {}, 4, 0, 0}, {6, 1}},
       {0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BatchTracker tracker;
    for (const Draw& d : c.draws) {
      if (d.barrier >= 0) {
        tracker.AddStateBreak(static_cast<std::uint32_t>(d.barrier));
      } else {
        tracker.AddDraw(d.vertices, d.texture, d.state, d.primitive, d.category);
      }
    }
    const auto& n = tracker.counters;
    EXPECT_EQ(n[kBatchStrictBatches], c.expect.strict);
    EXPECT_EQ(n[kBatchVertexLightBatches], c.expect.light);
    EXPECT_EQ(n[kBatchTextureBreaks], c.expect.texture);
    EXPECT_EQ(n[kBatchPipelineBreaks], c.expect.pipeline);
    EXPECT_EQ(n[kBatchSamplerBreaks], c.expect.sampler);
    EXPECT_EQ(n[kBatchConstantBreaks], c.expect.constant);
    EXPECT_EQ(n[kBatchLightingBreaks], c.expect.lighting);
    EXPECT_EQ(n[kBatchVoxelBreaks], c.expect.voxel);
    EXPECT_EQ(n[kBatchCapacityBreaks], c.expect.capacity);
  }
}

TEST(BatchTrackerTest, CountsDrawsTrianglesCategoriesAndBarriers) {
  BatchTracker tracker;
  tracker.AddDraw(3, 1, {}, 4, 1);
  tracker.AddDraw(9, 1, {}, 4, 2);
  tracker.AddDraw(2, 1, {}, 2, 3);
  tracker.AddStateBreak(1);  // nothing open after a line: not counted
  tracker.AddDraw(6, 1, {}, 4, 0);
  tracker.AddStateBreak(2);
  tracker.AddDraw(6, 1, {}, 4, 0);
  tracker.AddStateBreak(4);
  const auto& n = tracker.counters;
  EXPECT_EQ(n[kBatchDraws], 5u);
  // 3 + 9 + 2 + 6 + 6: the line's two vertices count here, though they add no triangle below.
  EXPECT_EQ(n[kBatchVertices], 26u);
  EXPECT_EQ(n[kBatchTriangles], 1u + 3u + 2u + 2u);
  EXPECT_EQ(n[kBatchSingleTriangleDraws], 1u);
  EXPECT_EQ(n[kBatchOtherDraws], 2u);
  EXPECT_EQ(n[kBatchTerrainDraws], 1u);
  EXPECT_EQ(n[kBatchUnitDraws], 1u);
  EXPECT_EQ(n[kBatchVoxelDraws], 1u);
  // Kind 1 came right after the line and found no open run. Kinds 2 and 4 each closed a triangle
  // run, so they count once.
  EXPECT_EQ(n[kBatchClearBarriers], 0u);
  EXPECT_EQ(n[kBatchTargetBarriers], 1u);
  EXPECT_EQ(n[kBatchReadbackBarriers], 1u);

  tracker.Reset();
  for (std::uint64_t v : tracker.counters) EXPECT_EQ(v, 0u);
  EXPECT_FALSE(tracker.open);
}

}  // namespace
}  // namespace osk::renderer
