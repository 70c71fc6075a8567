// Drawing through the Direct3D 11 backend and its programs, checked by
// reading the target back pixel for pixel.

#include <windows.h>
#include <d3d11.h>
#include <d3dcompiler.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "renderer/d3d11/built_in_programs.h"
#include "renderer/d3d11/d3d11_backend.h"
#include "renderer/d3d11/shader_compile_cache.h"
#include "renderer/shaders/shader_sources.h"
#include "tests/renderer/d3d11/d3d11_test_support.h"

namespace osk::renderer {
namespace {

// Opaque black reads the same in ARGB and in texture word order. It is also what the tests expect
// of a target that nothing has drawn to or cleared.
constexpr std::uint32_t kBlack = 0xFF000000u;

using D3d11DrawTest = testing::D3d11Test;
using D3d11PresentTest = testing::D3d11Test;
using D3d11ProgramsTest = testing::D3d11Test;
using D3d11PendingTest = testing::D3d11Test;

std::unique_ptr<D3d11Backend> MakeBackend(std::uint32_t width, std::uint32_t height, std::uint32_t scale = 1,
                                          bool warp = true) {
  // Uses EXPECT because an ASSERT cannot return from a function with a result. A failed Initialize
  // is reported with its text, and the backend is still handed back.
  auto backend = std::make_unique<D3d11Backend>();
  EXPECT_TRUE(backend->Initialize(width, height, warp, nullptr, scale, 0, nullptr, false)) << backend->LastError();
  return backend;
}

// Returns the whole target at its scaled size, row by row from the top, so pixel (x, y) is at y *
// TargetWidth() + x.
std::vector<std::uint32_t> Pixels(Backend& backend) {
  std::vector<std::uint32_t> pixels;
  EXPECT_TRUE(backend.ReadPixels(pixels)) << backend.LastError();
  return pixels;
}

// Two triangles covering logical pixels [x0, x1) x [y0, y1) with uv 0..1.
std::vector<Vertex> Quad(float x0, float y0, float x1, float y1, std::uint32_t diffuse, float z = 0.5f,
                         std::uint32_t specular = 0) {
  // Vertices sit on integer pixel centres, so edges are half a pixel off.
  const Vertex a{x0 - 0.5f, y0 - 0.5f, z, 1, diffuse, specular, 0, 0};
  // With x0 = 2 and x1 = 6 the edges lie at 1.5 and 5.5. The centres of pixels 2 to 5 are then
  // well inside and none falls on an edge, where coverage would hang on the fill rule.
  const Vertex b{x1 - 0.5f, y0 - 0.5f, z, 1, diffuse, specular, 1, 0};
  const Vertex c{x0 - 0.5f, y1 - 0.5f, z, 1, diffuse, specular, 0, 1};
  const Vertex d{x1 - 0.5f, y1 - 0.5f, z, 1, diffuse, specular, 1, 1};
  // Both triangles turn clockwise on screen and share the edge b-c, so culling keeps or drops the
  // quad as a whole.
  return {a, b, c, c, b, d};
}

TEST_F(D3d11DrawTest, ClearWritesTextureWordOrder) {
  auto backend = MakeBackend(4, 3);
  // The clear colour is ARGB, while the read-back word has red in the low byte: red 33, green 66,
  // blue 99 comes back as 996633.
  backend->Clear(0xFF336699u, 1.0f, true, true);
  for (std::uint32_t p : Pixels(*backend)) ASSERT_EQ(p, 0xFF996633u);
  // The alpha of 0x80 is stored as given; a clear does not blend with what was there.
  backend->Clear(0x80102030u, 1.0f, true, false);
  for (std::uint32_t p : Pixels(*backend)) ASSERT_EQ(p, 0x80302010u);
  backend->Clear(0xFFFFFFFFu, 1.0f, false, true);  // depth only: colour stays
  for (std::uint32_t p : Pixels(*backend)) ASSERT_EQ(p, 0x80302010u);
}

TEST_F(D3d11DrawTest, TexturedQuadLandsTexelForPixel) {
  Image texture{4, 4, {}};
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) {
      // The column is coded in the low byte and the row in the next, so a shifted, mirrored or
      // filtered texel shows up. Texel (2, 1) is 0xFFC81221: 16 x 2 + 1 = 0x21 and 16 x 1 + 2 =
      // 0x12.
      texture.pixels.push_back(0xFF000000u | (200u << 16) | ((16 * y + 2) << 8) | (16 * x + 1));
    }
  }
  for (bool warp : {false, true}) {
    SCOPED_TRACE(warp ? "WARP" : "hardware");
    auto backend = MakeBackend(8, 8, 1, warp);
    ASSERT_TRUE(backend->UploadTexture(7, {texture})) << backend->LastError();
    // Texture 0 exists without an upload, so one upload makes two.
    EXPECT_EQ(backend->TextureCount(), 2u);
    const std::vector<Vertex> quad = Quad(2, 2, 6, 6, 0xFFFFFFFFu);
    ASSERT_TRUE(backend->Draw(quad.data(), 6, 7, BackendDrawState{}, 4)) << backend->LastError();
    const std::vector<std::uint32_t> pixels = Pixels(*backend);
    for (std::uint32_t y = 0; y < 8; ++y) {
      for (std::uint32_t x = 0; x < 8; ++x) {
        const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
        // The quad starts at (2, 2), so pixel (5, 3) must show texel 1 * 4 + 3 = 7.
        const std::uint32_t expected = inside ? texture.pixels[(y - 2) * 4 + (x - 2)] : kBlack;
        ASSERT_EQ(pixels[y * 8 + x], expected) << "pixel " << x << "," << y;
      }
    }
  }
}

