/*
 * Turns images, palette indices, palette shades and terrain lightmaps from main memory into
 * Direct3D textures and views, kept by id or key. An upload checks its input, builds the device
 * objects in local references and only then replaces the stored entry, so a failed replacement
 * leaves the earlier one in place. Lightmaps with materials build on the indexed textures, which
 * must be uploaded first and are copied into an atlas of the lightmap's own. The backend also
 * remembers which views are bound, and that memory has to be cleared before a view goes away.
 */
#include <windows.h>
#include <d3d11.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "renderer/d3d11/com_ref.h"
#include "renderer/d3d11/d3d11_backend_impl.h"
#include "renderer/frame_profiler.h"
#include "renderer/material_atlas.h"

namespace osk::renderer {
namespace {

// A texture read by the programs, fully given at creation.
D3D11_TEXTURE2D_DESC ImmutableTexture(UINT width, UINT height, UINT levels, DXGI_FORMAT format) {
  // Immutable textures take their contents at creation and never again, so CreateTexture2D must be
  // given data for each level. UpdateImage borrows this description but changes the usage.
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = width;
  desc.Height = height;
  desc.MipLevels = levels;
  desc.ArraySize = 1;
  desc.Format = format;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_IMMUTABLE;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  return desc;
}

// Puts `view` under `id` in `table`, releasing an earlier one.
bool StoreView(D3d11Backend::Impl& impl, std::map<TextureId, ID3D11ShaderResourceView*>& table, TextureId id,
               ComRef<ID3D11ShaderResourceView>& view) {
  // Adding an entry may throw std::bad_alloc. That happens before anything has changed, so the
  // caller's `view` still owns the new view and releases it.
  ID3D11ShaderResourceView*& slot = table[id];
  // Has to come before the release: afterwards a new view could get the same address and be taken
  // for the one already bound.
  ForgetBoundView(impl, slot);
  ReleaseCom(slot);
  // The table holds plain pointers and now owns this reference; `view` is empty from here on.
  slot = view.release();
  return true;
}

// `view` must not be null. The result owns a reference of its own, and is empty when the view's
// resource is not a 2D texture.
ComRef<ID3D11Texture2D> TextureOf(ID3D11ShaderResourceView* view) {
  ComRef<ID3D11Resource> resource;
  ComRef<ID3D11Texture2D> texture;
  view->GetResource(resource.put());
  if (resource.get() != nullptr) {
    resource->QueryInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(texture.put()));
  }
  return texture;
}

// The atlas, cells and sizes of a lightmap's terrain material grid. The
// atlas is filled on the device from the materials' own textures.
bool CreateMaterialGrid(D3d11Backend::Impl& impl, const TerrainLightmap& lightmap, LightmapRecord& record) {
  // Both lists run parallel to `lightmap.materials`, so index i means the same material in the
  // copies and in the size records below.
  std::vector<MaterialSize> sizes;
  std::vector<ComRef<ID3D11Texture2D>> sources;
  sizes.reserve(lightmap.materials.size());
  sources.reserve(lightmap.materials.size());
  for (TextureId id : lightmap.materials) {
    // `at` throws for an unknown id, and CreateLightmap catches only std::bad_alloc. Each id must
    // therefore be known already, which is why CheckLightmap is handed a lookup in this map.
    ComRef<ID3D11Texture2D> texture = TextureOf(impl.indexed_textures.at(id).view.get());
    if (texture.get() == nullptr) return impl.Fail("terrain material texture", 0x80004005u);
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    sizes.push_back({desc.Width, desc.Height, desc.MipLevels});
    sources.push_back(std::move(texture));
  }
  const MaterialAtlas atlas = PlanMaterialAtlas(sizes);
  // Every level starts as zeros; the materials are copied in afterwards.
  const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(atlas.width) * atlas.height, 0);
  std::vector<D3D11_SUBRESOURCE_DATA> data(static_cast<std::size_t>(atlas.slices) * atlas.levels);
  for (std::size_t sub = 0; sub < data.size(); ++sub) {
    // Subresources run through all levels of one slice before the next slice. With 3 levels,
    // number 4 is level 1 of slice 1; for an atlas 1024 wide its row pitch is 512 bytes.
    const auto level = static_cast<std::uint32_t>(sub % atlas.levels);
    data[sub] = {zeros.data(), std::max(1u, atlas.width >> level), 0};
  }
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = atlas.width;
  desc.Height = atlas.height;
  desc.MipLevels = atlas.levels;
  desc.ArraySize = atlas.slices;
  desc.Format = DXGI_FORMAT_R8_UINT;
  desc.SampleDesc.Count = 1;
  // Not immutable, because the copies below write into it.
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  ComRef<ID3D11Texture2D> array;
  if (!impl.Check(impl.device->CreateTexture2D(&desc, data.data(), array.put()), "terrain material array")) {
    return false;
  }
  for (std::uint32_t i = 0; i < sizes.size(); ++i) {
    for (std::uint32_t level = 0; level < atlas.levels; ++level) {
      const AtlasCopy copy = AtlasCopyFor(atlas, sizes[i], i, level);
      // An empty extent means that this material has nothing to copy at this level.
      if (copy.width == 0 || copy.height == 0) continue;
      // Source coordinates, with right, bottom and back exclusive; a 2D texture has a depth of 1.
      const D3D11_BOX box{0, 0, 0, copy.width, copy.height, 1};
      // The source level comes from the plan and need not equal the atlas level. It serves
      // directly as the subresource number because the material textures have a single slice.
      impl.context->CopySubresourceRegion(array.get(), D3D11CalcSubresource(level, copy.slice, atlas.levels), copy.x,
                                          copy.y, 0, sources[i].get(), copy.source_level, &box);
    }
  }
  // An array view even for one slice: the programs read a texture array.
  D3D11_SHADER_RESOURCE_VIEW_DESC array_view{};
  array_view.Format = DXGI_FORMAT_R8_UINT;
  array_view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
  array_view.Texture2DArray.MostDetailedMip = 0;
  array_view.Texture2DArray.MipLevels = atlas.levels;
  array_view.Texture2DArray.FirstArraySlice = 0;
  array_view.Texture2DArray.ArraySize = atlas.slices;
  // The view holds a reference to the texture, so the local `array` may go when the function ends.
  if (!impl.Check(impl.device->CreateShaderResourceView(array.get(), &array_view, record.materials.put()),
                  "terrain material array view")) {
    return false;
  }
  // Cells lie between the lightmap's points: 65 x 65 points have 64 x 64 cells, with a row pitch
  // of 256 bytes. Both sides must be at least 2, or no cell is left.
  const UINT cells_width = lightmap.width - 1;
  const D3D11_TEXTURE2D_DESC cells_desc = ImmutableTexture(cells_width, lightmap.height - 1, 1, DXGI_FORMAT_R32_UINT);
  const D3D11_SUBRESOURCE_DATA cells_data{lightmap.cells.data(), cells_width * 4, 0};
  ComRef<ID3D11Texture2D> cells;
  if (!impl.Check(impl.device->CreateTexture2D(&cells_desc, &cells_data, cells.put()), "terrain material cells") ||
      !impl.Check(impl.device->CreateShaderResourceView(cells.get(), nullptr, record.cells.put()),
                  "terrain material cells view")) {
    return false;
  }
  std::vector<std::uint32_t> records;
  // Each material must yield exactly four words, since one element of the view below is four
  // 32-bit integers. Three materials make 12 words, 48 bytes and 3 elements.
  records.reserve(sizes.size() * 4);
  for (std::uint32_t i = 0; i < sizes.size(); ++i) {
    for (std::uint32_t word : MaterialRecord(atlas, sizes[i], i)) records.push_back(word);
  }
  D3D11_BUFFER_DESC buffer_desc{};
  buffer_desc.ByteWidth = static_cast<UINT>(records.size() * 4);
  buffer_desc.Usage = D3D11_USAGE_IMMUTABLE;
  buffer_desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  const D3D11_SUBRESOURCE_DATA buffer_data{records.data(), 0, 0};
  ComRef<ID3D11Buffer> buffer;
  D3D11_SHADER_RESOURCE_VIEW_DESC view_desc{};
  view_desc.Format = DXGI_FORMAT_R32G32B32A32_UINT;
  view_desc.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
  view_desc.Buffer.FirstElement = 0;
  view_desc.Buffer.NumElements = static_cast<UINT>(sizes.size());
  // The view is tried only when the buffer was made. On any failure in this function
  // CreateLightmap drops the whole record, including the views already put in it.
  return impl.Check(impl.device->CreateBuffer(&buffer_desc, &buffer_data, buffer.put()), "terrain material sizes") &&
         impl.Check(impl.device->CreateShaderResourceView(buffer.get(), &view_desc, record.sizes.put()),
                    "terrain material sizes view");
}

}  // namespace

