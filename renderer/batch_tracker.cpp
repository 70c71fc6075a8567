/*
 * Counts what splits a run of triangle draws by comparing each draw's state with a copy of the one
 * before it. AddDraw sorts the differences into groups, then keeps two running vertex totals under
 * one cap, of which only the strict total restarts on a lighting change. Calls must come in
 * submission order, because each result depends on the state the previous call left behind.
 */
#include "renderer/batch_tracker.h"

#include <cmath>

namespace osk::renderer {
namespace {

// Floats that are not numbers never compare equal, so a NaN always breaks.
bool Differs(float a, float b) { return std::isnan(a) || std::isnan(b) || a != b; }

template <std::size_t N>
bool Differs(const std::array<float, N>& a, const std::array<float, N>& b) {
  for (std::size_t i = 0; i < N; ++i) {
    if (Differs(a[i], b[i])) return true;
  }
  return false;
}

bool PipelineDiffers(const BackendDrawState& a, const BackendDrawState& b) {
  return a.depth_test != b.depth_test || a.depth_write != b.depth_write || a.blend != b.blend ||
         a.alpha_test != b.alpha_test || a.depth_func != b.depth_func || a.alpha_func != b.alpha_func ||
         a.src_blend != b.src_blend || a.dst_blend != b.dst_blend || a.cull != b.cull ||
         a.perspective != b.perspective || a.specular != b.specular;
}

bool SamplerDiffers(const BackendDrawState& a, const BackendDrawState& b) {
  return a.address_u != b.address_u || a.address_v != b.address_v || a.min_linear != b.min_linear ||
         a.mag_linear != b.mag_linear || a.mip_linear != b.mip_linear || a.mipmaps != b.mipmaps ||
         Differs(a.mip_bias, b.mip_bias) || a.base_level != b.base_level || a.anisotropy != b.anisotropy;
}

// alpha_ref is compared here while alpha_func belongs to the pipeline group, so changing both
// raises two break counters for a single hard break.
bool ConstantsDiffer(const BackendDrawState& a, const BackendDrawState& b) {
  return a.world_layer != b.world_layer || Differs(a.widescreen_anchor, b.widescreen_anchor) ||
         Differs(a.protected_top, b.protected_top) || a.fog_mode != b.fog_mode || Differs(a.fog_start, b.fog_start) ||
         Differs(a.fog_end, b.fog_end) || a.alpha_ref != b.alpha_ref || a.color_op != b.color_op ||
         a.alpha_op != b.alpha_op || a.color_arg1 != b.color_arg1 || a.color_arg2 != b.color_arg2 ||
         a.alpha_arg1 != b.alpha_arg1 || a.alpha_arg2 != b.alpha_arg2 || a.texture_factor != b.texture_factor ||
         a.fog_color != b.fog_color;
}

bool LightingDiffers(const BackendDrawState& a, const BackendDrawState& b) {
  return Differs(a.sunlight, b.sunlight) || a.direct_light_on != b.direct_light_on ||
         a.terrain_normals_on != b.terrain_normals_on || Differs(a.surface_plane, b.surface_plane) ||
         Differs(a.direct_light, b.direct_light);
}

}  // namespace

void BatchTracker::AddDraw(std::uint32_t vertex_count, TextureId texture, const BackendDrawState& state,
                           std::uint32_t primitive, std::uint32_t category) {
  counters[kBatchDraws] += 1;
  counters[kBatchVertices] += vertex_count;
  // The category is an offset from kBatchOtherDraws, so the enum order matters: category 2 lands
  // on kBatchUnitDraws. Larger values still count in the totals.
  if (category < 4) counters[kBatchOtherDraws + category] += 1;
  if (primitive != 4) {
    counters[kBatchStrictBatches] += 1;
    counters[kBatchVertexLightBatches] += 1;
    open = false;
    return;
  }
  // Integer division drops leftover vertices: 7 vertices count as 2 triangles.
  counters[kBatchTriangles] += vertex_count / 3;
  if (vertex_count == 3) counters[kBatchSingleTriangleDraws] += 1;

  bool texture_break = false;
  bool pipeline_break = false;
  bool sampler_break = false;
  bool constant_break = false;
  bool lighting_break = false;
  bool voxel_break = false;
  if (open) {
    texture_break = texture != previous_texture;
    pipeline_break = PipelineDiffers(previous, state);
    sampler_break = SamplerDiffers(previous, state);
    constant_break = ConstantsDiffer(previous, state);
    lighting_break = LightingDiffers(previous, state);
    // A grid on either side breaks even when both draws use the same one; the pointer is only
    // tested for null.
    voxel_break = previous.voxel_grid != nullptr || state.voxel_grid != nullptr;
  }
  counters[kBatchTextureBreaks] += texture_break;
  counters[kBatchPipelineBreaks] += pipeline_break;
  counters[kBatchSamplerBreaks] += sampler_break;
  counters[kBatchConstantBreaks] += constant_break;
  counters[kBatchLightingBreaks] += lighting_break;
  counters[kBatchVoxelBreaks] += voxel_break;
  const bool hard_break = texture_break || pipeline_break || sampler_break || constant_break || voxel_break;

  // 64-bit sums: a huge draw must not wrap the vertex count back under the cap.
  const std::uint64_t strict = std::uint64_t{strict_vertices} + vertex_count;
  const std::uint64_t light = std::uint64_t{light_vertices} + vertex_count;
  // Judged apart from the other breaks, so one draw can raise several counters. With 65000
  // vertices held in both models, 600 more give 65600, over 65535: one capacity break, and both
  // totals restart at 600.
  if (open && (strict > kBatchMaxVertices || light > kBatchMaxVertices)) {
    counters[kBatchCapacityBreaks] += 1;
  }
  if (hard_break || lighting_break || strict > kBatchMaxVertices) {
    counters[kBatchStrictBatches] += 1;
    strict_vertices = vertex_count;
  } else {
    strict_vertices = static_cast<std::uint32_t>(strict);
  }
  // lighting_break is left out here: starting from zero, two 300-vertex draws differing only in
  // sunlight leave strict_vertices at 300 but light_vertices at 600.
  if (hard_break || light > kBatchMaxVertices) {
    counters[kBatchVertexLightBatches] += 1;
    light_vertices = vertex_count;
  } else {
    light_vertices = static_cast<std::uint32_t>(light);
  }
  previous = state;
  previous_texture = texture;
  open = true;
}

void BatchTracker::AddStateBreak(std::uint32_t kind) {
  // Needs an open batch, so a second transition in a row is not counted; a kind of 5 or more
  // closes the batch uncounted.
  if (open && kind < 5) counters[kBatchResourceBarriers + kind] += 1;
  open = false;
  strict_vertices = 0;
  light_vertices = 0;
}

// Clears the counters as well as the open batch.
void BatchTracker::Reset() { *this = BatchTracker{}; }

}  // namespace osk::renderer