TEST_F(D3d11DrawTest, ShadingOfTheMainPixelProgram) {
  struct Case {
    const char* name;
    // Edits a default state, so each row names only the fields it is about. The lambdas must stay
    // without captures to convert to this pointer type.
    void (*change)(BackendDrawState&);
    std::uint32_t diffuse;
    std::uint32_t specular;
    float z;
    TextureId texture;
    std::uint32_t expected;  // texture word of the drawn pixel
  };
  // Diffuse, specular, fog colour and texture factor are ARGB, but expected has red and blue
  // swapped: diffuse 0xFF204060 on white comes out as 0xFF604020.
  const Case cases[] = {
      {"white texture times diffuse", [](BackendDrawState&) {}, 0xFF204060u, 0, 0.5f, 0, 0xFF604020u},
      // 64 + 16, 64 + 32, 64 + 48 out of 255.
      {"specular added", [](BackendDrawState& s) { s.specular = 1; }, 0xFF404040u, 0xFF102030u, 0.5f, 0, 0xFF706050u},
      // f = 1 - depth = 0.75 towards black: 255 x 0.75 = 191.25.
      {"linear fog by depth",
       [](BackendDrawState& s) {
         s.fog_mode = 2;
         s.fog_start = 0;
         s.fog_end = 1;
       },
       0xFFFFFFFFu, 0, 0.25f, 0, 0xFFBFBFBFu},
      // A per-vertex fog factor of 0 (specular alpha) gives the fog colour.
      {"vertex fog",
       [](BackendDrawState& s) {
         // Blue in ARGB, hence 0xFFFF0000 in the expected word. The black diffuse makes sure that
         // this blue can come only from the fog.
         s.fog_mode = 1;
         s.fog_color = 0xFF0000FFu;
       },
       0xFF000000u, 0x00000000u, 0.5f, 0, 0xFFFF0000u},
      {"texture factor as first argument",
       [](BackendDrawState& s) {
         // Texture and diffuse are both white in this row, so the expected colour can come only
         // from the texture factor.
         s.color_op = 2;
         s.color_arg1 = 3;
         s.texture_factor = 0xFF123456u;
       },
       0xFFFFFFFFu, 0, 0.5f, 0, 0xFF563412u},
      // Alpha 0x80 rounds to 128: >= 128 passes, >= 129 fails.
      {"alpha test keeps 128",
       [](BackendDrawState& s) {
         s.alpha_test = 1;
         s.alpha_func = 7;
         s.alpha_ref = 128;
       },
       0x80FFFFFFu, 0, 0.5f, 0, 0x80FFFFFFu},
      {"alpha test drops below 129",
       [](BackendDrawState& s) {
         s.alpha_test = 1;
         s.alpha_func = 7;
         s.alpha_ref = 129;
       },
       0x80FFFFFFu, 0, 0.5f, 0, kBlack},
      {"depth test against the cleared depth", [](BackendDrawState& s) { s.depth_func = 5; }, 0xFFFFFFFFu, 0, 0.5f, 0,
       kBlack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new backend for each row keeps colour and depth of one case from reaching the next.
    auto backend = MakeBackend(4, 4);
    BackendDrawState state;
    c.change(state);
    const std::vector<Vertex> quad = Quad(0, 0, 4, 4, c.diffuse, c.z, c.specular);
    ASSERT_TRUE(backend->Draw(quad.data(), 6, c.texture, state, 4)) << backend->LastError();
    // Index 5 is pixel (1, 1) of the 4 x 4 target, away from the outer edge of the quad.
    EXPECT_EQ(Pixels(*backend)[5], c.expected);
  }
}

TEST_F(D3d11DrawTest, CullingFollowsScreenWinding) {
  // (0,0) -> (4,0) -> (0,4) turns clockwise on a screen whose y grows down.
  const std::vector<Vertex> clockwise = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0},
                                         {3.5f, -0.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0},
                                         {-0.5f, 3.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0}};
  // Indexed by cull - 1: mode 1 draws the triangle, 2 drops a clockwise one and 3 keeps it.
  const std::uint32_t expected[] = {0xFFFFFFFFu, kBlack, 0xFFFFFFFFu};
  for (std::uint32_t cull = 1; cull <= 3; ++cull) {
    SCOPED_TRACE(cull);
    auto backend = MakeBackend(4, 4);
    BackendDrawState state;
    state.cull = cull;
    ASSERT_TRUE(backend->Draw(clockwise.data(), 3, 0, state, 4));
    // Pixel 0 has its centre at (0, 0), inside the corner at (-0.5, -0.5), so it is lit whenever
    // the triangle survives.
    EXPECT_EQ(Pixels(*backend)[0], expected[cull - 1]);
  }
}

