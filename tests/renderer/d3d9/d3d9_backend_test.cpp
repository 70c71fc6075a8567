// The Direct3D 9 backend on the device: resources, sizes, readbacks and the
// tint, checked by reading the target back.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/create_backend.h"
#include "app/d3d11_backend_factory.h"
#include "renderer/d3d11/d3d11_backend.h"
#include "renderer/d3d9/d3d9_backend.h"
#include "tests/renderer/d3d9/d3d9_test_support.h"

namespace osk::renderer {
namespace {

// Readback words keep alpha in the top byte and red in bits 0-7. Black is the same word in either
// channel order, so it can stand next to clear colours, which are written 0xAARRGGBB.
constexpr std::uint32_t kBlack = 0xFF000000u;

using testing::MakeD3d9Backend;
using testing::Pixels;

// A backend with a device of its own.
std::unique_ptr<D3d9Backend> MakeOwnBackend(std::uint32_t width, std::uint32_t height) {
  auto backend = std::make_unique<D3d9Backend>();
  // A fatal ASSERT needs a function that returns void, so a failed Initialize is recorded here and
  // the backend is still returned. The caller then runs on with an object that has no device.
  EXPECT_TRUE(backend->Initialize(width, height, nullptr)) << backend->LastError();
  return backend;
}

// Two triangles covering pixels [x0, x1) x [y0, y1) with uv 0..1.
std::vector<Vertex> Quad(float x0, float y0, float x1, float y1, std::uint32_t diffuse = 0xFFFFFFFFu) {
  // Direct3D 9 puts pixel centres on whole coordinates, so the corners move back by half a pixel.
  // Quad(0, 0, 8, 8) spans -0.5 to 7.5 and covers the centres 0 to 7; without the shift, edge
  // pixels and texel sampling would depend on the fill rule.
  const Vertex a{x0 - 0.5f, y0 - 0.5f, 0.5f, 1, diffuse, 0, 0, 0};
  const Vertex b{x1 - 0.5f, y0 - 0.5f, 0.5f, 1, diffuse, 0, 1, 0};
  const Vertex c{x0 - 0.5f, y1 - 0.5f, 0.5f, 1, diffuse, 0, 0, 1};
  const Vertex d{x1 - 0.5f, y1 - 0.5f, 0.5f, 1, diffuse, 0, 1, 1};
  // The triangles share the diagonal b-c and have the same winding, so culling would treat both
  // halves alike.
  return {a, b, c, c, b, d};
}

TEST(D3d9BackendTest, InitializeMakesTargetsAndTheWhiteTexture) {
  auto backend = MakeD3d9Backend(64, 48);
  EXPECT_EQ(backend->TargetWidth(), 64u);
  EXPECT_EQ(backend->TargetHeight(), 48u);
  EXPECT_EQ(backend->LogicalWidth(), 64u);
  EXPECT_EQ(backend->LogicalHeight(), 48u);
  EXPECT_EQ(backend->TextureCount(), 0u);  // the white texture is not counted
  EXPECT_FALSE(backend->SupportsTerrainMaterials());
  // The target must already read opaque black here, before the test has cleared it or drawn into
  // it.
  for (const std::uint32_t p : Pixels(*backend)) ASSERT_EQ(p, kBlack);
  // Texture 0 is white: a draw with it shows the diffuse colour.
  const std::vector<Vertex> quad = Quad(0, 0, 64, 48, 0xFF336699u);
  ASSERT_TRUE(backend->Draw(quad.data(), 6, 0, BackendDrawState{}, 4)) << backend->LastError();
  // Vertex colours are 0xAARRGGBB while readback words hold red lowest. Red 0x33, green 0x66 and
  // blue 0x99 therefore come back as 0xFF996633.
  for (const std::uint32_t p : Pixels(*backend)) ASSERT_EQ(p, 0xFF996633u);
}

TEST(D3d9BackendTest, CreateBackendMakesTheDirect3D9Backend) {
  std::unique_ptr<Backend> backend = quorvel::client::CreateBackend("d3d9", 32, 24, false);
  ASSERT_NE(dynamic_cast<D3d9Backend*>(backend.get()), nullptr);
  EXPECT_EQ(backend->TargetWidth(), 32u);
  // The factory reports a bad size by throwing, unlike Initialize, which returns false and leaves
  // its reason in LastError.
  EXPECT_THROW(quorvel::client::CreateBackend("d3d9", 0, 24, false), std::runtime_error);
  // GPU timing, which a profile needs, exists only on Direct3D 11.
  EXPECT_EQ(quorvel::client::SupportsGpuTiming(*backend), nullptr);
  std::unique_ptr<Backend> d3d11 = quorvel::client::CreateBackend("d3d11", 32, 24, true);
  EXPECT_NE(quorvel::client::SupportsGpuTiming(*d3d11), nullptr);
}

TEST(D3d9BackendTest, RedAndBlueRoundTrip) {
  struct Case {
    const char* name;
    std::uint32_t word;
  };
  // In each word red and blue differ, so a channel swap made on just one side of the round trip
  // shows up: 0xFF204080 would read back as 0xFF804020. A grey word would pass either way.
  const Case cases[] = {{"opaque red", 0xFF0000FFu}, {"opaque blue", 0xFFFF0000u}, {"mixed", 0xFF204080u}};
  auto backend = MakeD3d9Backend(8, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A single texel fills the whole quad whatever the filter, and the quad's default white
    // diffuse leaves it unchanged. Each case uploads to id 1 again, so replacing an existing
    // texture is covered as well.
    ASSERT_TRUE(backend->UploadTexture(1, {Image{1, 1, {c.word}}})) << backend->LastError();
    const std::vector<Vertex> quad = Quad(0, 0, 8, 8);
    ASSERT_TRUE(backend->Draw(quad.data(), 6, 1, BackendDrawState{}, 4)) << backend->LastError();
    for (const std::uint32_t p : Pixels(*backend)) ASSERT_EQ(p, c.word);
  }
  // The clear colour is 0xAARRGGBB; readback words hold red in bits 0-7.
  backend->Clear(0xFFFF0000u, 1.0f, true, true);
  for (const std::uint32_t p : Pixels(*backend)) ASSERT_EQ(p, 0xFF0000FFu);
}

TEST(D3d9BackendTest, MipChainsAreCheckedLevelByLevel) {
  auto backend = MakeD3d9Backend(8, 8);
  const auto level = [](std::uint32_t w, std::uint32_t h, std::uint32_t word) {
    // The width is widened before the multiplication, so the product is formed in size_t and not
    // in 32 bits.
    return Image{w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h, word)};
  };
  // Each level halves both sides and stops at 1: 4 x 2, then 2 x 1, then 1 x 1. The lower levels
  // hold zero words, so a later sample from one of them could not pass for the red of level 0.
  ASSERT_TRUE(backend->UploadTexture(3, {level(4, 2, 0xFF0000FFu), level(2, 1, 0), level(1, 1, 0)}))
      << backend->LastError();
  // The level after 4 x 2 has to be 2 x 1. A height of 2 was not halved, so the whole chain is
  // refused although its first level is valid.
  EXPECT_FALSE(backend->UploadTexture(3, {level(4, 2, 0xFFFF0000u), level(2, 2, 0)}));
  EXPECT_STREQ(backend->LastError(), "Invalid DX9 mip");
  EXPECT_FALSE(backend->UploadTexture(3, {}));
  EXPECT_STREQ(backend->LastError(), "Empty DX9 texture");
  Image short_level = level(2, 2, 0);
  // Three words remain for a 2 x 2 level. The pixel count has to match the stated size, and a
  // mismatch gives the same error as a wrong level size.
  short_level.pixels.pop_back();
  EXPECT_FALSE(backend->UploadTexture(3, {short_level}));
  EXPECT_STREQ(backend->LastError(), "Invalid DX9 mip");
  // The failed uploads left the first texture of id 3 in place.
  BackendDrawState state;
  state.mipmaps = 0;
  const std::vector<Vertex> quad = Quad(0, 0, 8, 8);
  ASSERT_TRUE(backend->Draw(quad.data(), 6, 3, state, 4)) << backend->LastError();
  EXPECT_EQ(Pixels(*backend)[0], 0xFF0000FFu);
}

TEST(D3d9BackendTest, TextureCountRule) {
  auto backend = MakeD3d9Backend(8, 8);
  EXPECT_EQ(backend->TextureCount(), 0u);
  ASSERT_TRUE(backend->UploadTexture(5, {Image{1, 1, {0xFFFFFFFFu}}}));
  ASSERT_TRUE(backend->UploadIndexedTexture(5, {IndexedImage{1, 1, {3}}}));
  EXPECT_EQ(backend->TextureCount(), 2u);  // one id, two namespaces
  // UpdateImage with an id that holds nothing yet creates the texture, which raises the count from
  // 2 to 3.
  ASSERT_TRUE(backend->UpdateImage(6, Image{2, 1, {1, 2}}));
  EXPECT_EQ(backend->TextureCount(), 3u);
  // One release drops both the colour texture and the indexed texture stored under id 5, so the
  // count falls by two, from 3 to 1.
  backend->ReleaseTexture(5);
  EXPECT_EQ(backend->TextureCount(), 1u);
  // Releasing the white texture takes it away; draws with id 0 then fail.
  backend->ReleaseTexture(0);
  EXPECT_EQ(backend->TextureCount(), 1u);
  const std::vector<Vertex> quad = Quad(0, 0, 8, 8);
  EXPECT_FALSE(backend->Draw(quad.data(), 6, 0, BackendDrawState{}, 4));
  // This is the message of the Microsoft standard library's std::map::at. The expectation depends
  // on that exact wording, here and in the other tests that look up unknown ids.
  EXPECT_STREQ(backend->LastError(), "invalid map<K, T> key");
}

TEST(D3d9BackendTest, FailedCreationsTakeNoId) {
  auto backend = MakeD3d9Backend(8, 8);
  // Meshes and lightmaps draw their ids from one counter, and 0 means failure. The sequence below
  // is mesh 1, two failures, mesh 2, lightmap 3.
  EXPECT_EQ(backend->CreateMesh({Vertex{}}, {}), 1u);
  // A 3 x 3 lightmap needs nine values and gets eight.
  EXPECT_EQ(backend->CreateLightmap(TerrainLightmap{3, 3, std::vector<std::int32_t>(8), {}, {}}), 0u);
  EXPECT_STREQ(backend->LastError(), "Invalid DX9 lightmap");
  // With three vertices the valid indices are 0 to 2, so index 3 is rejected when the mesh is
  // created and not first at the draw.
  EXPECT_EQ(backend->CreateMesh(std::vector<Vertex>(3), {0, 1, 3}), 0u);
  EXPECT_STREQ(backend->LastError(), "DX9 mesh index");
  EXPECT_EQ(backend->CreateMesh({}, {}), 2u);  // the ids the failures would have taken
  EXPECT_EQ(backend->CreateLightmap(TerrainLightmap{2, 2, std::vector<std::int32_t>(4), {}, {}}), 3u);
  EXPECT_EQ(backend->MeshCount(), 2u);
  EXPECT_FALSE(backend->UpdateLightmap(9, std::vector<std::int32_t>(4)));
  EXPECT_STREQ(backend->LastError(), "invalid map<K, T> key");
  // The lightmap was created as 2 x 2, and an update has to bring exactly four values. Five are
  // refused, not cut short.
  EXPECT_FALSE(backend->UpdateLightmap(3, std::vector<std::int32_t>(5)));
  EXPECT_STREQ(backend->LastError(), "Invalid DX9 lightmap");
  EXPECT_TRUE(backend->UpdateLightmap(3, std::vector<std::int32_t>(4, 1 << 16))) << backend->LastError();
  // A shade table has 128 levels of 256 entries, 32768 words in all; this one is a single word
  // short.
  EXPECT_FALSE(backend->SetPaletteShades(std::vector<std::uint32_t>(32767)));
  EXPECT_STREQ(backend->LastError(), "DX9 palette dimensions");
}

TEST(D3d9BackendTest, TargetSizesAndAspectModes) {
  auto backend = MakeD3d9Backend(640, 480);
  EXPECT_FALSE(backend->Resize(0, 480));
  EXPECT_STREQ(backend->LastError(), "Unsupported DX9 target size");
  EXPECT_FALSE(backend->Resize(1u << 20, 480));
  EXPECT_STREQ(backend->LastError(), "Unsupported DX9 target size");
  // Both refused sizes leave the old target in place, so a caller can carry on drawing after a
  // failed Resize.
  EXPECT_EQ(backend->TargetWidth(), 640u);
  EXPECT_EQ(backend->TargetHeight(), 480u);
  EXPECT_FALSE(backend->SetAspectMode(3));
  ASSERT_TRUE(backend->SetAspectMode(1)) << backend->LastError();
  // Mode 1 keeps the width and takes three quarters of the height, 480 x 3 / 4 = 360. The logical
  // size, in which callers place their vertices, stays at 480.
  EXPECT_EQ(backend->TargetHeight(), 360u);
  EXPECT_EQ(backend->LogicalHeight(), 480u);
  // Resize takes the logical size and keeps the aspect mode that was set before it, so 854 x 480
  // again gives a target 360 rows high.
  ASSERT_TRUE(backend->Resize(854, 480)) << backend->LastError();
  EXPECT_EQ(backend->TargetWidth(), 854u);
  EXPECT_EQ(backend->TargetHeight(), 360u);
  EXPECT_EQ(backend->LogicalWidth(), 854u);
  EXPECT_EQ(backend->LogicalHeight(), 480u);
  // Setting the mode that is already active counts as success.
  EXPECT_TRUE(backend->SetAspectMode(1));
}

TEST(D3d9BackendTest, PresentedPixelsAreLetterboxed) {
  auto backend = MakeD3d9Backend(640, 480);
  ASSERT_TRUE(backend->SetAspectMode(1)) << backend->LastError();
  backend->Clear(0xFFFF0000u, 1.0f, true, true);
  std::vector<std::uint32_t> presented;
  ASSERT_TRUE(backend->ReadPresentedPixels(presented)) << backend->LastError();
  ASSERT_EQ(presented.size(), 640u * 480u);
  for (std::uint32_t y = 0; y < 480; ++y) {
    // The 360 target rows sit in the middle of 480, leaving (480 - 360) / 2 = 60 black rows at
    // each end. The picture fills rows 60 to 419.
    const std::uint32_t expected = y < 60 || y >= 420 ? kBlack : 0xFF0000FFu;
    // A step of 79 samples nine columns, 0 to 632, in each row. That is enough to see a bar or a
    // shifted row without comparing all 307200 words.
    for (std::uint32_t x = 0; x < 640; x += 79) ASSERT_EQ(presented[y * 640 + x], expected) << x << ", " << y;
  }
  // The logical readback squeezes the central 4:3 column back to 640 x 480.
  std::vector<std::uint32_t> logical;
  ASSERT_TRUE(backend->ReadLogicalPixels(logical)) << backend->LastError();
  ASSERT_EQ(logical.size(), 640u * 480u);
  // No black bars may remain here: the logical readback takes the picture itself, not the
  // letterboxed output.
  for (const std::uint32_t p : logical) ASSERT_EQ(p, 0xFF0000FFu);
}

TEST(D3d9BackendTest, SevenVerticesDrawTwoTriangles) {
  auto backend = MakeD3d9Backend(8, 8);
  std::vector<Vertex> vertices = Quad(0, 0, 8, 8, 0xFF00FF00u);
  // The seventh vertex starts a third triangle that is never completed. It is far outside the
  // target and has another colour, so using it in place of a quad corner would disturb the green.
  vertices.push_back(Vertex{100, 100, 0.5f, 1, 0xFFFF0000u, 0, 0, 0});
  ASSERT_TRUE(backend->Draw(vertices.data(), 7, 0, BackendDrawState{}, 4)) << backend->LastError();
  for (const std::uint32_t p : Pixels(*backend)) ASSERT_EQ(p, 0xFF00FF00u);
  // Texture 99 does not exist, and a draw with an unknown texture fails when there is something to
  // draw. Success shows that the empty draw returns before the lookup.
  EXPECT_TRUE(backend->Draw(vertices.data(), 0, 99, BackendDrawState{}, 4));  // nothing is touched
  EXPECT_TRUE(backend->Draw(vertices.data(), 2, 0, BackendDrawState{}, 4));   // no whole triangle
}

TEST(D3d9BackendTest, OnlyPointsLinesAndTrianglesAreDrawn) {
  auto backend = MakeD3d9Backend(8, 8);
  const std::vector<Vertex> quad = Quad(0, 0, 8, 8, 0xFF00FF00u);
  // 0 none, 3 line strip, 5 triangle strip, 6 fan, and kinds the device lacks.
  for (const std::uint32_t kind : {0u, 3u, 5u, 6u, 7u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(kind);
    EXPECT_FALSE(backend->Draw(quad.data(), 6, 0, BackendDrawState{}, kind));
    EXPECT_STREQ(backend->LastError(), "primitive vertex count");
    // The kind is checked even when there are no vertices, whereas an empty draw of a supported
    // kind succeeds.
    EXPECT_FALSE(backend->Draw(quad.data(), 0, 0, BackendDrawState{}, kind));
  }
  // This has to come before the accepted kinds below, which do write to the target.
  for (const std::uint32_t p : Pixels(*backend)) ASSERT_EQ(p, kBlack);
  for (const std::uint32_t kind : {1u, 2u, 4u}) {
    SCOPED_TRACE(kind);
    // Six vertices make whole primitives for each of these kinds: six points, three lines or two
    // triangles.
    EXPECT_TRUE(backend->Draw(quad.data(), 6, 0, BackendDrawState{}, kind)) << backend->LastError();
  }
}

TEST(D3d9BackendTest, TintFrameScalesEveryPixel) {
  auto backend = MakeD3d9Backend(16, 8);
  backend->Clear(0x80C88040u, 1.0f, true, true);
  // The first triple multiplies the colour and the second is added to it, so ones and zeros must
  // change nothing. The clear colour 0x80C88040 reads back as 0x804080C8 with red and blue
  // exchanged.
  ASSERT_TRUE(backend->TintFrame({1, 1, 1}, {0, 0, 0})) << backend->LastError();
  for (const std::uint32_t p : Pixels(*backend)) ASSERT_EQ(p, 0x804080C8u);
  ASSERT_TRUE(backend->TintFrame({0.5f, 0.5f, 0.5f}, {0, 0, 0})) << backend->LastError();
  for (const std::uint32_t p : Pixels(*backend)) ASSERT_EQ(p, 0x80204064u);  // halves, alpha kept
  // A zero scale removes the old colour and leaves the offset: red 1 gives 0xFF, green 0 gives
  // 0x00 and blue 0.5 gives 127.5, stored as 0x80. Alpha 0x80 is still untouched.
  ASSERT_TRUE(backend->TintFrame({0, 0, 0}, {1, 0, 0.5f})) << backend->LastError();
  for (const std::uint32_t p : Pixels(*backend)) ASSERT_EQ(p, 0x808000FFu);
  // The frame stays drawable after the tint.
  const std::vector<Vertex> quad = Quad(0, 0, 8, 8, 0xFF0000FFu);
  ASSERT_TRUE(backend->Draw(quad.data(), 6, 0, BackendDrawState{}, 4)) << backend->LastError();
  const std::vector<std::uint32_t> pixels = Pixels(*backend);
  EXPECT_EQ(pixels[0], 0xFFFF0000u);
  // Pixel 15 ends the first row, beyond the eight columns the quad covers, so it must still show
  // the tinted colour.
  EXPECT_EQ(pixels[15], 0x808000FFu);
}

// The tint draws into a spare buffer that takes the target's place: the
// depth stays, and a shared image bound afterwards shows the tinted frame.
TEST(D3d9BackendTest, TintedFrameKeepsItsDepthAndIsShared) {
  auto backend = MakeD3d9Backend(8, 4);
  // The viewer has to come from CreateCompatible, because a shared image can be bound only between
  // backends on the same device.
  std::unique_ptr<Backend> viewer = backend->CreateCompatible(8, 4);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);  // the second round draws into the buffer the first one left spare
    backend->Clear(0xFF808080u, 0.25f, true, true);
    ASSERT_TRUE(backend->TintFrame({0.5f, 1, 1}, {0, 0, 0})) << backend->LastError();
    std::vector<Vertex> behind = Quad(0, 0, 4, 4, 0xFF0000FFu);  // z 0.5: behind the cleared depth
    std::vector<Vertex> in_front = Quad(4, 0, 8, 4, 0xFF00FF00u);
    // 0.125 is nearer than the cleared depth of 0.25, so this half must pass the depth test. The
    // other half, at 0.5, must fail it and leave the tinted grey visible.
    for (Vertex& v : in_front) v.z = 0.125f;
    ASSERT_TRUE(backend->Draw(behind.data(), 6, 0, BackendDrawState{}, 4)) << backend->LastError();
    ASSERT_TRUE(backend->Draw(in_front.data(), 6, 0, BackendDrawState{}, 4)) << backend->LastError();
    // 128 x 0.5 = 64 in red (the low byte of the texture word).
    const std::vector<std::uint32_t> pixels = Pixels(*backend);
    EXPECT_EQ(pixels[0], 0xFF808040u);
    EXPECT_EQ(pixels[7], 0xFF00FF00u);
    // The image is bound again in each round, after the tint, because the tint changes which
    // buffer is the target.
    ASSERT_TRUE(viewer->BindSharedImage(3, *backend));
    const std::vector<Vertex> whole = Quad(0, 0, 8, 4);
    ASSERT_TRUE(viewer->Draw(whole.data(), 6, 3, BackendDrawState{}, 4)) << viewer->LastError();
    // Both targets are 8 x 4, so each viewer pixel samples one texel and the two frames can be
    // compared word for word.
    EXPECT_EQ(Pixels(*viewer), pixels);
  }
}

