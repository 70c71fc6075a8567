#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "renderer/environment.h"

namespace osk::renderer {

/// Chosen by the caller; 0 is the built-in 1x1 white texture.
using TextureId = std::uint64_t;
/// Counts from 1 per backend; 0 means failure.
using MeshId = std::uint64_t;
/// Counts from 1 per backend; 0 means failure.
using LightmapKey = std::uint64_t;

/// One mip level of a colour texture. Words hold R in bits 0-7, G 8-15,
/// B 16-23, A 24-31; rows top to bottom.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> pixels;
};

/// One mip level of a palette-index texture.
struct IndexedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> indices;
};

/// The only vertex format (32 bytes). Screen space for Draw, world space for
/// CreateMesh. Colours are 0xAARRGGBB; for palette-lit draws `specular`
/// carries the lightmap coordinate (u low 16 bits, v high, units of 1/65535).
struct Vertex {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float rhw = 1.0f;
  std::uint32_t color = 0;
  std::uint32_t specular = 0;
  float u = 0.0f;
  float v = 0.0f;
};
static_assert(sizeof(Vertex) == 32);

/// Voxel lighting grid of a model: 32 x 32 cells row by row, each
/// (point x, y, z, validity w, normal x, y, z, unused); then the used size
/// (each 1..32, else the grid is ignored).
struct VoxelGrid {
  std::array<float, std::size_t{32} * 32 * 8> cells{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

/// Render state of Draw and DrawMesh. Comparison and factor numbering:
/// 1 never, 2 less, 3 equal, 4 less-equal, 5 greater, 6 not-equal,
/// 7 greater-equal, 8 always; blend 1 zero, 2 one, 3 src colour, 4 inv src
/// colour, 5 src alpha, 6 inv src alpha, 7 dst alpha, 8 inv dst alpha,
/// 9 dst colour, 10 inv dst colour; ops 2 arg1, 3 arg2, 4 modulate,
/// 5 modulate x2, 6 modulate x4, 7 add; args 0 diffuse, 1 current,
/// 2 texture, 3 texture factor.
struct BackendDrawState {
  LightmapKey lightmap = 0;  // non-zero: palette-lit draw of an indexed texture
  std::uint8_t palette_lightmap = 1;
  std::uint8_t terrain_materials = 1;
  std::array<float, 3> sunlight{1.0f, 1.0f, 1.0f};
  std::array<float, 4> surface_plane{0.0f, 0.0f, 0.0f, 0.0f};
  std::array<float, 3> direct_light{0.0f, 0.0f, 0.0f};
  std::uint8_t direct_light_on = 0;
  std::uint8_t terrain_normals_on = 0;
  const VoxelGrid* voxel_grid = nullptr;
  std::uint8_t world_layer = 0;  // 0 interface (central 4:3 column), 1 world
  float widescreen_anchor = 0.5f;
  float protected_top = 1.0f;
  std::uint8_t depth_test = 1;
  std::uint8_t depth_write = 1;
  std::uint8_t blend = 0;
  std::uint8_t alpha_test = 0;
  std::uint8_t perspective = 1;
  std::uint8_t specular = 0;
  std::uint32_t fog_mode = 0;  // 0 off, 1 per vertex, 2 linear z, 3 linear 1/rhw
  float fog_start = 0.0f;
  float fog_end = 1.0f;
  std::uint32_t depth_func = 4;
  std::uint32_t alpha_func = 8;
  std::uint32_t src_blend = 5;
  std::uint32_t dst_blend = 6;
  std::uint32_t alpha_ref = 0;
  std::uint32_t cull = 1;  // 1 none, 2 clockwise, 3 counter-clockwise
  std::uint32_t color_op = 4;
  std::uint32_t alpha_op = 4;
  std::uint32_t color_arg1 = 2;
  std::uint32_t color_arg2 = 0;
  std::uint32_t alpha_arg1 = 2;
  std::uint32_t alpha_arg2 = 0;
  std::uint32_t address_u = 1;  // 1 wrap, 2 mirror, 3 clamp
  std::uint32_t address_v = 1;
  std::uint8_t min_linear = 0;
  std::uint8_t mag_linear = 0;
  std::uint8_t mip_linear = 0;
  std::uint8_t mipmaps = 1;
  float mip_bias = 0.0f;
  std::uint32_t base_level = 0;
  std::uint32_t anisotropy = 1;
  std::uint32_t texture_factor = 0xFFFFFFFFu;  // 0xAARRGGBB
  std::uint32_t fog_color = 0;                 // 0xAARRGGBB
};

/// Light levels on the vertices of the terrain grid, with an optional grid
/// of indexed material textures (one index per cell, -1 none).
struct TerrainLightmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::int32_t> texels;  // 16.16 fixed point, level 0..127
  std::vector<TextureId> materials;
  std::vector<std::int32_t> cells;  // (width-1) x (height-1)
};

/// Camera of DrawMesh. Each axis holds a world direction and, as fourth
/// element, minus its dot product with the eye; `forward` is depth.
struct WorldCamera {
  std::array<float, 4> right{};
  std::array<float, 4> forward{};
  std::array<float, 4> up{};
  float focal = 1.0f;
  float centre_x = 0.0f;
  float centre_y = 0.0f;
  float near_plane = 1.0f;
  float far_plane = 2.0f;
};

/// The abstract renderer: pre-transformed vertices with a render-state
/// record, static world meshes, palette textures lit through lightmaps, a
/// frame tint and readback. Main thread only. Operations that can fail
/// return false (or id 0) and keep a text for LastError.
class Backend {
 public:
  virtual ~Backend() = default;

