// The backend's programs: made from the byte code built with the client, or
// compiled from the HLSL through the shared compile cache when a program has
// none or the device refuses it. Which way each program took is logged once.

#include <windows.h>
#include <d3d11.h>
#include <d3dcompiler.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "renderer/d3d11/com_ref.h"
#include "renderer/d3d11/d3d11_backend_impl.h"
#include "renderer/d3d11/d3d11_entry_points.h"
#include "renderer/d3d11/shader_compile_cache.h"
#include "renderer/shaders/shader_sources.h"

namespace osk::renderer {
namespace {

// Joins the list as NAME=VALUE pairs with commas, in list order: WIDESCREEN and ENVIRONMENT, both
// 1, give "WIDESCREEN=1,ENVIRONMENT=1". A null list gives an empty string. MakeProgram looks up
// built-in byte code by this text, so reordering a macro list changes the key.
std::string MacroText(const D3D_SHADER_MACRO* macros) {
  std::string text;
  for (const D3D_SHADER_MACRO* m = macros; m != nullptr && m->Name != nullptr; ++m) {
    if (!text.empty()) text.push_back(',');
    text.append(m->Name);
    text.push_back('=');
    if (m->Definition != nullptr) text.append(m->Definition);
  }
  return text;
}

// One line per program and process in the client log (standard error goes
// there).
void LogRoute(const ProgramRequest& request, const std::string& macros, const char* route) {
  // Shared by every backend in the process, so a second device making the same program adds no
  // second line.
  static std::mutex mutex;
  static std::set<std::string> logged;
  // The zero characters keep the parts apart, so "ab" with "c" and "a" with "bc" stay different
  // keys. The route isn't in the key: if a program later takes another route, only the first one
  // is in the log.
  const std::string key = std::string(request.source_name) + '\0' + request.entry + '\0' + macros;
  {
    // The lock covers the set alone; the line is written after it is let go.
    std::lock_guard<std::mutex> lock(mutex);
    if (!logged.insert(key).second) return;
  }
  std::fprintf(stderr, "renderer: program %s %s (%s) %s\n", request.source_name, request.entry,
               macros.empty() ? "no macros" : macros.c_str(), route);
}

// Tries the built-in byte code first and compiles only when there is none or `create` refuses it,
// so `create` can run twice and must cope with a first failed call. `used`, when not null,
// receives the bytes that the device accepted, and is left alone on failure.
template <typename Create>
bool MakeProgram(D3d11Backend::Impl& impl, const ProgramRequest& request, Create create, ProgramBytes* used) {
  const std::string macros = MacroText(request.macros);
  // The key is source name, entry and macro text. Target and compile flags are not part of it, so
  // a change to those alone still finds the same built-in bytes.
  const std::span<const std::uint8_t> built_in =
      ActiveD3d11EntryPoints().built_in_program(request.source_name, request.entry, macros.c_str());
  HRESULT refused = S_OK;
  if (!built_in.empty()) {
    // The result is kept rather than passed to Check, because a refusal here is not yet an error:
    // the compile below may still succeed.
    refused = create(built_in.data(), built_in.size());
    if (SUCCEEDED(refused)) {
      LogRoute(request, macros, "from built-in byte code");
      // Only the span is set, as there is no blob to own on this route.
      if (used != nullptr) used->bytes = built_in;
      return true;
    }
  }
  ProgramBytes compiled;
  if (!CompileProgram(impl, request.source, request.source_name, request.macros, request.entry, request.target,
                      request.flags, request.compile_operation, request.show_message, compiled.blob)) {
    return false;
  }
  // The span points into the blob's memory, so it is good only while the blob is held. That is why
  // ProgramBytes carries both.
  compiled.bytes = {static_cast<const std::uint8_t*>(compiled.blob->GetBufferPointer()),
                    compiled.blob->GetBufferSize()};
  if (!impl.Check(create(compiled.bytes.data(), compiled.bytes.size()), request.create_operation)) {
    return false;
  }
  if (built_in.empty()) {
    LogRoute(request, macros, "compiled at run time (no built-in byte code)");
  } else {
    // With its eight hex digits the text is 76 characters long, so it fits with its terminator.
    // Check the size again when the wording grows.
    char route[96];
    std::snprintf(route, sizeof route, "compiled at run time (the device refused the built-in byte code, 0x%08lx)",
                  static_cast<unsigned long>(refused));
    LogRoute(request, macros, route);
  }
  // The blob moves out together with the span, so the bytes outlive this call.
  if (used != nullptr) *used = std::move(compiled);
  return true;
}

// WIDESCREEN always; ENVIRONMENT and DYNAMIC_LIGHT as the settings ask.
void MainProgramMacros(const environment::Settings& s, D3D_SHADER_MACRO (&macros)[4]) {
  // At most three macros are set, which leaves at least one null entry to end the list. Another
  // macro needs a larger array here and in CreateMainPrograms.
  int next = 0;
  macros[next++] = {"WIDESCREEN", "1"};
  // Dynamic lights bring ENVIRONMENT with them: with `enabled` off and `dynamic_lights` on, all
  // three macros are set, and DYNAMIC_LIGHT never stands without ENVIRONMENT.
  if (s.enabled || s.dynamic_lights) macros[next++] = {"ENVIRONMENT", "1"};
  if (s.dynamic_lights) macros[next++] = {"DYNAMIC_LIGHT", "1"};
  while (next < 4) macros[next++] = {nullptr, nullptr};
}

const D3D_SHADER_MACRO kWidescreen[] = {{"WIDESCREEN", "1"}, {nullptr, nullptr}};

// Direct3D 11 wants the size of a constant buffer in multiples of 16 bytes, so callers must round
// up. Default usage without CPU access means the contents are written with UpdateSubresource, not
// by mapping.
D3D11_BUFFER_DESC ConstantBuffer(UINT bytes) {
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = bytes;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  return desc;
}

}  // namespace

// Pass `used` when an input layout will be made, since the device checks the layout against the
// vertex program's byte code.
bool MakeVertexProgram(D3d11Backend::Impl& impl, const ProgramRequest& request, ID3D11VertexShader** out,
                       ProgramBytes* used) {
  return MakeProgram(
      impl, request,
      [&](const void* bytes, std::size_t size) { return impl.device->CreateVertexShader(bytes, size, nullptr, out); },
      used);
}

// The bytes aren't handed back, because only a vertex program's input signature is needed after
// creation.
bool MakePixelProgram(D3d11Backend::Impl& impl, const ProgramRequest& request, ID3D11PixelShader** out) {
  return MakeProgram(
      impl, request,
      [&](const void* bytes, std::size_t size) { return impl.device->CreatePixelShader(bytes, size, nullptr, out); },
      nullptr);
}

bool MakeGeometryProgram(D3d11Backend::Impl& impl, const ProgramRequest& request, ID3D11GeometryShader** out) {
  return MakeProgram(
      impl, request,
      [&](const void* bytes, std::size_t size) { return impl.device->CreateGeometryShader(bytes, size, nullptr, out); },
      nullptr);
}

// Compiles one program; a failure sets the last error. With `show_message` a
// compiler message replaces the plain text.
bool CompileProgram(D3d11Backend::Impl& impl, std::string_view source, const char* source_name,
                    const D3D_SHADER_MACRO* macros, const char* entry, const char* target, std::uint32_t flags,
                    const char* operation, bool show_message, ComRef<ID3DBlob>& code) {
  ComRef<ID3DBlob> errors;
  const HRESULT result = CompileShaderCached(source.data(), source.size(), source_name, macros, nullptr, entry, target,
                                             flags, 0, code.put(), errors.put());
  // Success without a code blob counts as a failure, because the callers read the blob straight
  // away.
  if (SUCCEEDED(result) && code.get() != nullptr) return true;
  if (show_message && errors.get() != nullptr && errors->GetBufferSize() > 0) {
    // The blob's size is given explicitly, so the copy doesn't depend on the message ending in a
    // zero. The format below then keeps at most 160 characters of it.
    const std::string message(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
    impl.last_error.SetText("shader compilation: %.160s", message.c_str());
    return false;
  }
  // A success code that came without a blob is turned into E_FAIL, so that Check doesn't take it
  // for success.
  return impl.Check(FAILED(result) ? result : E_FAIL, operation);
}

// The chain stops at the first program that fails, so the last error names that one. The four
// programs share one source and one macro list, and differ in entry and target.
bool CreateMainPrograms(D3d11Backend::Impl& impl) {
  D3D_SHADER_MACRO macros[4];
  MainProgramMacros(impl.settings, macros);
  const std::string_view source = shaders::MainSource();
  // Holds the byte code of VSMain until the input layout at the end has been made from it.
  ProgramBytes vs;
  if (!MakeVertexProgram(impl, {source, "renderer", macros, "VSMain", "vs_5_0", 0, "compile VS", "create VS", true},
                         &impl.vs_main, &vs) ||
      !MakePixelProgram(impl, {source, "renderer", macros, "PSMain", "ps_5_0", 0, "compile PS", "create PS", true},
                        &impl.ps_main) ||
      !MakeGeometryProgram(
          impl, {source, "renderer", macros, "GSPoint", "gs_5_0", 0, "compile point GS", "create point GS", false},
          &impl.gs_point) ||
      !MakeGeometryProgram(
          impl, {source, "renderer", macros, "GSLine", "gs_5_0", 0, "compile line GS", "create line GS", false},
          &impl.gs_line)) {
    return false;
  }
  // One vertex is 32 bytes: four floats at 0, two colour words at 16 and 20, two floats at 24. The
  // colours reach the program as whole integers, not as fractions. Names, indices and offsets must
  // agree with VSMain's inputs and with the vertices the backend writes.
  const D3D11_INPUT_ELEMENT_DESC elements[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"COLOR", 0, DXGI_FORMAT_R32_UINT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"COLOR", 1, DXGI_FORMAT_R32_UINT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
  };
  return impl.Check(impl.device->CreateInputLayout(elements, 4, vs.bytes.data(), vs.bytes.size(), &impl.layout),
                    "create layout");
}

// The tint programs, kept only when all of them were made.
bool EnsureTintPipeline(D3d11Backend::Impl& impl) {
  // The constant buffer stands for the whole set: it is stored only together with the others, so
  // when it is there they all are. After a failure it is still null and the next call starts
  // afresh.
  if (impl.tint_constants != nullptr) return true;
  const std::string_view source = shaders::TintSource();
  ComRef<ID3D11VertexShader> vs;
  ComRef<ID3D11PixelShader> ps, add;
  ComRef<ID3D11BlendState> blend;
  ComRef<ID3D11Buffer> constants;
  if (!MakeVertexProgram(impl,
                         {source, "frame tint", nullptr, "VS", "vs_5_0", 0, "compile tint VS", "create tint VS", false},
                         vs.put()) ||
      !MakePixelProgram(impl,
                        {source, "frame tint", nullptr, "PS", "ps_5_0", 0, "compile tint PS", "create tint PS", false},
                        ps.put()) ||
      !MakePixelProgram(
          impl,
          {source, "frame tint", nullptr, "PSAdd", "ps_5_0", 0, "compile tint blend PS", "create tint blend PS", false},
          add.put())) {
    return false;
  }
  D3D11_BLEND_DESC blend_desc{};
  D3D11_RENDER_TARGET_BLEND_DESC& target = blend_desc.RenderTarget[0];
  target.BlendEnable = TRUE;
  // Colour becomes source + target * blend factor, where the factor is given when the state is
  // bound. With a factor of 0.25, a target of 0.8 and a source of 0.1 the result is 0.3.
  target.SrcBlend = D3D11_BLEND_ONE;
  target.DestBlend = D3D11_BLEND_BLEND_FACTOR;
  target.BlendOp = D3D11_BLEND_OP_ADD;
  // Zero times the source plus one times the target leaves the target's alpha as it was.
  target.SrcBlendAlpha = D3D11_BLEND_ZERO;
  target.DestBlendAlpha = D3D11_BLEND_ONE;
  target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
  target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  const D3D11_BUFFER_DESC buffer = ConstantBuffer(32);
  if (!impl.Check(impl.device->CreateBlendState(&blend_desc, blend.put()), "create tint blend") ||
      !impl.Check(impl.device->CreateBuffer(&buffer, nullptr, constants.put()), "create tint constants")) {
    return false;
  }
  // Nothing below can fail, so the backend takes over all five references or, after an early
  // return above, none.
  impl.tint_vs = vs.release();
  impl.tint_ps = ps.release();
  impl.tint_add_ps = add.release();
  impl.tint_blend = blend.release();
  impl.tint_constants = constants.release();
  return true;
}

// The four palette terrain programs and their constant buffer, all or none.
bool CreatePalettePrograms(D3d11Backend::Impl& impl) {
  // Non-null only once all four programs are stored, so SetPaletteShades can call this for each
  // new table at little cost.
  if (impl.palette_constants != nullptr) return true;
  // The position in this list is the index in `palette_programs`: PSPalette2 ends up at index 2.
  static constexpr const char* kEntries[4] = {"PSPalette0", "PSPalette1", "PSPalette2", "PSPalette3"};
  ComRef<ID3D11PixelShader> programs[4];
  for (int variant = 0; variant < 4; ++variant) {
    if (!MakePixelProgram(impl,
                          {shaders::PaletteSource(), "palette terrain", kWidescreen, kEntries[variant], "ps_5_0", 0,
                           "palette terrain shader", "palette terrain shader", false},
                          programs[variant].put())) {
      return false;
    }
  }
  const D3D11_BUFFER_DESC desc = ConstantBuffer(48);
  ComRef<ID3D11Buffer> constants;
  if (!impl.Check(impl.device->CreateBuffer(&desc, nullptr, constants.put()), "palette constants")) {
    return false;
  }
  // Moved over only after the buffer exists. Until then the local array owns the programs and
  // releases them on an early return.
  for (int variant = 0; variant < 4; ++variant) {
    impl.palette_programs[variant] = programs[variant].release();
  }
  impl.palette_constants = constants.release();
  return true;
}

// VSWorld, GSWorld and the world camera buffer, made with the first mesh.
bool EnsureWorldPrograms(D3d11Backend::Impl& impl) {
  // The camera buffer marks the set as complete, as the constant buffers do in the other functions
  // of this kind.
  if (impl.world_camera != nullptr) return true;
  const std::string_view source = shaders::MainSource();
  ComRef<ID3D11VertexShader> vs;
  ComRef<ID3D11GeometryShader> gs;
  ComRef<ID3D11Buffer> camera;
  // The source is the main one, but the name "world mesh" sets these programs apart in the
  // built-in lookup and in the log. The flag word matters only when the program is compiled at run
  // time.
  if (!MakeVertexProgram(impl,
                         {source, "world mesh", kWidescreen, "VSWorld", "vs_5_0", 0x8000, "compile world VS",
                          "create world VS", false},
                         vs.put())) {
    return false;
  }
  if (!MakeGeometryProgram(impl,
                           {source, "world mesh", kWidescreen, "GSWorld", "gs_5_0", 0x8000, "compile world GS",
                            "create world GS", false},
                           gs.put())) {
    return false;
  }
  // Five registers of 16 bytes; what fills them must be laid out to this size.
  const D3D11_BUFFER_DESC desc = ConstantBuffer(80);
  if (!impl.Check(impl.device->CreateBuffer(&desc, nullptr, camera.put()), "create world camera")) {
    return false;
  }
  impl.vs_world = vs.release();
  impl.gs_world = gs.release();
  impl.world_camera = camera.release();
  return true;
}

// The aspect transfer programs, sampler and constants, made on the first
// aspect change; all or none.
bool EnsureAspectPrograms(D3d11Backend::Impl& impl) {
  if (impl.aspect_constants != nullptr) return true;
  const std::string_view source = shaders::AspectSource();
  ComRef<ID3D11VertexShader> vs;
  ComRef<ID3D11PixelShader> ps;
  ComRef<ID3D11SamplerState> sampler;
  ComRef<ID3D11Buffer> constants;
  if (!MakeVertexProgram(
          impl, {source, "aspect transfer", nullptr, "VS", "vs_5_0", 0, "compile resize VS", "create resize VS", false},
          vs.put()) ||
      !MakePixelProgram(
          impl, {source, "aspect transfer", nullptr, "PS", "ps_5_0", 0, "compile resize PS", "create resize PS", false},
          ps.put())) {
    return false;
  }
  // A zeroed description isn't valid by itself, as address modes and comparison have no zero
  // value, and a MaxLOD of 0 would hold sampling to the first level. Clamping keeps linear
  // filtering at an edge from mixing in the opposite edge.
  D3D11_SAMPLER_DESC sampler_desc{};
  sampler_desc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  sampler_desc.AddressU = sampler_desc.AddressV = sampler_desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  sampler_desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
  sampler_desc.MaxLOD = D3D11_FLOAT32_MAX;
  const D3D11_BUFFER_DESC desc = ConstantBuffer(16);
  if (!impl.Check(impl.device->CreateSamplerState(&sampler_desc, sampler.put()), "create resize sampler") ||
      !impl.Check(impl.device->CreateBuffer(&desc, nullptr, constants.put()), "create resize constants")) {
    return false;
  }
  // The last step that can fail is behind us, so the four objects change owner together.
  impl.aspect_vs = vs.release();
  impl.aspect_ps = ps.release();
  impl.aspect_sampler = sampler.release();
  impl.aspect_constants = constants.release();
  return true;
}

}  // namespace osk::renderer
