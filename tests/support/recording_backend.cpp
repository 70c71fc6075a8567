/*
 * Stands in for a graphics backend by logging operations as `Call` entries and keeping just enough
 * state to accept or refuse them. Rejected calls are logged too, and `Fail` keeps the reason for
 * the last error. Draws are checked but change no pixels; the colour buffer changes through
 * clears, tints, swaps and size changes. `Initialize` has to come before most operations, a mesh
 * before the world camera, and the shade table and lightmap before a palette-lit draw.
 */
#include "tests/support/recording_backend.h"

#include <algorithm>
#include <cmath>

namespace osk::renderer::testing {
namespace {

// 0xAARRGGBB -> texture word (red in the low byte).
std::uint32_t ToTextureWord(std::uint32_t argb) {
  // Swaps red and blue and leaves alpha and green in place: 0xFF112233 becomes 0xFF332211.
  return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}

std::uint32_t Channel(std::uint32_t word, int shift) { return (word >> shift) & 0xFFu; }

}  // namespace

// The new entry stays at `calls_.back()`, where several callers add further fields, so nothing
// else may be recorded until they have done so. `count` is a general number: the mip count for
// uploads, the mode for `SetAspectMode`, the colour word for `Clear`.
void RecordingBackend::Record(const char* operation, TextureId texture, std::uint32_t count) {
  Call call;
  call.operation = operation;
  call.texture = texture;
  call.count = count;
  calls_.push_back(std::move(call));
}

void RecordingBackend::RecordDraw(const char* operation, TextureId texture, MeshId mesh, std::uint32_t first,
                                  std::uint32_t count, std::uint32_t primitive, const BackendDrawState& state) {
  Record(operation, texture, count);
  Call& call = calls_.back();
  call.mesh = mesh;
  call.first = first;
  call.primitive = primitive;
  call.state = state;
}

// Returns false so that a caller can fail in one statement. Functions that return a key or mesh id
// call it and then return 0.
bool RecordingBackend::Fail(const char* operation, std::uint32_t code) {
  last_error_.Set(operation, code);
  return false;
}

bool RecordingBackend::Initialize(std::uint32_t width, std::uint32_t height, std::uint32_t render_scale,
                                  std::uint32_t aspect_mode) {
  Record("Initialize");
  if (const char* failure = CheckInitialize(width, height, render_scale, aspect_mode, Initialized())) {
    return Fail(failure);
  }
  // The token's address, not its value, identifies the device. One already handed over by
  // `CreateCompatible` is kept, which is what lets the two backends share images and swap targets.
  if (!device_) device_ = std::make_shared<int>(0);
  logical_ = {width, height};
  render_scale_ = render_scale;
  aspect_mode_ = aspect_mode;
  target_ = TargetSizeFor(width, height, render_scale, aspect_mode);
  // The buffer has the size of the target, not the logical size, and starts as opaque black.
  colour_.assign(static_cast<std::size_t>(target_.width) * target_.height, 0xFF000000u);
  // Id 0 gets an entry of its own, which `ReleaseTexture` leaves in place.
  textures_[0] = {1, 1};
  return true;
}

std::unique_ptr<Backend> RecordingBackend::CreateCompatible(std::uint32_t width, std::uint32_t height) {
  Record("CreateCompatible");
  auto backend = std::make_unique<RecordingBackend>();
  // The device must be passed on before `Initialize`, which would otherwise make a new one. The
  // new backend starts its own log, and a failed start is thrown as an exception instead of
  // returned.
  backend->device_ = device_;
  backend->colour_model_ = colour_model_;
  if (!backend->Initialize(width, height)) throw std::runtime_error(backend->LastError());
  return backend;
}

// A source of another backend type returns false without setting the last error. On success the
// source's present target size is copied, so a later resize of the source does not alter this
// entry.
bool RecordingBackend::BindSharedImage(TextureId id, const Backend& source) {
  Record("BindSharedImage", id);
  const auto* other = dynamic_cast<const RecordingBackend*>(&source);
  if (other == nullptr) return false;
  if (id == 0 || !other->Initialized()) return Fail("missing shared image view");
  if (other->device_ != device_) return Fail("shared image belongs to another device");
  textures_[id] = other->target_;
  return true;
}

bool RecordingBackend::SwapTargets(Backend& other_backend) {
  Record("SwapTargets");
  auto* other = dynamic_cast<RecordingBackend*>(&other_backend);
  if (other == nullptr) return false;
  // Both sides need the same device, a render scale of 1 and aspect mode 0, since the scale and
  // the mode are not swapped below.
  if (!Initialized() || !other->Initialized() || device_ != other->device_ || render_scale_ != 1 ||
      other->render_scale_ != 1 || aspect_mode_ != 0 || other->aspect_mode_ != 0) {
    return Fail("incompatible capture targets");
  }
  if (other == this) return true;
  // Pixels and sizes move together, so each buffer still matches its target size afterwards.
  // Textures, meshes and the log stay with their backend.
  std::swap(colour_, other->colour_);
  std::swap(retained_, other->retained_);
  std::swap(logical_, other->logical_);
  std::swap(target_, other->target_);
  return true;
}

bool RecordingBackend::SetAspectMode(std::uint32_t mode) {
  Record("SetAspectMode", 0, mode);
  if (!Initialized() || mode > 2) return Fail("aspect switch before initialization / invalid ratio");
  // Setting the current mode again succeeds before the 4:3 test and keeps the pixels.
  if (mode == aspect_mode_) return true;
  // 640 x 480 passes: both sides divide as needed, and 480 * 4 equals 640 * 3. The products are 64
  // bits wide so that large sizes cannot overflow.
  if (logical_.width % 8 != 0 || logical_.height % 4 != 0 ||
      static_cast<std::uint64_t>(logical_.height) * 4 != static_cast<std::uint64_t>(logical_.width) * 3) {
    return Fail("aspect switch requires a 4:3 logical surface divisible by 8x4");
  }
  aspect_mode_ = mode;
  target_ = TargetSizeFor(logical_.width, logical_.height, render_scale_, mode);
  colour_.assign(static_cast<std::size_t>(target_.width) * target_.height, 0xFF000000u);
  // The retained buffer must keep the size of the colour buffer, because `SwapRetainedBuffers`
  // exchanges the two. Its old content is lost here, as it is in `Resize`.
  if (!retained_.empty()) retained_ = colour_;
  return true;
}

bool RecordingBackend::Resize(std::uint32_t width, std::uint32_t height) {
  Record("Resize");
  if (!Initialized()) return Fail("invalid standalone target size");
  if (const char* failure = CheckStandaloneSize(width, height, render_scale_, aspect_mode_)) {
    return Fail(failure);
  }
  // An unchanged size keeps the pixels; any other size starts again from opaque black.
  if (width == logical_.width && height == logical_.height) return true;
  logical_ = target_ = {width, height};
  colour_.assign(static_cast<std::size_t>(width) * height, 0xFF000000u);
  if (!retained_.empty()) retained_ = colour_;
  return true;
}

// Logs the call and then fails for any input, as `SetEnvironmentLighting` does.
bool RecordingBackend::DrawSky(const EnvironmentCamera&, const environment::Vector&) {
  Record("DrawSky");
  return Fail("sky camera / disabled sky");
}

bool RecordingBackend::TintFrame(const environment::Vector& scale, const environment::Vector& add) {
  Record("TintFrame");
  if (!Initialized() || !IsFiniteColour(scale) || !IsFiniteColour(add)) {
    return Fail("invalid frame color scale");
  }
  // Without the colour model a valid tint still succeeds but leaves the pixels alone.
  if (!colour_model_) return true;
  const float s[3] = {scale.x, scale.y, scale.z}, a[3] = {add.x, add.y, add.z};
  for (std::uint32_t& word : colour_) {
    std::uint32_t out = word & 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
      // Works per channel from red upwards and keeps alpha. A value of 51 (0.2) with scale 2 and
      // add 0.2 becomes 0.6, stored as 153; results beyond 0..1 are clamped so they cannot spill
      // into the next channel.
      const float v = std::clamp(static_cast<float>(Channel(word, 8 * c)) / 255.0f * s[c] + a[c], 0.0f, 1.0f);
      out |= static_cast<std::uint32_t>(std::lround(v * 255.0f)) << (8 * c);
    }
    word = out;
  }
  return true;
}

