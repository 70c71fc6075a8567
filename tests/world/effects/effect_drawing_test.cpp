/*
 * Checks what the effects turn into: draw calls, stored quads, lights, warp clouds, log lines and
 * sounds. Some tests call a single draw or spawn method; others pass a packet to OnPacket or move
 * an entity and then call Draw, with every time given in milliseconds by the test, so no real
 * clock is involved. Results are read back from the recording backend, the logged and sounds
 * lists, and the effects' own lists and counters. Backend calls can be cleared within a test while
 * the counters run on, so counter checks add up all earlier draws of that test.
 */
#include <cmath>

#include "tests/world/effects/effects_test_support.h"

namespace quorvel::client::testing {
namespace {

// The warp status of the 6 by 6 grid with one cell warping.
server::protocol::WarpStatusMessage OneWarpCell(std::size_t cell) {
  server::protocol::WarpStatusMessage warp;
  // The cells must be filled before one is set, and the index must stay below 36, as the next
  // access is not range checked.
  warp.cells.assign(36, 0);
  warp.cells[cell] = 1;
  return warp;
}

TEST_F(EffectsTest, EffectTexturesTakeIdsAboveTheSceneRangeAndAreReleasedAtTheEnd) {
  EXPECT_EQ(effects->EffectTexture("warp001"), std::optional<TextureId>(0x200000000ull));
  EXPECT_EQ(effects->EffectTexture("warp002"), std::optional<TextureId>(0x200000001ull));
  // Asking for a known name again gives back its first id rather than the next free one, so ids
  // follow the order of first requests.
  EXPECT_EQ(effects->EffectTexture("warp001"), std::optional<TextureId>(0x200000000ull));
  EXPECT_TRUE(backend.HasTexture(0x200000001ull));
  // Destroys the effects object while the backend lives on, so the backend can show the release.
  // The pointer is empty from here on.
  effects.reset();
  EXPECT_FALSE(backend.HasTexture(0x200000000ull));
  EXPECT_FALSE(backend.HasTexture(0x200000001ull));
}

TEST_F(EffectsTest, MissingTextureIsDrawnWithoutAndLoggedOnce) {
  const Camera camera = AlongX();
  effects->DrawBillboard(camera, {50.0f, 0.0f, 0.0f}, 1.0f, "no_such_texture", 0xFFFFFFFFu, 0.0f, false);
  effects->DrawBillboard(camera, {50.0f, 0.0f, 0.0f}, 1.0f, "no_such_texture", 0xFFFFFFFFu, 0.0f, false);
  EXPECT_EQ(DrawCount(), 0u);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("no_such_texture"), std::string::npos);
  // The counter rises with each failed draw, two here, while the log keeps to one line per
  // texture.
  EXPECT_EQ(effects->Counters().missing_textures, 2u);
}

TEST_F(EffectsTest, BillboardDepthLimitsAndCorners) {
  Camera camera = AlongX();
  camera.near_plane = 1.0f;
  camera.far_plane = 1000.0f;
  struct Case {
    const char* name;
    float depth;
    bool drawn;
  } cases[] = {{"at the near plane", 1.0f, false},
               {"just beyond the near plane", 1.01f, true},
               {"at the far plane", 1000.0f, true},
               {"beyond the far plane", 1000.5f, false}};
  // The near limit is exclusive and the far one inclusive: depth 1.0 draws nothing, 1000.0 still
  // draws.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend.ClearCalls();
    effects->DrawBillboard(camera, {c.depth, 0.0f, 0.0f}, 1.0f, "warp001", 0xFFFFFFFFu, 0.0f, false);
    EXPECT_EQ(DrawCount(), c.drawn ? 1u : 0u);
  }
  // Size 2 at depth 48 with focal 480: half side 20 pixels around the centre (320, 240).
  backend.ClearCalls();
  // The size argument is half the side in world units: 480 * 2 / 48 = 20 pixels to each side of
  // the centre.
  effects->DrawBillboard(camera, {48.0f, 0.0f, 0.0f}, 2.0f, "warp001", 0x80FF0000u, 0.0f, true);
  ASSERT_EQ(DrawCount(), 1u);
  const auto& draw = backend.Calls().back();
  ASSERT_EQ(draw.vertices.size(), 6u);
  EXPECT_NEAR(draw.vertices[0].x, 300.0f, 1e-3f);
  EXPECT_NEAR(draw.vertices[0].y, 220.0f, 1e-3f);
  EXPECT_NEAR(draw.vertices[2].x, 340.0f, 1e-3f);
  EXPECT_NEAR(draw.vertices[2].y, 260.0f, 1e-3f);
  EXPECT_EQ(draw.vertices[2].u, 1.0f);
  EXPECT_EQ(draw.vertices[0].color, 0x80FF0000u);
  // Depth is divided by a fixed 14000, not by this camera's far plane of 1000.
  EXPECT_NEAR(draw.vertices[0].z, 48.0f / 14000.0f, 1e-7f);
  EXPECT_EQ(draw.state.dst_blend, 6u);  // overlay blends normally
  EXPECT_EQ(draw.state.depth_func, 8u);
  EXPECT_EQ(draw.state.address_u, 3u);
  EXPECT_EQ(draw.state.depth_write, 0u);
  // Two of the four depth cases were drawn, plus this one. Clearing the backend calls does not
  // reset the counter, and skipped billboards are not counted.
  EXPECT_EQ(effects->Counters().effect_quads, 3u);
}