TEST_F(D3d11DrawTest, MarksStayOneLogicalPixelWide) {
  struct Case {
    const char* name;
    std::uint32_t scale;
    std::uint32_t primitive;
    std::vector<Vertex> vertices;
    // These are target pixels, not logical ones: at scale 2 the logical point (1, 2) fills x 2 to
    // 4 and y 4 to 6.
    std::uint32_t x0, y0, x1, y1;  // lit target rectangle [x0, x1) x [y0, y1)
  };
  const Vertex point{1, 2, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0};
  const Vertex from{0, 1, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0};
  const Vertex to{3, 1, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0};
  const Case cases[] = {
      {"point at scale 1", 1, 1, {point}, 1, 2, 2, 3},
      {"point at scale 2", 2, 1, {point}, 2, 4, 4, 6},
      // Logical x 0.5 .. 3.5 and a band of one logical pixel about y 1.5.
      {"line at scale 2", 2, 2, {from, to}, 1, 2, 7, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto backend = MakeBackend(4, 4, c.scale);
    const bool drawn = backend->Draw(c.vertices.data(), static_cast<std::uint32_t>(c.vertices.size()), 0,
                                     BackendDrawState{}, c.primitive);
    ASSERT_TRUE(drawn) << backend->LastError();
    const std::vector<std::uint32_t> pixels = Pixels(*backend);
    const std::uint32_t width = backend->TargetWidth();
    // Checks the whole target, so a mark that is too wide, too long or out of place fails as
    // surely as a missing one.
    for (std::uint32_t y = 0; y < backend->TargetHeight(); ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        const bool lit = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
        ASSERT_EQ(pixels[y * width + x], lit ? 0xFFFFFFFFu : kBlack) << x << "," << y;
      }
    }
  }
}

