// Frame operations, meshes and resources of the Direct3D 11 backend, checked
// by reading the target back.

#include <windows.h>
#include <d3d11.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "renderer/d3d11/d3d11_backend.h"
#include "tests/renderer/d3d11/d3d11_test_support.h"

namespace osk::renderer {
namespace {

// Opaque black reads the same in a clear colour and in a readback, as its red and blue bytes are
// equal.
constexpr std::uint32_t kBlack = 0xFF000000u;
// Clear and vertex colours hold red in bits 16 to 23, while readbacks and uploaded images hold it
// in the lowest byte. Red and blue therefore trade places: 0xFF0000FF given as a vertex colour is
// blue and reads back as 0xFFFF0000.
constexpr std::uint32_t kRed = 0xFF0000FFu;  // texture word of 0xFFFF0000

using D3d11FrameTest = testing::D3d11Test;
using D3d11MeshTest = testing::D3d11Test;
using D3d11ResourceTest = testing::D3d11Test;

// Uses EXPECT because ASSERT cannot stand in a function that returns a value. After a failed
// Initialize the test goes on with the backend as it is, and the first failure reported is the one
// to look at.
std::unique_ptr<D3d11Backend> MakeBackend(std::uint32_t width, std::uint32_t height, std::uint32_t scale = 1,
                                          std::uint32_t aspect = 0) {
  auto backend = std::make_unique<D3d11Backend>();
  EXPECT_TRUE(backend->Initialize(width, height, true, nullptr, scale, aspect, nullptr, false)) << backend->LastError();
  return backend;
}

// Takes the base class, so it also reads backends made by CreateCompatible. If the readback fails,
// that is recorded here. A caller's loop over an empty result would otherwise pass without
// checking anything.
std::vector<std::uint32_t> Pixels(Backend& backend) {
  std::vector<std::uint32_t> pixels;
  EXPECT_TRUE(backend.ReadPixels(pixels)) << backend.LastError();
  return pixels;
}

// Takes pixel edges, right and bottom exclusive: Quad(0, 0, 4, 4, ...) covers pixels 0 to 3 both
// ways. The shift by 0.5 puts the edges midway between pixel centres, so no pixel lies on the
// border. Depth is 0.5 unless the caller changes it.
std::vector<Vertex> Quad(float x0, float y0, float x1, float y1, std::uint32_t diffuse) {
  const Vertex a{x0 - 0.5f, y0 - 0.5f, 0.5f, 1, diffuse, 0, 0, 0};
  const Vertex b{x1 - 0.5f, y0 - 0.5f, 0.5f, 1, diffuse, 0, 1, 0};
  const Vertex c{x0 - 0.5f, y1 - 0.5f, 0.5f, 1, diffuse, 0, 0, 1};
  const Vertex d{x1 - 0.5f, y1 - 0.5f, 0.5f, 1, diffuse, 0, 1, 1};
  return {a, b, c, c, b, d};
}

// Each case names the expected colour and the number of draws. The colour shows that the
// arithmetic is right, the count that the identity is skipped and that the other paths take a
// single pass.
TEST_F(D3d11FrameTest, TintFrameTakesItsThreePaths) {
  struct Case {
    const char* name;
    environment::Vector scale;
    environment::Vector add;
    // In readback order, with red lowest: 0xFF4080C0 is blue 64, green 128, red 192.
    std::uint32_t expected;
    std::uint64_t draws;
  };
  // The target holds 128 per channel.
  const Case cases[] = {
      {"identity draws nothing", {1, 1, 1}, {0, 0, 0}, 0xFF808080u, 0},
      // Blending: 128 x 0.5 = 64.
      {"scale within 0..1 blends", {0.5f, 0.5f, 0.5f}, {0, 0, 0}, 0xFF404040u, 1},
      {"add by blending", {1, 1, 1}, {0.25f, 0, 0}, 0xFF8080C0u, 1},
      // Copy path: 128 x 1.5 = 192 in red; 128 / 255 - 0.25 = 0.252 -> 64 in blue.
      {"scale above 1 takes the copy", {1.5f, 1, 1}, {0, 0, -0.25f}, 0xFF4080C0u, 1},
      {"saturates", {4, 0, 1}, {0, 0, 0}, 0xFF8000FFu, 1},
  };
  // In the last case red is 128 x 4 = 512 and saturates to 255, green drops to 0 and blue stays
  // 128, which gives 0xFF8000FF.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new backend for each case, so that no tint starts from a frame already tinted.
    auto backend = MakeBackend(4, 4);
    backend->Clear(0xFF808080u, 1.0f, true, true);
    // Comes after the clear, so that the counts below belong to TintFrame alone.
    backend->ResetDrawStatistics();
    ASSERT_TRUE(backend->TintFrame(c.scale, c.add)) << backend->LastError();
    EXPECT_EQ(backend->Statistics().draws, c.draws);
    EXPECT_EQ(backend->Statistics().frame_passes, c.draws);  // one pass, no copy first
    for (std::uint32_t p : Pixels(*backend)) ASSERT_EQ(p, c.expected);
  }
  auto backend = MakeBackend(4, 4);
  // One bad channel is enough for a refusal, even when the other two are the identity.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(backend->TintFrame({1, nan, 1}, {0, 0, 0}));
  EXPECT_STREQ(backend->LastError(), "invalid frame color scale (0x80070057)");
  D3d11Backend uninitialised;
  // The identity would draw nothing, yet it is refused before Initialize. The shortcut for it must
  // not come ahead of the check that the backend is ready.
  EXPECT_FALSE(uninitialised.TintFrame({1, 1, 1}, {0, 0, 0}));
  EXPECT_STREQ(uninitialised.LastError(), "invalid frame color scale (0x80070057)");
}

// The copy path draws the tinted frame into a spare buffer that then takes
// the colour buffer's place: the depth stays, later draws and readbacks and
// a shared image bound afterwards all see the tinted frame.
TEST_F(D3d11FrameTest, TintThatReadsTheFrameLeavesOneColourBuffer) {
  auto backend = MakeBackend(8, 4);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);  // the second round draws into the buffer the first one left spare
    // The cleared depth of 0.25 lies between the two quads, at 0.5 and 0.125. If the tint lost the
    // depth or reset it to 1, the left quad would show.
    backend->Clear(0xFF808080u, 0.25f, true, true);
    ASSERT_TRUE(backend->TintFrame({1.5f, 1, 1}, {0, 0, 0})) << backend->LastError();
    std::vector<Vertex> behind = Quad(0, 0, 4, 4, 0xFF0000FFu);  // z 0.5: behind the cleared depth
    std::vector<Vertex> in_front = Quad(4, 0, 8, 4, 0xFF00FF00u);
    for (Vertex& v : in_front) v.z = 0.125f;
    ASSERT_TRUE(backend->Draw(behind.data(), 6, 0, BackendDrawState{}, 4)) << backend->LastError();
    ASSERT_TRUE(backend->Draw(in_front.data(), 6, 0, BackendDrawState{}, 4)) << backend->LastError();
    // 128 x 1.5 = 192 in red (0xC0, low byte of the texture word).
    const std::vector<std::uint32_t> pixels = Pixels(*backend);
    // Pixel 0 lies under the rejected quad and keeps the tinted grey. Pixel 7 lies under the
    // accepted one. Its green reads the same in both byte orders.
    EXPECT_EQ(pixels[0], 0xFF8080C0u);
    EXPECT_EQ(pixels[7], 0xFF00FF00u);

