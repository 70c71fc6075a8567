// Textures, the palette shade table, lightmaps, meshes, shared images, target
// exchange, the retained buffer and the readbacks of the Direct3D 9 backend.

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "renderer/d3d9/d3d9_backend_impl.h"
#include "renderer/pixel_resample.h"

namespace osk::renderer {
namespace {

// Must equal the 256 x 128 image built in SetPaletteShades, since the table carries no dimensions
// of its own.
constexpr std::size_t kShadeWords = 256 * 128;

}  // namespace

// Builds a complete mip chain from images with red in the low byte. Callers store the result only
// once every level is filled, so a failure part way leaves their existing entry in place, and the
// partly filled texture goes with its reference.
ComRef<IDirect3DTexture9> D3d9Backend::Impl::CreateTextureFromImages(const std::vector<Image>& levels) {
  if (levels.empty() || levels[0].width == 0 || levels[0].height == 0) {
    throw std::runtime_error("Empty DX9 texture");
  }
  ComRef<IDirect3DTexture9> texture;
  // Textures in the default pool can be locked only when created as dynamic, and the upload below
  // writes through a lock.
  ThrowIfDx9Failed(
      Ctx().device->CreateTexture(levels[0].width, levels[0].height, static_cast<UINT>(levels.size()), D3DUSAGE_DYNAMIC,
                                  D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, texture.put(), nullptr),
      "DX9 texture allocation");
  for (UINT i = 0; i < levels.size(); ++i) {
    const Image& image = levels[i];
    D3DSURFACE_DESC desc{};
    ThrowIfDx9Failed(texture->GetLevelDesc(i, &desc), "DX9 mip dimensions");
    // The device decides the size of each level by halving, so 64 x 32 must be followed by 32 x 16
    // and then 16 x 8. The pixel count is checked too, because the copy reads width * height
    // words. Both checks come before the lock, so a rejected level is never left locked.
    if (image.width != desc.Width || image.height != desc.Height ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) {
      throw std::runtime_error("Invalid DX9 mip");
    }
    D3DLOCKED_RECT locked{};
    ThrowIfDx9Failed(texture->LockRect(i, &locked, nullptr, 0), "DX9 texture upload");
    for (std::uint32_t row = 0; row < image.height; ++row) {
      // Pitch is in bytes and may exceed width * 4, so each row start is computed from it rather
      // than by running on from the previous row.
      auto* out = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.pBits) +
                                                   static_cast<std::size_t>(row) * locked.Pitch);
      const std::uint32_t* in = image.pixels.data() + static_cast<std::size_t>(row) * image.width;
      for (std::uint32_t column = 0; column < image.width; ++column) out[column] = SwapRedBlue(in[column]);
    }
    ThrowIfDx9Failed(texture->UnlockRect(i), "DX9 texture unlock");
  }
  return texture;
}

// Fills level 0 of an R32F texture from 16.16 fixed-point values: 98304 becomes 1.5.
void D3d9Backend::Impl::UploadLightmapTexels(IDirect3DTexture9* texture, const std::vector<std::int32_t>& texels,
                                             std::uint32_t width, std::uint32_t height) {
  // The product is formed in size_t so that large dimensions do not wrap in 32 bits where size_t
  // is wider. A mismatch throws before the texture is locked.
  if (static_cast<std::size_t>(width) * height != texels.size()) throw std::runtime_error("Invalid DX9 lightmap");
  D3DLOCKED_RECT locked{};
  // Discarding gives up the old contents, which is why the loops write every texel and a partial
  // update is not possible here.
  ThrowIfDx9Failed(texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD), "DX9 lightmap upload");
  for (std::uint32_t row = 0; row < height; ++row) {
    auto* out = reinterpret_cast<float*>(static_cast<std::uint8_t*>(locked.pBits) +
                                         static_cast<std::size_t>(row) * locked.Pitch);
    for (std::uint32_t column = 0; column < width; ++column) {
      out[column] = static_cast<float>(texels[static_cast<std::size_t>(row) * width + column]) / 65536.0f;
    }
  }
  ThrowIfDx9Failed(texture->UnlockRect(0), "DX9 lightmap unlock");
}