TEST_F(D3d11DrawTest, LogicalReadbackAveragesScaledPixels) {
  // Two logical pixels a side at scale 2 make a 4 x 4 target: 16 pixels for ReadPixels but 4 for
  // ReadLogicalPixels.
  auto backend = MakeBackend(2, 2, 2);
  // A 2x2 texture over logical pixel (0, 0): one of its four target pixels
  // is white, so the logical pixel is (255 + 2) / 4 = 64 per channel.
  ASSERT_TRUE(backend->UploadTexture(3, {Image{2, 2, {0xFFFFFFFFu, kBlack, kBlack, kBlack}}}));
  // One logical pixel is two target pixels a side here, so each of the four texels lands on a
  // target pixel of its own.
  const std::vector<Vertex> quad = Quad(0, 0, 1, 1, 0xFFFFFFFFu);
  ASSERT_TRUE(backend->Draw(quad.data(), 6, 3, BackendDrawState{}, 4)) << backend->LastError();
  std::vector<std::uint32_t> pixels;
  ASSERT_TRUE(backend->ReadLogicalPixels(pixels));
  ASSERT_EQ(pixels.size(), 4u);
  EXPECT_EQ(Pixels(*backend).size(), 16u);
  // 64 is 0x40. Alpha stays 0xFF because all four texels are opaque: (4 x 255 + 2) / 4 = 255.
  EXPECT_EQ(pixels[0], 0xFF404040u);
  EXPECT_EQ(pixels[3], kBlack);
}

TEST_F(D3d11DrawTest, RefusedDrawsKeepTheTarget) {
  auto backend = MakeBackend(4, 4);
  std::vector<Vertex> quad = Quad(0, 0, 4, 4, 0xFFFFFFFFu);
  // No texture was uploaded under 99, and the draw is refused instead of falling back to the white
  // texture 0.
  EXPECT_FALSE(backend->Draw(quad.data(), 6, 99, BackendDrawState{}, 4));
  EXPECT_STREQ(backend->LastError(), "missing texture / target (0x80070057)");
  // Four vertices do not divide into whole triangles.
  EXPECT_FALSE(backend->Draw(quad.data(), 4, 0, BackendDrawState{}, 4));
  EXPECT_STREQ(backend->LastError(), "primitive vertex count (0x80070057)");
  // The vertex check looks beyond the first vertex: only the third has a bad rhw.
  quad[2].rhw = 0;
  EXPECT_FALSE(backend->Draw(quad.data(), 6, 0, BackendDrawState{}, 4));
  EXPECT_STREQ(backend->LastError(), "invalid vertex (0x80070057)");
  BackendDrawState state;
  state.src_blend = 11;
  // Makes the vertices valid again, so the blend factor is the only thing left to refuse.
  quad[2].rhw = 1;
  EXPECT_FALSE(backend->Draw(quad.data(), 6, 0, state, 4));
  EXPECT_STREQ(backend->LastError(), "unsupported state (0x80070057)");
  // Each refused draw would have covered the target in white, so black everywhere shows that none
  // of them drew anything.
  for (std::uint32_t p : Pixels(*backend)) ASSERT_EQ(p, kBlack);
  // Releasing texture 0 must not take the white texture away, as draws without a texture of their
  // own depend on it.
  backend->ReleaseTexture(0);
  EXPECT_TRUE(backend->Draw(quad.data(), 6, 0, BackendDrawState{}, 4));
}