    // CreateCompatible is needed here: a backend from MakeBackend has its own device and could not
    // bind this image.
    std::unique_ptr<Backend> viewer = backend->CreateCompatible(8, 4);
    ASSERT_TRUE(viewer->BindSharedImage(3, *backend)) << viewer->LastError();
    // White leaves the texture's colours as they are, so the viewer's frame can be compared with
    // the source word for word.
    const std::vector<Vertex> whole = Quad(0, 0, 8, 4, 0xFFFFFFFFu);
    ASSERT_TRUE(viewer->Draw(whole.data(), 6, 3, BackendDrawState{}, 4)) << viewer->LastError();
    EXPECT_EQ(Pixels(*viewer), pixels);
  }
}

// Looks level along +y. With focal 100 the four rows above the centre reach a slope of at most 4 /
// 100, about 2 degrees, so the frame shows the sky just above the horizon. The protected top
// counts rows here: 8 leaves the whole 8-row frame to the sky.
EnvironmentCamera SkyCamera(float protected_top) {
  EnvironmentCamera camera;
  camera.right = {1, 0, 0};
  camera.forward = {0, 1, 0};
  camera.up = {0, 0, 1};
  camera.position = {0, 0, 0};
  camera.focal = 100;
  camera.centre_x = 4;
  camera.centre_y = 4;
  camera.protected_top = protected_top;
  return camera;
}