TEST(D3d9BackendTest, CompatibleBackendsShareTheDevice) {
  // The backend gets a device of its own, not the one the tests share, so that the later steps can
  // check refusals between devices and what happens when the first owner goes away.
  auto first = MakeOwnBackend(8, 8);
  std::unique_ptr<Backend> second = first->CreateCompatible(4, 4);
  auto* second9 = dynamic_cast<D3d9Backend*>(second.get());
  ASSERT_NE(second9, nullptr);
  EXPECT_EQ(second9->SharedContext(), first->SharedContext());
  EXPECT_THROW(first->CreateCompatible(0, 4), std::runtime_error);

  // A shared image is the other backend's current colour texture.
  second->Clear(0xFF00FF00u, 1.0f, true, true);
  // Binding to id 0 puts the other target in the place of the white texture, so the following draw
  // with id 0 shows green. The 4 x 4 image is stretched over 8 x 8 pixels.
  ASSERT_TRUE(first->BindSharedImage(0, *second));
  const std::vector<Vertex> quad = Quad(0, 0, 8, 8);
  ASSERT_TRUE(first->Draw(quad.data(), 6, 0, BackendDrawState{}, 4)) << first->LastError();
  for (const std::uint32_t p : Pixels(*first)) ASSERT_EQ(p, 0xFF00FF00u);

  // Targets change places with their sizes.
  ASSERT_TRUE(first->SwapTargets(*second));
  EXPECT_EQ(first->TargetWidth(), 4u);
  EXPECT_EQ(second->TargetWidth(), 8u);
  auto other_device = MakeD3d9Backend(4, 4);  // the shared device of the other tests
  // Textures cannot move between devices, so both the swap and the binding are refused with false.
  EXPECT_FALSE(first->SwapTargets(*other_device));
  EXPECT_FALSE(first->BindSharedImage(1, *other_device));
  D3d11Backend d3d11;
  EXPECT_FALSE(first->SwapTargets(d3d11));
  // The refused swaps must not have exchanged even the sizes; 4 is still the width from the
  // successful swap.
  EXPECT_EQ(first->TargetWidth(), 4u);

  // The device lives on with the second backend.
  first.reset();
  second->Clear(0xFF0000FFu, 1.0f, true, true);
  // After the swap this is the 8 x 8 target that the destroyed backend created, so the second
  // backend must keep both the target and the device alive by itself.
  for (const std::uint32_t p : Pixels(*second)) ASSERT_EQ(p, 0xFFFF0000u);
}