TEST_F(D3d11DrawTest, ManyBatchesWrapTheVertexRing) {
  auto backend = MakeBackend(4, 4);
  const std::vector<Vertex> quad = Quad(0, 0, 4, 4, 0xFF0000FFu);
  // Points at (-5, -5) leave no pixel, so this batch uses up ring space without touching the
  // picture. They are white, which would stand out against the quads if vertices got mixed up.
  std::vector<Vertex> many(65535, Vertex{-5, -5, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0});
  ASSERT_TRUE(backend->Draw(quad.data(), 6, 0, BackendDrawState{}, 4));
  ASSERT_TRUE(backend->Draw(many.data(), 65535, 0, BackendDrawState{}, 1));  // off screen
  ASSERT_TRUE(backend->Draw(quad.data(), 6, 0, BackendDrawState{}, 4));
  // The ring is device memory written through the context, never mapped by
  // the processor: mapped buffers are memory of another kind, which some
  // drivers set aside in large pools.
  ID3D11DeviceContext* context = nullptr;
  // This call and IAGetVertexBuffers both add a reference, which is why ring and context are
  // released below.
  backend->Device()->GetImmediateContext(&context);
  ID3D11Buffer* ring = nullptr;
  UINT stride = 0, offset = 0;
  // Asks for slot 0 straight after a Draw, while the buffer that it used is still bound; other
  // work on the context could bind something else.
  context->IAGetVertexBuffers(0, 1, &ring, &stride, &offset);
  ASSERT_NE(ring, nullptr);
  D3D11_BUFFER_DESC desc{};
  ring->GetDesc(&desc);
  // Default usage without processor access rules out Map on this buffer.
  EXPECT_EQ(desc.Usage, D3D11_USAGE_DEFAULT);
  EXPECT_EQ(desc.CPUAccessFlags, 0u);
  ring->Release();
  context->Release();
  // The quads are blue, 0xFF0000FF in ARGB. The last one was written after the large batch, so its
  // vertices must have arrived whole.
  for (std::uint32_t p : Pixels(*backend)) ASSERT_EQ(p, 0xFFFF0000u);
}

// A render target of the backend's device standing in for a swap chain's buffer.
ID3D11Texture2D* MakeBackBuffer(ID3D11Device* device, std::uint32_t width, std::uint32_t height) {
  // The caller owns the one reference returned. The presentation test counts on this when it
  // expects the final Release to give 0.
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = width;
  desc.Height = height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  // The brightness pass draws into this texture through a view, which needs the render target
  // flag.
  desc.BindFlags = D3D11_BIND_RENDER_TARGET;
  ID3D11Texture2D* texture = nullptr;
  EXPECT_TRUE(SUCCEEDED(device->CreateTexture2D(&desc, nullptr, &texture)));
  return texture;
}

// Reads only the pixel at (0, 0), so the row pitch of the mapping does not matter. The texture's
// own reference count is the same afterwards.
std::uint32_t FirstPixel(ID3D11Device* device, ID3D11Texture2D* texture) {
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  // A default texture cannot be mapped, so the data goes through a staging copy. Size and format
  // stay those of the source, as CopyResource requires, and a staging texture may not have bind
  // flags.
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ID3D11Texture2D* staging = nullptr;
  EXPECT_TRUE(SUCCEEDED(device->CreateTexture2D(&desc, nullptr, &staging)));
  ID3D11DeviceContext* context = nullptr;
  device->GetImmediateContext(&context);
  context->CopyResource(staging, texture);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // Mapping for reading without a do-not-wait flag blocks until the copy is done, so no flush or
  // query is needed first.
  EXPECT_TRUE(SUCCEEDED(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped)));
  const std::uint32_t first = *static_cast<const std::uint32_t*>(mapped.pData);
  context->Unmap(staging, 0);
  context->Release();
  staging->Release();
  return first;
}

