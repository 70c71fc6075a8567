/*
 * Validates the arguments of renderer operations before they are used, and holds the size
 * arithmetic, error text and downsampling that go with them. Each Check function returns null when
 * the input is acceptable and otherwise a string literal naming the first failure, which the
 * caller must not free. The checks keep no state and touch no device; what they need to know, such
 * as whether a texture exists, is passed in. CheckDraw chains the separate draw checks, so their
 * order decides which message is reported.
 */
#include "renderer/backend_checks.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "renderer/aspect_mode.h"

namespace osk::renderer {
namespace {

bool Within(std::uint32_t value, std::uint32_t low, std::uint32_t high) { return low <= value && value <= high; }

bool IsFinite(float v) { return std::isfinite(v); }

// 1 + floor(log2(size)) for size >= 1.
std::uint32_t FullChainLength(std::uint32_t size) {
  // Halves until 1 is left: 8, 4, 2, 1 gives 4 levels, and 5, 2, 1 gives 3.
  std::uint32_t levels = 1;
  while (size > 1) {
    size >>= 1;
    ++levels;
  }
  return levels;
}

std::uint32_t LevelSide(std::uint32_t base, std::size_t level) {
  // The level must stay below 32 for the shift to be defined; the chain checks cap it before
  // calling. A side that shifts down to 0 counts as 1, so an 8 x 2 texture goes on with 4 x 1, 2 x
  // 1 and 1 x 1.
  const std::uint32_t side = base >> level;
  return side == 0 ? 1 : side;
}

}  // namespace

void LastErrorText::Set(const char* operation, std::uint32_t code) {
  // Set("Draw", 5) yields "Draw (0x00000005)". Text that does not fit the buffer is cut off and
  // still terminated.
  std::snprintf(text_, sizeof(text_), "%s (0x%08lx)", operation, static_cast<unsigned long>(code));
}

// Takes printf arguments, which must match the format. None of them may point into this object's
// own text, because the formatting overwrites it while reading.
void LastErrorText::SetText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(text_, sizeof(text_), format, args);
  va_end(args);
}

const char* CheckInitialize(std::uint32_t width, std::uint32_t height, std::uint32_t render_scale,
                            std::uint32_t aspect_mode, bool initialized) {
  // Dividing the limit avoids an overflow in width x render_scale: at scale 3 a side may be at
  // most 16384 / 3 = 5461. The scale is tested for 0 earlier in the same condition, which keeps
  // the division valid.
  if (initialized || width == 0 || height == 0 || render_scale < 1 || render_scale > 4 ||
      width > 16384 / render_scale || height > 16384 / render_scale) {
    return "target dimensions / render scale / already initialized";
  }
  if (aspect_mode == 1 || aspect_mode == 2) {
    // 640 x 480 passes, as 480 x 4 = 640 x 3 = 1920 and both sides divide evenly. With these
    // divisors the 3/4 height is a whole number.
    if (width % 8 != 0 || height % 4 != 0 ||
        static_cast<std::uint64_t>(height) * 4 != static_cast<std::uint64_t>(width) * 3) {
      return "widescreen requires a 4:3 logical surface divisible by 8x4";
    }
  } else if (aspect_mode != 0) {
    return "invalid aspect ratio";
  }
  return nullptr;
}

TargetSize TargetSizeFor(std::uint32_t width, std::uint32_t height, std::uint32_t render_scale,
                         std::uint32_t aspect_mode) {
  // Scales first, then shortens the height only: 640 x 480 at scale 2 becomes 1280 x 720 in mode 1
  // and 1280 x 800 in mode 2. The products are not checked for overflow here, so the arguments
  // should have passed CheckInitialize.
  return {render_scale * width, AspectHeight(render_scale * height, aspect_mode)};
}

const char* CheckPrimitive(const Vertex* vertices, std::uint32_t count, std::uint32_t primitive, bool mesh) {
  // An unknown primitive falls to 1 here and is rejected by the last clause of the condition
  // below.
  const std::uint32_t per_primitive = primitive == 4 ? 3 : (primitive == 2 ? 2 : 1);
  if ((vertices == nullptr && !mesh) || count == 0 || (!mesh && count > 65535) || count % per_primitive != 0 ||
      (primitive != 1 && primitive != 2 && primitive != 4)) {
    return "primitive vertex count";
  }
  // Mesh draws pass no vertices and have no 65535 limit; their vertices are examined by CheckMesh
  // instead. The rhw test also refuses zero and negative values.
  if (!mesh) {
    for (std::uint32_t i = 0; i < count; ++i) {
      const Vertex& v = vertices[i];
      if (!IsFinite(v.x) || !IsFinite(v.y) || !IsFinite(v.z) || !IsFinite(v.rhw) || !IsFinite(v.u) || !IsFinite(v.v) ||
          !(v.rhw > 0.0f)) {
        return "invalid vertex";
      }
    }
  }
  return nullptr;
}