TEST(D3d9BackendTest, RetainedBufferKeepsTheEarlierFrame) {
  auto backend = MakeD3d9Backend(4, 4);
  backend->Clear(0xFFFF0000u, 1.0f, true, true);
  // Turning retention on copies the current red frame. The blue clear that follows changes the
  // live buffer alone, and each swap exchanges the two.
  ASSERT_TRUE(backend->SetRetainedBuffer(true)) << backend->LastError();
  backend->Clear(0xFF0000FFu, 1.0f, true, true);
  backend->SwapRetainedBuffers();
  EXPECT_EQ(Pixels(*backend)[0], 0xFF0000FFu);  // the red copy
  backend->SwapRetainedBuffers();
  EXPECT_EQ(Pixels(*backend)[0], 0xFFFF0000u);
}

TEST(D3d9BackendTest, MeshRangesAndUnknownIds) {
  auto backend = MakeD3d9Backend(8, 8);
  const MeshId mesh = backend->CreateMesh(std::vector<Vertex>(6), {});
  ASSERT_NE(mesh, 0u);
  // The arguments after the mesh are the first element and the count. Four is not a multiple of
  // three, so this range would end inside a triangle.
  EXPECT_FALSE(backend->DrawMesh(mesh, 0, 4, 0, BackendDrawState{}));
  EXPECT_STREQ(backend->LastError(), "Invalid mesh range");
  // Three plus six passes the end of the six vertices, although the count itself is whole
  // triangles.
  EXPECT_FALSE(backend->DrawMesh(mesh, 3, 6, 0, BackendDrawState{}));
  EXPECT_STREQ(backend->LastError(), "Invalid mesh range");
  EXPECT_FALSE(backend->DrawMesh(mesh + 1, 0, 3, 0, BackendDrawState{}));
  EXPECT_STREQ(backend->LastError(), "invalid map<K, T> key");
  EXPECT_TRUE(backend->DrawMesh(mesh, 0, 6, 0, BackendDrawState{})) << backend->LastError();
  backend->ReleaseMesh(mesh);
  EXPECT_EQ(backend->MeshCount(), 0u);
}

