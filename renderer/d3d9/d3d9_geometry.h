#pragma once

// The processor side of the Direct3D 9 backend: colour words as the device
// stores them, the 48-byte device vertex with widescreen placement and fog,
// and the world-mesh projection with its clipping against the view.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "renderer/backend.h"

namespace osk::renderer {

/// The vertex sent to the device (XYZRHW | DIFFUSE | SPECULAR | TEX3).
struct Dx9Vertex {
  float x = 0.0f;  // target pixels
  float y = 0.0f;
  float z = 0.0f;
  float rhw = 1.0f;
  std::uint32_t diffuse = 0;   // 0xAARRGGBB
  std::uint32_t specular = 0;  // 0xAARRGGBB
  float tu = 0.0f;
  float tv = 0.0f;
  float lu = 0.0f;  // lightmap coordinate, from the halves of the specular word
  float lv = 0.0f;
  float fu = 1.0f;  // fog factor, 1 = no fog
  float fv = 0.0f;
};
static_assert(sizeof(Dx9Vertex) == 48);

inline constexpr std::uint32_t kDx9VertexFormat = 0x3C4;

/// operation + " (DX9 " + the signed code + ")".
std::string Dx9ErrorText(const char* operation, std::int32_t result);
/// Throws std::runtime_error with Dx9ErrorText when the result is negative.
void ThrowIfDx9Failed(std::int32_t result, const char* operation);

/// Texture words (red in bits 0-7) to and from the device's A8R8G8B8 words.
constexpr std::uint32_t SwapRedBlue(std::uint32_t word) {
  return ((word >> 16) & 0xFFu) | ((word & 0xFFu) << 16) | (word & 0xFF00FF00u);
}

/// A palette index stored as an opaque grey texel.
constexpr std::uint32_t IndexTexel(std::uint8_t index) { return 0xFF000000u | index * 0x010101u; }

/// Whole primitives in `count` vertices: triangles (4) take 3, lines (2)
/// take 2, anything else 1.
std::uint32_t PrimitiveCount(std::uint32_t count, std::uint32_t primitive);

/// The fog factor of a vertex (1 = no fog).
float FogFactor(const Vertex& vertex, const BackendDrawState& state);

/// Logical size and aspect mode of the target a draw lands on.
struct DrawPlacement {
  float logical_width = 0.0f;
  float logical_height = 0.0f;
  std::uint32_t aspect_mode = 0;
};

/// One caller vertex as the device receives it.
Dx9Vertex ToDeviceVertex(const Vertex& vertex, const BackendDrawState& state, const DrawPlacement& placement);

/// The triangles of one mesh triangle, projected; at most a 16-gon, so 14
/// triangles.
struct ProjectedTriangles {
  std::array<Vertex, 42> vertices{};
  std::size_t count = 0;  // a multiple of 3
};

/// Projects one world-space triangle with the camera onto a logical screen of
/// `width` x `height`: dropped when all three corners lie outside one plane
/// of the view, passed whole when inside all, else clipped and fanned. A
/// palette draw rebuilds the lightmap coordinate of clipped vertices instead
/// of the specular colour. Throws std::runtime_error when clipping would
/// exceed 16 vertices.
void ProjectMeshTriangle(const WorldCamera& camera, float width, float height, bool palette,
                         const std::array<const Vertex*, 3>& corners, ProjectedTriangles& out);

}  // namespace osk::renderer