TEST_F(D3d11FrameTest, SkyFillsTheFrameOutsideTheProtectedRows) {
  environment::Settings settings;
  settings.sky.enabled = true;
  // Clouds would vary the colour from pixel to pixel, and the exact comparisons below need a plain
  // sky.
  settings.sky.clouds = 0;
  settings.sky.zenith_color = {0.2f, 0.4f, 0.6f};
  D3d11Backend backend;
  ASSERT_TRUE(backend.Initialize(8, 8, true, nullptr, 1, 0, &settings, false)) << backend.LastError();
  // Horizon and zenith alike: one colour, 51, 102, 153.
  ASSERT_TRUE(backend.DrawSky(SkyCamera(8), {0.2f, 0.4f, 0.6f})) << backend.LastError();
  // 153, 102 and 51 are 0x99, 0x66 and 0x33, with red in the lowest byte.
  for (std::uint32_t p : Pixels(backend)) ASSERT_EQ(p, 0xFF996633u);
  // The horizon follows the given colour: a new cube; rows from the
  // protected top down are left alone.
  backend.Clear(kBlack, 1.0f, true, true);
  ASSERT_TRUE(backend.DrawSky(SkyCamera(4), {0.2f, 0.4f, 0.2f})) << backend.LastError();
  const std::vector<std::uint32_t> pixels = Pixels(backend);
  // Red and green are the same at horizon and zenith; blue rises from the
  // horizon's 51 towards the zenith's 153 a little above the horizon.
  for (std::uint32_t y = 0; y < 4; ++y) {
    const std::uint32_t p = pixels[y * 8 + 3];
    // The mask drops blue, the one channel in which horizon and zenith differ.
    EXPECT_EQ(p & 0xFF00FFFFu, 0xFF006633u) << y;
    EXPECT_GT((p >> 16) & 0xFFu, 51u) << y;
    // Halfway between 51 and 153 is 102. So close to the horizon the blue must still be below the
    // middle of the rise.
    EXPECT_LT((p >> 16) & 0xFFu, 100u) << y;
  }
  for (std::uint32_t y = 4; y < 8; ++y) {
    for (std::uint32_t x = 0; x < 8; ++x) ASSERT_EQ(pixels[y * 8 + x], kBlack) << x << "," << y;
  }
  EnvironmentCamera bent = SkyCamera(8);
  // The dot product with forward is 0.5, so the axes are no longer at right angles.
  bent.up = {0, 0.5f, 1};
  EXPECT_FALSE(backend.DrawSky(bent, {0.2f, 0.4f, 0.6f}));
  EXPECT_STREQ(backend.LastError(), "sky camera / disabled sky (0x80070057)");
  // Draws after the sky bind their pipeline again.
  const std::vector<Vertex> quad = Quad(0, 0, 8, 8, 0xFFFF0000u);
  ASSERT_TRUE(backend.Draw(quad.data(), 6, 0, BackendDrawState{}, 4));
  // Index 63 is the last pixel of the 8 x 8 frame.
  EXPECT_EQ(Pixels(backend)[63], kRed);
  // Sky and environment lighting must also initialize together. This second backend tests only
  // that.
  settings.enabled = true;
  D3d11Backend lit;
  EXPECT_TRUE(lit.Initialize(8, 8, true, nullptr, 1, 0, &settings, false)) << lit.LastError();
}

