#include <windows.h>
#include <d3d11.h>

#include <new>

#include "renderer/d3d11/d3d11_backend_impl.h"
#include "renderer/d3d11/d3d11_com.h"
#include "renderer/d3d11/palette_bytecode.h"
#include "renderer/shaders/shader_sources.h"

namespace osk::renderer {
namespace {

constexpr std::uint32_t kNotImplemented = 0x80004001u;

constexpr UINT kPaletteConstantBytes = 48;

// An R8G8B8A8 texture read by the programs, fully given at creation.
D3D11_TEXTURE2D_DESC ImmutableColourTexture(UINT width, UINT height, UINT levels) {
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = width;
  desc.Height = height;
  desc.MipLevels = levels;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_IMMUTABLE;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  return desc;
}

// The four palette terrain programs and their constant buffer, all or none.
bool CreatePalettePrograms(D3d11Backend::Impl& impl) {
  if (impl.palette_constants != nullptr) return true;
  static constexpr const char* kEntries[4] = {"PSPalette0", "PSPalette1", "PSPalette2",
                                              "PSPalette3"};
  const D3D_SHADER_MACRO macros[] = {{"WIDESCREEN", "1"}, {nullptr, nullptr}};
  ComRef<ID3D11PixelShader> programs[4];
  for (int variant = 0; variant < 4; ++variant) {
    // Byte code made at build time where the build has it, else compiled now.
    std::span<const std::uint8_t> bytes = PrecompiledPaletteProgram(variant);
    ComRef<ID3DBlob> code;
    if (bytes.empty()) {
      if (!CompileProgram(impl, shaders::PaletteSource(), "palette terrain", macros,
                          kEntries[variant], "ps_5_0", 0, "palette terrain shader", false,
                          code)) {
        return false;
      }
      bytes = {static_cast<const std::uint8_t*>(code->GetBufferPointer()),
               code->GetBufferSize()};
    }
    if (!impl.Check(impl.device->CreatePixelShader(bytes.data(), bytes.size(), nullptr,
                                                   programs[variant].put()),
                    "palette terrain shader")) {
      return false;
    }
  }
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = kPaletteConstantBytes;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  ComRef<ID3D11Buffer> constants;
  if (!impl.Check(impl.device->CreateBuffer(&desc, nullptr, constants.put()),
                  "palette constants")) {
    return false;
  }
  for (int variant = 0; variant < 4; ++variant) {
    impl.palette_programs[variant] = programs[variant].release();
  }
  impl.palette_constants = constants.release();
  return true;
}

}  // namespace

bool D3d11Backend::UploadTexture(TextureId id, const std::vector<Image>& mips) {
  Impl& impl = *impl_;
  if (impl.device == nullptr) return impl.Fail("mip count", kResultInvalidArgument);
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
    levels[i].SysMemPitch = mips[i].width * 4;
  }
  const D3D11_TEXTURE2D_DESC desc =
      ImmutableColourTexture(mips[0].width, mips[0].height, static_cast<UINT>(mips.size()));
  ComRef<ID3D11Texture2D> texture;
  ComRef<ID3D11ShaderResourceView> view;
  if (!impl.Check(impl.device->CreateTexture2D(&desc, levels.data(), texture.put()),
                  "upload texture") ||
      !impl.Check(impl.device->CreateShaderResourceView(texture.get(), nullptr, view.put()),
                  "create texture view")) {
    return false;
  }
  try {
    ID3D11ShaderResourceView*& slot = impl.textures[id];
    if (slot == impl.bound_texture) impl.bound_texture = nullptr;
    ReleaseCom(slot);
    slot = view.release();
  } catch (const std::bad_alloc&) {
    return impl.Fail("texture map allocation", kResultOutOfMemory);
  }
  return true;
}

void D3d11Backend::ReleaseTexture(TextureId id) {
  Impl& impl = *impl_;
  if (id == 0) return;
  const auto found = impl.textures.find(id);
  if (found == impl.textures.end()) return;
  if (found->second == impl.bound_texture) {
    // The context holds its own reference; forget ours so a new view at the
    // same address is bound again.
    impl.bound_texture = nullptr;
  }
  ReleaseCom(found->second);
  impl.textures.erase(found);
}

bool D3d11Backend::UploadIndexedTexture(TextureId, const std::vector<IndexedImage>& mips) {
  if (const char* failure = CheckIndexedChain(mips)) {
    return impl_->Fail(failure, kResultInvalidArgument);
  }
  return impl_->Fail("indexed texture", kNotImplemented);
}

bool D3d11Backend::SetPaletteShades(const std::vector<std::uint32_t>& table) {
  Impl& impl = *impl_;
  if (const char* failure = CheckPaletteShades(table)) {
    return impl.Fail(failure, kResultInvalidArgument);
  }
  if (impl.device == nullptr) return impl.Fail("palette terrain shader", kResultInvalidArgument);
  if (!CreatePalettePrograms(impl)) return false;
  // 256 palette colours by 128 light levels, in the texture word layout.
  const D3D11_TEXTURE2D_DESC desc = ImmutableColourTexture(256, 128, 1);
  const D3D11_SUBRESOURCE_DATA data{table.data(), 256 * 4, 0};
  ComRef<ID3D11Texture2D> texture;
  ComRef<ID3D11ShaderResourceView> view;
  if (!impl.Check(impl.device->CreateTexture2D(&desc, &data, texture.put()),
                  "palette shade texture") ||
      !impl.Check(impl.device->CreateShaderResourceView(texture.get(), nullptr, view.put()),
                  "palette shade view")) {
    return false;
  }
  InvalidateState();
  ReleaseCom(impl.palette_shade_view);
  impl.palette_shade_view = view.release();
  return true;
}

LightmapKey D3d11Backend::CreateLightmap(const TerrainLightmap& lightmap) {
  // No indexed texture can exist yet, so any material is missing.
  if (const char* failure = CheckLightmap(lightmap, [](TextureId) { return false; })) {
    impl_->Fail(failure, kResultInvalidArgument);
  } else {
    impl_->Fail("terrain lightmap", kNotImplemented);
  }
  return 0;
}

bool D3d11Backend::UpdateLightmap(LightmapKey, const std::vector<std::int32_t>&) {
  return impl_->Fail("lightmap update dimensions", kResultInvalidArgument);
}

void D3d11Backend::ReleaseLightmap(LightmapKey) { InvalidateState(); }

bool D3d11Backend::UpdateImage(TextureId, const Image& image) {
  if (impl_->device == nullptr) {
    return impl_->Fail("mutable image dimensions / data", kResultInvalidArgument);
  }
  if (const char* failure = CheckMutableImage(image)) {
    return impl_->Fail(failure, kResultInvalidArgument);
  }
  return impl_->Fail("create mutable image", kNotImplemented);
}

bool D3d11Backend::BindSharedImage(TextureId, const Backend& source) {
  if (dynamic_cast<const D3d11Backend*>(&source) == nullptr) return false;
  return impl_->Fail("shared image", kNotImplemented);
}

}  // namespace osk::renderer