// Ranges are tested even for features that are switched off: with blend at 0, src_blend must still
// lie in 1 to 10. The fog distances are the exception and matter only in modes 2 and 3, where
// start must be strictly below end so that the range is never empty.
const char* CheckDrawState(const BackendDrawState& s) {
  const bool linear_fog = s.fog_mode == 2 || s.fog_mode == 3;
  const bool ok = Within(s.cull, 1, 3) && Within(s.depth_func, 1, 8) && Within(s.alpha_func, 1, 8) &&
                  s.alpha_ref <= 255 && Within(s.src_blend, 1, 10) && Within(s.dst_blend, 1, 10) &&
                  Within(s.color_op, 2, 7) && Within(s.alpha_op, 2, 7) && s.color_arg1 <= 3 && s.color_arg2 <= 3 &&
                  s.alpha_arg1 <= 3 && s.alpha_arg2 <= 3 && Within(s.address_u, 1, 3) && Within(s.address_v, 1, 3) &&
                  s.fog_mode <= 3 &&
                  (!linear_fog || (IsFinite(s.fog_start) && IsFinite(s.fog_end) && s.fog_start < s.fog_end)) &&
                  IsFinite(s.mip_bias) && s.mip_bias >= -16.0f && s.mip_bias <= 15.99f && Within(s.anisotropy, 1, 16);
  return ok ? nullptr : "unsupported state";
}

const char* CheckSunlight(const BackendDrawState& state) {
  for (float v : state.sunlight) {
    if (!IsFinite(v) || v < 0.0f || v > 4.0f) return "sunlight multiplier";
  }
  return nullptr;
}

const char* CheckDraw(const Vertex* vertices, std::uint32_t count, std::uint32_t primitive,
                      const BackendDrawState& state, bool mesh, bool environment_lighting) {
  // Sunlight is ignored without environment lighting, so a bad multiplier does not stop an
  // ordinary draw.
  if (environment_lighting) {
    if (const char* failure = CheckSunlight(state)) return failure;
  }
  if (const char* failure = CheckPrimitive(vertices, count, primitive, mesh)) return failure;
  return CheckDrawState(state);
}

const char* CheckMeshRange(bool mesh_found, std::uint32_t mesh_count, std::uint32_t first, std::uint32_t count) {
  // Testing first before subtracting keeps mesh_count - first from wrapping. With 36 entries and
  // first at 30, a count of 6 passes and 7 fails. A count of 0 passes here but is refused by
  // CheckPrimitive.
  if (!mesh_found || first > mesh_count || count > mesh_count - first) {
    return "invalid mesh range";
  }
  return nullptr;
}

// The chain may stop early but must not go past 1 x 1. The largest side, 4096, has 13 levels,
// which is where the first limit comes from.
const char* CheckTextureChain(const std::vector<Image>& mips) {
  if (mips.empty() || mips.size() > 13) return "mip count";
  const std::uint32_t width = mips[0].width, height = mips[0].height;
  if (width < 1 || width > 4096 || height < 1 || height > 4096) return "texture dimensions";
  if (mips.size() > FullChainLength(width > height ? width : height)) return "excess mip levels";
  for (std::size_t i = 0; i < mips.size(); ++i) {
    const Image& level = mips[i];
    // Each level must have exactly the halved size and one word per pixel, so code that trusts
    // width and height cannot read past the data.
    if (level.width != LevelSide(width, i) || level.height != LevelSide(height, i) ||
        level.pixels.size() != static_cast<std::size_t>(level.width) * level.height) {
      return "mip dimensions / data";
    }
  }
  return nullptr;
}

const char* CheckIndexedChain(const std::vector<IndexedImage>& mips) {
  // Allows up to 15 levels and sets no upper limit on the sides, unlike CheckTextureChain. The
  // levels still have to halve in the same way.
  if (mips.empty() || mips[0].width == 0 || mips[0].height == 0 || mips.size() > 15) {
    return "indexed mip dimensions";
  }
  for (std::size_t i = 0; i < mips.size(); ++i) {
    const IndexedImage& level = mips[i];
    if (level.width != LevelSide(mips[0].width, i) || level.height != LevelSide(mips[0].height, i) ||
        level.indices.size() != static_cast<std::size_t>(level.width) * level.height) {
      return "indexed mip chain";
    }
  }
  return nullptr;
}

const char* CheckPaletteShades(const std::vector<std::uint32_t>& table) {
  return table.size() == 32768 ? nullptr : "palette shade table dimensions";
}

const char* CheckMutableImage(const Image& image) {
  if (image.width < 1 || image.width > 4096 || image.height < 1 || image.height > 4096 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) {
    return "mutable image dimensions / data";
  }
  return nullptr;
}