bool RecordingBackend::SetEnvironmentLighting(const EnvironmentCamera&, const EnvironmentLightingInput&) {
  Record("SetEnvironmentLighting");
  return Fail("environment camera / disabled lighting");
}

void RecordingBackend::InvalidateState() { Record("InvalidateState"); }

// An empty `retained_` means that buffering is off, and the other methods test just that. Enabling
// it twice keeps the retained pixels.
bool RecordingBackend::SetRetainedBuffer(bool enabled) {
  Record("SetRetainedBuffer", 0, enabled ? 1u : 0u);
  if (!Initialized()) return Fail("buffering before initialization");
  if (!enabled) {
    retained_.clear();
  } else if (retained_.empty()) {
    retained_.assign(colour_.size(), 0xFF000000u);
  }
  return true;
}

void RecordingBackend::SwapRetainedBuffers() {
  Record("SwapRetainedBuffers");
  // With buffering off the call is logged but nothing moves; swapping would leave the colour
  // buffer empty.
  if (!retained_.empty()) std::swap(colour_, retained_);
}

bool RecordingBackend::UploadTexture(TextureId id, const std::vector<Image>& mips) {
  Record("UploadTexture", id, static_cast<std::uint32_t>(mips.size()));
  if (!Initialized()) return Fail("mip count");
  if (const char* failure = CheckTextureChain(mips)) return Fail(failure);
  // Only the size of level 0 is kept. It is read after the chain check has passed.
  textures_[id] = {mips[0].width, mips[0].height};
  return true;
}

