#pragma once

// Argument checks and failure texts shared by the Direct3D 11 backend and the
// recording backend of the tests, so both refuse the same calls with the same
// words. Each check answers null when the arguments pass, else the operation
// name that goes into the last-error text.

#include <cstdint>
#include <functional>
#include <vector>

#include "renderer/backend.h"

namespace osk::renderer {

constexpr std::uint32_t kResultInvalidArgument = 0x80070057u;
constexpr std::uint32_t kResultOutOfMemory = 0x8007000Eu;
constexpr std::size_t kLastErrorSize = 192;

/// The backend's fixed last-error text: "%s (0x%08lx)", cut at 191 characters.
class LastErrorText {
 public:
  void Set(const char* operation, std::uint32_t code);
  /// Any printf-style text (the compiler-message case).
  void SetText(const char* format, ...) __attribute__((format(printf, 2, 3)));
  const char* Get() const { return text_; }

 private:
  char text_[kLastErrorSize] = {};
};

struct TargetSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

/// Logical size, render scale (1..4) and aspect mode (0 4:3, 1 16:9, 2 16:10).
const char* CheckInitialize(std::uint32_t width, std::uint32_t height, std::uint32_t render_scale,
                            std::uint32_t aspect_mode, bool initialized);
TargetSize TargetSizeFor(std::uint32_t width, std::uint32_t height, std::uint32_t render_scale,
                         std::uint32_t aspect_mode);

/// Primitive 1 points, 2 lines, 4 triangles; `vertices` is null for a mesh draw.
const char* CheckPrimitive(const Vertex* vertices, std::uint32_t count, std::uint32_t primitive, bool mesh);
const char* CheckDrawState(const BackendDrawState& state);
/// Only checked when environment lighting exists.
const char* CheckSunlight(const BackendDrawState& state);
/// The checks of a draw in the backend's order, after the texture lookup.
const char* CheckDraw(const Vertex* vertices, std::uint32_t count, std::uint32_t primitive,
                      const BackendDrawState& state, bool mesh, bool environment_lighting);
const char* CheckMeshRange(bool mesh_found, std::uint32_t mesh_count, std::uint32_t first, std::uint32_t count);

const char* CheckTextureChain(const std::vector<Image>& mips);
const char* CheckIndexedChain(const std::vector<IndexedImage>& mips);
const char* CheckPaletteShades(const std::vector<std::uint32_t>& table);
const char* CheckMutableImage(const Image& image);
/// `has_indexed` answers whether an indexed texture of that id exists.
const char* CheckLightmap(const TerrainLightmap& lightmap, const std::function<bool(TextureId)>& has_indexed);
const char* CheckMesh(const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& indices);
const char* CheckWorldCamera(const WorldCamera& camera);
const char* CheckStandaloneSize(std::uint32_t width, std::uint32_t height, std::uint32_t render_scale,
                                std::uint32_t aspect_mode);
bool IsFiniteColour(const environment::Vector& v);

/// Each logical pixel becomes the rounded mean of its scale x scale target
/// pixels, channel by channel ((sum + n / 2) / n). `out` gets
/// logical_width x logical_height words.
void BoxFilterPixels(const std::vector<std::uint32_t>& target, std::uint32_t target_width, std::uint32_t logical_width,
                     std::uint32_t logical_height, std::uint32_t scale, std::vector<std::uint32_t>& out);

}  // namespace osk::renderer