TEST_F(EffectsTest, BillboardOffScreenIsSkipped) {
  // 200 units to the left at depth 100: centre x = 320 + 960 = 1280, half side 4.8.
  effects->DrawBillboard(AlongX(), {100.0f, -200.0f, 0.0f}, 1.0f, "warp001", 0xFFFFFFFFu, 0.0f, false);
  EXPECT_EQ(DrawCount(), 0u);
}

TEST_F(EffectsTest, StreakBehindTheCameraIsNotDrawnAndOneCrossingIsCut) {
  Camera camera = AlongX();
  camera.near_plane = 1.0f;
  // The end at depth 0.5 is ahead of the eye but still short of the near plane at 1, so the whole
  // streak is dropped.
  effects->DrawStreak(camera, {-5.0f, 0.0f, 0.0f}, {0.5f, 1.0f, 0.0f}, 0.3f, "shotred", 0.0f, 1.0f, 0.0f);
  EXPECT_EQ(DrawCount(), 0u);

  // From depth -9 to 11 with v 0..1: the cut at depth 1.001 lies half a thousandth past halfway.
  effects->DrawStreak(camera, {-9.0f, 2.0f, 0.0f}, {11.0f, 2.0f, 0.0f}, 0.3f, "shotred", 0.0f, 1.0f, 0.0f);
  ASSERT_EQ(DrawCount(), 1u);
  const auto& draw = backend.Calls().back();
  ASSERT_EQ(draw.vertices.size(), 6u);
  // The texture coordinate is cut along with the position: (1.001 + 9) / 20 = 0.50005. Without
  // that the texture would be squeezed into the part that is left.
  EXPECT_NEAR(draw.vertices[0].v, 10.001f / 20.0f, 1e-5f);  // start side
  EXPECT_NEAR(draw.vertices[2].v, 1.0f, 1e-6f);
  EXPECT_NEAR(draw.vertices[0].z, 1.001f / 14000.0f, 1e-8f);
}

TEST_F(EffectsTest, WorldQuadIsClippedAtTheNearPlane) {
  Camera camera = AlongX();
  camera.near_plane = 1.0f;
  // Two corners in front, two behind: a pentagon cannot arise, a quad of four corners is left.
  effects->DrawWorldQuad(camera,
                         {{{-4.0f, -1.0f, -1.0f}, {-4.0f, 1.0f, -1.0f}, {6.0f, 1.0f, 1.0f}, {6.0f, -1.0f, 1.0f}}},
                         {{{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}}}, "shotblue");
  ASSERT_EQ(DrawCount(), 1u);
  const auto& draw = backend.Calls().back();
  // The corners at depth 6 stay, and the two edges running back to depth -4 each give one new
  // corner at the cut, which makes four.
  ASSERT_EQ(draw.vertices.size(), 6u);  // a fan of two triangles
  for (const auto& v : draw.vertices) EXPECT_GE(v.z, 1.001f / 14000.0f - 1e-9f);
  // All behind: nothing.
  backend.ClearCalls();
  effects->DrawWorldQuad(camera,
                         {{{-4.0f, -1.0f, -1.0f}, {-4.0f, 1.0f, -1.0f}, {0.5f, 1.0f, 1.0f}, {0.5f, -1.0f, 1.0f}}},
                         {{{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}}}, "shotblue");
  EXPECT_EQ(DrawCount(), 0u);
}