// Indexed textures have a table of their own, so one id can hold both kinds. Unlike
// `UploadTexture`, this does not ask for an initialised target.
bool RecordingBackend::UploadIndexedTexture(TextureId id, const std::vector<IndexedImage>& mips) {
  Record("UploadIndexedTexture", id, static_cast<std::uint32_t>(mips.size()));
  if (const char* failure = CheckIndexedChain(mips)) return Fail(failure);
  indexed_[id] = {mips[0].width, mips[0].height};
  return true;
}

bool RecordingBackend::SetPaletteShades(const std::vector<std::uint32_t>& table) {
  Record("SetPaletteShades");
  if (const char* failure = CheckPaletteShades(table)) return Fail(failure);
  // Only the fact that a table passed the check is kept, not its words. `SubmitDraw` refuses
  // palette-lit draws until then.
  palette_shades_ = true;
  return true;
}

LightmapKey RecordingBackend::CreateLightmap(const TerrainLightmap& lightmap) {
  Record("CreateLightmap");
  // The check is given a lookup into the indexed textures held here, so material textures should
  // be uploaded before the lightmap that names them.
  if (const char* failure = CheckLightmap(lightmap, [this](TextureId id) { return HasIndexedTexture(id); })) {
    Fail(failure);
    // 0 can serve as the failure value because a draw state with lightmap 0 means a draw without
    // one.
    return 0;
  }
  const LightmapKey key = next_lightmap_++;
  lightmaps_[key] = lightmap;
  return key;
}

bool RecordingBackend::UpdateLightmap(LightmapKey key, const std::vector<std::int32_t>& texels) {
  Record("UpdateLightmap");
  const auto found = lightmaps_.find(key);
  // Only the texel values can change: the count must match, and the dimensions, cells and
  // materials stay as created.
  if (found == lightmaps_.end() || found->second.texels.size() != texels.size()) {
    return Fail("lightmap update dimensions");
  }
  found->second.texels = texels;
  return true;
}

void RecordingBackend::ReleaseLightmap(LightmapKey key) {
  Record("ReleaseLightmap");
  lightmaps_.erase(key);
}

bool RecordingBackend::UpdateImage(TextureId id, const Image& image) {
  Record("UpdateImage", id);
  if (!Initialized()) return Fail("mutable image dimensions / data");
  if (const char* failure = CheckMutableImage(image)) return Fail(failure);
  textures_[id] = {image.width, image.height};
  return true;
}

// Drops both kinds of texture under the id. For id 0 only the indexed one goes.
void RecordingBackend::ReleaseTexture(TextureId id) {
  Record("ReleaseTexture", id);
  indexed_.erase(id);
  if (id != 0) textures_.erase(id);
}

void RecordingBackend::Clear(std::uint32_t color, float, bool clear_color, bool) {
  Record("Clear", 0, color);
  // The colour arrives as 0xAARRGGBB while the buffer holds texture words, hence the conversion.
  if (clear_color && colour_model_) std::fill(colour_.begin(), colour_.end(), ToTextureWord(color));
}

