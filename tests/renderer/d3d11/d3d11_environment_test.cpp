// Environment lighting of the Direct3D 11 backend: its objects, a lit draw
// against a reference worked out apart from the programs, and the refusals
// of SetEnvironmentLighting.

#include <windows.h>
#include <d3d11.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "renderer/d3d11/d3d11_backend.h"
#include "tests/renderer/d3d11/d3d11_test_support.h"

namespace osk::renderer {
namespace {

using D3d11EnvironmentTest = testing::D3d11Test;

using testing::GroundCamera;

// Corners run from -0.5 to 7.5, so with pixel centres at whole coordinates the two triangles cover
// an 8 x 8 target exactly. The triangles share the edge b-c, which makes the six vertices that the
// Draw calls count. Depth is 0.5 all over.
std::vector<Vertex> FullQuad(std::uint32_t diffuse) {
  const Vertex a{-0.5f, -0.5f, 0.5f, 1, diffuse, 0, 0, 0};
  const Vertex b{7.5f, -0.5f, 0.5f, 1, diffuse, 0, 1, 0};
  const Vertex c{-0.5f, 7.5f, 0.5f, 1, diffuse, 0, 0, 1};
  const Vertex d{7.5f, 7.5f, 0.5f, 1, diffuse, 0, 1, 1};
  return {a, b, c, c, b, d};
}

// Shadows and terrain normals are off, so the worked table needs only ambient, direct and point
// light. EveryObjectAndItsRefusals turns both on again. The ambient of 0.25 is part of the
// expected numbers: changing it invalidates kLitQuad and the roof check.
environment::Settings LitSettings() {
  environment::Settings settings;
  settings.enabled = true;
  settings.shadows = false;
  settings.terrain_normals = false;
  settings.dynamic_lights = true;
  settings.ambient = 0.25f;
  return settings;
}

// The colour has no red. Red therefore shows ambient and direct light alone, and the roof check
// relies on that, while green and blue carry the falloff with distance.
EnvironmentPointLight Light(environment::Vector at, float outer, float inner) {
  EnvironmentPointLight light;
  light.position = at;
  light.outer_radius = outer;
  light.color = {0.0f, 0.5f, 1.0f};
  light.strength = 1.0f;
  light.inner_radius = inner;
  return light;
}

// Compares the four bytes one by one, alpha included, and lets each differ by 1 for rounding.
// Comparing whole words would not do: a step of 1 in the top byte changes the word by 0x01000000.
bool Near(std::uint32_t a, std::uint32_t b) {
  for (int shift = 0; shift < 32; shift += 8) {
    // The casts to int matter: with unsigned bytes 0x3C - 0x3D would wrap to a huge value instead
    // of -1.
    if (std::abs(static_cast<int>((a >> shift) & 0xFFu) - static_cast<int>((b >> shift) & 0xFFu)) > 1) {
      return false;
    }
  }
  return true;
}

// Worked out apart from the programs: ground point of each pixel centre
// (moved by -0.625 like the vertices), diffuse 128/255 times ambient 0.25
// plus direct (0.5, 0.25, 0) plus the light at (0, 10, 0), radius 20, inner
// 0: (0, 0.5, 1) x ((20 - distance) / 20)^2.
constexpr std::uint32_t kLitQuad[8][8] = {
    {0xFF3C4E60u, 0xFF4E5760u, 0xFF636260u, 0xFF7D6F60u, 0xFF9A7D60u, 0xFF847260u, 0xFF696560u, 0xFF535960u},
    {0xFF495560u, 0xFF595C60u, 0xFF6B6560u, 0xFF7D6F60u, 0xFF8A7560u, 0xFF827160u, 0xFF6F6860u, 0xFF5D5F60u},
    {0xFF505860u, 0xFF5D5E60u, 0xFF6A6560u, 0xFF756A60u, 0xFF7A6D60u, 0xFF776B60u, 0xFF6D6660u, 0xFF606060u},
    {0xFF545A60u, 0xFF5D5F60u, 0xFF666360u, 0xFF6D6660u, 0xFF706860u, 0xFF6E6760u, 0xFF686460u, 0xFF5F6060u},
    {0xFF555A60u, 0xFF5C5E60u, 0xFF626160u, 0xFF676360u, 0xFF696460u, 0xFF686460u, 0xFF646260u, 0xFF5E5F60u},
    {0xFF545A60u, 0xFF5A5D60u, 0xFF5F5F60u, 0xFF626160u, 0xFF636260u, 0xFF636160u, 0xFF606060u, 0xFF5B5E60u},
    {0xFF545A60u, 0xFF585C60u, 0xFF5C5E60u, 0xFF5E5F60u, 0xFF5F6060u, 0xFF5F5F60u, 0xFF5D5E60u, 0xFF595D60u},
    {0xFF535A60u, 0xFF575B60u, 0xFF595D60u, 0xFF5B5E60u, 0xFF5C5E60u, 0xFF5B5E60u, 0xFF5A5D60u, 0xFF575C60u},
};

TEST_F(D3d11EnvironmentTest, LitQuadMatchesTheLightingReference) {
  const environment::Settings settings = LitSettings();
  D3d11Backend backend;
  ASSERT_TRUE(backend.Initialize(8, 8, true, nullptr, 1, 0, &settings, false)) << backend.LastError();
  EnvironmentLightingInput input;
  input.point_lights.push_back(Light({0, 10, 0}, 20, 0));
  // The lighting input is set once and serves the draws that follow, so it has to be in place
  // before the first one.
  ASSERT_TRUE(backend.SetEnvironmentLighting(GroundCamera(), input)) << backend.LastError();

  BackendDrawState state;
  // The quad has screen positions only. The plane z - 10 = 0 gives each pixel the ground point
  // from which its distance to the light follows.
  state.surface_plane = {0, 0, 1, -10};  // the ground in camera space
  // Red is 128 x (0.25 + 0.5) = 96, the 0x60 in the low byte of each table entry.
  state.direct_light = {0.5f, 0.25f, 0.0f};
  state.direct_light_on = 1;
  const std::vector<Vertex> quad = FullQuad(0xFF808080u);
  ASSERT_TRUE(backend.Draw(quad.data(), 6, 0, state, 4)) << backend.LastError();
  std::vector<std::uint32_t> pixels;
  ASSERT_TRUE(backend.ReadPixels(pixels));
  // Stops here on a wrong size, since the loop below indexes up to 63. The loop itself uses
  // EXPECT, so one run lists all the pixels that differ.
  ASSERT_EQ(pixels.size(), 64u);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      EXPECT_TRUE(Near(pixels[y * 8 + x], kLitQuad[y][x]))
          << x << "," << y << ": " << std::hex << pixels[y * 8 + x] << " want " << kLitQuad[y][x];
    }
  }