  /// Same kind on the same device, render scale 1, aspect mode 0; throws
  /// std::runtime_error with the new backend's LastError on failure.
  virtual std::unique_ptr<Backend> CreateCompatible(std::uint32_t width, std::uint32_t height) = 0;
  virtual bool BindSharedImage(TextureId id, const Backend& source) = 0;
  virtual bool SwapTargets(Backend& other) = 0;
  virtual bool SetAspectMode(std::uint32_t mode) = 0;
  virtual bool Resize(std::uint32_t width, std::uint32_t height) = 0;
  virtual bool DrawSky(const EnvironmentCamera& camera, const environment::Vector& sky) = 0;
  virtual bool TintFrame(const environment::Vector& scale, const environment::Vector& add) = 0;
  virtual bool SetEnvironmentLighting(const EnvironmentCamera& camera, const EnvironmentLightingInput& input) = 0;
  virtual void InvalidateState() = 0;
  virtual bool SetRetainedBuffer(bool enabled) = 0;
  virtual void SwapRetainedBuffers() = 0;
  virtual bool UploadTexture(TextureId id, const std::vector<Image>& mips) = 0;
  virtual bool UploadIndexedTexture(TextureId id, const std::vector<IndexedImage>& mips) = 0;
  /// Exactly 32768 words: 128 light levels of 256 palette colours.
  virtual bool SetPaletteShades(const std::vector<std::uint32_t>& table) = 0;
  virtual bool SupportsTerrainMaterials() const = 0;
  virtual LightmapKey CreateLightmap(const TerrainLightmap& lightmap) = 0;
  virtual bool UpdateLightmap(LightmapKey key, const std::vector<std::int32_t>& texels) = 0;
  virtual void ReleaseLightmap(LightmapKey key) = 0;
  virtual bool UpdateImage(TextureId id, const Image& image) = 0;
  virtual void ReleaseTexture(TextureId id) = 0;
  virtual void Clear(std::uint32_t color, float depth, bool clear_color, bool clear_depth) = 0;
  /// primitive: 1 points, 2 lines, 4 triangles.
  virtual bool Draw(const Vertex* vertices, std::uint32_t count, TextureId texture, const BackendDrawState& state,
                    std::uint32_t primitive) = 0;
  virtual MeshId CreateMesh(const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& indices) = 0;
  virtual void ReleaseMesh(MeshId mesh) = 0;
  virtual bool SetWorldCamera(const WorldCamera& camera) = 0;
  virtual bool DrawMesh(MeshId mesh, std::uint32_t first, std::uint32_t count, TextureId texture,
                        const BackendDrawState& state) = 0;
  virtual bool ReadPixels(std::vector<std::uint32_t>& out) = 0;
  virtual bool ReadLogicalPixels(std::vector<std::uint32_t>& out) = 0;
  virtual bool ReadPresentedPixels(std::vector<std::uint32_t>& out) = 0;
  virtual const char* LastError() const = 0;
  virtual std::uint32_t TargetWidth() const = 0;
  virtual std::uint32_t TargetHeight() const = 0;
  virtual std::uint32_t LogicalWidth() const = 0;
  virtual std::uint32_t LogicalHeight() const = 0;
  virtual std::size_t TextureCount() const = 0;
  virtual std::size_t MeshCount() const = 0;
};

}  // namespace osk::renderer