bool D3d9Backend::UploadTexture(TextureId id, const std::vector<Image>& mips) {
  return impl_->Guard(false, [&] {
    // The right side is evaluated first, so when creation throws, the assignment does not happen
    // and a texture already under this id remains.
    impl_->color_textures[id] = impl_->CreateTextureFromImages(mips);
    return true;
  });
}

// Builds a new texture with a single level, so any smaller mips uploaded earlier under this id are
// gone afterwards.
bool D3d9Backend::UpdateImage(TextureId id, const Image& image) { return UploadTexture(id, {image}); }

bool D3d9Backend::UploadIndexedTexture(TextureId id, const std::vector<IndexedImage>& mips) {
  return impl_->Guard(false, [&] {
    std::vector<Image> levels;
    levels.reserve(mips.size());
    for (const IndexedImage& mip : mips) {
      Image level{mip.width, mip.height, {}};
      level.pixels.reserve(mip.indices.size());
      // Indices travel as grey texels so that they can share the colour upload path: index 5
      // becomes 0xFF050505, which the red and blue swap leaves unchanged.
      for (const std::uint8_t index : mip.indices) level.pixels.push_back(IndexTexel(index));
      levels.push_back(std::move(level));
    }
    // Indexed and colour textures live in separate maps, so one id can have an entry in both;
    // ReleaseTexture clears both.
    impl_->indexed_textures[id] = impl_->CreateTextureFromImages(levels);
    return true;
  });
}

bool D3d9Backend::SetPaletteShades(const std::vector<std::uint32_t>& table) {
  return impl_->Guard(false, [&] {
    if (table.size() != kShadeWords) throw std::runtime_error("DX9 palette dimensions");
    impl_->palette_texture = impl_->CreateTextureFromImages({Image{256, 128, table}});
    return true;
  });
}

LightmapKey D3d9Backend::CreateLightmap(const TerrainLightmap& lightmap) {
  return impl_->Guard(LightmapKey{0}, [&] {
    ComRef<IDirect3DTexture9> texture;
    ThrowIfDx9Failed(impl_->Ctx().device->CreateTexture(lightmap.width, lightmap.height, 1, D3DUSAGE_DYNAMIC,
                                                        D3DFMT_R32F, D3DPOOL_DEFAULT, texture.put(), nullptr),
                     "DX9 lightmap allocation");
    impl_->UploadLightmapTexels(texture.get(), lightmap.texels, lightmap.width, lightmap.height);
    // The key is taken only after the upload has succeeded. Meshes draw from the same counter, so
    // a lightmap and a mesh do not receive the same number from it.
    const LightmapKey key = impl_->next_id++;
    impl_->lightmap_textures[key] = std::move(texture);
    // The size is kept because UpdateLightmap receives bare texels; their count must match these
    // dimensions.
    impl_->lightmap_sizes[key] = {lightmap.width, lightmap.height};
    return key;
  });
}

bool D3d9Backend::UpdateLightmap(LightmapKey key, const std::vector<std::int32_t>& texels) {
  return impl_->Guard(false, [&] {
    IDirect3DTexture9* texture = MapEntry(impl_->lightmap_textures, key).get();
    const auto [width, height] = MapEntry(impl_->lightmap_sizes, key);
    impl_->UploadLightmapTexels(texture, texels, width, height);
    return true;
  });
}

void D3d9Backend::ReleaseLightmap(LightmapKey key) {
  // Both maps are keyed alike and must be cleared together. A key that is not present is ignored.
  impl_->lightmap_textures.erase(key);
  impl_->lightmap_sizes.erase(key);
}

