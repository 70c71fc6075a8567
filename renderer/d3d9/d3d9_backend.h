#pragma once

// The Backend on Direct3D 9Ex. It draws into its own off-screen colour
// targets and copies the finished frame into a window through a swap chain of
// its own. Backends made from one another share one device context.

#include <cstdint>
#include <memory>

#include "renderer/backend.h"

namespace osk::renderer {

class D3d9Backend final : public Backend {
 public:
  /// The hidden device window, the device, the palette program and the state
  /// caches, shared by compatible backends.
  struct Context;

  D3d9Backend();
  ~D3d9Backend() override;
  D3d9Backend(const D3d9Backend&) = delete;
  D3d9Backend& operator=(const D3d9Backend&) = delete;

  /// `share`: the context of another backend to draw on (null: make one).
  bool Initialize(std::uint32_t width, std::uint32_t height, const std::shared_ptr<Context>* share);
  /// Copies the colour buffer, scaled to the client area, into `window` (an
  /// HWND). A minimised or empty window presents nothing and returns true.
  bool Present(void* window, bool vsync);
  /// Ends a frame that no window shows: the scene is closed, the frame's work
  /// sent to the device and the previous such frame waited for, so the
  /// processor stays one frame ahead of the device as when presenting.
  bool EndHiddenFrame();
  /// The shared context; null before Initialize.
  const std::shared_ptr<Context>& SharedContext() const;

  std::unique_ptr<Backend> CreateCompatible(std::uint32_t width, std::uint32_t height) override;
  bool BindSharedImage(TextureId id, const Backend& source) override;
  bool SwapTargets(Backend& other) override;
  bool SetAspectMode(std::uint32_t mode) override;
  bool Resize(std::uint32_t width, std::uint32_t height) override;
  bool DrawSky(const EnvironmentCamera&, const environment::Vector&) override { return false; }
  bool TintFrame(const environment::Vector& scale, const environment::Vector& add) override;
  bool SetEnvironmentLighting(const EnvironmentCamera&, const EnvironmentLightingInput&) override { return true; }
  void InvalidateState() override;
  bool SetRetainedBuffer(bool enabled) override;
  void SwapRetainedBuffers() override;
  bool UploadTexture(TextureId id, const std::vector<Image>& mips) override;
  bool UploadIndexedTexture(TextureId id, const std::vector<IndexedImage>& mips) override;
  bool SetPaletteShades(const std::vector<std::uint32_t>& table) override;
  bool SupportsTerrainMaterials() const override { return false; }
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

  struct Impl;
  /// For tests of the hidden frames' pacing.
  Impl& Internals() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace osk::renderer