TEST_F(EffectsTest, The2049thQuadRemovesThe256Oldest) {
  // The start time doubles as a serial number, so the checks below can tell which quads were
  // removed.
  for (std::uint64_t i = 0; i < kMaxEffectQuads; ++i) {
    effects->SpawnQuad({}, "fire/1", 1.0f, i, 1000, 0xFFFFFFFFu, false, {});
  }
  ASSERT_EQ(effects->Quads().size(), 2048u);
  effects->SpawnQuad({}, "fire/1", 1.0f, 5000, 1000, 0xFFFFFFFFu, false, {});
  ASSERT_EQ(effects->Quads().size(), 2048u - 256u + 1u);
  // Starts 0 to 255 are gone, so 256 is now the oldest. The list keeps spawn order, and the new
  // quad goes to the back.
  EXPECT_EQ(effects->Quads().front().start, 256u);
  EXPECT_EQ(effects->Quads().back().start, 5000u);
}

TEST_F(EffectsTest, StaticQuadsFadeGrowAndExpire) {
  const Camera camera = AlongX();
  effects->SpawnQuad({50.0f, 0.0f, 0.0f}, "fire/1", 2.0f, 1000, 400, 0xC8FFD099u, true, {10.0f, 0.0f, 0.0f});
  effects->SpawnQuad({50.0f, 0.0f, 0.0f}, "fire/1", 2.0f, 1000, 100, 0xFFFFFFFFu, false, {});
  // At 1100 the second quad has reached its full 100 ms and is removed without being drawn: a
  // lifetime excludes its last moment. The first is 100 ms into its 400.
  effects->DrawQuads(camera, 1100, 160.0f);
  ASSERT_EQ(effects->Quads().size(), 1u);
  EXPECT_EQ(effects->Counters().live_quads, 1);
  ASSERT_EQ(DrawCount(), 1u);
  const auto& draw = backend.Calls().back();
  // A quarter through: alpha (int)(200 * 0.75) = 150, size 2.5 at depth 51.
  EXPECT_EQ(draw.vertices[0].color, 0x96FFD099u);
  // Velocity counts per second: 0.1 s at 10 units moves the quad from depth 50 to 51, and its size
  // grows by the elapsed quarter from 2 to 2.5.
  EXPECT_NEAR(draw.vertices[2].x - draw.vertices[0].x, 2.0f * 480.0f * 2.5f / 51.0f, 1e-3f);
}

TEST_F(EffectsTest, AnimatedSpriteStepsThroughItsFrames) {
  const Camera camera = AlongX();
  effects->SpawnAnimatedSprite({50.0f, 0.0f, 0.0f}, "Ms", 17, 45, 3.3f, 1000, {}, false);
  EXPECT_EQ(effects->Quads().back().lifetime, 17u * 45u);
  // 145 ms at 45 ms a frame is three whole frames, and names count from 1, hence Ms004.
  effects->DrawQuads(camera, 1000 + 45 * 3 + 10, 160.0f);
  EXPECT_EQ(DrawsOf("Ms004"), 1u);
  effects->DrawQuads(camera, 1000 + 17 * 45, 160.0f);
  EXPECT_TRUE(effects->Quads().empty());
}

TEST_F(EffectsTest, FrameTextureNamesHaveThreeDigits) {
  EXPECT_EQ(FrameTextureName("warp", 1), "warp001");
  EXPECT_EQ(FrameTextureName("shockred", 5), "shockred005");
  EXPECT_EQ(FrameTextureName("warppush", 48), "warppush048");
  // Three digits are a minimum: a longer number is kept whole, not cut.
  EXPECT_EQ(FrameTextureName("x", 1234), "x1234");
}

