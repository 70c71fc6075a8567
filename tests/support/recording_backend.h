#pragma once

// A Backend for native tests: it refuses the same arguments with the same
// last-error texts as the Direct3D 11 backend and records every call, so the
// scene, effects and interface code can be tested without a GPU. Clear and
// TintFrame act on a processor-side colour buffer that ReadPixels returns;
// Draw and DrawMesh only record.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "renderer/backend.h"
#include "renderer/backend_checks.h"

namespace osk::renderer::testing {

class RecordingBackend final : public Backend {
 public:
  struct Call {
    std::string operation;
    TextureId texture = 0;
    MeshId mesh = 0;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint32_t primitive = 0;
    std::vector<Vertex> vertices;
    BackendDrawState state;
    WorldCamera camera;  // SetWorldCamera's argument
  };

  RecordingBackend() = default;
  /// The checks of the Direct3D 11 Initialize (sizes, render scale, aspect).
  bool Initialize(std::uint32_t width, std::uint32_t height, std::uint32_t render_scale = 1,
                  std::uint32_t aspect_mode = 0);

  const std::vector<Call>& Calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  bool HasTexture(TextureId id) const { return textures_.count(id) != 0; }
  bool HasIndexedTexture(TextureId id) const { return indexed_.count(id) != 0; }
  std::size_t LightmapCount() const { return lightmaps_.size(); }
  /// What CreateLightmap and UpdateLightmap were given; throws for an unknown key.
  const TerrainLightmap& Lightmap(LightmapKey key) const { return lightmaps_.at(key); }
  /// false: Clear and TintFrame check and record their arguments but leave the
  /// colour buffer as it is, for callers that never read pixels back; backends
  /// made by CreateCompatible inherit it.
  void SetColourModel(bool kept) { colour_model_ = kept; }
  /// false: behave like a backend without terrain material grids.
  void SetTerrainMaterials(bool supported) { terrain_materials_ = supported; }
  std::uint32_t RenderScale() const { return render_scale_; }
  std::uint32_t AspectMode() const { return aspect_mode_; }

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
  bool SupportsTerrainMaterials() const override { return terrain_materials_; }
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
  const char* LastError() const override { return last_error_.Get(); }
  std::uint32_t TargetWidth() const override { return target_.width; }
  std::uint32_t TargetHeight() const override { return target_.height; }
  std::uint32_t LogicalWidth() const override { return logical_.width; }
  std::uint32_t LogicalHeight() const override { return logical_.height; }
  std::size_t TextureCount() const override { return textures_.size(); }
  std::size_t MeshCount() const override { return meshes_.size(); }

 private:
  void Record(const char* operation, TextureId texture = 0, std::uint32_t count = 0);
  void RecordDraw(const char* operation, TextureId texture, MeshId mesh, std::uint32_t first, std::uint32_t count,
                  std::uint32_t primitive, const BackendDrawState& state);
  bool Fail(const char* operation, std::uint32_t code = kResultInvalidArgument);
  bool SubmitDraw(const Vertex* vertices, std::uint32_t count, TextureId texture, const BackendDrawState& state,
                  std::uint32_t primitive, MeshId mesh, std::uint32_t first);
  bool Initialized() const { return !colour_.empty(); }

  // Backends made by CreateCompatible share their creator's device token.
  std::shared_ptr<int> device_;
  LastErrorText last_error_;
  TargetSize logical_;
  TargetSize target_;
  std::uint32_t render_scale_ = 1;
  std::uint32_t aspect_mode_ = 0;
  std::vector<std::uint32_t> colour_;  // texture word layout, red in the low byte
  std::vector<std::uint32_t> retained_;
  std::map<TextureId, TargetSize> textures_;
  std::map<TextureId, TargetSize> indexed_;
  std::map<LightmapKey, TerrainLightmap> lightmaps_;
  std::map<MeshId, std::uint32_t> meshes_;  // id -> drawable count
  LightmapKey next_lightmap_ = 1;
  MeshId next_mesh_ = 1;
  bool palette_shades_ = false;
  bool world_camera_buffer_ = false;
  bool terrain_materials_ = true;
  bool colour_model_ = true;
  std::vector<Call> calls_;
};

}  // namespace osk::renderer::testing
