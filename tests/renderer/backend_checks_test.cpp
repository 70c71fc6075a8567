// The argument checks every backend applies, exercised through the recording
// backend that native tests of the scene, effects and interface use.

#include "renderer/backend_checks.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tests/support/recording_backend.h"

namespace osk::renderer {
namespace {

using testing::RecordingBackend;

// Comparisons with NaN are false, so a range check written as "refuse if below or above" lets it
// through. The cases using this value guard against that.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The target is the logical size times the scale and may reach 16384 on a side: 4096 * 4 = 16384
// passes and 4097 * 4 = 16388 does not. Scale has its own limit, since 640x480 at scale 5 would
// fit easily and is still refused.
TEST(BackendInitializeTest, SizeScaleAndAspect) {
  struct Case {
    const char* name;
    std::uint32_t width, height, scale, aspect;
    const char* error;  // null: succeeds
    std::uint32_t target_width, target_height;
  };
  // Three causes share this text, so a caller cannot tell a bad size from a repeated Initialize by
  // reading it.
  const char* kSize = "target dimensions / render scale / already initialized (0x80070057)";
  // Both conditions have a case: 644x483 is 4:3 but 644 / 8 is not whole, while 768x480 divides
  // evenly but is not 4:3.
  const char* kWide = "widescreen requires a 4:3 logical surface divisible by 8x4 (0x80070057)";
  const Case cases[] = {
      {"plain 640x480", 640, 480, 1, 0, nullptr, 640, 480},
      {"scale 4", 640, 480, 4, 0, nullptr, 2560, 1920},
      {"scale 5", 640, 480, 5, 0, kSize, 0, 0},
      {"scale 0", 640, 480, 0, 0, kSize, 0, 0},
      {"zero width", 0, 480, 1, 0, kSize, 0, 0},
      {"zero height", 640, 0, 1, 0, kSize, 0, 0},
      {"4096 at scale 4", 4096, 480, 4, 0, nullptr, 16384, 1920},
      {"4097 at scale 4", 4097, 480, 4, 0, kSize, 0, 0},
      {"16384 at scale 1", 16384, 16, 1, 0, nullptr, 16384, 16},
      {"16385 at scale 1", 16385, 16, 1, 0, kSize, 0, 0},
      {"16:9 of 640x480", 640, 480, 1, 1, nullptr, 640, 360},
      {"16:10 of 800x600", 800, 600, 1, 2, nullptr, 800, 500},
      {"16:9 at scale 2", 640, 480, 2, 1, nullptr, 1280, 720},
      {"644x483 is not divisible", 644, 483, 1, 1, kWide, 0, 0},
      {"not 4:3", 768, 480, 1, 2, kWide, 0, 0},
      {"aspect mode 3", 640, 480, 1, 3, "invalid aspect ratio (0x80070057)", 0, 0},
      {"odd size is fine at 4:3", 643, 481, 1, 0, nullptr, 643, 481},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh backend for each case, because a second successful Initialize on the same one is not
    // possible.
    RecordingBackend backend;
    const bool ok = backend.Initialize(c.width, c.height, c.scale, c.aspect);
    EXPECT_EQ(ok, c.error == nullptr);
    if (c.error != nullptr) {
      EXPECT_STREQ(backend.LastError(), c.error);
    } else {
      // Widescreen lowers the target height and keeps the width: 640 * 9 / 16 = 360 and 800 * 10 /
      // 16 = 500. The logical size stays as requested, so 640x480 is still reported for a 640x360
      // target.
      EXPECT_EQ(backend.TargetWidth(), c.target_width);
      EXPECT_EQ(backend.TargetHeight(), c.target_height);
      EXPECT_EQ(backend.LogicalWidth(), c.width);
      EXPECT_EQ(backend.LogicalHeight(), c.height);
    }
  }
}

// The second size would be valid on its own; it is refused only because the backend is already set
// up. The target width afterwards shows that the refused call changed nothing.
TEST(BackendInitializeTest, SecondInitializeFailsAndKeepsTheFirst) {
  RecordingBackend backend;
  ASSERT_TRUE(backend.Initialize(320, 240));
  EXPECT_FALSE(backend.Initialize(640, 480));
  EXPECT_STREQ(backend.LastError(), "target dimensions / render scale / already initialized (0x80070057)");
  EXPECT_EQ(backend.TargetWidth(), 320u);
}

// A valid baseline. Tests that need a bad vertex spoil one value of a copy, so a failure can only
// come from that value.
std::vector<Vertex> Triangle() {
  return {{10, 10, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},
          {20, 10, 0.5f, 1, 0xFFFFFFFF, 0, 1, 0},
          {10, 20, 0.5f, 1, 0xFFFFFFFF, 0, 0, 1}};
}

// Primitive 1 takes any count from 1 to 65535, primitive 2 needs an even count and primitive 4 a
// multiple of three. Primitives 3 and 5 are refused with the same text as a bad count. Every
// vertex has to be finite with rhw above zero, and the cases spoil different vertices so that a
// check of the first one alone would not do.
TEST(BackendDrawTest, InvalidArgumentsGiveTheirTexts) {
  const char* kCount = "primitive vertex count (0x80070057)";
  const char* kVertex = "invalid vertex (0x80070057)";
  struct Case {
    const char* name;
    std::vector<Vertex> vertices;
    std::uint32_t count;  // vertices passed; beyond the list only with null data
    std::uint32_t primitive;
    TextureId texture;
    const char* error;
  };
  // Returns the changed copy, leaving the baseline intact for the other cases.
  auto with = [](auto change) {
    std::vector<Vertex> v = Triangle();
    change(v);
    return v;
  };
  // One more than the largest accepted count. Cases that pass a smaller count simply use the front
  // of this list.
  std::vector<Vertex> many(65536, Triangle()[0]);
  const Case cases[] = {
      {"a triangle", Triangle(), 3, 4, 0, nullptr},
      {"zero vertices", Triangle(), 0, 4, 0, kCount},
      {"65536 points", many, 65536, 1, 0, kCount},
      {"65535 points", many, 65535, 1, 0, nullptr},
      {"4 vertices as triangles", many, 4, 4, 0, kCount},
      {"3 vertices as lines", Triangle(), 3, 2, 0, kCount},
      {"2 vertices as lines", Triangle(), 2, 2, 0, nullptr},
      {"primitive 3", Triangle(), 3, 3, 0, kCount},
      {"primitive 5", Triangle(), 3, 5, 0, kCount},
      {"zero rhw", with([](auto& v) { v[1].rhw = 0; }), 3, 4, 0, kVertex},
      {"negative rhw", with([](auto& v) { v[2].rhw = -1; }), 3, 4, 0, kVertex},
      {"NaN x", with([](auto& v) { v[0].x = kNaN; }), 3, 4, 0, kVertex},
      {"infinite v", with([](auto& v) { v[2].v = kInf; }), 3, 4, 0, kVertex},
      {"infinite z", with([](auto& v) { v[1].z = -kInf; }), 3, 4, 0, kVertex},
      {"unknown texture", Triangle(), 3, 4, 77, "missing texture / target (0x80070057)"},
      // The texture is looked up before the counts are checked.
      {"unknown texture and no vertices", Triangle(), 0, 3, 77, "missing texture / target (0x80070057)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingBackend backend;
    ASSERT_TRUE(backend.Initialize(64, 64));
    // Texture 0 needs no upload, as it exists once Initialize has succeeded.
    const bool ok = backend.Draw(c.vertices.data(), c.count, c.texture, BackendDrawState{}, c.primitive);
    EXPECT_EQ(ok, c.error == nullptr);
    if (c.error != nullptr) {
      EXPECT_STREQ(backend.LastError(), c.error);
    }
  }
}

// Each case changes the default state in one respect, and the values sit on either side of a limit
// where they can: alpha_ref 255 passes and 256 fails. The limits of mip_bias are not symmetric,
// since -16 is accepted and 16 is not.
TEST(BackendDrawTest, DrawStateRanges) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; kNaN is a constant
    // at namespace scope. A lambda with a capture would not convert.
    void (*change)(BackendDrawState&);
    bool valid;
  };
  const Case cases[] = {
      {"defaults", [](BackendDrawState&) {}, true},
      {"cull 0", [](BackendDrawState& s) { s.cull = 0; }, false},
      {"cull 3", [](BackendDrawState& s) { s.cull = 3; }, true},
      {"cull 4", [](BackendDrawState& s) { s.cull = 4; }, false},
      {"depth func 0", [](BackendDrawState& s) { s.depth_func = 0; }, false},
      {"depth func 9", [](BackendDrawState& s) { s.depth_func = 9; }, false},
      {"alpha func 1", [](BackendDrawState& s) { s.alpha_func = 1; }, true},
      {"alpha func 9", [](BackendDrawState& s) { s.alpha_func = 9; }, false},
      {"alpha ref 255", [](BackendDrawState& s) { s.alpha_ref = 255; }, true},
      {"alpha ref 256", [](BackendDrawState& s) { s.alpha_ref = 256; }, false},
      {"src blend 10", [](BackendDrawState& s) { s.src_blend = 10; }, true},
      {"src blend 11", [](BackendDrawState& s) { s.src_blend = 11; }, false},
      {"dst blend 0", [](BackendDrawState& s) { s.dst_blend = 0; }, false},
      {"colour op 1", [](BackendDrawState& s) { s.color_op = 1; }, false},
      {"colour op 7", [](BackendDrawState& s) { s.color_op = 7; }, true},
      {"alpha op 8", [](BackendDrawState& s) { s.alpha_op = 8; }, false},
      {"colour arg 4", [](BackendDrawState& s) { s.color_arg2 = 4; }, false},
      {"alpha arg 3", [](BackendDrawState& s) { s.alpha_arg1 = 3; }, true},
      {"alpha arg 4", [](BackendDrawState& s) { s.alpha_arg2 = 4; }, false},
      {"address 0", [](BackendDrawState& s) { s.address_u = 0; }, false},
      {"address 4", [](BackendDrawState& s) { s.address_v = 4; }, false},
      {"fog mode 4", [](BackendDrawState& s) { s.fog_mode = 4; }, false},
      {"fog mode 2 with start = end",
       [](BackendDrawState& s) {
         s.fog_mode = 2;
         // Linear fog divides by the distance between start and end, which is zero here.
         s.fog_start = s.fog_end = 5;
       },
       false},
      {"fog mode 3 with NaN start",
       [](BackendDrawState& s) {
         s.fog_mode = 3;
         // NaN is unequal to any end value, so a check for start = end alone would not catch it.
         s.fog_start = kNaN;
       },
       false},
      // The fog range matters only for the linear modes.
      {"fog mode 1 ignores the range",
       [](BackendDrawState& s) {
         s.fog_mode = 1;
         // The start lies behind the end, which a linear mode could not use; in mode 1 the state
         // still passes.
         s.fog_start = 9;
         s.fog_end = 1;
       },
       true},
      {"mip bias -16", [](BackendDrawState& s) { s.mip_bias = -16; }, true},
      {"mip bias 16", [](BackendDrawState& s) { s.mip_bias = 16; }, false},
      {"mip bias NaN", [](BackendDrawState& s) { s.mip_bias = kNaN; }, false},
      {"anisotropy 0", [](BackendDrawState& s) { s.anisotropy = 0; }, false},
      {"anisotropy 16", [](BackendDrawState& s) { s.anisotropy = 16; }, true},
      {"anisotropy 17", [](BackendDrawState& s) { s.anisotropy = 17; }, false},
      // Sunlight is checked only when environment lighting exists.
      {"sunlight without environment", [](BackendDrawState& s) { s.sunlight[0] = 9; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingBackend backend;
    ASSERT_TRUE(backend.Initialize(64, 64));
    BackendDrawState state;
    c.change(state);
    const std::vector<Vertex> v = Triangle();
    EXPECT_EQ(backend.Draw(v.data(), 3, 0, state, 4), c.valid);
    if (!c.valid) {
      // All refused states give this one text, so only the case name in the trace says which field
      // was at fault.
      EXPECT_STREQ(backend.LastError(), "unsupported state (0x80070057)");
    }
  }
}

// Calls CheckDraw directly with a null vertex pointer, no vertices and primitive 3, so several
// checks would fail and the returned text shows which one runs first. The text comes without the
// code in brackets that LastError adds.
TEST(BackendDrawTest, SunlightIsCheckedFirstWhenLightingExists) {
  BackendDrawState state;
  // 4.5 is over the limit, while the 0 and 4 used further down pass, so both ends belong to the
  // range.
  state.sunlight = {1, 4.5f, 1};
  state.cull = 0;
  EXPECT_STREQ(CheckDraw(nullptr, 0, 3, state, false, true), "sunlight multiplier");
  state.sunlight = {0, 4, kNaN};
  EXPECT_STREQ(CheckDraw(nullptr, 0, 3, state, false, true), "sunlight multiplier");
  // With sunlight valid the vertex count is reported, although cull is still 0 from above. Counts
  // are therefore checked before the rest of the state.
  state.sunlight = {0, 4, 2};
  EXPECT_STREQ(CheckDraw(nullptr, 0, 3, state, false, true), "primitive vertex count");
}

// A successful call does not clear the text. Callers must go by the return value and read the text
// only after a failure.
TEST(BackendDrawTest, FailureTextStaysUntilTheNextFailure) {
  RecordingBackend backend;
  ASSERT_TRUE(backend.Initialize(64, 64));
  const std::vector<Vertex> v = Triangle();
  EXPECT_FALSE(backend.Draw(v.data(), 3, 5, BackendDrawState{}, 4));
  EXPECT_TRUE(backend.Draw(v.data(), 3, 0, BackendDrawState{}, 4));
  EXPECT_STREQ(backend.LastError(), "missing texture / target (0x80070057)");
}

TEST(BackendDrawTest, MeshRangeAndCamera) {
  RecordingBackend backend;
  ASSERT_TRUE(backend.Initialize(64, 64));
  // Even a default camera is refused while no mesh exists, so a mesh has to be created first.
  EXPECT_FALSE(backend.SetWorldCamera(WorldCamera{}));
  EXPECT_STREQ(backend.LastError(), "world camera without mesh (0x80070057)");
  const MeshId mesh = backend.CreateMesh(Triangle(), {});
  // The calls below depend on a usable id, and 0 is not one.
  ASSERT_NE(mesh, 0u);
  // first equal to the mesh count and count 0 passes the range check.
  EXPECT_FALSE(backend.DrawMesh(mesh, 3, 0, 0, BackendDrawState{}));
  EXPECT_STREQ(backend.LastError(), "primitive vertex count (0x80070057)");
  // 1 + 3 = 4 goes past the 3 vertices of the mesh.
  EXPECT_FALSE(backend.DrawMesh(mesh, 1, 3, 0, BackendDrawState{}));
  EXPECT_STREQ(backend.LastError(), "invalid mesh range (0x80070057)");
  // An unknown mesh gives the same text as a bad range.
  EXPECT_FALSE(backend.DrawMesh(mesh + 1, 0, 3, 0, BackendDrawState{}));
  EXPECT_STREQ(backend.LastError(), "invalid mesh range (0x80070057)");
  EXPECT_TRUE(backend.DrawMesh(mesh, 0, 3, 0, BackendDrawState{}));

  WorldCamera camera;
  // A single infinite element is enough to refuse the camera.
  camera.right[3] = kInf;
  EXPECT_FALSE(backend.SetWorldCamera(camera));
  EXPECT_STREQ(backend.LastError(), "invalid world camera (0x80070057)");
  // Put back to a finite value first; otherwise the camera check would answer again and the planes
  // would not be reached.
  camera.right[3] = 0;
  // Equal planes leave no depth range to project onto.
  camera.near_plane = 2;
  camera.far_plane = 2;
  EXPECT_FALSE(backend.SetWorldCamera(camera));
  EXPECT_STREQ(backend.LastError(), "invalid world projection (0x80070057)");
}

TEST(BackendTextureTest, MipChains) {
  // Builds a chain in which each side halves per level and stops at 1. For 64x1 the widths are 64,
  // 32, 16, 8, 4, 2, 1, so seven levels are complete and an eighth would repeat 1x1.
  auto chain = [](std::uint32_t w, std::uint32_t h, std::size_t levels) {
    std::vector<Image> mips;
    for (std::size_t i = 0; i < levels; ++i) {
      const std::uint32_t lw = std::max<std::uint32_t>(1, w >> i);
      const std::uint32_t lh = std::max<std::uint32_t>(1, h >> i);
      mips.push_back({lw, lh, std::vector<std::uint32_t>(std::size_t{lw} * lh, 0xFF00FF00u)});
    }
    return mips;
  };
  struct Case {
    const char* name;
    std::vector<Image> mips;
    const char* error;
  };
  std::vector<Image> short_level = chain(8, 8, 2);
  // Level 1 of an 8x8 chain is 4x4 and needs 16 pixels; it now has 15 while its stated size is
  // still right.
  short_level[1].pixels.pop_back();
  std::vector<Image> wrong_size = chain(8, 4, 2);
  // Level 1 of an 8x4 chain has to be 4x2, so a width of 3 breaks the halving.
  wrong_size[1].width = 3;
  const Case cases[] = {
      {"64x1 with 7 levels", chain(64, 1, 7), nullptr},
      {"64x1 with 8 levels", chain(64, 1, 8), "excess mip levels (0x80070057)"},
      {"14 levels", chain(4096, 4096, 14), "mip count (0x80070057)"},
      {"no levels", {}, "mip count (0x80070057)"},
      {"4097 wide", chain(4097, 1, 1), "texture dimensions (0x80070057)"},
      {"zero high", {Image{4, 0, {}}}, "texture dimensions (0x80070057)"},
      {"a pixel short", short_level, "mip dimensions / data (0x80070057)"},
      {"wrong level size", wrong_size, "mip dimensions / data (0x80070057)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingBackend backend;
    ASSERT_TRUE(backend.Initialize(64, 64));
    // The excess and count texts differ: 4096 halves to 1 in 13 levels, so 14 fails on the number
    // alone, whereas 8 levels are too many only for a texture as small as 64x1.
    EXPECT_EQ(backend.UploadTexture(9, c.mips), c.error == nullptr);
    if (c.error != nullptr) {
      EXPECT_STREQ(backend.LastError(), c.error);
    }
  }
}

// Texture 0 is present before any upload and is counted. Releasing it must do nothing, because
// draws without a texture of their own pass id 0.
TEST(BackendTextureTest, WhiteTextureSurvivesRelease) {
  RecordingBackend backend;
  ASSERT_TRUE(backend.Initialize(64, 64));
  EXPECT_EQ(backend.TextureCount(), 1u);
  backend.ReleaseTexture(0);
  EXPECT_EQ(backend.TextureCount(), 1u);
  const std::vector<Vertex> v = Triangle();
  EXPECT_TRUE(backend.Draw(v.data(), 3, 0, BackendDrawState{}, 4));
}

TEST(BackendTextureTest, LightmapsAndPaletteDraws) {
  RecordingBackend backend;
  ASSERT_TRUE(backend.Initialize(64, 64));
  // The five values match 1 by 5, so the refusal is due to the width of 1: a lightmap needs at
  // least two points each way to enclose a cell.
  TerrainLightmap narrow{1, 5, std::vector<std::int32_t>(5, 0), {}, {}};
  EXPECT_EQ(backend.CreateLightmap(narrow), 0u);
  EXPECT_STREQ(backend.LastError(), "lightmap dimensions (0x80070057)");

  ASSERT_TRUE(backend.UploadIndexedTexture(4, {{1, 1, {7}}}));
  // Three by two points enclose two cells, and both are given. The second names material 1, but
  // the list holds a single material, whose only index is 0.
  TerrainLightmap grid{3, 2, std::vector<std::int32_t>(6, 32 << 16), {4}, {0, 1}};
  EXPECT_EQ(backend.CreateLightmap(grid), 0u);
  EXPECT_STREQ(backend.LastError(), "terrain material grid dimensions or index (0x80070057)");
  // A cell of -1 is accepted, so it does not count as an index into the materials.
  grid.cells = {0, -1};
  // Texture 5 was not uploaded; only 4 exists as an indexed texture.
  grid.materials = {5};
  EXPECT_EQ(backend.CreateLightmap(grid), 0u);
  EXPECT_STREQ(backend.LastError(), "missing indexed terrain material (0x80070057)");
  grid.materials = {4};
  const LightmapKey first = backend.CreateLightmap(grid);
  // The refused attempts above used up no key, so the first success gets 1.
  EXPECT_EQ(first, 1u);

  BackendDrawState state;
  state.lightmap = first;
  const std::vector<Vertex> v = Triangle();
  // The lightmap and the indexed texture are both there, but no shade table has been set yet. The
  // same draw succeeds once the table is in place.
  EXPECT_FALSE(backend.Draw(v.data(), 3, 4, state, 4));
  EXPECT_STREQ(backend.LastError(), "missing palette lighting resources (0x80070057)");
  // One entry fewer than the 32768 accepted below.
  EXPECT_FALSE(backend.SetPaletteShades(std::vector<std::uint32_t>(32767)));
  EXPECT_STREQ(backend.LastError(), "palette shade table dimensions (0x80070057)");
  ASSERT_TRUE(backend.SetPaletteShades(std::vector<std::uint32_t>(32768)));
  EXPECT_TRUE(backend.Draw(v.data(), 3, 4, state, 4));

  // The lightmap has 3 * 2 = 6 points, and an update must bring a value for each.
  EXPECT_FALSE(backend.UpdateLightmap(first, std::vector<std::int32_t>(5)));
  EXPECT_STREQ(backend.LastError(), "lightmap update dimensions (0x80070057)");
  backend.ReleaseLightmap(first);
  EXPECT_EQ(backend.CreateLightmap(grid), 2u);  // keys are never reused
}

TEST(BackendFrameTest, ClearTintAndReadback) {
  RecordingBackend backend;
  ASSERT_TRUE(backend.Initialize(2, 1, 2));
  backend.Clear(0xFF804020u, 1.0f, true, true);
  std::vector<std::uint32_t> pixels;
  ASSERT_TRUE(backend.ReadPixels(pixels));
  ASSERT_EQ(pixels.size(), 8u);  // 4 x 2 target at render scale 2
  // Clear takes alpha, red, green, blue from the top byte down, while pixels read back hold alpha,
  // blue, green, red. So 80 40 20 comes back as 20 40 80, and the three different values make a
  // missing swap visible.
  EXPECT_EQ(pixels[0], 0xFF204080u);
  ASSERT_TRUE(backend.ReadLogicalPixels(pixels));
  // The logical read returns one pixel per logical pixel, 2 x 1, whatever the render scale.
  EXPECT_EQ(pixels.size(), 2u);
  EXPECT_FALSE(backend.TintFrame({kNaN, 1, 1}, {0, 0, 0}));
  EXPECT_STREQ(backend.LastError(), "invalid frame color scale (0x80070057)");
  EXPECT_FALSE(backend.Resize(10, 10));
  EXPECT_STREQ(backend.LastError(), "invalid standalone target size (0x80070057)");
}

// Without its colour model the backend still checks and records Clear and
// TintFrame, and its compatible backends too, but leaves the pixels alone.
TEST(BackendFrameTest, WithoutTheColourModelOnlyChecksAndRecords) {
  RecordingBackend backend;
  ASSERT_TRUE(backend.Initialize(2, 1));
  // Has to come before CreateCompatible, so that the second backend is made from one whose colour
  // model is already off.
  backend.SetColourModel(false);
  const std::unique_ptr<Backend> compatible = backend.CreateCompatible(2, 1);
  for (Backend* b : {static_cast<Backend*>(&backend), compatible.get()}) {
    auto& recording = static_cast<RecordingBackend&>(*b);
    // Drops what was recorded during setup, so the count below covers only this round.
    recording.ClearCalls();
    b->Clear(0xFF804020u, 1.0f, true, true);
    EXPECT_TRUE(b->TintFrame({0.5f, 0.5f, 0.5f}, {0.25f, 0, 0}));
    EXPECT_FALSE(b->TintFrame({kNaN, 1, 1}, {0, 0, 0}));
    EXPECT_STREQ(b->LastError(), "invalid frame color scale (0x80070057)");
    // One Clear and two TintFrame calls: the refused tint is recorded like the accepted one.
    ASSERT_EQ(recording.Calls().size(), 3u);
    EXPECT_EQ(recording.Calls()[0].operation, "Clear");
    std::vector<std::uint32_t> pixels;
    ASSERT_TRUE(b->ReadPixels(pixels));
    // Still opaque black, so neither the clear colour nor the tint reached the pixels.
    EXPECT_EQ(pixels, std::vector<std::uint32_t>(2, 0xFF000000u));
  }
}

// The limit covers the whole text. A name of 300 characters uses it up and the code at the end is
// lost; a short name keeps it, written in lower-case hex.
TEST(BackendLastErrorTest, TextIsCutAt191Characters) {
  LastErrorText text;
  const std::string long_name(300, 'x');
  text.Set(long_name.c_str(), 0x8007000Eu);
  EXPECT_EQ(std::string(text.Get()), std::string(191, 'x'));
  text.Set("create device", 0x887A0004u);
  EXPECT_STREQ(text.Get(), "create device (0x887a0004)");
}

}  // namespace
}  // namespace osk::renderer

namespace osk::renderer {
namespace {

// Each channel is summed over the block, half the block size is added, and the total is divided: 0
// + 0 + 1 + 1 gives (2 + 2) / 4 = 1, and a single 1 gives 3 / 4 = 0. In the last case blue is (510
// + 2) / 4 = 128 and alpha (508 + 2) / 4 = 127, hence 0x7F800000.
TEST(BoxFilterTest, AveragesBlocksWithRounding) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> block;  // 2 x 2 target pixels, row by row
    std::uint32_t expected;
  };
  const Case cases[] = {
      // (0 + 1 + 1 + 1 + 2) / 4 = 1 in the red channel.
      {"0 1 1 1 gives 1", {0x00, 0x01, 0x01, 0x01}, 0x01},
      {"0 0 0 1 gives 0", {0x00, 0x00, 0x00, 0x01}, 0x00},
      {"0 0 1 1 rounds half up", {0x00, 0x00, 0x01, 0x01}, 0x01},
      // Channels never mix: 255 in blue only, 254 in alpha only.
      {"channels apart", {0x00FF0000, 0xFE000000, 0x00FF0000, 0xFE000000}, 0x7F800000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint32_t> out;
    BoxFilterPixels(c.block, 2, 1, 1, 2, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], c.expected);
  }
  // A 4 x 2 target at scale 2: two logical pixels side by side.
  std::vector<std::uint32_t> out;
  // The first block takes pixels 0, 1, 4 and 5, two from each row. Grouping four neighbours in
  // memory instead would mix 4 and 8 and give 6 for both outputs, so this case guards the row
  // stride.
  BoxFilterPixels({4, 4, 8, 8, 4, 4, 8, 8}, 4, 2, 1, 2, out);
  EXPECT_EQ(out, (std::vector<std::uint32_t>{4, 8}));
}

}  // namespace
}  // namespace osk::renderer