TEST_F(D3d11PresentTest, CopiesOrScalesIntoTheBackBuffer) {
  auto backend = MakeBackend(8, 4);
  backend->Clear(0xFF808080u, 1.0f, true, true);
  ID3D11Device* device = backend->Device();

  // One row taller than the backend's 8 x 4 target; a mismatch is refused, not stretched.
  ID3D11Texture2D* wrong = MakeBackBuffer(device, 8, 5);
  EXPECT_FALSE(backend->Present(wrong, {1, 1, 1}));
  EXPECT_STREQ(backend->LastError(), "presentation target size (0x80070057)");
  EXPECT_EQ(FirstPixel(device, wrong), 0u);  // untouched
  wrong->Release();
  EXPECT_FALSE(backend->Present(nullptr, {1, 1, 1}));
  EXPECT_STREQ(backend->LastError(), "invalid presentation target or scale (0x80070057)");

  struct Case {
    environment::Vector scale;
    std::uint32_t expected;
  };
  // 128 / 255 x 0.5 x 255 = 64; x 2 saturates; channels scale apart.
  const Case cases[] = {{{1, 1, 1}, 0xFF808080u}, {{0.5f, 0.5f, 0.5f}, 0xFF404040u}, {{2, 0, 1}, 0xFF8000FFu}};
  // In the last row red doubles past the top and stays at 255, green goes to 0 and blue keeps 128,
  // which gives 0xFF8000FF.
  for (const Case& c : cases) {
    ID3D11Texture2D* back_buffer = MakeBackBuffer(device, 8, 4);
    ASSERT_TRUE(backend->Present(back_buffer, c.scale)) << backend->LastError();
    EXPECT_EQ(FirstPixel(device, back_buffer), c.expected);
    back_buffer->Release();
  }
  for (std::uint32_t p : Pixels(*backend)) ASSERT_EQ(p, 0xFF808080u);  // target unchanged

  // A brightness pass makes its view on a buffer once, not every frame, and
  // lets go of it when the window is about to resize the buffers.
  ID3D11Texture2D* back_buffer = MakeBackBuffer(device, 8, 4);
  // The cases above made views too, so the count has to start again from zero here.
  backend->ResetDrawStatistics();
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_TRUE(backend->Present(back_buffer, {0.5f, 0.5f, 0.5f})) << backend->LastError();
  }
  EXPECT_EQ(backend->Statistics().presentation_views, 1u);
  EXPECT_EQ(FirstPixel(device, back_buffer), 0xFF404040u);
  backend->ReleasePresentationViews();
  ASSERT_TRUE(backend->Present(back_buffer, {0.5f, 0.5f, 0.5f})) << backend->LastError();
  EXPECT_EQ(backend->Statistics().presentation_views, 2u);  // made anew after letting go
  backend->ReleasePresentationViews();
  // Release returns the references that are left. A view still held by the backend would keep the
  // buffer alive, and a window could then not resize its swap chain.
  EXPECT_EQ(back_buffer->Release(), 0u);  // nothing of the backend holds it any more
  // Drawing after a presentation binds the pipeline again.
  const std::vector<Vertex> quad = Quad(0, 0, 8, 4, 0xFF0000FFu);
  ASSERT_TRUE(backend->Draw(quad.data(), 6, 0, BackendDrawState{}, 4));
  EXPECT_EQ(Pixels(*backend)[0], 0xFFFF0000u);
}

