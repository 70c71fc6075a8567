/*
 * Feeds server messages, clock values and entity changes to the effects and checks what comes out:
 * sound calls, quads, lights, screen fades and counters. The messages go in through OnPacket,
 * which compares them with the session as it stood before the message; the tests change the
 * session by hand where a later step needs it. Draw and UpdateSoundCues advance whatever depends
 * on time, and the clock is an argument, so limits can be tested to the millisecond. The recorded
 * sound calls pile up in `sounds`, which is why the tests clear it between steps.
 */
#include <cmath>

#include "tests/world/effects/effects_test_support.h"

namespace quorvel::client::testing {
namespace {

using server::protocol::TransientArrayMessage;
using server::protocol::TransientObject;

// For the kinds that sound at a point; no entity is named.
TransientObject AtPosition(std::uint32_t kind, Vector3 position) {
  TransientObject record;
  record.kind = kind;
  record.position = position;
  return record;
}

// For the kinds that take their place from an entity, which must be in the session: a record
// naming the unknown entity 99 plays nothing. A weapon left out counts as the gun, as the own gun
// fire below shows.
TransientObject OfEntity(std::uint32_t kind, std::uint32_t entity, std::optional<std::uint32_t> weapon = {}) {
  TransientObject record;
  record.kind = kind;
  record.first_value = entity;
  record.trailing_value = weapon;
  return record;
}

net::Packet Transients(std::vector<TransientObject> records) {
  TransientArrayMessage message;
  message.objects = std::move(records);
  return MakePacket(13, message);
}

TEST_F(EffectsTest, TransientKindsPlayTheirSounds) {
  effects->SetActive(true);
  AddEntity(7, 0, 1, {10.0f, 0.0f, 0.0f});  // a Tank
  AddEntity(8, 1, 2, {20.0f, 0.0f, 0.0f});  // a Scout
  struct Case {
    TransientObject record;
    std::vector<std::string> sounds;
  } cases[] = {
      {AtPosition(0, {1, 2, 3}), {"BULLET_MISS"}},
      {AtPosition(1, {1, 2, 3}), {"BULLET_HIT"}},
      {AtPosition(2, {1, 2, 3}), {}},
      {AtPosition(4, {1, 2, 3}), {}},
      {OfEntity(6, 7), {"CARGO_DROP"}},
      {OfEntity(7, 7), {"CARGO_PICKUP"}},
      {AtPosition(8, {1, 2, 3}), {"SENTRY_RAID_WARN"}},
      {AtPosition(9, {1, 2, 3}), {"MISSILE_UP"}},
      {AtPosition(10, {1, 2, 3}), {"MISSILE_DOWN"}},
      {AtPosition(11, {1, 2, 3}), {"UPLINK_ACTIVATE"}},
      {AtPosition(12, {1, 2, 3}), {"UPLINK_DEACTIVATE"}},
      {OfEntity(13, 7), {"TANK_TOUCHDOWN"}},
      {OfEntity(14, 7), {"TANK_TAKEOFF"}},
      {OfEntity(14, 8), {"TANK_TAKEOFF", "SCOUT_TAKEOFF"}},
      {OfEntity(15, 7), {"TANK_POWERDOWN"}},
      {OfEntity(15, 8), {"SCOUT_POWERDOWN"}},
      {AtPosition(17, {1, 2, 3}), {"TANK_BANG_1"}},
      {AtPosition(18, {1, 2, 3}), {"TANK_BANG_2"}},
      {AtPosition(19, {1, 2, 3}), {"TANK_BUMP_1"}},
      {AtPosition(20, {1, 2, 3}), {"TANK_BUMP_2"}},
      {AtPosition(21, {1, 2, 3}), {"TANK_BUMP_4"}},
      {AtPosition(22, {1, 2, 3}), {"TANK_SCRAPE"}},
      {AtPosition(23, {1, 2, 3}), {"TANK_SCRAPE_1"}},
      {AtPosition(36, {1, 2, 3}), {"TANK_SCRAPE_14"}},
      {AtPosition(37, {1, 2, 3}), {"TANK_RAM"}},
      {AtPosition(38, {1, 2, 3}), {"NEW_UNIT"}},
      {AtPosition(39, {1, 2, 3}), {"GENERIC_EXPLOSION"}},
      {OfEntity(5, 7, 0), {}},  // the gun: a grouped play, below
      {OfEntity(5, 7, 4), {"PULSE_SHELL_SHOT"}},
      {OfEntity(5, 7, 6), {"THUMPER_SHOT"}},
      {OfEntity(5, 7, 10), {"FLARE_SHOT"}},
      {OfEntity(5, 7, 12), {"MISSILE_SCHWOOP"}},
      {OfEntity(5, 99), {}},  // weapon fire without an entity
      {OfEntity(16, 7), {}},  // a jump of another vehicle
      {OfEntity(0, 99), {}},  // neither position nor entity
  };
  // Each record is sent alone, so the whole list of names is compared, order included: a takeoff
  // of the Scout must give the Tank's sound first and then its own.
  for (const Case& c : cases) {
    // The leading :: is needed because the enclosing namespace is itself called testing.
    SCOPED_TRACE(::testing::Message() << "kind " << c.record.kind);
    sounds.clear();
    // One clock value is one frame to the effects, so all these cases count towards the same
    // frame's sound limit.
    effects->OnPacket(Transients({c.record}), session, 5000);
    EXPECT_EQ(Played(), c.sounds);
  }
  // Kind 39 of a known unit: the unit's own explosion.
  sounds.clear();
  TransientObject thumper = AtPosition(39, {0, 0, 0});
  // The record in the table leaves this field unset and gets the generic explosion; 14 selects
  // another sound for the same kind.
  thumper.kind39_value = 14;
  effects->OnPacket(Transients({thumper}), session, 5000);
  EXPECT_EQ(Played(), std::vector<std::string>{"ORBITAL_BOMB_EXPLOSION"});
}

TEST_F(EffectsTest, OwnJumpAndGunFireFromTransients) {
  effects->SetActive(true);
  AddEntity(7, 0, 1, {10.0f, 0.0f, 0.0f});
  // This alone makes the jump audible: the same record for vehicle 7 is silent in the table above,
  // where it is not the own vehicle.
  session.own_vehicle_id = 7;
  effects->OnPacket(Transients({OfEntity(16, 7)}), session, 5000);
  EXPECT_EQ(Played(), std::vector<std::string>{"TANK_JUMP"});
  EXPECT_EQ(effects->Counters().effect_events, 0u);

  sounds.clear();
  effects->OnPacket(Transients({OfEntity(5, 7)}), session, 5000);
  effects->OnPacket(Transients({OfEntity(5, 7)}), session, 5050);  // within 100 ms: no second sound
  // The 100 ms run from the last shot that sounded, at 5000. The muted shot at 5050 does not start
  // them again, or this one, only 50 ms later, would be silent too.
  effects->OnPacket(Transients({OfEntity(5, 7)}), session, 5100);
  // Gun fire goes through PlayGrouped, which Played() lists only when asked; the table above
  // therefore shows no sound for the gun.
  EXPECT_EQ(Played({"PlayGrouped"}), (std::vector<std::string>{"GUN_FIRE", "GUN_FIRE"}));
  // The muted shot still counts as fired.
  EXPECT_EQ(effects->Counters().weapon_fires, 3u);
}

TEST_F(EffectsTest, WeaponEightPlaysTheSchwoop250MsLater) {
  effects->SetActive(true);
  AddEntity(7, 0, 1, {10.0f, 0.0f, 0.0f});
  effects->OnPacket(Transients({OfEntity(5, 7, 8)}), session, 5000);
  EXPECT_EQ(Played(), std::vector<std::string>{"MISSILE_RELEASE"});
  // Copied before the list is cleared, to compare with where the delayed sound plays.
  const std::optional<SoundVector> at = sounds.back().position;
  ASSERT_TRUE(at);
  sounds.clear();
  const Camera camera = MakeLookAtCamera({0, 0, 0}, {1, 0, 0}, 640, 480);
  // Drawing is what releases a delayed sound. It is due at 5000 + 250 = 5250: one millisecond
  // earlier gives nothing, the exact time plays it.
  effects->Draw(session, camera, 5249, false, false);
  EXPECT_TRUE(Played().empty());
  effects->Draw(session, camera, 5250, false, false);
  ASSERT_EQ(Played(), std::vector<std::string>{"MISSILE_SCHWOOP"});
  // The name is searched for because drawing may record other calls after it. The ASSERT_EQ above
  // guarantees that it is found.
  const auto schwoop =
      std::find_if(sounds.begin(), sounds.end(), [](const SoundCall& c) { return c.name == "MISSILE_SCHWOOP"; });
  EXPECT_EQ(schwoop->position->x, at->x);
  EXPECT_TRUE(effects->DelayedSounds().empty());
}

TEST_F(EffectsTest, AHunterNamedTwiceInOneBatchPlaysOnce) {
  effects->SetActive(true);
  net::EntityUpdate hunter = LiveThing(50, 8, 1, {5.0f, 6.0f, 7.0f});
  net::EntityUpdate flak = LiveThing(51, 5, 1, {5.0f, 6.0f, 7.0f});
  net::EntityUpdate crate = LiveThing(52, 3, 1, {5.0f, 6.0f, 7.0f});
  // The session knows none of these entities, so looking them up there cannot reject the second
  // record of the hunter; the repeat has to be caught within the batch. The crate is new as well
  // but makes no launch sound.
  effects->OnPacket(MakePacket(14, Batch(500, {hunter, hunter, flak, crate})), session, 1000);
  EXPECT_EQ(Played(), (std::vector<std::string>{"MISSILE_RELEASE", "FLAK_SHOT"}));
  EXPECT_EQ(effects->Counters().weapon_fires, 2u);
  ASSERT_EQ(effects->DelayedSounds().size(), 1u);
  EXPECT_EQ(effects->DelayedSounds()[0].due, 1250u);

  // A known entity is no launch, and nothing plays before the connection is ready.
  sounds.clear();
  // The session is updated by hand, since OnPacket does not add the hunter to it. From here on
  // entity 50 is known and its next update is not a launch.
  session.entities.ApplyBatch(Batch(501, {hunter}), 0);
  effects->OnPacket(MakePacket(14, Batch(502, {hunter})), session, 1000);
  ready = false;
  // The flak was never added to the session, so only the connection not being ready keeps it
  // silent.
  effects->OnPacket(MakePacket(14, Batch(503, {flak})), session, 1000);
  EXPECT_TRUE(Played().empty());
}

TEST_F(EffectsTest, ServerCuesAndTheirConditions) {
  session.local_player_id = 3;
  // Of the three messages only this one sounds. The second has the local player, 3, as its sender,
  // and the third has no text. The effects are not active yet, so a hail does not depend on that
  // flag.
  server::protocol::CommMessage hail{5, 4, 5, 3, "hello"};
  effects->OnPacket(MakePacket(16, hail), session, 0);
  server::protocol::CommMessage from_self{5, 3, 5, 3, "hello"};
  effects->OnPacket(MakePacket(16, from_self), session, 0);
  server::protocol::CommMessage empty{5, 4, 5, 3, ""};
  effects->OnPacket(MakePacket(16, empty), session, 0);
  EXPECT_EQ(Played(), std::vector<std::string>{"MESSAGE_HAIL"});

  sounds.clear();
  server::protocol::GameClockMessage clock;
  clock.flag = true;
  effects->OnPacket(MakePacket(26, clock), session, 0);
  // The sound goes by the difference between the message and the session's flag. True over false
  // plays TOURNAMENT_MODE_OFF, an equal flag plays nothing, and false over true plays
  // TOURNAMENT_MODE_ON. The session has to be changed here because OnPacket leaves it alone.
  session.game_clock.flag = true;
  effects->OnPacket(MakePacket(26, clock), session, 0);
  clock.flag = false;
  effects->OnPacket(MakePacket(26, clock), session, 0);
  EXPECT_EQ(Played(), (std::vector<std::string>{"TOURNAMENT_MODE_OFF", "TOURNAMENT_MODE_ON"}));

  // Everything else waits for the active flag.
  sounds.clear();
  server::protocol::ContinuousSoundMessage loop{12, true};
  effects->OnPacket(MakePacket(27, loop), session, 0);
  EXPECT_TRUE(sounds.empty());
  effects->SetActive(true);
  effects->OnPacket(MakePacket(27, loop), session, 0);
  ASSERT_EQ(sounds.size(), 1u);
  // The message's 12 sits in the low 32 bits with a 1 above them, so the key cannot equal one that
  // fits in 32 bits.
  EXPECT_EQ(sounds[0].key, (1ull << 32) + 12);
  EXPECT_EQ(sounds[0].name, "MISSILE_FLIGHT");
  EXPECT_TRUE(sounds[0].active);

  sounds.clear();
  AddEntity(7, 0, 1, {});
  session.own_vehicle_id = 7;
  server::protocol::UplinkInfoMessage uplink{1, 7, 3};
  effects->OnPacket(MakePacket(25, uplink), session, 0);
  EXPECT_EQ(Played(), (std::vector<std::string>{"UPLINK_ACTIVATE", "CARGO_PICKUP"}));
  sounds.clear();
  // The pickup sounds only as a change, so the session must say that player 3 carries nothing
  // before the message says otherwise.
  session.cargo[3].carrying = false;
  effects->OnPacket(MakePacket(21, server::protocol::CarryingInfoMessage{3, true, 0, 0}), session, 0);
  EXPECT_EQ(Played(), std::vector<std::string>{"CARGO_PICKUP"});
}

TEST_F(EffectsTest, DeletesExplodeAndFreeTheirSlots) {
  effects->SetActive(true);
  Entity& thumper = AddEntity(60, 12, 1, {1.0f, 2.0f, 3.0f});
  const std::uint32_t seq = thumper.newest_sequence;
  AddEntity(61, 12, 1, {1.0f, 2.0f, 3.0f});
  server::protocol::DeleteObjectMessage deletes;
  deletes.sequence = seq + 10;
  // Entity 60 is listed twice but explodes once, and the unknown 99 is passed over, which leaves
  // two explosions. Both vehicles are of type 12, so the second value decides the sound: 1 gives
  // the unit's own explosion, 2 the generic one.
  deletes.objects = {{60, 1}, {60, 1}, {61, 2}, {99, 1}};
  effects->OnPacket(MakePacket(17, deletes), session, 1000);
  EXPECT_EQ(Played(), (std::vector<std::string>{"THUMPER_EXPLOSION", "GENERIC_EXPLOSION"}));
  EXPECT_EQ(effects->Counters().explosions, 2u);
  // One stop for each vehicle deleted, so that no attached sound outlives its entity; the repeated
  // record adds none.
  EXPECT_EQ(
      std::count_if(sounds.begin(), sounds.end(), [](const SoundCall& c) { return c.operation == "StopAttached"; }), 2);
}

TEST_F(EffectsTest, FlakDestroyedByADeleteThrowsDebris) {
  // Explode is called directly here and works without SetActive. One flash and five pieces of
  // debris come out of it.
  effects->Explode({0, 0, 0}, 5, 2, 1000, {10, 0, 0}, true);
  ASSERT_EQ(effects->Quads().size(), 1u + 5u);
  EXPECT_EQ(effects->Quads()[0].texture, "flak");
  EXPECT_EQ(effects->Quads()[0].lifetime, 15u * 50u);
  for (std::size_t i = 1; i < effects->Quads().size(); ++i) {
    const EffectQuad& piece = effects->Quads()[i];
    EXPECT_TRUE(piece.ballistic);
    // Speed 20 x 15 plus 0.3 of the shell's velocity.
    const float dx = piece.vx - 3.0f;
    EXPECT_NEAR(std::sqrt(dx * dx + piece.vy * piece.vy + piece.vz * piece.vz), 300.0f, 1e-2f);
  }
  EXPECT_EQ(effects->Lights().back().lifetime, 750u);

  // The quads of the first explosion are still listed, hence the 6 in the sum below.
  effects->Explode({0, 0, 0}, 21, 0, 1000, {}, false);
  // lightwhite006 and min(3 * 0 + 3, 24) puffs of size 32.
  EXPECT_EQ(effects->Quads().size(), 6u + 1u + 3u);
  EXPECT_EQ(effects->Quads().back().size, 32.0f);
  EXPECT_EQ(effects->Quads().back().lifetime, 700u + 62u);
}

TEST_F(EffectsTest, NoHealthWarningInTheFirst20Seconds) {
  effects->SetActive(true);
  Entity& own = AddEntity(7, 0, 1, {});
  session.own_vehicle_id = 7;
  effects->UpdateSoundCues(session, 1000);
  EXPECT_EQ(Played(), std::vector<std::string>{"ENTER_GAME"});
  sounds.clear();
  own.health = 0.15f;
  // Health falls at every step, so the clock alone decides. The 20 s count from clock 0, not from
  // entering the game at 1000: 20000 is still silent and 20001 is the first to warn.
  effects->UpdateSoundCues(session, 15000);
  own.health = 0.1f;
  effects->UpdateSoundCues(session, 20000);
  EXPECT_TRUE(Played().empty());
  own.health = 0.05f;
  effects->UpdateSoundCues(session, 20001);
  EXPECT_EQ(Played(), std::vector<std::string>{"HEALTH_WARNING"});
  own.health = 0.01f;
  // Only 9,999 ms after the warning, so it is still muted although the health fell again.
  effects->UpdateSoundCues(session, 30000);
  EXPECT_EQ(Played().size(), 1u);

  // A reset keeps the own entity: no second "ENTER_GAME".
  effects->Reset();
  effects->SetActive(true);
  sounds.clear();
  // Keep this clock within 20 s of the warning at 20001 (it is 19,999 ms here): the health is
  // still low, and a later clock would leave the mute behind.
  effects->UpdateSoundCues(session, 40000);
  EXPECT_TRUE(Played().empty());
}

TEST_F(EffectsTest, HitAndDeathFades) {
  LoadMap();
  effects->SetActive(true);
  Entity& own = AddEntity(7, 0, 1, {});
  session.own_vehicle_id = 7;
  const Camera camera = MakeLookAtCamera({0, 0, 0}, {1, 0, 0}, 640, 480);
  // The first drawing only records the health; a hit is the drop from one drawing to the next.
  effects->Draw(session, camera, 1000, false, false);
  own.health = 0.955f;
  effects->Draw(session, camera, 2000, false, false);
  // A reference, so each check below reads the fade as the latest Draw left it.
  const ScreenFade& fade = effects->Fade();
  ASSERT_EQ(fade.mode, 1);
  // k = 0.045 / 0.09 = 0.5 over the default hit colour (2.5, 1.5, 1.0).
  EXPECT_NEAR(fade.start_colour[0], 1.75f, 1e-5f);
  EXPECT_NEAR(fade.start_colour[1], 1.25f, 1e-5f);
  EXPECT_NEAR(fade.start_colour[2], 1.0f, 1e-5f);
  EXPECT_EQ(fade.duration, 250u);  // the sample data's hit fade time
  effects->Draw(session, camera, 2125, false, false);
  // Half of the 250 ms has passed, so red is halfway from 1.75 back to 1: 1.375.
  EXPECT_NEAR(fade.colour[0], 1.375f, 1e-4f);
  effects->Draw(session, camera, 2251, false, false);
  EXPECT_EQ(fade.mode, 0);
  EXPECT_EQ(fade.colour[0], 1.0f);

  // A small drop still gives k = 0.3.
  own.health = 0.95f;
  // The drop of 0.005 would give k = 0.005 / 0.09, about 0.06; raised to 0.3, red starts at 1 +
  // 1.5 * 0.3 = 1.45.
  effects->Draw(session, camera, 3000, false, false);
  EXPECT_NEAR(fade.start_colour[0], 1.45f, 1e-5f);

  own.health = 0.0f;
  effects->Draw(session, camera, 4000, false, false);
  EXPECT_EQ(fade.mode, 2);
  effects->Draw(session, camera, 4150, false, false);
  // Half of the 300 ms on the way from 1 to 4.5: 1 + 3.5 * 0.5 = 2.75.
  EXPECT_NEAR(fade.colour[0], 1.0f + 3.5f * 0.5f, 1e-5f);
  own.health = -0.5f;  // no hit fade over a death fade
  effects->Draw(session, camera, 4200, false, false);
  EXPECT_EQ(fade.mode, 2);
  // The start time is still that of the death, so the further loss of health neither replaced nor
  // restarted the fade.
  EXPECT_EQ(fade.start, 4000u);
  // 200 of 300 ms towards the sample data's death red 4.5: 1 + 3.5 x 2/3.
  const float reached = 1.0f + 3.5f * 2.0f / 3.0f;
  EXPECT_NEAR(fade.colour[0], reached, 1e-5f);
  // Past its end the fade holds what it reached; it does not jump to 4.5.
  effects->Draw(session, camera, 9000, false, false);
  EXPECT_EQ(fade.mode, 2);
  EXPECT_NEAR(fade.colour[0], reached, 1e-5f);
  EXPECT_NEAR(fade.colour[1], 1.0f, 1e-5f);
  effects->Draw(session, camera, 20000, false, false);
  EXPECT_NEAR(fade.colour[0], reached, 1e-5f);
}

TEST_F(EffectsTest, ScreenFadeTints) {
  osk::renderer::testing::RecordingBackend backend;
  ASSERT_TRUE(backend.Initialize(4, 4));
  backend.Clear(0xFF000000u, 1.0f, true, false);
  ScreenFade fade;
  // A fade in mode 0 draws nothing, so the black from Clear stays.
  ApplyScreenFade(fade, backend);
  std::vector<std::uint32_t> pixels;
  ASSERT_TRUE(backend.ReadPixels(pixels));
  EXPECT_EQ(pixels[0] & 0xFFFFFFu, 0u);

  // Death colour (5, 1, 0): e = 153 / 255; red 255, green 93, blue clamped from -20 to 0.
  fade.mode = 2;
  fade.colour = {5.0f, 1.0f, 0.0f};
  ApplyScreenFade(fade, backend);
  ASSERT_TRUE(backend.ReadPixels(pixels));
  // Red is the lowest byte, then green, then blue. Over black the result is the colour times e:
  // 255 * 0.6 = 153.
  EXPECT_EQ(pixels[0] & 0xFFu, 153u);
  EXPECT_EQ((pixels[0] >> 8) & 0xFFu, 56u);  // 93 * 0.6 = 55.8
  EXPECT_EQ((pixels[0] >> 16) & 0xFFu, 0u);

  // A hit of red 1.75 adds a = 0.2625 of red.
  backend.Clear(0xFF000000u, 1.0f, true, false);
  fade.mode = 1;
  fade.colour = {1.75f, 1.25f, 1.0f};
  ApplyScreenFade(fade, backend);
  ASSERT_TRUE(backend.ReadPixels(pixels));
  // 0.2625 * 255 = 66.9, rounded to 67; the green of 1.25 adds nothing.
  EXPECT_EQ(pixels[0] & 0xFFu, 67u);
  EXPECT_EQ((pixels[0] >> 8) & 0xFFu, 0u);
}

TEST_F(EffectsTest, SeventyExplosionsGive64LightsPlusDarklights) {
  effects->SetActive(true);
  AddEntity(7, 0, 1, {});
  session.own_vehicle_id = 7;
  session.players[3].team = 1;
  session.local_player_id = 3;
  AddEntity(80, 35, 1, {100.0f, 0.0f, 0.0f});
  AddEntity(81, 35, 2, {200.0f, 0.0f, 0.0f});
  // All at one clock value and with x as the index, so the result shows which of them were kept.
  for (int i = 0; i < 70; ++i) effects->Explode({static_cast<float>(i), 0, 0}, 3, 1, 1000, {}, false);
  const auto lights = effects->CollectLights(session, 1100, true);
  ASSERT_EQ(lights.size(), 66u);
  for (int i = 0; i < 64; ++i) {
    // The first 64 are kept in the order they started, x = 0 to 63. The two darklights come after
    // them and are not held to that limit, which makes 66.
    EXPECT_EQ(lights[static_cast<std::size_t>(i)].x, static_cast<float>(i));
    EXPECT_EQ(lights[static_cast<std::size_t>(i)].intensity, 1.0f);
    EXPECT_EQ(lights[static_cast<std::size_t>(i)].outer_radius, 120.0f);
  }
  // Entity 80 has the local player's team, 1, and darkens less than entity 81 of team 2.
  EXPECT_EQ(lights[64].intensity, -0.08f);
  EXPECT_EQ(lights[65].intensity, -0.2f);
  EXPECT_EQ(lights[65].inner_radius, 161.0f);

  EXPECT_TRUE(effects->CollectLights(session, 1100, false).empty());
  // At 970 ms the explosions' lights are gone; the darklights stay.
  EXPECT_EQ(effects->CollectLights(session, 1970, true).size(), 2u);
  // Collecting also removes the lights that have run out, not just leaves them out of the result.
  EXPECT_TRUE(effects->Lights().empty());
}

TEST_F(EffectsTest, TimedLightsAreCapped) {
  // The index serves as the clock, so a light's start tells which explosion it came from. Past the
  // limit the oldest go first: starts 0 to 4 are dropped and 5 becomes the front.
  for (std::size_t i = 0; i < kMaxTimedLights + 5; ++i) effects->Explode({}, 3, 1, i, {}, false);
  EXPECT_EQ(effects->Lights().size(), kMaxTimedLights);
  EXPECT_EQ(effects->Lights().front().start, 5u);
  EXPECT_EQ(effects->Counters().dropped_lights, 5u);
}

TEST_F(EffectsTest, IncomingMissileBeepsQuickenAsItCloses) {
  effects->SetActive(true);
  AddEntity(7, 0, 1, {0.0f, 0.0f, 0.0f});
  session.own_vehicle_id = 7;
  Entity& hunter = AddEntity(90, 8, 2, {2000.0f, 0.0f, 0.0f});
  // This names the vehicle the missile is aimed at; the beeps depend on it being the own one.
  hunter.component8_value = 7;
  effects->UpdateSoundCues(session, 1000);  // enters the game; beep interval floor(2000 * 1200 / 1900) = 1263
  sounds.clear();
  effects->UpdateSoundCues(session, 1262);
  EXPECT_TRUE(Played({"PlayAttached"}).empty());
  // The interval of 1263 ms is counted from clock 0, not from the update at 1000: nothing at 1262,
  // the first beep at 1263.
  effects->UpdateSoundCues(session, 1263);
  ASSERT_EQ(Played({"PlayAttached"}), std::vector<std::string>{"INCOMING"});
  // At a distance of 2000 this is -0.7 * 0.6 + 1 = 0.58.
  EXPECT_NEAR(sounds.back().pitch, (833.3333f - 2000.0f) / 1666.6666f * 0.6f + 1.0f, 1e-5f);
  // The beep is placed 80 units from the own vehicle towards the missile, not at the missile 2000
  // away.
  EXPECT_NEAR(sounds.back().position->x, 80.0f, 1e-3f);
  EXPECT_EQ(effects->Incoming()[9].entity_id, 90);  // the last free slot
  hunter.component8_value = 8;                      // no longer aimed at the own vehicle
  effects->UpdateSoundCues(session, 5000);
  // An entity id of -1 marks the slot as free again.
  EXPECT_EQ(effects->Incoming()[9].entity_id, -1);
}

}  // namespace
}  // namespace quorvel::client::testing