// Call this before the backend gives up its reference to a view. It changes only the backend's
// memory of what is bound; the context's own bindings stay.
void ForgetBoundView(D3d11Backend::Impl& impl, ID3D11ShaderResourceView* view) {
  // The context holds its own reference; forget ours so that a new view at
  // the same address is bound again.
  if (view == nullptr) return;
  if (impl.bound_texture == view) impl.bound_texture = nullptr;
  if (impl.bound_indexed == view) impl.bound_indexed = nullptr;
}

bool D3d11Backend::UploadTexture(TextureId id, const std::vector<Image>& mips) {
  Impl& impl = *impl_;
  const CpuTimerScope timer(g_frameProfiler, kTimerTextureGpuUpload);
  CountBarrier(0);
  if (impl.device == nullptr) return impl.Fail("mip count", kResultInvalidArgument);
  // Must come before `mips[0]` is read below. A null result means that the chain was accepted.
  if (const char* failure = CheckTextureChain(mips)) {
    return impl.Fail(failure, kResultInvalidArgument);
  }
  std::vector<D3D11_SUBRESOURCE_DATA> levels;
  try {
    levels.resize(mips.size());
  } catch (const std::bad_alloc&) {
    return impl.Fail("texture map allocation", kResultOutOfMemory);
  }
  for (std::size_t i = 0; i < mips.size(); ++i) {
    levels[i].pSysMem = mips[i].pixels.data();
    // Four bytes per texel without padding, so a level 256 wide has a pitch of 1024. The device
    // copies the pixels during creation, and `mips` needn't outlive the call.
    levels[i].SysMemPitch = mips[i].width * 4;
  }
  const D3D11_TEXTURE2D_DESC desc =
      ImmutableTexture(mips[0].width, mips[0].height, static_cast<UINT>(mips.size()), DXGI_FORMAT_R8G8B8A8_UNORM);
  ComRef<ID3D11Texture2D> texture;
  ComRef<ID3D11ShaderResourceView> view;
  if (!impl.Check(impl.device->CreateTexture2D(&desc, levels.data(), texture.put()), "upload texture") ||
      !impl.Check(impl.device->CreateShaderResourceView(texture.get(), nullptr, view.put()), "create texture view")) {
    return false;
  }
  if (FrameProfiler* profiler = g_frameProfiler) {
    // Counted once the device has taken the texture, and widened to 64 bits before multiplying.
    // Levels of 4 x 4, 2 x 2 and 1 x 1 add 64 + 16 + 4 = 84 bytes.
    std::uint64_t bytes = 0;
    for (const Image& mip : mips) bytes += std::uint64_t{mip.width} * mip.height * 4;
    profiler->CountUpload(bytes);
  }
  try {
    return StoreView(impl, impl.textures, id, view);
  } catch (const std::bad_alloc&) {
    return impl.Fail("texture map allocation", kResultOutOfMemory);
  }
}