TEST(D3d9BackendTest, BeforeInitializeOperationsFailWithAText) {
  D3d9Backend backend;
  EXPECT_EQ(backend.TargetWidth(), 0u);
  EXPECT_FALSE(backend.UploadTexture(1, {Image{1, 1, {0}}}));
  // Only the presence of a text is checked, not its wording.
  EXPECT_STRNE(backend.LastError(), "");
  std::vector<std::uint32_t> pixels;
  EXPECT_FALSE(backend.ReadPixels(pixels));
  // It returns nothing that could report a missing device, so the check is that the call comes
  // back at all.
  backend.InvalidateState();
}

// A plain top-level window to present into.
class TestWindow {
 public:
  TestWindow(int width, int height) {
    RECT rect{0, 0, width, height};
    // The outer rectangle grows around the wanted client area, and its left and top become
    // negative. Width and height must therefore be taken as differences, not from right and bottom
    // alone.
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    // STATIC is a window class that the system provides, so the test needs no class registration
    // or window procedure.
    hwnd_ = CreateWindowExW(0, L"STATIC", L"d3d9 present test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                            rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, GetModuleHandleW(nullptr),
                            nullptr);
  }
  ~TestWindow() {
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  }
  // The destructor destroys the handle, so a copy would destroy the same window twice.
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;
  HWND Handle() const { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
};

TEST(D3d9BackendTest, PresentsIntoAWindowThroughItsOwnChain) {
  // The window is declared before the backend and so outlives it; the chain that presents into the
  // window is gone before its handle is.
  TestWindow window(64, 48);
  ASSERT_NE(window.Handle(), nullptr);
  auto backend = MakeD3d9Backend(32, 24);
  backend->Clear(0xFF00FF00u, 1.0f, true, true);
  EXPECT_TRUE(backend->Present(window.Handle(), false)) << backend->LastError();
  EXPECT_TRUE(backend->Present(window.Handle(), true)) << backend->LastError();  // a new chain for vsync
  // The frame stays in the colour buffer after presenting.
  EXPECT_EQ(Pixels(*backend)[0], 0xFF00FF00u);
  ShowWindow(window.Handle(), SW_MINIMIZE);
  // A minimised window has no client area to present into, and that must count as success, not as
  // an error.
  EXPECT_TRUE(backend->Present(window.Handle(), true)) << backend->LastError();
}

}  // namespace
}  // namespace osk::renderer