// A unit model that cannot be read counts for the warp clearance as a missing
// one does, nothing; it is logged once, and the clouds still form.
TEST_F(EffectsTest, AModelThatCannotBeReadIsLeftOutOfTheWarpClearance) {
  LoadMap();
  behavior.counts_b[0] = 900;  // warp altitude
  const server::protocol::WarpStatusMessage warp = OneWarpCell(7);
  const std::string tank = EntityShapeName(0, 1);
  struct Case {
    const char* name;
    std::optional<std::vector<std::uint8_t>> bytes;
  };
  const Case cases[] = {{"missing", std::nullopt}, {"cannot be read", std::vector<std::uint8_t>{1, 2, 3}}};
  std::vector<float> clearances;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseShapes(tank, c.bytes);
    // The variable only counts two rounds; both send the same packet. The second round shows that
    // a repeat changes neither the clearance nor the log.
    for (int warp_status = 0; warp_status < 2; ++warp_status) {
      effects->Reset();
      EXPECT_NO_THROW(effects->OnPacket(MakePacket(36, warp), session, 10000));
      EXPECT_EQ(effects->WarpClouds().size(), 1u);
      clearances.push_back(effects->ShipClearance());
    }
  }
  EXPECT_GT(clearances[0], 15.0f) << "the other models still count";
  // Holds two values for the missing model, then two for the unreadable one. All must equal the
  // first exactly.
  EXPECT_EQ(clearances, std::vector<float>(4, clearances[0]));
  // The unreadable model was met in two rounds with a Reset between them, so the memory of what
  // was logged outlives Reset.
  EXPECT_EQ(
      std::count(logged.begin(), logged.end(), "Model " + tank + " cannot be drawn: Truncated binary asset at byte 3"),
      1);
}

TEST_F(EffectsTest, WarpCloudTimeline) {
  LoadMap();
  behavior.counts_b[0] = 900;  // warp altitude
  const server::protocol::WarpStatusMessage warp = OneWarpCell(7);
  const std::uint64_t t = 10000;
  effects->OnPacket(MakePacket(36, warp), session, t);
  ASSERT_EQ(effects->WarpClouds().size(), 1u);
  const WarpCloud cloud = effects->WarpClouds().begin()->second;
  EXPECT_GT(effects->ShipClearance(), 15.0f);
  EXPECT_FLOAT_EQ(cloud.z, 900.0f - effects->ShipClearance());

  effects->SetActive(true);
  session.own_vehicle_id = 0;
  const Camera camera = MakeLookAtCamera({cloud.x - 200.0f, cloud.y, cloud.z}, {cloud.x, cloud.y, cloud.z}, 640, 480);
  // Frames last 110 ms: 2529 / 110 gives 22 whole frames, so warp023, and 2530 gives 23, so
  // warp024. After 24 frames, at 2640 ms, the repeat series starts, and 27 frames later, at 5610,
  // it shows its first frame again.
  struct Case {
    std::uint64_t at;
    const char* texture;
  } cases[] = {{t, "warp001"},
               {t + 2529, "warp023"},
               {t + 2530, "warp024"},
               {t + 2640, "warprepeat001"},
               {t + 2750, "warprepeat002"},
               {t + 5610, "warprepeat001"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texture);
    backend.ClearCalls();
    effects->Draw(session, camera, c.at, false, false);
    EXPECT_EQ(DrawsOf(c.texture), 1u);
  }
  EXPECT_EQ(effects->Counters().warp_clouds, 1);
}

TEST_F(EffectsTest, WarpStatusCreatesACloudOnceAndPushesIt) {
  LoadMap();
  effects->SetActive(true);
  server::protocol::WarpStatusMessage warp = OneWarpCell(3);
  effects->OnPacket(MakePacket(36, warp), session, 1000);
  // The repeated status must leave the cloud's start at 1000; a restart with each packet would
  // hold the animation at its beginning.
  effects->OnPacket(MakePacket(36, warp), session, 1200);
  ASSERT_EQ(effects->WarpClouds().size(), 1u);
  EXPECT_EQ(effects->WarpClouds().begin()->second.start, 1000u);
  EXPECT_TRUE(Played().empty());

  warp.cells[3] = 4;
  effects->OnPacket(MakePacket(36, warp), session, 1500);
  EXPECT_TRUE(effects->WarpClouds().empty());
  ASSERT_EQ(effects->WarpPushes().size(), 1u);
  EXPECT_TRUE(effects->WarpPushes()[0].pushing);
  EXPECT_EQ(effects->Counters().warp_pushes, 1u);
  EXPECT_EQ(Played(), std::vector<std::string>{"SPACESHIP_WARPIN"});

  // Without behaviour data nothing happens.
  behavior_present = false;
  // The value that made a cloud at 1000 ms now makes none. The list was already empty, so any
  // cloud found here would be new.
  warp.cells[3] = 1;
  effects->OnPacket(MakePacket(36, warp), session, 1600);
  EXPECT_TRUE(effects->WarpClouds().empty());
}