// Texels sit on grid vertices and cells between them, so a 3 x 3 lightmap needs 9 texels and 4
// cells. The minimum of 2 per side guarantees at least one cell. Without materials the cells are
// not looked at.
const char* CheckLightmap(const TerrainLightmap& lightmap, const std::function<bool(TextureId)>& has_indexed) {
  if (lightmap.width < 2 || lightmap.height < 2 ||
      lightmap.texels.size() != static_cast<std::size_t>(lightmap.width) * lightmap.height) {
    return "lightmap dimensions";
  }
  if (lightmap.materials.empty()) return nullptr;
  const std::size_t cells = static_cast<std::size_t>(lightmap.width - 1) * (lightmap.height - 1);
  if (lightmap.cells.size() != cells) return "terrain material grid dimensions or index";
  for (std::int32_t cell : lightmap.cells) {
    // -1 marks a cell without material. Negative values are sorted out before the cast, which
    // would turn them into huge indices.
    if (cell < -1 || (cell >= 0 && static_cast<std::size_t>(cell) >= lightmap.materials.size())) {
      return "terrain material grid dimensions or index";
    }
  }
  // Every listed material must exist as an indexed texture, even one that no cell refers to.
  for (TextureId id : lightmap.materials) {
    if (!has_indexed(id)) return "missing indexed terrain material";
  }
  return nullptr;
}

const char* CheckMesh(const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& indices) {
  // The limit keeps the buffer below 2^31 bytes: at 32 bytes a vertex that is 67108863 vertices.
  // The count must be a multiple of 3 even when indices are given, while an empty index list is
  // accepted.
  if (vertices.empty() || vertices.size() % 3 != 0 || vertices.size() > 0x7FFFFFFFu / sizeof(Vertex)) {
    return "invalid static mesh size";
  }
  if (indices.size() % 3 != 0 || indices.size() > 0x7FFFFFFFu / sizeof(std::uint32_t)) {
    return "invalid static mesh indices";
  }
  for (std::uint32_t index : indices) {
    if (index >= vertices.size()) return "static mesh index out of range";
  }
  // rhw is not tested, since mesh vertices are in world space.
  for (const Vertex& v : vertices) {
    if (!IsFinite(v.x) || !IsFinite(v.y) || !IsFinite(v.z) || !IsFinite(v.u) || !IsFinite(v.v)) {
      return "invalid static mesh vertex";
    }
  }
  return nullptr;
}

const char* CheckWorldCamera(const WorldCamera& c) {
  for (const auto* axis : {&c.right, &c.forward, &c.up}) {
    for (float v : *axis) {
      if (!IsFinite(v)) return "invalid world camera";
    }
  }
  // Focal length and near plane must be positive and the near plane strictly before the far plane,
  // so that neither a depth of 0 nor an empty depth range reaches the projection.
  if (!IsFinite(c.focal) || !IsFinite(c.centre_x) || !IsFinite(c.centre_y) || !IsFinite(c.near_plane) ||
      !IsFinite(c.far_plane) || !(c.focal > 0.0f) || !(c.near_plane > 0.0f) || !(c.near_plane < c.far_plane)) {
    return "invalid world projection";
  }
  return nullptr;
}

const char* CheckStandaloneSize(std::uint32_t width, std::uint32_t height, std::uint32_t render_scale,
                                std::uint32_t aspect_mode) {
  // Accepts only scale 1 and aspect mode 0, so the target has exactly the size asked for.
  if (width < 1 || width > 16384 || height < 1 || height > 16384 || render_scale != 1 || aspect_mode != 0) {
    return "invalid standalone target size";
  }
  return nullptr;
}

bool IsFiniteColour(const environment::Vector& v) { return IsFinite(v.x) && IsFinite(v.y) && IsFinite(v.z); }

// Averages each scale x scale block of the target into one logical pixel, channel by channel.
// scale must be at least 1, and target must hold logical_height x scale rows of target_width
// words, each row at least logical_width x scale wide. out must be a different vector, because it
// is cleared before target is read.
void BoxFilterPixels(const std::vector<std::uint32_t>& target, std::uint32_t target_width, std::uint32_t logical_width,
                     std::uint32_t logical_height, std::uint32_t scale, std::vector<std::uint32_t>& out) {
  const std::uint32_t n = scale * scale;
  out.assign(static_cast<std::size_t>(logical_width) * logical_height, 0);
  for (std::uint32_t y = 0; y < logical_height; ++y) {
    for (std::uint32_t x = 0; x < logical_width; ++x) {
      std::uint32_t word = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        std::uint32_t sum = 0;
        for (std::uint32_t dy = 0; dy < scale; ++dy) {
          const std::uint32_t* row =
              target.data() + (std::size_t{y} * scale + dy) * target_width + std::size_t{x} * scale;
          for (std::uint32_t dx = 0; dx < scale; ++dx) sum += (row[dx] >> shift) & 0xFFu;
        }
        // Adding n / 2 rounds to nearest, halves upwards: at scale 2, samples 0, 0, 1 and 1 give
        // (2 + 2) / 4 = 1. The average never exceeds 255, so it cannot spill into the next
        // channel.
        word |= ((sum + n / 2) / n) << shift;
      }
      out[static_cast<std::size_t>(y) * logical_width + x] = word;
    }
  }
}

}  // namespace osk::renderer