// A frame with a colour bias that reads the frame and a brightness below 1:
// after the first frame nothing new is made on the device, each costs one
// pass, and every frame shows the same pixels.
TEST_F(D3d11PresentTest, BiasAndBrightnessCostOnePassEachAndMakeNothingPerFrame) {
  auto backend = MakeBackend(8, 4);
  ID3D11Device* device = backend->Device();
  ID3D11Texture2D* back_buffer = MakeBackBuffer(device, 8, 4);
  for (int frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE(frame);
    // Resetting inside the loop makes the counts below belong to one frame each.
    backend->ResetDrawStatistics();
    // The tint changes the target itself. Without a new clear it would pile up: red 192 x 1.5
    // would already saturate in the second frame.
    backend->Clear(0xFF808080u, 1.0f, true, true);
    ASSERT_TRUE(backend->TintFrame({1.5f, 1, 1}, {0, 0, -0.25f})) << backend->LastError();
    ASSERT_TRUE(backend->Present(back_buffer, {0.5f, 0.5f, 0.5f})) << backend->LastError();
    // Bias: 128 x 1.5 = 192 red, 128 / 255 - 0.25 -> 64 blue; brightness
    // halves each: 96, 64, 32 (texture word, red in the low byte).
    EXPECT_EQ(FirstPixel(device, back_buffer), 0xFF204060u);
    // One pass for the tint and one for the brightness.
    EXPECT_EQ(backend->Statistics().frame_passes, 2u);
    // Only the first frame may make the view and the spare buffer; a later count above 0 would
    // mean that something is made anew per frame.
    EXPECT_EQ(backend->Statistics().presentation_views, frame == 0 ? 1u : 0u);
    EXPECT_EQ(backend->Statistics().frame_buffers, frame == 0 ? 1u : 0u);  // the tint's spare buffer
  }
  // Views go first, so that the Release below is not left with a reference held by the backend.
  backend->ReleasePresentationViews();
  back_buffer->Release();
}

TEST_F(D3d11ProgramsTest, SameProgramCompilesOnce) {
  const std::string_view source = shaders::TintSource();
  // The counter may already stand above zero from earlier compilations, so only differences from
  // this value are checked.
  const std::size_t before = ShaderCompilerCalls();
  for (int round = 0; round < 3; ++round) {
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    EXPECT_TRUE(SUCCEEDED(CompileShaderCached(source.data(), source.size(), "cache probe", nullptr, nullptr, "PSAdd",
                                              "ps_5_0", 0, 0, &code, &errors)));
    // Only the first round runs the compiler and may bring back warnings; an answer from the cache
    // must leave errors null.
    if (round > 0) {
      EXPECT_EQ(errors, nullptr);
    }
    // Each call hands out a reference of its own, so every round releases what it got.
    if (code != nullptr) code->Release();
    if (errors != nullptr) errors->Release();
  }
  EXPECT_EQ(ShaderCompilerCalls(), before + 1);
  // Another flag word is another program.
  ID3D10Blob* code = nullptr;
  // Everything but the flags equals the calls above, so a second compilation shows that the flags
  // are part of the cache key. The errors pointer may be null.
  EXPECT_TRUE(SUCCEEDED(CompileShaderCached(source.data(), source.size(), "cache probe", nullptr, nullptr, "PSAdd",
                                            "ps_5_0", 0x8000, 0, &code, nullptr)));
  if (code != nullptr) code->Release();
  EXPECT_EQ(ShaderCompilerCalls(), before + 2);
}