// Common end of `Draw` and `DrawMesh`. The draw is logged before the checks, so a refused one can
// still be examined with its state and vertices.
bool RecordingBackend::SubmitDraw(const Vertex* vertices, std::uint32_t count, TextureId texture,
                                  const BackendDrawState& state, std::uint32_t primitive, MeshId mesh,
                                  std::uint32_t first) {
  RecordDraw(mesh ? "DrawMesh" : "Draw", texture, mesh, first, count, primitive, state);
  Call& call = calls_.back();
  // Mesh draws pass null and keep no vertices; neither do draws of more than 65535.
  if (vertices != nullptr && count <= 65535) call.vertices.assign(vertices, vertices + count);

  // A draw with a lightmap skips the plain texture test, since it reads indexed textures, which
  // are tested further down.
  if (!Initialized() || (state.lightmap == 0 && !HasTexture(texture))) {
    return Fail("missing texture / target");
  }
  if (const char* failure = CheckDraw(vertices, count, primitive, state, mesh != 0, false)) {
    return Fail(failure);
  }
  if (state.lightmap != 0) {
    const auto found = lightmaps_.find(state.lightmap);
    // A lightmap with materials supplies the textures itself, so the draw needs no indexed texture
    // of its own. The lookup result is tested before it is used, as the key may have been
    // released.
    const bool materials =
        state.terrain_materials != 0 && found != lightmaps_.end() && !found->second.materials.empty();
    if (found == lightmaps_.end() || (!materials && !HasIndexedTexture(texture)) || !palette_shades_) {
      return Fail("missing palette lighting resources");
    }
  }
  return true;
}

bool RecordingBackend::Draw(const Vertex* vertices, std::uint32_t count, TextureId texture,
                            const BackendDrawState& state, std::uint32_t primitive) {
  return SubmitDraw(vertices, count, texture, state, primitive, 0, 0);
}

MeshId RecordingBackend::CreateMesh(const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& indices) {
  Record("CreateMesh");
  if (!Initialized()) {
    Fail("invalid static mesh size");
    return 0;
  }
  if (const char* failure = CheckMesh(vertices, indices)) {
    Fail(failure);
    return 0;
  }
  // Stays set once any mesh has been created, even after all are released; `SetWorldCamera`
  // depends on it.
  world_camera_buffer_ = true;
  const MeshId id = next_mesh_++;
  // Draw ranges count indices when there are any: 4 vertices with 6 indices store 6.
  meshes_[id] = static_cast<std::uint32_t>(indices.empty() ? vertices.size() : indices.size());
  return id;
}

void RecordingBackend::ReleaseMesh(MeshId mesh) {
  Record("ReleaseMesh");
  calls_.back().mesh = mesh;
  meshes_.erase(mesh);
}

bool RecordingBackend::SetWorldCamera(const WorldCamera& camera) {
  Record("SetWorldCamera");
  // Stored before the checks, so the log also shows a refused camera.
  calls_.back().camera = camera;
  if (!world_camera_buffer_) return Fail("world camera without mesh");
  if (const char* failure = CheckWorldCamera(camera)) return Fail(failure);
  return true;
}

bool RecordingBackend::DrawMesh(MeshId mesh, std::uint32_t first, std::uint32_t count, TextureId texture,
                                const BackendDrawState& state) {
  const auto found = meshes_.find(mesh);
  // An unknown mesh is checked with a size of 0, which avoids reading through the end iterator. A
  // refused range is logged here because `SubmitDraw` is not reached; either way the draw appears
  // once.
  if (const char* failure =
          CheckMeshRange(found != meshes_.end(), found == meshes_.end() ? 0 : found->second, first, count)) {
    RecordDraw("DrawMesh", texture, mesh, first, count, 4, state);
    return Fail(failure);
  }
  return SubmitDraw(nullptr, count, texture, state, 4, mesh, first);
}

bool RecordingBackend::ReadPixels(std::vector<std::uint32_t>& out) {
  Record("ReadPixels");
  if (!Initialized()) return Fail("readback before initialization");
  // Copies the buffer at target size, which can differ from the logical size.
  out = colour_;
  return true;
}

bool RecordingBackend::ReadLogicalPixels(std::vector<std::uint32_t>& out) {
  Record("ReadLogicalPixels");
  if (!Initialized()) return Fail("readback before initialization");
  if (aspect_mode_ != 0) return Fail("widescreen logical readback is not recorded");
  // Reduces the target to the logical size by the render scale. Other aspect modes were refused
  // above.
  BoxFilterPixels(colour_, target_.width, logical_.width, logical_.height, render_scale_, out);
  return true;
}

bool RecordingBackend::ReadPresentedPixels(std::vector<std::uint32_t>& out) {
  // In aspect mode 0 the log shows `ReadLogicalPixels` and no entry for this call.
  if (aspect_mode_ == 0) return ReadLogicalPixels(out);
  Record("ReadPresentedPixels");
  return Fail("widescreen presented readback is not recorded");
}

}  // namespace osk::renderer::testing