// An id can stand in both maps, and both entries go. Unknown ids are ignored.
void D3d11Backend::ReleaseTexture(TextureId id) {
  Impl& impl = *impl_;
  CountBarrier(0);
  const auto indexed = impl.indexed_textures.find(id);
  if (indexed != impl.indexed_textures.end()) {
    // The record's own reference falls away with the erase, whereas the plain pointer in
    // `textures` further down needs an explicit release.
    ForgetBoundView(impl, indexed->second.view.get());
    impl.indexed_textures.erase(indexed);
  }
  // Id 0 gives up an indexed texture above, but an entry for it in `textures` is kept.
  if (id == 0) return;
  const auto found = impl.textures.find(id);
  if (found == impl.textures.end()) return;
  ForgetBoundView(impl, found->second);
  ReleaseCom(found->second);
  impl.textures.erase(found);
}

// Stores one byte per texel as a whole number, so programs read exact palette indices; integer
// formats can't be filtered. An ordinary texture under the same id is not touched.
bool D3d11Backend::UploadIndexedTexture(TextureId id, const std::vector<IndexedImage>& mips) {
  Impl& impl = *impl_;
  if (const char* failure = CheckIndexedChain(mips)) {
    return impl.Fail(failure, kResultInvalidArgument);
  }
  if (impl.device == nullptr) return impl.Fail("indexed texture", kResultInvalidArgument);
  std::vector<D3D11_SUBRESOURCE_DATA> levels(mips.size());
  for (std::size_t i = 0; i < mips.size(); ++i) {
    levels[i].pSysMem = mips[i].indices.data();
    levels[i].SysMemPitch = mips[i].width;
  }
  const D3D11_TEXTURE2D_DESC desc =
      ImmutableTexture(mips[0].width, mips[0].height, static_cast<UINT>(mips.size()), DXGI_FORMAT_R8_UINT);
  ComRef<ID3D11Texture2D> texture;
  ComRef<ID3D11ShaderResourceView> view;
  if (!impl.Check(impl.device->CreateTexture2D(&desc, levels.data(), texture.put()), "indexed texture") ||
      !impl.Check(impl.device->CreateShaderResourceView(texture.get(), nullptr, view.put()), "indexed texture view")) {
    return false;
  }
  InvalidateState();
  try {
    IndexedTextureRecord& slot = impl.indexed_textures[id];
    // Same order as in StoreView: forget the old view while its address is still ours, then let
    // the assignment release it.
    ForgetBoundView(impl, slot.view.get());
    slot.view = std::move(view);
  } catch (const std::bad_alloc&) {
    return impl.Fail("indexed texture allocation", kResultOutOfMemory);
  }
  return true;
}