TEST_F(D3d11FrameTest, WidescreenPlacement) {
  // 16 x 12 logical in 16:9: a 16 x 9 target.
  auto backend = MakeBackend(16, 12, 1, 1);
  ASSERT_EQ(backend->TargetHeight(), 9u);
  // The interface layer is squeezed into the central three quarters.
  const std::vector<Vertex> screen = Quad(0, 0, 16, 12, 0xFFFF0000u);
  ASSERT_TRUE(backend->Draw(screen.data(), 6, 0, BackendDrawState{}, 4)) << backend->LastError();
  std::vector<std::uint32_t> pixels = Pixels(*backend);
  for (std::uint32_t y = 0; y < 9; ++y) {
    for (std::uint32_t x = 0; x < 16; ++x) {
      // The layer is 16 x 3/4 = 12 pixels wide, with (16 - 12) / 2 = 2 left black at either side.
      ASSERT_EQ(pixels[y * 16 + x], x >= 2 && x < 14 ? kRed : kBlack) << x << "," << y;
    }
  }
  // The world layer fills the width and is scaled about the anchor line:
  // logical rows 3..9 become target rows 1..6.
  backend->Clear(kBlack, 1.0f, true, true);
  BackendDrawState world;
  world.world_layer = 1;
  // The band is six rows high both before and after, moved up by two. The interface layer would
  // have squeezed it to 4.5 rows, so the expected rows also tell the two layers apart.
  const std::vector<Vertex> band = Quad(0, 3, 16, 9, 0xFFFF0000u);
  ASSERT_TRUE(backend->Draw(band.data(), 6, 0, world, 4)) << backend->LastError();
  pixels = Pixels(*backend);
  for (std::uint32_t y = 0; y < 9; ++y) {
    for (std::uint32_t x = 0; x < 16; ++x) {
      ASSERT_EQ(pixels[y * 16 + x], y >= 1 && y < 7 ? kRed : kBlack) << x << "," << y;
    }
  }
  // Below the protected top, the central column keeps what the interface drew.
  backend->Clear(kBlack, 1.0f, true, true);
  // Here the protected top is a fraction of the height, unlike the sky camera's row count. 0.5 x 9
  // = 4.5 is the centre of row 4, so protection starts with that row.
  world.protected_top = 0.5f;
  ASSERT_TRUE(backend->Draw(screen.data(), 6, 0, world, 4)) << backend->LastError();
  pixels = Pixels(*backend);
  for (std::uint32_t y = 0; y < 9; ++y) {
    for (std::uint32_t x = 0; x < 16; ++x) {
      // The protected columns are the ones the interface layer occupies. Black there is what the
      // clear left, so the world draw must have skipped these pixels.
      const bool protected_pixel = x >= 2 && x < 14 && y >= 4;
      ASSERT_EQ(pixels[y * 16 + x], protected_pixel ? kBlack : kRed) << x << "," << y;
    }
  }
}

TEST_F(D3d11FrameTest, PresentedReadbackIsLetterboxed) {
  auto backend = MakeBackend(640, 480, 1, 1);
  ASSERT_EQ(backend->TargetHeight(), 360u);
  backend->Clear(0xFFFF0000u, 1.0f, true, true);
  std::vector<std::uint32_t> pixels;
  ASSERT_TRUE(backend->ReadPresentedPixels(pixels)) << backend->LastError();
  ASSERT_EQ(pixels.size(), 640u * 480u);
  for (std::uint32_t y = 0; y < 480; ++y) {
    // The 360 rows sit in the middle of 480, with (480 - 360) / 2 = 60 black rows above and below.
    const std::uint32_t expected = y >= 60 && y < 420 ? kRed : kBlack;
    // Steps of 71 reach 9 x 71 = 639, so the samples include the first and the last column.
    for (std::uint32_t x = 0; x < 640; x += 71) ASSERT_EQ(pixels[y * 640 + x], expected) << y;
  }
  // The logical readback resamples the central column to the logical size.
  ASSERT_TRUE(backend->ReadLogicalPixels(pixels));
  ASSERT_EQ(pixels.size(), 640u * 480u);
  // The clear filled the whole 640 x 360 target, so the logical image is red throughout, without
  // the bars of the presented one.
  for (std::uint32_t p : pixels) ASSERT_EQ(p, kRed);
}