  // Without direct light the draw's sunlight multiplier is the lighting:
  // 128 x (0.5, 1, 2) = 64, 128, 255.
  state.direct_light_on = 0;
  // Blue comes to 128 x 2 = 256 and saturates at 255. With red in the lowest byte that reads
  // 0xFFFF8040. The expected frame is uniform, so neither ambient nor the point light still set
  // may show in it.
  state.sunlight = {0.5f, 1.0f, 2.0f};
  // No clear comes between, so these pixels must replace those of the first draw at the same
  // depth.
  ASSERT_TRUE(backend.Draw(quad.data(), 6, 0, state, 4)) << backend.LastError();
  ASSERT_TRUE(backend.ReadPixels(pixels));
  for (std::uint32_t p : pixels) ASSERT_TRUE(Near(p, 0xFFFF8040u)) << std::hex << p;

  // A green multiplier of 4.5 is refused although 2.0 passed above. The code in the message is
  // E_INVALIDARG.
  state.sunlight = {0.5f, 4.5f, 1.0f};
  EXPECT_FALSE(backend.Draw(quad.data(), 6, 0, state, 4));
  EXPECT_STREQ(backend.LastError(), "sunlight multiplier (0x80070057)");
}

// Builds one valid input with shadows, normals and lights, proves it by drawing, then spoils
// copies of it one way at a time. The order matters: a refusal means something only once the
// unspoilt input has been accepted by the same backend.
TEST_F(D3d11EnvironmentTest, EveryObjectAndItsRefusals) {
  environment::Settings settings = LitSettings();
  settings.shadows = true;
  settings.terrain_normals = true;
  D3d11Backend backend;
  ASSERT_TRUE(backend.Initialize(8, 8, true, nullptr, 1, 0, &settings, false)) << backend.LastError();

  // Only the address is used, as the mark of this set of terrain data. The roofed input keeps it
  // because its terrain is unchanged, while the cases that alter terrain vertices or normals clear
  // it. Static storage keeps the address valid throughout.
  static const int kTerrain = 0;
  EnvironmentLightingInput input;
  input.generation = &kTerrain;
  input.terrain_shadow_vertices = {{-50, -50, 0}, {50, -50, 0}, {0, 50, 0}};
  input.unit_shadow_vertices = {{0, 5, 1}, {1, 5, 1}, {0, 6, 1}};
  input.point_lights.push_back(Light({0, 10, 0}, 20, 5));
  // A 2 x 2 field needs 2 x 2 = 4 texels. From origin -50 with extent 100 it spans -50 to 50 on
  // both axes, the same span as the terrain triangle.
  input.normal_width = 2;
  input.normal_height = 2;
  input.normal_extent_x = 100;
  input.normal_extent_y = 100;
  input.normal_origin_x = -50;
  input.normal_origin_y = -50;
  input.normal_texels.assign(4, 0xFFFF8080u);  // straight up
  ASSERT_TRUE(backend.SetEnvironmentLighting(GroundCamera(), input)) << backend.LastError();

  // Shadows, normals and lights on: the ground stays lit in the open.
  BackendDrawState state;
  state.surface_plane = {0, 0, 1, -10};
  state.direct_light = {0.5f, 0.25f, 0.0f};
  state.direct_light_on = 1;
  state.terrain_normals_on = 1;
  const std::vector<Vertex> quad = FullQuad(0xFF808080u);
  ASSERT_TRUE(backend.Draw(quad.data(), 6, 0, state, 4)) << backend.LastError();
  std::vector<std::uint32_t> pixels;
  ASSERT_TRUE(backend.ReadPixels(pixels));
  // Ambient alone gives red 128 x 0.25 = 0x20, so a higher red shows that direct light reaches the
  // pixel. A terrain triangle that shadowed the ground would fail here.
  for (std::uint32_t p : pixels) EXPECT_GT(p & 0xFFu, 0x20u) << std::hex << p;

  // A wide roof between the sun and the ground leaves ambient red alone:
  // 128 x 0.25 = 32 (the light adds no red).
  EnvironmentLightingInput roofed = input;
  // Only the unit geometry changes. The triangle at height 5 is 1000 units wide, enough for its
  // shadow to cover all the pixels in view.
  roofed.unit_shadow_vertices = {{-500, -500, 5}, {500, -500, 5}, {0, 500, 5}};
  ASSERT_TRUE(backend.SetEnvironmentLighting(GroundCamera(), roofed)) << backend.LastError();
  ASSERT_TRUE(backend.Draw(quad.data(), 6, 0, state, 4)) << backend.LastError();
  ASSERT_TRUE(backend.ReadPixels(pixels));
  // Only red is checked, because the point light may still add green and blue under the roof.
  for (std::uint32_t p : pixels) EXPECT_NEAR(static_cast<int>(p & 0xFFu), 0x20, 1) << std::hex << p;

  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything. They work on
    // the two copies handed to them.
    void (*spoil)(EnvironmentLightingInput&, EnvironmentCamera&);
    const char* error;
  };
  const Case cases[] = {
      {"bent camera",
       [](EnvironmentLightingInput&, EnvironmentCamera& c) {
         // This vector's length is the square root of 1.25, about 1.118, so it is no longer a unit
         // vector.
         c.up = {0, 0.5f, 1};
       },
       "environment camera / disabled lighting (0x80070057)"},
      {"zero focal", [](EnvironmentLightingInput&, EnvironmentCamera& c) { c.focal = 0; },
       "environment camera / disabled lighting (0x80070057)"},
      {"1 x 1 normal field",
       [](EnvironmentLightingInput& in, EnvironmentCamera&) {
         // The texel count is right for 1 x 1, so the refusal is about the size of the field and
         // not about missing data.
         in.generation = nullptr;
         in.normal_width = in.normal_height = 1;
         in.normal_texels.assign(1, 0xFFFF8080u);
       },
       "terrain normal field bounds (0x80070057)"},
      {"normal texels short",
       [](EnvironmentLightingInput& in, EnvironmentCamera&) {
         in.generation = nullptr;
         // Leaves 3 texels where 2 x 2 needs 4.
         in.normal_texels.pop_back();
       },
       "terrain normal field bounds (0x80070057)"},
      {"infinite normal extent",
       [](EnvironmentLightingInput& in, EnvironmentCamera&) {
         in.generation = nullptr;
         in.normal_extent_x = std::numeric_limits<float>::infinity();
       },
       "terrain normal field bounds (0x80070057)"},
      {"4097 lights",
       [](EnvironmentLightingInput& in, EnvironmentCamera&) { in.point_lights.assign(4097, in.point_lights[0]); },
       "dynamic light bounds (0x80070057)"},
      {"inner past outer",
       [](EnvironmentLightingInput& in, EnvironmentCamera&) { in.point_lights[0].inner_radius = 30; },
       "dynamic light bounds (0x80070057)"},
      {"terrain not in triangles",
       [](EnvironmentLightingInput& in, EnvironmentCamera&) {
         in.generation = nullptr;
         // A fourth vertex leaves an incomplete triangle, since the list is read in threes.
         in.terrain_shadow_vertices.push_back({0, 0, 0});
       },
       "shadow geometry bounds (0x80070057)"},
      {"units not in triangles",
       [](EnvironmentLightingInput& in, EnvironmentCamera&) { in.unit_shadow_vertices.pop_back(); },
       "shadow geometry bounds (0x80070057)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh copies for each case keep one spoilt field from leaking into the next, which would let
    // the wrong check answer.
    EnvironmentLightingInput spoilt = input;
    EnvironmentCamera camera = GroundCamera();
    c.spoil(spoilt, camera);
    EXPECT_FALSE(backend.SetEnvironmentLighting(camera, spoilt));
    EXPECT_STREQ(backend.LastError(), c.error);
  }
  // 4096 lights are the most accepted; draws go on after refusals.
  EnvironmentLightingInput many = input;
  // Together with the 4097 case this pins the limit from both sides.
  many.point_lights.assign(4096, Light({0, 10, 0}, 1, 0));
  EXPECT_TRUE(backend.SetEnvironmentLighting(GroundCamera(), many)) << backend.LastError();
  EXPECT_TRUE(backend.Draw(quad.data(), 6, 0, state, 4)) << backend.LastError();

  // Sky only: lighting stays off.
  environment::Settings sky_only;
  sky_only.sky.enabled = true;
  D3d11Backend unlit;
  ASSERT_TRUE(unlit.Initialize(8, 8, true, nullptr, 1, 0, &sky_only, false));
  EXPECT_FALSE(unlit.SetEnvironmentLighting(GroundCamera(), input));
  EXPECT_STREQ(unlit.LastError(), "environment camera / disabled lighting (0x80070057)");
}

}  // namespace
}  // namespace osk::renderer