// Every program the backend asks for is built with the client, and this
// platform's device creates each of them.
TEST_F(D3d11ProgramsTest, EveryProgramIsBuiltInAndAccepted) {
  auto backend = MakeBackend(4, 4);
  ID3D11Device* device = backend->Device();
  struct Case {
    const char* name;
    const char* entry;
    const char* macros;
  };
  // The macro text is part of the lookup, so spelling and order must match the built-in table
  // exactly.
  const char* kWide = "WIDESCREEN=1";
  const char* kLit = "WIDESCREEN=1,ENVIRONMENT=1";
  const char* kAll = "WIDESCREEN=1,ENVIRONMENT=1,DYNAMIC_LIGHT=1";
  std::vector<Case> cases;
  // Three macro sets with four entry points make 12 cases; the 4 palette programs and the 10 below
  // bring the total to 26.
  for (const char* macros : {kWide, kLit, kAll}) {
    for (const char* entry : {"VSMain", "PSMain", "GSPoint", "GSLine"}) {
      cases.push_back({"renderer", entry, macros});
    }
  }
  for (const char* entry : {"PSPalette0", "PSPalette1", "PSPalette2", "PSPalette3"}) {
    cases.push_back({"palette terrain", entry, kWide});
  }
  const Case others[] = {{"world mesh", "VSWorld", kWide},
                         {"world mesh", "GSWorld", kWide},
                         {"frame tint", "VS", ""},
                         {"frame tint", "PS", ""},
                         {"frame tint", "PSAdd", ""},
                         {"aspect transfer", "VS", ""},
                         {"aspect transfer", "PS", ""},
                         {"shadow", "ShadowVS", ""},
                         {"sky", "SkyVS", ""},
                         {"sky", "SkyPS", ""}};
  cases.insert(cases.end(), std::begin(others), std::end(others));
  // Together with the lookups below, equal sizes also catch a built-in program that is missing
  // from this list. A new program therefore needs a case here.
  EXPECT_EQ(BuiltInPrograms().size(), cases.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.entry + " " + c.macros);
    const std::span<const std::uint8_t> code = BuiltInProgramCode(c.name, c.entry, c.macros);
    // Empty code means that no program matches the three texts. Stopping here keeps the device
    // from being given a null pointer.
    ASSERT_FALSE(code.empty());
    // Takes the object of whichever stage is created below; as only Release is called on it, the
    // common COM base is enough.
    IUnknown* program = nullptr;
    HRESULT result = E_FAIL;
    const std::string entry = c.entry;
    // The entry name decides the stage. SkyPS does not begin with PS and has to be named, while
    // VSMain, VSWorld, ShadowVS and SkyVS fall through to the vertex branch.
    if (entry.rfind("PS", 0) == 0 || entry == "SkyPS") {
      result =
          device->CreatePixelShader(code.data(), code.size(), nullptr, reinterpret_cast<ID3D11PixelShader**>(&program));
    } else if (entry.rfind("GS", 0) == 0) {
      result = device->CreateGeometryShader(code.data(), code.size(), nullptr,
                                            reinterpret_cast<ID3D11GeometryShader**>(&program));
    } else {
      result = device->CreateVertexShader(code.data(), code.size(), nullptr,
                                          reinterpret_cast<ID3D11VertexShader**>(&program));
    }
    EXPECT_EQ(result, S_OK);
    if (program != nullptr) program->Release();
  }
}

TEST_F(D3d11PendingTest, OperationsOfLaterWorkFailWithTheirTexts) {
  auto backend = MakeBackend(8, 8);
  // 0 is the failure value for a mesh handle; an empty mesh is refused with it.
  EXPECT_EQ(backend->CreateMesh({}, {}), 0u);
  EXPECT_STREQ(backend->LastError(), "invalid static mesh size (0x80070057)");
  // No mesh has been made at this point, as the call above failed, so the camera has nothing to
  // apply to.
  EXPECT_FALSE(backend->SetWorldCamera(WorldCamera{}));
  EXPECT_STREQ(backend->LastError(), "world camera without mesh (0x80070057)");
  // A default camera and default sky settings count as disabled, which this call reports as an
  // error instead of quietly drawing nothing.
  EXPECT_FALSE(backend->DrawSky(EnvironmentCamera{}, {}));
  EXPECT_STREQ(backend->LastError(), "sky camera / disabled sky (0x80070057)");
  EXPECT_FALSE(backend->SetEnvironmentLighting(EnvironmentCamera{}, EnvironmentLightingInput{}));
  EXPECT_STREQ(backend->LastError(), "environment camera / disabled lighting (0x80070057)");
  EXPECT_FALSE(backend->SetPaletteShades(std::vector<std::uint32_t>(3)));
  EXPECT_STREQ(backend->LastError(), "palette shade table dimensions (0x80070057)");
  EXPECT_TRUE(backend->Resize(8, 8));
  // One more than 16384, the largest side of a 2D texture in Direct3D 11.
  EXPECT_FALSE(backend->Resize(16385, 10));
  EXPECT_STREQ(backend->LastError(), "invalid standalone target size (0x80070057)");
  // The refused resize must leave the backend usable, and a tint of scale 1 and bias 0 is valid
  // input.
  EXPECT_TRUE(backend->TintFrame({1, 1, 1}, {0, 0, 0}));
}

}  // namespace
}  // namespace osk::renderer