bool D3d11Backend::SetPaletteShades(const std::vector<std::uint32_t>& table) {
  Impl& impl = *impl_;
  if (const char* failure = CheckPaletteShades(table)) {
    return impl.Fail(failure, kResultInvalidArgument);
  }
  if (impl.device == nullptr) return impl.Fail("palette terrain shader", kResultInvalidArgument);
  // Returns at once when the programs exist, so a later table costs only a new texture.
  if (!CreatePalettePrograms(impl)) return false;
  // 256 palette colours by 128 light levels, in the texture word layout.
  const D3D11_TEXTURE2D_DESC desc = ImmutableTexture(256, 128, 1, DXGI_FORMAT_R8G8B8A8_UNORM);
  // A row holds the 256 colours of one light level, 1024 bytes. The table must have 256 * 128 =
  // 32768 words.
  const D3D11_SUBRESOURCE_DATA data{table.data(), 256 * 4, 0};
  ComRef<ID3D11Texture2D> texture;
  ComRef<ID3D11ShaderResourceView> view;
  if (!impl.Check(impl.device->CreateTexture2D(&desc, &data, texture.put()), "palette shade texture") ||
      !impl.Check(impl.device->CreateShaderResourceView(texture.get(), nullptr, view.put()), "palette shade view")) {
    return false;
  }
  InvalidateState();
  // The old shades go only now that the new view exists, so a failed call leaves them in use.
  ReleaseCom(impl.palette_shade_view);
  impl.palette_shade_view = view.release();
  return true;
}