// Starts at 4:3 with a red frame and a second, retained buffer, then switches to 16:9. Both
// buffers must survive the change of size, the visible one with its picture redrawn narrower.
TEST_F(D3d11FrameTest, AspectSwitchNarrowsTheImage) {
  auto backend = MakeBackend(16, 12);
  backend->Clear(0xFFFF0000u, 1.0f, true, true);
  ASSERT_TRUE(backend->SetRetainedBuffer(true));
  // A refused ratio leaves the backend usable: the valid switch below follows on the same object.
  EXPECT_FALSE(backend->SetAspectMode(3));
  EXPECT_STREQ(backend->LastError(), "aspect switch before initialization / invalid ratio (0x80070057)");
  ASSERT_TRUE(backend->SetAspectMode(1)) << backend->LastError();
  EXPECT_EQ(backend->TargetWidth(), 16u);
  EXPECT_EQ(backend->TargetHeight(), 9u);
  const std::vector<std::uint32_t> pixels = Pixels(*backend);
  for (std::uint32_t y = 0; y < 9; ++y) {
    for (std::uint32_t x = 0; x < 16; ++x) {
      // The old picture keeps its proportions: 12 of the 16 columns at 9 rows is again 4:3.
      ASSERT_EQ(pixels[y * 16 + x], x >= 2 && x < 14 ? kRed : kBlack) << x << "," << y;
    }
  }
  // The retained buffer (cleared to black) came along at the new size.
  backend->SwapRetainedBuffers();
  for (std::uint32_t p : Pixels(*backend)) ASSERT_EQ(p, kBlack);
  // The backend is at 16:9 by now, so the mode is what rules this out.
  EXPECT_FALSE(backend->Resize(16, 16));  // only at 4:3 and scale 1
  EXPECT_STREQ(backend->LastError(), "invalid standalone target size (0x80070057)");
  // 10 x 10 is a valid surface at the default ratio, but it is not 4:3, and 10 divides by neither
  // 8 nor 4.
  auto odd = MakeBackend(10, 10);
  EXPECT_FALSE(odd->SetAspectMode(1));
  EXPECT_STREQ(odd->LastError(), "aspect switch requires a 4:3 logical surface divisible by 8x4 (0x80070057)");
}

TEST_F(D3d11FrameTest, ResizeMakesNewClearedTargets) {
  auto backend = MakeBackend(4, 4);
  backend->Clear(0xFFFF0000u, 1.0f, true, true);
  ASSERT_TRUE(backend->Resize(4, 4));  // same size: nothing changes
  EXPECT_EQ(Pixels(*backend)[0], kRed);
  ASSERT_TRUE(backend->Resize(6, 3)) << backend->LastError();
  EXPECT_EQ(backend->TargetWidth(), 6u);
  EXPECT_EQ(backend->LogicalHeight(), 3u);
  // The readback has the new size, 6 x 3 = 18 pixels, and holds none of the old red.
  const std::vector<std::uint32_t> pixels = Pixels(*backend);
  ASSERT_EQ(pixels.size(), 18u);
  for (std::uint32_t p : pixels) ASSERT_EQ(p, kBlack);
  // Filling the new frame to its edges shows that drawing follows the new size and no longer the 4
  // x 4 one.
  const std::vector<Vertex> quad = Quad(0, 0, 6, 3, 0xFFFF0000u);
  ASSERT_TRUE(backend->Draw(quad.data(), 6, 0, BackendDrawState{}, 4)) << backend->LastError();
  for (std::uint32_t p : Pixels(*backend)) ASSERT_EQ(p, kRed);
  // 16384 is the largest 2D texture side in Direct3D 11, and this is one more. The refusal must
  // leave the old targets in place, as the next line checks.
  EXPECT_FALSE(backend->Resize(16385, 10));
  EXPECT_EQ(backend->TargetWidth(), 6u);
}

