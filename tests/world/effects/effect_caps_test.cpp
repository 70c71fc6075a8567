// What one frame may start when the server floods valid messages: explosions
// (each with its sound, light and sprites), sounds, and one warp push a cell.
// The messages go through OnPacket as the run's packet observer hands them on;
// a frame is one clock value.

#include <algorithm>
#include <string>
#include <vector>

#include "tests/world/effects/effects_test_support.h"

namespace quorvel::client::testing {
namespace {

using server::protocol::TransientArrayMessage;
using server::protocol::TransientObject;

// `count` records of one kind, each at a point of its own.
net::Packet ManyTransients(std::uint32_t kind, int count) {
  TransientArrayMessage message;
  for (int i = 0; i < count; ++i) {
    TransientObject& record = message.objects.emplace_back();
    record.kind = kind;
    record.position = Vector3{static_cast<float>(i), 10.0f, 0.0f};
  }
  return MakePacket(13, message);
}

constexpr std::uint32_t kExplosionKind = 39;
constexpr std::uint32_t kBulletMissKind = 0;

TEST_F(EffectsTest, AFrameStartsAtMostItsExplosionsAndSounds) {
  effects->SetActive(true);
  struct Case {
    const char* name;
    std::uint32_t kind;
    int records;
    std::uint64_t skipped_explosions;
    std::uint64_t skipped_sounds;
    const char* line;
  };
  const Case cases[] = {
      {"an explosion flood", kExplosionKind, 255, 255 - kMaxFrameExplosions, 0,
       "More explosions start in a frame than are drawn; the rest are skipped"},
      {"a bullet flood", kBulletMissKind, 255, 0, 255 - kMaxFrameSounds,
       "More effect sounds start in a frame than are played; the rest are skipped"},
      {"a battle's frame", kExplosionKind, 24, 0, 0, nullptr},
  };
  std::uint64_t now = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    effects->Reset();
    effects->SetActive(true);
    sounds.clear();
    logged.clear();
    const EffectCounters before = effects->Counters();
    now += 1000;
    effects->OnPacket(ManyTransients(c.kind, c.records), session, now);
    const EffectCounters after = effects->Counters();
    const std::uint64_t skipped_explosions = after.skipped_explosions - before.skipped_explosions;
    const std::uint64_t skipped_sounds = after.skipped_sounds - before.skipped_sounds;
    EXPECT_EQ(skipped_explosions, c.skipped_explosions);
    EXPECT_EQ(skipped_sounds, c.skipped_sounds);
    EXPECT_EQ(Played().size(), static_cast<std::size_t>(c.records) - skipped_explosions - skipped_sounds);
    if (c.kind == kExplosionKind) {
      // Each explosion started has its light; a skipped one has none.
      EXPECT_EQ(effects->Lights().size(), static_cast<std::size_t>(c.records) - skipped_explosions);
      EXPECT_EQ(after.explosions - before.explosions, static_cast<std::uint64_t>(c.records));
    }
    if (c.line != nullptr) {
      EXPECT_EQ(logged, std::vector<std::string>{c.line});
    } else {
      EXPECT_TRUE(logged.empty());
    }

    // The next frame starts afresh; the line is not written again.
    effects->OnPacket(ManyTransients(c.kind, c.records), session, now + 20);
    EXPECT_EQ(effects->Counters().skipped_explosions - after.skipped_explosions, c.skipped_explosions);
    EXPECT_EQ(effects->Counters().skipped_sounds - after.skipped_sounds, c.skipped_sounds);
    EXPECT_LE(logged.size(), 1u);
  }
}

// The 8 x 8 grid with every cell warping in: a cloud and its push in one value.
server::protocol::WarpStatusMessage AllCellsWarping() {
  server::protocol::WarpStatusMessage warp;
  warp.cells.assign(64, 1u | 4u);
  return warp;
}

TEST_F(EffectsTest, AWarpCellPushesOnceAFrame) {
  LoadMap();
  session.world_stats.grid_columns = 8;
  session.world_stats.grid_rows = 8;
  behavior.counts_b[0] = 900;  // warp altitude
  effects->SetActive(true);
  const net::Packet warp = MakePacket(36, AllCellsWarping());
  for (int message = 0; message < 20; ++message) effects->OnPacket(warp, session, 5000);
  EXPECT_EQ(effects->WarpPushes().size(), 64u);
  EXPECT_TRUE(effects->WarpClouds().empty()) << "the last status leaves every cell pushed";
  EXPECT_EQ(effects->Counters().warp_pushes, 64u);
  EXPECT_EQ(effects->Counters().skipped_warp_pushes, 19u * 64u);
  const std::vector<std::string> played = Played();
  EXPECT_EQ(std::count(played.begin(), played.end(), "SPACESHIP_WARPIN"), 64);
  EXPECT_EQ(
      std::count(logged.begin(), logged.end(), "A warp cell pushes more than once a frame; the repeats are skipped"),
      1);

  // The next frame's status pushes every cell again.
  effects->OnPacket(warp, session, 5020);
  EXPECT_EQ(effects->WarpPushes().size(), 128u);
  EXPECT_EQ(effects->Counters().warp_pushes, 128u);
  EXPECT_EQ(effects->Counters().skipped_warp_pushes, 19u * 64u);
}

}  // namespace
}  // namespace quorvel::client::testing