// Returns 0 on failure, with the last error set, so 0 must not be taken for a key. The record
// stays local until it is complete, and an early return releases what it already holds.
LightmapKey D3d11Backend::CreateLightmap(const TerrainLightmap& lightmap) {
  Impl& impl = *impl_;
  if (const char* failure =
          CheckLightmap(lightmap, [&](TextureId id) { return impl.indexed_textures.count(id) != 0; })) {
    impl.Fail(failure, kResultInvalidArgument);
    return 0;
  }
  if (impl.device == nullptr) {
    impl.Fail("terrain lightmap", kResultInvalidArgument);
    return 0;
  }
  try {
    LightmapRecord record;
    record.width = lightmap.width;
    record.height = lightmap.height;
    // The copy kept here lets UpdateLightmap tell whether anything changed.
    record.texels = lightmap.texels;
    record.material_ids = lightmap.materials;
    record.cell_indices = lightmap.cells;
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = lightmap.width;
    desc.Height = lightmap.height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    // Signed 32-bit integers, with default usage so that UpdateLightmap can write the texture
    // again.
    desc.Format = DXGI_FORMAT_R32_SINT;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    const D3D11_SUBRESOURCE_DATA data{record.texels.data(), lightmap.width * 4, 0};
    if (!impl.Check(impl.device->CreateTexture2D(&desc, &data, record.texture.put()), "terrain lightmap") ||
        !impl.Check(impl.device->CreateShaderResourceView(record.texture.get(), nullptr, record.view.put()),
                    "terrain lightmap view")) {
      return 0;
    }
    // Without materials the views for atlas, cells and sizes simply stay empty.
    if (!lightmap.materials.empty() && !CreateMaterialGrid(impl, lightmap, record)) return 0;
    const LightmapKey key = impl.next_lightmap;
    // May throw, so the counter moves on only afterwards and a failed insertion uses up no key.
    impl.lightmaps.emplace(key, std::move(record));
    ++impl.next_lightmap;
    return key;
  } catch (const std::bad_alloc&) {
    impl.Fail("lightmap allocation", kResultOutOfMemory);
    return 0;
  }
}

bool D3d11Backend::UpdateLightmap(LightmapKey key, const std::vector<std::int32_t>& texels) {
  Impl& impl = *impl_;
  const auto found = impl.lightmaps.find(key);
  // Only the number of texels is compared. The new ones must have the row width given at creation,
  // because that width sets the pitch below.
  if (found == impl.lightmaps.end() || found->second.texels.size() != texels.size()) {
    return impl.Fail("lightmap update dimensions", kResultInvalidArgument);
  }
  LightmapRecord& record = found->second;
  // Unchanged texels end here, before any state is disturbed. The equal sizes checked above keep
  // the comparison inside both arrays.
  if (std::memcmp(record.texels.data(), texels.data(), texels.size() * sizeof(std::int32_t)) == 0) {
    return true;
  }
  InvalidateState();
  ID3D11ShaderResourceView* none = nullptr;
  impl.context->PSSetShaderResources(6, 1, &none);
  record.texels = texels;
  impl.context->UpdateSubresource(record.texture.get(), 0, nullptr, record.texels.data(), record.width * 4, 0);
  return true;
}

// The views are taken off the context first, since a binding holds its own reference and would
// keep the textures alive after the erase. Slots 5 to 10 are emptied. An unknown key erases
// nothing.
void D3d11Backend::ReleaseLightmap(LightmapKey key) {
  Impl& impl = *impl_;
  InvalidateState();
  if (impl.context != nullptr) {
    ID3D11ShaderResourceView* none[6] = {};
    impl.context->PSSetShaderResources(5, 6, none);
  }
  impl.lightmaps.erase(key);
}