void D3d9Backend::ReleaseTexture(TextureId id) {
  impl_->color_textures.erase(id);
  impl_->indexed_textures.erase(id);
}

MeshId D3d9Backend::CreateMesh(const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& indices) {
  return impl_->Guard(MeshId{0}, [&] {
    // Indices are checked once, on creation, so a stored mesh holds none beyond its vertices. With
    // 4 vertices the highest valid index is 3.
    for (const std::uint32_t index : indices) {
      if (index >= vertices.size()) throw std::runtime_error("DX9 mesh index");
    }
    // Copies both arrays, so the caller may change or free its own afterwards.
    StoredMesh mesh{vertices, indices};
    const MeshId id = impl_->next_id;
    impl_->meshes[id] = std::move(mesh);
    // Advances only after the mesh is stored, so a throw before this point uses up no id.
    ++impl_->next_id;
    return id;
  });
}

void D3d9Backend::ReleaseMesh(MeshId mesh) { impl_->meshes.erase(mesh); }

bool D3d9Backend::SetWorldCamera(const WorldCamera& camera) {
  impl_->world_camera = camera;
  return true;
}

bool D3d9Backend::BindSharedImage(TextureId id, const Backend& source) {
  const auto* other = dynamic_cast<const D3d9Backend*>(&source);
  // Textures belong to the device that made them, so both backends must hold the same context;
  // otherwise the call reports false and changes nothing.
  if (other == nullptr || !impl_->context || other->impl_->context != impl_->context) return false;
  IDirect3DTexture9* texture = other->impl_->targets[other->impl_->current_target].texture.get();
  if (texture == nullptr) return false;
  // Binds the source's current target texture itself, not a copy of its pixels. The entry stays
  // with that texture even if the source later makes its other target current.
  impl_->color_textures[id] = ComRef<IDirect3DTexture9>::Share(texture);
  return true;
}

bool D3d9Backend::SwapTargets(Backend& other_backend) {
  auto* other = dynamic_cast<D3d9Backend*>(&other_backend);
  if (other == nullptr || !impl_->context || other->impl_->context != impl_->context) return false;
  // Swapping with itself counts as success and leaves the context state alone.
  if (other == this) return true;
  impl_->context->InvalidateState();
  Impl& a = *impl_;
  Impl& b = *other->impl_;
  // The targets, their sizes, the aspect mode and the current index describe one another, so they
  // must move as a set: the index selects within the pair being swapped. Textures, meshes and the
  // camera stay with their own backend.
  std::swap(a.targets, b.targets);
  std::swap(a.target_width, b.target_width);
  std::swap(a.target_height, b.target_height);
  std::swap(a.logical_width, b.logical_width);
  std::swap(a.logical_height, b.logical_height);
  std::swap(a.aspect_mode, b.aspect_mode);
  std::swap(a.current_target, b.current_target);
  return true;
}

bool D3d9Backend::SetRetainedBuffer(bool enabled) {
  return impl_->Guard(false, [&] {
    Context& ctx = impl_->Ctx();
    ctx.CloseScene();
    // Copies the current picture into the other target only when the mode goes from off to on, so
    // both start out equal. Enabling it again skips the copy and keeps whatever the second target
    // holds.
    if (enabled && !impl_->retained_enabled) {
      ThrowIfDx9Failed(
          ctx.device->StretchRect(impl_->Current().surface.get(), nullptr,
                                  impl_->targets[1 - impl_->current_target].surface.get(), nullptr, D3DTEXF_NONE),
          "DX9 retained buffer");
    }
    // Set after the copy, so a failed copy leaves the mode as it was.
    impl_->retained_enabled = enabled;
    return true;
  });
}

void D3d9Backend::SwapRetainedBuffers() {
  // Flips the index between 0 and 1 without moving pixels; does nothing while the mode is off.
  if (impl_->retained_enabled) impl_->current_target = 1 - impl_->current_target;
}