TEST_F(D3d11FrameTest, IdenticalDrawsBindNothingTheSecondTime) {
  auto backend = MakeBackend(4, 4);
  const std::vector<Vertex> quad = Quad(0, 0, 4, 4, 0xFFFF0000u);
  backend->Clear(kBlack, 1.0f, true, true);
  // Resetting after the clear keeps its work out of the counts.
  backend->ResetDrawStatistics();
  ASSERT_TRUE(backend->Draw(quad.data(), 6, 0, BackendDrawState{}, 4));
  // A copy by value: it keeps the counts after one draw while the backend goes on counting.
  const D3d11Backend::DrawStatistics first = backend->Statistics();
  ASSERT_TRUE(backend->Draw(quad.data(), 6, 0, BackendDrawState{}, 4));
  const D3d11Backend::DrawStatistics both = backend->Statistics();
  EXPECT_EQ(first.full_rebinds, 1u);
  EXPECT_EQ(both.draws, 2u);
  // The total is still 1 after two draws, so the second one found its bindings in place. State
  // changes stay at 0 as well, so a full binding is counted apart from them.
  EXPECT_EQ(both.full_rebinds, 1u);
  EXPECT_EQ(both.state_changes, 0u);
  EXPECT_EQ(both.constant_uploads, 1u);
  std::printf(
      "two identical draws: %llu draw calls, %llu full bindings, %llu state changes, "
      "%llu constant uploads\n",
      static_cast<unsigned long long>(both.draws), static_cast<unsigned long long>(both.full_rebinds),
      static_cast<unsigned long long>(both.state_changes), static_cast<unsigned long long>(both.constant_uploads));
  // Another texture changes one binding.
  ASSERT_TRUE(backend->UploadTexture(3, {Image{1, 1, {0xFFFFFFFFu}}}));
  ASSERT_TRUE(backend->Draw(quad.data(), 6, 3, BackendDrawState{}, 4));
  EXPECT_EQ(backend->Statistics().state_changes, 1u);
}

// A camera at the origin looking along +y with x to the right and z up.
WorldCamera Camera() {
  WorldCamera camera;
  camera.right = {1, 0, 0, 0};
  camera.forward = {0, 1, 0, 0};
  camera.up = {0, 0, 1, 0};
  // Focal and centre are both 4 on an 8-pixel frame, so at depth d the view reaches d units to
  // each side.
  camera.focal = 4;
  camera.centre_x = 4;
  camera.centre_y = 4;
  camera.near_plane = 1;
  camera.far_plane = 1000;
  return camera;
}

// A wall across the view at depth `d`, wider than the screen.
std::vector<Vertex> Wall(float d, std::uint32_t colour) {
  // At depth 10 the corners land at 4 - 4 x 50 / 10 = -16 and 4 + 20 = 24, well outside the 8
  // pixels. The wall covers the frame up to depth 50.
  const Vertex a{-50, d, 50, 1, colour, 0, 0, 0};
  const Vertex b{50, d, 50, 1, colour, 0, 1, 0};
  const Vertex c{-50, d, -50, 1, colour, 0, 0, 1};
  const Vertex e{50, d, -50, 1, colour, 0, 1, 1};
  return {a, b, c, c, b, e};
}

