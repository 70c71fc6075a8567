// What one frame may start when the server floods valid messages: explosions
// (each with its sound, light and sprites), sounds, and one warp push a cell.
// The messages go through OnPacket as the run's packet observer hands them on;
// a frame is one clock value.

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/test_helpers.h"
#include "tests/support/fake_audio_output.h"
#include "tests/world/effects/effects_test_support.h"
#include "world/audio/sound_system.h"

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

// The effects over the real sound system, whose output records its voices:
// the sample data with sounds of its own. The low-health warning alone is
// stereo, so its voices can be told apart.
class EffectsOverSoundTest : public ::testing::Test {
 protected:
  EffectsOverSoundTest() {
    tools::WriteSampleDataFolder(folder_.path());
    // name sample volume limit pitch-variation min max weight loop
    std::ofstream(folder_.path() / "base_sound" / "index.zov", std::ios::trunc)
        << "GENERIC_EXPLOSION click 1 -1 0 20 300 2 0\n"
           "BULLET_MISS       click 1 -1 0 10 300 1 0\n"
           "CARGO_PICKUP      click 1 -1 0 1  100 1 0\n"
           "CARGO_DROP        click 1 -1 0 1  100 1 0\n"
           "ENTER_GAME        click 1 -1 0 1  100 1 0\n"
           "HEALTH_WARNING    blast 1  1 0 1  100 8 0\n";
    auto output = std::make_unique<FakeAudioOutput>();
    output_ = output.get();
    sound_ = std::make_unique<world::SoundSystem>(folder_.path(), std::move(output));
    backend_.Initialize(640, 480);
    EffectHooks hooks;
    hooks.read_connection = [this](const GameSession&) { return ConnectionView{true, &behavior_}; };
    effects_ = std::make_unique<Effects>(backend_, *sound_, folder_.path(), std::move(hooks));
    effects_->SetActive(true);
    session_.local_player_id = 7;
    session_.entities.ApplyBatch(Batch(100, {LiveThing(kOwn, 0, 1, {})}), 0);
    session_.own_vehicle_id = kOwn;
  }

  // One frame of the run's order at `now`: each message goes to the effects,
  // then to the session; then the drawing, where the own vehicle's cues play,
  // the listener at the origin.
  void Frame(std::uint64_t now, const std::vector<net::Packet>& packets = {}) {
    for (const net::Packet& packet : packets) {
      effects_->OnPacket(packet, session_, now);
      session_.HandlePacket(packet, now);
    }
    effects_->Draw(session_, AlongX(), now, true, false);
  }

  // Voices of the warning started since voice `first`.
  int WarningVoices(std::size_t first) const {
    return static_cast<int>(std::count_if(output_->voices.begin() + static_cast<std::ptrdiff_t>(first),
                                          output_->voices.end(),
                                          [](const FakeVoiceState& voice) { return voice.channels == 2; }));
  }

  static constexpr std::int32_t kOwn = 40;
  TempFolder folder_;
  FakeAudioOutput* output_ = nullptr;
  std::unique_ptr<world::SoundSystem> sound_;
  osk::renderer::testing::RecordingBackend backend_;
  server::protocol::BehaviorMessage behavior_;
  ScriptedSession session_;
  std::unique_ptr<Effects> effects_;
};

// `count` explosions, then as many bullet misses, `distance` ahead of the listener.
net::Packet Battle(int count, float distance) {
  TransientArrayMessage message;
  for (int i = 0; i < 2 * count; ++i) {
    TransientObject& record = message.objects.emplace_back();
    record.kind = i < count ? kExplosionKind : kBulletMissKind;
    record.kind39_value = 3u;  // a Bomber's: the generic explosion
    record.position = Vector3{distance, static_cast<float>(i % 20) - 10.0f, 0.0f};
  }
  return MakePacket(13, message);
}

// The local player picks cargo up and drops it again, `count` times.
std::vector<net::Packet> CargoToggles(int count) {
  std::vector<net::Packet> packets;
  for (int i = 0; i < count; ++i) {
    packets.push_back(MakePacket(41, server::protocol::CarryingInfoMessage{7, i % 2 == 0, 0, 0}));
  }
  return packets;
}

// A frame of 200 explosions as the own vehicle's health falls under a fifth:
// the warning plays whatever crowd of world sounds the frame starts, and far
// sounds take none of their share; a frame whose own cues are past their own
// share skips the warning, which then plays the next frame instead of being
// muted for 20 s.
TEST_F(EffectsOverSoundTest, TheOwnVehiclesWarningPlaysWhateverTheFrameStarts) {
  struct Case {
    const char* name;
    std::vector<net::Packet> packets;
    int warnings_at_once;  // voices of the warning in the frame the health fell
    int warnings_a_frame_later;
    std::uint64_t skipped;   // sounds, counted by the effects
    std::uint64_t rejected;  // too far: refused by the sound system
  };
  const Case cases[] = {
      // 64 explosions start, each with its sound, then bullets up to the share.
      {"200 explosions and 200 bullets near",
       {Battle(200, 50.0f)},
       1,
       0,
       kMaxFrameExplosions + 200 - kMaxFrameSounds,
       0},
      // The far explosions take the frame's 64 starts: the near ones start none.
      {"200 explosions and 200 bullets far off, then 100 of each near",
       {Battle(200, 5000.0f), Battle(100, 50.0f)},
       1,
       0,
       0,
       kMaxFrameExplosions + 200},
      {"cargo picked up and dropped past the own cues' share", CargoToggles(kMaxFrameOwnCues + 4), 0, 1, 4 + 1, 0},
  };
  std::uint64_t now = 30000;  // past the first 20 s, in which no warning plays
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case's voices end; a frame at full health lets them go.
    for (FakeVoiceState& voice : output_->voices) voice.playing = false;
    Entity& own = *session_.entities.Find(kOwn);
    own.health = 1.0f;
    Frame(now += 20);
    const std::size_t first = output_->voices.size();
    const std::uint64_t skipped = effects_->Counters().skipped_sounds;
    const std::uint64_t rejected = sound_->Stats().distance_rejected;

    own.health = 0.1f;
    Frame(now += 20, c.packets);
    EXPECT_EQ(WarningVoices(first), c.warnings_at_once);
    EXPECT_EQ(effects_->Counters().skipped_sounds - skipped, c.skipped);
    EXPECT_EQ(sound_->Stats().distance_rejected - rejected, c.rejected);
    Frame(now += 20);
    EXPECT_EQ(WarningVoices(first), c.warnings_at_once + c.warnings_a_frame_later) << "a skipped warning is no mute";
    now += 21000;  // past the warning's mute
  }
}

}  // namespace
}  // namespace quorvel::client::testing
