#pragma once

// State of D3d9Backend and its shared Context, used by the files of this
// folder. Operations here throw; the Backend operations catch at their
// boundary and keep the text as the last error.

#include <windows.h>
#include <d3d9.h>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "renderer/d3d11/com_ref.h"
#include "renderer/d3d9/d3d9_backend.h"
#include "renderer/d3d9/d3d9_geometry.h"

namespace osk::renderer {

/// The byte code of a program built with the client ("dx9" the palette
/// program, "DX9 color scale" the tint); empty when the build has none.
std::span<const std::uint8_t> Dx9ProgramCode(const char* source_name);

struct D3d9Backend::Context {
  Context() = default;
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  ComRef<IDirect3D9Ex> d3d;
  ComRef<IDirect3DDevice9Ex> device;
  ComRef<IDirect3DPixelShader9> palette_shader;
  HWND window = nullptr;
  D3DCAPS9 caps{};
  bool scene_open = false;
  IDirect3DSurface9* bound_target = nullptr;  // not owned; null = unknown
  std::map<std::int32_t, std::uint32_t> render_states;
  std::map<std::pair<std::uint32_t, std::int32_t>, std::uint32_t> sampler_states;

  /// Makes the hidden window, the device and the palette program.
  static std::shared_ptr<Context> Create();
  void SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
  void SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value);
  void InvalidateState();
  void OpenScene();
  void CloseScene();
};

/// One colour target with its depth surface.
struct ColorTarget {
  ComRef<IDirect3DTexture9> texture;
  ComRef<IDirect3DSurface9> surface;  // level 0 of the texture
  ComRef<IDirect3DSurface9> depth;    // released first
};

struct StoredMesh {
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;
};

struct D3d9Backend::Impl {
  std::shared_ptr<Context> context;
  ColorTarget targets[2];
  std::uint32_t current_target = 0;
  bool retained_enabled = false;
  std::uint32_t target_width = 0;
  std::uint32_t target_height = 0;
  std::uint32_t logical_width = 0;
  std::uint32_t logical_height = 0;
  std::uint32_t aspect_mode = 0;
  std::map<TextureId, ComRef<IDirect3DTexture9>> color_textures;
  std::map<TextureId, ComRef<IDirect3DTexture9>> indexed_textures;
  std::map<LightmapKey, ComRef<IDirect3DTexture9>> lightmap_textures;
  std::map<LightmapKey, std::pair<std::uint32_t, std::uint32_t>> lightmap_sizes;
  ComRef<IDirect3DTexture9> palette_texture;
  ColorTarget tint_copy;  // the spare buffer a tint draws into; trades places with the target
  ComRef<IDirect3DPixelShader9> tint_shader;
  std::map<MeshId, StoredMesh> meshes;
  WorldCamera world_camera{{}, {}, {}, 480.0f, 320.0f, 240.0f, 0.25f, 10000.0f};
  std::vector<Vertex> mesh_scratch;
  std::vector<Dx9Vertex> draw_scratch;
  std::uint64_t next_id = 1;
  std::string last_error;
  ComRef<IDirect3DSwapChain9> present_chain;
  std::uint32_t present_width = 0;
  std::uint32_t present_height = 0;
  bool present_vsync = false;
  HWND present_window = nullptr;
  // Frames no window shows: one event query per frame in flight, and which were issued.
  ComRef<IDirect3DQuery9> hidden_frames[2];
  bool hidden_frame_issued[2] = {};
  std::uint32_t hidden_frame = 0;

  ~Impl();

  /// The context; throws before Initialize.
  Context& Ctx() const;
  ColorTarget& Current() { return targets[current_target]; }
  /// The tint's spare buffer has no depth of its own.
  ColorTarget CreateColorTarget(std::uint32_t width, std::uint32_t height, bool with_depth);
  void BindTarget();
  void ResizeTargets(std::uint32_t width, std::uint32_t height);
  void ClearTarget(std::uint32_t color, float depth, bool clear_color, bool clear_depth);
  /// Levels in texture words (red in bits 0-7).
  ComRef<IDirect3DTexture9> CreateTextureFromImages(const std::vector<Image>& levels);
  void UploadLightmapTexels(IDirect3DTexture9* texture, const std::vector<std::int32_t>& texels, std::uint32_t width,
                            std::uint32_t height);
  void DrawVertices(const Vertex* vertices, std::uint32_t count, TextureId texture, const BackendDrawState& state,
                    std::uint32_t primitive);
  void DrawMeshRange(MeshId mesh, std::uint32_t first, std::uint32_t count, TextureId texture,
                     const BackendDrawState& state);
  void Tint(const environment::Vector& scale, const environment::Vector& add);
  void ReadTarget(std::vector<std::uint32_t>& out);
  void PresentTo(HWND window, bool vsync);
  void EndHiddenFrame();

  /// Runs `operation`; a std::exception becomes the last error and `failed`.
  template <typename Result, typename Operation>
  Result Guard(Result failed, Operation&& operation) {
    try {
      return operation();
    } catch (const std::exception& error) {
      last_error = error.what();
      return failed;
    }
  }
};

/// The entry of a map; an unknown key throws std::out_of_range with the text
/// the device's own library gives.
template <typename Map>
auto& MapEntry(Map& map, const typename Map::key_type& key) {
  auto found = map.find(key);
  if (found == map.end()) throw std::out_of_range("invalid map<K, T> key");
  return found->second;
}

}  // namespace osk::renderer