TEST_F(D3d11MeshTest, MeshesDrawWithTheWorldCamera) {
  auto backend = MakeBackend(8, 8);
  // The camera is refused until a mesh exists, so a caller has to create one first.
  EXPECT_FALSE(backend->SetWorldCamera(Camera()));
  EXPECT_STREQ(backend->LastError(), "world camera without mesh (0x80070057)");
  const MeshId wall = backend->CreateMesh(Wall(10, 0xFFFF0000u), {});
  ASSERT_NE(wall, 0u) << backend->LastError();
  // The indices spell out the order that the empty list leaves to the vertices themselves, so both
  // ways of building a mesh are covered.
  const MeshId behind = backend->CreateMesh(Wall(-10, 0xFF00FF00u), {0, 1, 2, 3, 4, 5});
  ASSERT_EQ(behind, wall + 1) << backend->LastError();
  EXPECT_EQ(backend->MeshCount(), 2u);
  WorldCamera bad = Camera();
  // Puts the near plane beyond the far one at 1000.
  bad.near_plane = 2000;
  EXPECT_FALSE(backend->SetWorldCamera(bad));
  EXPECT_STREQ(backend->LastError(), "invalid world projection (0x80070057)");
  ASSERT_TRUE(backend->SetWorldCamera(Camera())) << backend->LastError();
  // Behind the camera: clipped away entirely.
  ASSERT_TRUE(backend->DrawMesh(behind, 0, 6, 0, BackendDrawState{})) << backend->LastError();
  for (std::uint32_t p : Pixels(*backend)) ASSERT_EQ(p, kBlack);
  ASSERT_TRUE(backend->DrawMesh(wall, 0, 6, 0, BackendDrawState{})) << backend->LastError();
  for (std::uint32_t p : Pixels(*backend)) ASSERT_EQ(p, kRed);
  // 3 + 6 = 9 runs past the six indices of the mesh.
  EXPECT_FALSE(backend->DrawMesh(wall, 3, 6, 0, BackendDrawState{}));
  EXPECT_STREQ(backend->LastError(), "invalid mesh range (0x80070057)");
  // Starting at 6 with none to draw stays inside the mesh, so it is the count of zero that gets
  // refused.
  EXPECT_FALSE(backend->DrawMesh(wall, 6, 0, 0, BackendDrawState{}));
  EXPECT_STREQ(backend->LastError(), "primitive vertex count (0x80070057)");
  // Screen draws after a mesh draw bind their own pipeline again (the wall
  // is nearer than the quad, so depth testing is off).
  const std::vector<Vertex> quad = Quad(0, 0, 8, 8, 0xFF0000FFu);
  BackendDrawState over;
  // Without this the wall's depth would hide the quad and the check could not tell whether the
  // pipeline was bound.
  over.depth_test = 0;
  ASSERT_TRUE(backend->Draw(quad.data(), 6, 0, over, 4));
  EXPECT_EQ(Pixels(*backend)[0], 0xFFFF0000u);
  backend->ReleaseMesh(wall);
  EXPECT_EQ(backend->MeshCount(), 1u);
  EXPECT_FALSE(backend->DrawMesh(wall, 0, 6, 0, BackendDrawState{}));
  // Numbers go on rising after a release, so an old id kept by a caller cannot come to mean
  // another mesh.
  EXPECT_EQ(backend->CreateMesh(Wall(5, 0xFFFFFFFFu), {}), behind + 1);  // never reused
  // Six vertices allow indices 0 to 5. A return of 0 means failure, which is why it cannot be a
  // mesh's number.
  EXPECT_EQ(backend->CreateMesh(Wall(5, 0xFFFFFFFFu), {0, 1, 6}), 0u);
  EXPECT_STREQ(backend->LastError(), "static mesh index out of range (0x80070057)");
}