// Writes into the texture already stored under `id` when its shape fits, which keeps the view and
// its bindings valid; otherwise a new texture takes its place.
bool D3d11Backend::UpdateImage(TextureId id, const Image& image) {
  Impl& impl = *impl_;
  const CpuTimerScope timer(g_frameProfiler, kTimerTextureGpuUpload);
  if (impl.device == nullptr) {
    return impl.Fail("mutable image dimensions / data", kResultInvalidArgument);
  }
  if (const char* failure = CheckMutableImage(image)) {
    return impl.Fail(failure, kResultInvalidArgument);
  }
  ComRef<ID3D11Texture2D> texture;
  const auto found = impl.textures.find(id);
  if (found != impl.textures.end()) {
    ComRef<ID3D11Texture2D> existing = TextureOf(found->second);
    if (existing.get() != nullptr) {
      D3D11_TEXTURE2D_DESC desc{};
      existing->GetDesc(&desc);
      // Textures from UploadTexture are immutable and fail this test, so they are replaced. So is
      // a texture with a further bind flag, such as a render target, rather than being written
      // over.
      if (desc.Usage == D3D11_USAGE_DEFAULT && desc.MipLevels == 1 && desc.ArraySize == 1 &&
          desc.Width == image.width && desc.Height == image.height && desc.Format == DXGI_FORMAT_R8G8B8A8_UNORM &&
          desc.BindFlags == D3D11_BIND_SHADER_RESOURCE) {
        texture = std::move(existing);
      }
    }
  }
  if (texture.get() == nullptr) {
    // Created without contents and filled by the update below, which an immutable texture would
    // allow neither of.
    D3D11_TEXTURE2D_DESC desc = ImmutableTexture(image.width, image.height, 1, DXGI_FORMAT_R8G8B8A8_UNORM);
    desc.Usage = D3D11_USAGE_DEFAULT;
    ComRef<ID3D11ShaderResourceView> view;
    if (!impl.Check(impl.device->CreateTexture2D(&desc, nullptr, texture.put()), "create mutable image") ||
        !impl.Check(impl.device->CreateShaderResourceView(texture.get(), nullptr, view.put()),
                    "create mutable image view")) {
      return false;
    }
    try {
      // The table takes the view, while the local `texture` keeps its own reference for the update
      // that follows.
      StoreView(impl, impl.textures, id, view);
    } catch (const std::bad_alloc&) {
      return impl.Fail("mutable image map allocation", kResultOutOfMemory);
    }
  }
  impl.context->UpdateSubresource(texture.get(), 0, nullptr, image.pixels.data(), image.width * 4, 0);
  if (FrameProfiler* profiler = g_frameProfiler) {
    profiler->CountUpload(std::uint64_t{image.width} * image.height * 4);
  }
  return true;
}

// Nothing is copied: the id shows the other backend's colour image itself, including what is drawn
// there later. A backend of another kind returns false without setting an error, unlike the
// failures below.
bool D3d11Backend::BindSharedImage(TextureId id, const Backend& source_backend) {
  const auto* source = dynamic_cast<const D3d11Backend*>(&source_backend);
  if (source == nullptr) return false;
  Impl& impl = *impl_;
  ID3D11ShaderResourceView* view = source->impl_->colour_view;
  if (view == nullptr || id == 0) {
    return impl.Fail("missing shared image view", kResultInvalidArgument);
  }
  ComRef<ID3D11Device> device;
  view->GetDevice(device.put());
  // A view can be used only on the device that made it, so both backends must run on the same one.
  if (impl.device == nullptr || device.get() != impl.device) {
    return impl.Fail("shared image belongs to another device", kResultInvalidArgument);
  }
  InvalidateState();
  // The table needs a reference of its own, because ReleaseTexture will release it; the source
  // backend keeps the one it has.
  ComRef<ID3D11ShaderResourceView> shared = ComRef<ID3D11ShaderResourceView>::Share(view);
  try {
    return StoreView(impl, impl.textures, id, shared);
  } catch (const std::bad_alloc&) {
    return impl.Fail("texture map allocation", kResultOutOfMemory);
  }
}

}  // namespace osk::renderer