std::size_t D3d9Backend::TextureCount() const {
  // Entry 0 of the colour map is left out of the total when present. An id held in both maps
  // counts twice, and images bound from another backend count as well.
  const std::size_t white = impl_->color_textures.count(0);
  return impl_->color_textures.size() + impl_->indexed_textures.size() - white;
}

std::size_t D3d9Backend::MeshCount() const { return impl_->meshes.size(); }

// Copies the current target to processor memory, tightly packed and with red back in the low byte.
// `out` is replaced only at the end, so a failure leaves the caller's data as it was.
void D3d9Backend::Impl::ReadTarget(std::vector<std::uint32_t>& out) {
  Context& ctx = Ctx();
  ctx.CloseScene();
  ComRef<IDirect3DSurface9> readback;
  // GetRenderTargetData needs a system memory surface of the same size and format as the target,
  // hence the target dimensions here rather than the logical ones.
  ThrowIfDx9Failed(ctx.device->CreateOffscreenPlainSurface(target_width, target_height, D3DFMT_A8R8G8B8,
                                                           D3DPOOL_SYSTEMMEM, readback.put(), nullptr),
                   "DX9 readback surface");
  ThrowIfDx9Failed(ctx.device->GetRenderTargetData(Current().surface.get(), readback.get()), "DX9 readback");
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(target_width) * target_height);
  D3DLOCKED_RECT locked{};
  ThrowIfDx9Failed(readback->LockRect(&locked, nullptr, D3DLOCK_READONLY), "DX9 readback lock");
  for (std::uint32_t row = 0; row < target_height; ++row) {
    const auto* in = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(locked.pBits) +
                                                            static_cast<std::size_t>(row) * locked.Pitch);
    std::uint32_t* line = pixels.data() + static_cast<std::size_t>(row) * target_width;
    for (std::uint32_t column = 0; column < target_width; ++column) line[column] = SwapRedBlue(in[column]);
  }
  readback->UnlockRect();
  out = std::move(pixels);
}

bool D3d9Backend::ReadPixels(std::vector<std::uint32_t>& out) {
  return impl_->Guard(false, [&] {
    impl_->ReadTarget(out);
    return true;
  });
}

bool D3d9Backend::ReadLogicalPixels(std::vector<std::uint32_t>& out) {
  return impl_->Guard(false, [&] {
    std::vector<std::uint32_t> target;
    impl_->ReadTarget(target);
    const std::uint32_t w = impl_->target_width;
    // Picks the part of the target to read for the aspect mode. It is then resampled to the
    // logical size, so the caller gets logical_width * logical_height pixels whatever the target's
    // resolution.
    const ResampleRect rect = CentralColumn(w, impl_->target_height, impl_->aspect_mode);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(impl_->logical_width) * impl_->logical_height);
    AreaResample(target.data(), w, rect, pixels.data(), impl_->logical_width, impl_->logical_height,
                 impl_->logical_width);
    out = std::move(pixels);
    return true;
  });
}

bool D3d9Backend::ReadPresentedPixels(std::vector<std::uint32_t>& out) {
  return impl_->Guard(false, [&] {
    std::vector<std::uint32_t> target;
    impl_->ReadTarget(target);
    const std::uint32_t width = impl_->logical_width;
    const std::uint32_t height = impl_->logical_height;
    // Starts as opaque black, which remains as the bars above and below the picture.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0xFF000000u);
    // Centres the target vertically: a logical height of 480 with 360 target rows leaves 60 black
    // rows at the top and 60 below. The single copy that follows relies on target rows being as
    // wide as logical rows.
    const std::uint32_t top = (height - impl_->target_height) / 2;
    std::copy(target.begin(), target.end(), pixels.begin() + static_cast<std::ptrdiff_t>(top) * width);
    out = std::move(pixels);
    return true;
  });
}

}  // namespace osk::renderer