TEST_F(D3d11ResourceTest, MutableAndSharedImages) {
  auto backend = MakeBackend(2, 1);
  EXPECT_FALSE(backend->UpdateImage(4, Image{0, 1, {}}));
  EXPECT_STREQ(backend->LastError(), "mutable image dimensions / data (0x80070057)");
  ASSERT_TRUE(backend->UploadTexture(4, {Image{1, 1, {0xFF00FF00u}}}));
  // The size differs from the 1 x 1 upload, so the image under number 4 has to be replaced instead
  // of written in place.
  ASSERT_TRUE(backend->UpdateImage(4, Image{2, 1, {0xFF0000FFu, 0xFFFF0000u}}));
  const std::vector<Vertex> quad = Quad(0, 0, 2, 1, 0xFFFFFFFFu);
  ASSERT_TRUE(backend->Draw(quad.data(), 6, 4, BackendDrawState{}, 4));
  EXPECT_EQ(Pixels(*backend), (std::vector<std::uint32_t>{0xFF0000FFu, 0xFFFF0000u}));
  // Same size: written in place, and the next draw shows it.
  ASSERT_TRUE(backend->UpdateImage(4, Image{2, 1, {0xFFFF0000u, 0xFF0000FFu}}));
  ASSERT_TRUE(backend->Draw(quad.data(), 6, 4, BackendDrawState{}, 4));
  EXPECT_EQ(Pixels(*backend), (std::vector<std::uint32_t>{0xFFFF0000u, 0xFF0000FFu}));
  // The upload and both updates used number 4 and count once. The other texture is the backend's
  // own.
  EXPECT_EQ(backend->TextureCount(), 2u);

  // Another backend's image drawn as a texture.
  std::unique_ptr<Backend> world = backend->CreateCompatible(2, 1);
  world->Clear(0xFF00FF00u, 1.0f, true, true);
  ASSERT_TRUE(backend->BindSharedImage(7, *world)) << backend->LastError();
  ASSERT_TRUE(backend->Draw(quad.data(), 6, 7, BackendDrawState{}, 4)) << backend->LastError();
  EXPECT_EQ(Pixels(*backend)[1], 0xFF00FF00u);
  // The image is the one just bound with success, so the number 0 is the reason for the refusal.
  EXPECT_FALSE(backend->BindSharedImage(0, *world));
  EXPECT_STREQ(backend->LastError(), "missing shared image view (0x80070057)");
  auto stranger = MakeBackend(2, 1);
  EXPECT_FALSE(stranger->BindSharedImage(7, *world));
  EXPECT_STREQ(stranger->LastError(), "shared image belongs to another device (0x80070057)");

  // The capture: swap targets, draw, swap back.
  ASSERT_TRUE(backend->SwapTargets(*world)) << backend->LastError();
  backend->Clear(0xFFFFFFFFu, 1.0f, true, true);
  // The second swap hands the target back. Without it the white drawn here would not be found in
  // world, where the next line looks.
  ASSERT_TRUE(backend->SwapTargets(*world));
  EXPECT_EQ(Pixels(*world)[0], 0xFFFFFFFFu);
  // The logical size is equal, but scale 2 makes the targets differ, and that is enough to refuse
  // the swap.
  auto scaled = MakeBackend(2, 1, 2);
  EXPECT_FALSE(backend->SwapTargets(*scaled));
  EXPECT_STREQ(backend->LastError(), "incompatible capture targets (0x80070057)");
}

TEST_F(D3d11ResourceTest, MipChainsAndIndexedTextures) {
  auto backend = MakeBackend(2, 2);
  std::vector<Image> chain;
  // Widths 64, 32, 16, 8, 4, 2, 1 make seven levels, the full chain for 64. The loop ends when 1 /
  // 2 gives 0. One more level is then refused.
  for (std::uint32_t w = 64; w >= 1; w /= 2) chain.push_back(Image{w, 1, std::vector<std::uint32_t>(w)});
  EXPECT_TRUE(backend->UploadTexture(1, chain)) << backend->LastError();
  chain.push_back(Image{1, 1, {0}});
  EXPECT_FALSE(backend->UploadTexture(1, chain));
  EXPECT_STREQ(backend->LastError(), "excess mip levels (0x80070057)");
  EXPECT_FALSE(backend->UploadTexture(1, {Image{4097, 1, std::vector<std::uint32_t>(4097)}}));
  EXPECT_STREQ(backend->LastError(), "texture dimensions (0x80070057)");
  // Three indices for a 2 x 2 level that needs four.
  EXPECT_FALSE(backend->UploadIndexedTexture(1, {{2, 2, {1, 2, 3}}}));
  EXPECT_STREQ(backend->LastError(), "indexed mip chain (0x80070057)");
  EXPECT_TRUE(backend->UploadIndexedTexture(1, {{2, 2, {1, 2, 3, 4}}, {1, 1, {5}}})) << backend->LastError();
  EXPECT_EQ(backend->TextureCount(), 2u);  // indexed textures are not counted
}

}  // namespace
}  // namespace osk::renderer