TEST_F(EffectsTest, ContrailPuffsFollowTheDistanceMoved) {
  effects->SetActive(true);
  const Camera camera = AlongX();
  // Finite, as a float reaches about 3.4e38. A step of kFar on two axes is about 4.2e38 long, and
  // one from -kFar to kFar spans 6e38, so both overflow though their ends do not.
  constexpr float kFar = 3e38f;
  struct Case {
    const char* name;
    Vector3 from;
    Vector3 to;
    std::size_t puffs;
    std::uint64_t skipped;
  } cases[] = {
      {"7.5 units", {50.0f, 0.0f, 0.0f}, {57.5f, 0.0f, 0.0f}, 3, 0},
      {"100 units", {50.0f, 0.0f, 0.0f}, {150.0f, 0.0f, 0.0f}, 12, 0},
      {"standing", {50.0f, 0.0f, 0.0f}, {50.0f, 0.0f, 0.0f}, 1, 0},
      // Its length overflows a float; as every long step, twelve puffs.
      {"a finite step longer than a float reaches", {50.0f, 0.0f, 0.0f}, {kFar, kFar, 0.0f}, 12, 0},
      // Its own coordinates overflow: no puff between the ends is finite.
      {"a step beyond a float's range", {50.0f, -kFar, 0.0f}, {50.0f, kFar, 0.0f}, 0, 1},
  };
  std::uint32_t id = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t skipped = effects->Counters().skipped_trails;
    // Each case gets a new id, so no trail carries over from the last one. The reference must not
    // be used once the entities are cleared below.
    Entity& missile = AddEntity(++id, 7, 1, c.from);
    // The first draw sets the trail's starting point at 1000 ms; the puffs are counted from the
    // size of the list after it.
    effects->Draw(session, camera, 1000, false, false);
    const std::size_t before = effects->Quads().size();
    missile.position = c.to;
    effects->Draw(session, camera, 1039, false, false);
    EXPECT_EQ(effects->Quads().size(), before);  // 39 ms is not enough
    effects->Draw(session, camera, 1040, false, false);
    ASSERT_EQ(effects->Quads().size(), before + c.puffs);
    if (c.puffs > 0) {
      EXPECT_EQ(effects->Quads().back().texture, "contrail_head1");
    }
    EXPECT_EQ(effects->Counters().skipped_trails, skipped + c.skipped);
    session.entities.Clear(false);
    effects->Draw(session, camera, 5000, false, false);
  }
  // Only the last case is logged; the one before it overflows in length alone and still leaves its
  // twelve puffs.
  EXPECT_EQ(std::count(logged.begin(), logged.end(), "A contrail step beyond the float range is not drawn"), 1);
}

TEST_F(EffectsTest, SetActiveOffClearsOnceAndResetAlsoDropsTheWarpClouds) {
  LoadMap();
  effects->SetActive(true);
  effects->SpawnQuad({}, "fire/1", 1.0f, 0, 1000, 0xFFFFFFFFu, false, {});
  effects->Explode({}, 0, 1, 0, {}, false);
  const server::protocol::WarpStatusMessage warp = OneWarpCell(0);
  effects->OnPacket(MakePacket(36, warp), session, 0);
  effects->SetActive(false);
  // Switching off a second time must do nothing, or the world sounds would be stopped twice.
  effects->SetActive(false);
  EXPECT_EQ(
      std::count_if(sounds.begin(), sounds.end(), [](const SoundCall& c) { return c.operation == "StopWorldSounds"; }),
      1);
  EXPECT_TRUE(effects->Quads().empty());
  EXPECT_TRUE(effects->Lights().empty());
  // Switching off keeps the clouds and the counters; only the world stats packet below drops the
  // clouds and sets the clearance back to zero.
  EXPECT_EQ(effects->WarpClouds().size(), 1u);
  EXPECT_EQ(effects->Counters().explosions, 1u);

  effects->OnPacket(MakePacket(22, server::protocol::WorldStatsMessage{}), session, 10);
  EXPECT_TRUE(effects->WarpClouds().empty());
  EXPECT_EQ(effects->ShipClearance(), 0.0f);
  EXPECT_FALSE(effects->IsActive());
  EXPECT_EQ(sounds.back().operation, "StopAll");
}

}  // namespace
}  // namespace quorvel::client::testing
