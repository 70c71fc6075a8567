#pragma once

// The Backend on Direct3D 11; also over Direct3D 12 through D3D11-on-12, and
// on the WARP software rasteriser.

#include <cstdint>
#include <memory>

#include "renderer/backend.h"
#include "renderer/environment.h"

struct ID3D11Device;
struct ID3D11Texture2D;
struct ID3D12CommandQueue;

namespace osk::renderer {

class D3d11Backend final : public Backend {
 public:
  D3d11Backend();
  ~D3d11Backend() override;
  D3d11Backend(const D3d11Backend&) = delete;
  D3d11Backend& operator=(const D3d11Backend&) = delete;

  /// `share`: a device of another backend to draw on (null: make one).
  /// `settings`: environment settings or null for the defaults.
  bool Initialize(std::uint32_t width, std::uint32_t height, bool warp, ID3D11Device* share, std::uint32_t render_scale,
                  std::uint32_t aspect_mode, const environment::Settings* settings, bool d3d11_on_12);
  /// Null before Initialize.
  ID3D11Device* Device() const;
  /// The direct queue when the device is D3D11-on-12, else null.
  ID3D12CommandQueue* CommandQueue() const;
  /// Puts the finished frame into the swap chain's back buffer, scaled per
  /// channel by `scale` (brightness) without changing the colour target.
  bool Present(ID3D11Texture2D* back_buffer, const environment::Vector& scale);
  /// Drops the views Present keeps on the swap chain's buffers; the window
  /// calls it before the buffers are resized or released.
  void ReleasePresentationViews();

  std::unique_ptr<Backend> CreateCompatible(std::uint32_t width, std::uint32_t height) override;
  bool BindSharedImage(TextureId id, const Backend& source) override;
  bool SwapTargets(Backend& other) override;
  bool SetAspectMode(std::uint32_t mode) override;
  bool Resize(std::uint32_t width, std::uint32_t height) override;
  bool DrawSky(const EnvironmentCamera& camera, const environment::Vector& sky) override;
  bool TintFrame(const environment::Vector& scale, const environment::Vector& add) override;
  bool SetEnvironmentLighting(const EnvironmentCamera& camera, const EnvironmentLightingInput& input) override;
  void InvalidateState() override;
  bool SetRetainedBuffer(bool enabled) override;
  void SwapRetainedBuffers() override;
  bool UploadTexture(TextureId id, const std::vector<Image>& mips) override;
  bool UploadIndexedTexture(TextureId id, const std::vector<IndexedImage>& mips) override;
  bool SetPaletteShades(const std::vector<std::uint32_t>& table) override;
  bool SupportsTerrainMaterials() const override { return true; }
  LightmapKey CreateLightmap(const TerrainLightmap& lightmap) override;
  bool UpdateLightmap(LightmapKey key, const std::vector<std::int32_t>& texels) override;
  void ReleaseLightmap(LightmapKey key) override;
  bool UpdateImage(TextureId id, const Image& image) override;
  void ReleaseTexture(TextureId id) override;
  void Clear(std::uint32_t color, float depth, bool clear_color, bool clear_depth) override;
  bool Draw(const Vertex* vertices, std::uint32_t count, TextureId texture, const BackendDrawState& state,
            std::uint32_t primitive) override;
  MeshId CreateMesh(const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& indices) override;
  void ReleaseMesh(MeshId mesh) override;
  bool SetWorldCamera(const WorldCamera& camera) override;
  bool DrawMesh(MeshId mesh, std::uint32_t first, std::uint32_t count, TextureId texture,
                const BackendDrawState& state) override;
  bool ReadPixels(std::vector<std::uint32_t>& out) override;
  bool ReadLogicalPixels(std::vector<std::uint32_t>& out) override;
  bool ReadPresentedPixels(std::vector<std::uint32_t>& out) override;
  const char* LastError() const override;
  std::uint32_t TargetWidth() const override;
  std::uint32_t TargetHeight() const override;
  std::uint32_t LogicalWidth() const override;
  std::uint32_t LogicalHeight() const override;
  std::size_t TextureCount() const override;
  std::size_t MeshCount() const override;

  /// What the draws since the last ResetDrawStatistics cost on the device.
  struct DrawStatistics {
    std::uint64_t draws = 0;
    std::uint64_t full_rebinds = 0;        // draws that bound the whole pipeline
    std::uint64_t state_changes = 0;       // single bindings changed between draws
    std::uint64_t constant_uploads = 0;    // draw and palette constant blocks written
    std::uint64_t presentation_views = 0;  // render-target views made on swap-chain buffers
    std::uint64_t frame_buffers = 0;       // spare tint buffers and readback textures made
    std::uint64_t frame_passes = 0;        // whole-frame draws and copies of tints and presentation
  };
  DrawStatistics Statistics() const;
  void ResetDrawStatistics();

  struct Impl;

 private:
  /// The core of Draw (mesh 0) and DrawMesh.
  bool SubmitDraw(const Vertex* vertices, std::uint32_t count, TextureId texture, const BackendDrawState& state,
                  std::uint32_t primitive, MeshId mesh, std::uint32_t first);

  std::unique_ptr<Impl> impl_;
};

}  // namespace osk::renderer
