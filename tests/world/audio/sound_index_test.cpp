/*
 * Checks how sound index text becomes definitions, how the index is found in a folder, and how
 * numeric sound ids map to names. Index text goes through ReadSoundIndex over a string stream, by
 * one of two helpers: one turns a refusal into its message so that good and bad lines fit in one
 * table, the other hands back the parsed definitions for a look at single columns. The id tests
 * use SoundName alone and need no index. The tests share no state, so they can run in any order.
 */
#include "world/audio/sound_index.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "tests/app/test_helpers.h"
#include "world/audio/sound_id.h"

namespace quorvel::client::world {
namespace {

// Expected when a line reads completely but a value breaks a rule. A line with a missing or
// unreadable column gives a different message, which ends with the line's first word.
constexpr const char* kRules = "Invalid sound sample path or limits";

// Returns the message of a refusal, or an empty string when the text loads. Only
// std::runtime_error is caught, so an exception of another kind escapes and fails the test. The
// definitions are dropped here, so a passing row says nothing about the stored values.
std::string ReadError(const std::string& text) {
  try {
    std::istringstream in(text);
    SoundDefinitions definitions;
    ReadSoundIndex(in, definitions);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

// Does not catch anything: text that is refused throws out of the helper and fails the calling
// test.
SoundDefinitions Read(const std::string& text) {
  std::istringstream in(text);
  SoundDefinitions definitions;
  ReadSoundIndex(in, definitions);
  return definitions;
}

TEST(SoundIndexTest, LinesAndRules) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: the text loads
  };
  // Columns are name, sample, volume, limit, pitch variation, min, max, weight, loop. So "A s 1
  // 257 0 1 2 1 0" has limit 257, one past the largest accepted, while -1 is the smallest. A
  // number too large for a float counts as unreadable, so it gives the record message and not the
  // rules one.
  const Case cases[] = {
      {"limit 0 and min = max = 0", "A s 1 0 0 0 0 0 0\n", ""},
      {"limit -1 means no limit", "A s 1 -1 0 1 2 1 0\n", ""},
      {"limit 256", "A s 1 256 0 1 2 1 0\n", ""},
      {"limit -2", "A s 1 -2 0 1 2 1 0\n", kRules},
      {"limit 257", "A s 1 257 0 1 2 1 0\n", kRules},
      {"min above max", "A s 1 1 0 5 4 1 0\n", kRules},
      {"negative min", "A s 1 1 0 -0.5 4 1 0\n", kRules},
      {"negative volume", "A s -1 1 0 1 4 1 0\n", kRules},
      {"negative weight", "A s 1 1 0 1 4 -1 0\n", kRules},
      {"negative pitch variation", "A s 1 1 -0.1 1 4 1 0\n", kRules},
      {"volume too large for a float", "A s 1e999 1 0 1 4 1 0\n", "Invalid original sound index record: A"},
      {"eight words", "A s 1 1 0 1 4 1\n", "Invalid original sound index record: A"},
      {"ten words", "A s 1 1 0 1 4 1 0 extra\n", ""},
      {"a word where a number belongs", "Boom s loud 1 0 1 4 1 0\n", "Invalid original sound index record: Boom"},
      {"slash", "A a/b 1 1 0 1 4 1 0\n", kRules},
      {"backslash", "A a\\b 1 1 0 1 4 1 0\n", kRules},
      {"colon", "A c:x 1 1 0 1 4 1 0\n", kRules},
      {"device name", "A CON 1 1 0 1 4 1 0\n", kRules},
      {"device name in lower case with an extension", "A nul.x 1 1 0 1 4 1 0\n", kRules},
      {"numbered device name", "A com1 1 1 0 1 4 1 0\n", kRules},
      {"numbered printer name", "A LPT9 1 1 0 1 4 1 0\n", kRules},
      {"a longer name that starts like a device", "A console 1 1 0 1 4 1 0\n", ""},
      {"control character in the sample", std::string("A a\x01z 1 1 0 1 4 1 0\n"), kRules},
      {"carriage returns", "# note\r\nA s 1 1 0 1 4 1 0\r\n\r\n", ""},
      {"bad line after a good one", "A s 1 1 0 1 4 1 0\nB s\n", "Invalid original sound index record: B"},
  };
  for (const Case& c : cases) {
    // The rows share one expectation, so the trace is what tells which of them failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadError(c.text), c.error);
  }
}

TEST(SoundIndexTest, CommentsAndBlankLinesOnly) {
  EXPECT_TRUE(Read("\n   \n# a comment\n   # an indented comment 1 2 3\n\t\n").empty());
}

// The first line has a different value in every column, so two swapped columns would show. Its
// fractions (0.75, 0.25, 2.5) are exact in binary, which lets the floats be compared with plain
// equality.
TEST(SoundIndexTest, ColumnsAreStoredInOrder) {
  const SoundDefinitions d = Read("GUN_FIRE blast 0.75 8 0.25 10 400 2.5 1\nKEY click.ogg 1 -1 0 1 2 1 0\n");
  ASSERT_EQ(d.size(), 2u);
  const SoundDefinition& g = d.at("GUN_FIRE");
  EXPECT_EQ(g.sample, "blast");
  EXPECT_EQ(g.volume, 0.75f);
  EXPECT_EQ(g.instance_limit, 8);
  EXPECT_EQ(g.pitch_variation, 0.25f);
  EXPECT_EQ(g.min_distance, 10.0f);
  EXPECT_EQ(g.max_distance, 400.0f);
  EXPECT_EQ(g.weight, 2.5f);
  EXPECT_TRUE(g.loop);
  // The extension is part of the name: the file will be "click.ogg.ogg".
  EXPECT_EQ(d.at("KEY").sample, "click.ogg");
  EXPECT_FALSE(d.at("KEY").loop);
}

// The two lines differ in every column, so any value left over from the first would be seen.
TEST(SoundIndexTest, LaterLineReplacesEveryColumn) {
  const SoundDefinitions d = Read("A first 0.5 3 0.1 2 50 4 1\nA second 1 -1 0 1 100 1 0\n");
  ASSERT_EQ(d.size(), 1u);
  const SoundDefinition& a = d.at("A");
  EXPECT_EQ(a.sample, "second");
  EXPECT_EQ(a.volume, 1.0f);
  EXPECT_EQ(a.instance_limit, -1);
  EXPECT_EQ(a.pitch_variation, 0.0f);
  EXPECT_EQ(a.min_distance, 1.0f);
  EXPECT_EQ(a.max_distance, 100.0f);
  EXPECT_EQ(a.weight, 1.0f);
  EXPECT_FALSE(a.loop);
}

// The line has only eight words, yet it loads because "2.5" fills two columns.
TEST(SoundIndexTest, NumbersStopAtTheFirstCharacterThatDoesNotFit) {
  // "2.5" as a limit reads 2; ".5" is then the pitch variation and every later column shifts.
  const SoundDefinition a = Read("A s 1 2.5 0 1 1 7\n").at("A");
  EXPECT_EQ(a.instance_limit, 2);
  EXPECT_EQ(a.pitch_variation, 0.5f);
  EXPECT_EQ(a.min_distance, 0.0f);
  EXPECT_EQ(a.max_distance, 1.0f);
  EXPECT_EQ(a.weight, 1.0f);
  // The last word, 7, lands in the loop column: a value other than 1 also turns looping on.
  EXPECT_TRUE(a.loop);
}

TEST(SoundIndexTest, FileInTheSoundFolder) {
  testing::TempFolder folder;
  // Must run before the index is written, while the folder is still empty.
  EXPECT_EQ(testing::ErrorText([&] { LoadSoundIndex(folder.path()); }), "Missing original sound index");
  folder.Write("index.zov", "A s 1 1 0 1 4 1 0\n");
  EXPECT_EQ(LoadSoundIndex(folder.path()).size(), 1u);
}

TEST(SoundIndexTest, SoundNames) {
  EXPECT_STREQ(SoundName(0), "ERROR");
  EXPECT_STREQ(SoundName(73), "ZOOM_AMBIENT");
  EXPECT_STREQ(SoundName(74), "ZOOMIN_HEAD");
  EXPECT_STREQ(SoundName(79), "ZOOMOUT_TAIL");
  EXPECT_STREQ(SoundName(110), "LAST_SOUND");
  // One past the last name, and below zero, the result is an empty string and not a null pointer,
  // which EXPECT_STREQ would tell apart.
  EXPECT_STREQ(SoundName(111), "");
  EXPECT_STREQ(SoundName(-1), "");
}

// Ties the named constants to the name table: if a constant or a table entry shifts, its row fails
// and prints the id.
TEST(SoundIndexTest, NamedIdentifiersPlayTheirNames) {
  struct Case {
    SoundId id;
    const char* name;
  };
  const Case cases[] = {
      {kSoundFlakExplosion, "FLAK_EXPLOSION"},
      {kSoundFlakShot, "FLAK_SHOT"},
      {kSoundBulletMiss, "BULLET_MISS"},
      {kSoundBulletHit, "BULLET_HIT"},
      {kSoundMissileExplosion, "MISSILE_EXPLOSION"},
      {kSoundMissileSchwoop, "MISSILE_SCHWOOP"},
      {kSoundMissileRelease, "MISSILE_RELEASE"},
      {kSoundMissileUp, "MISSILE_UP"},
      {kSoundMissileDown, "MISSILE_DOWN"},
      {kSoundEnterGame, "ENTER_GAME"},
      {kSoundCargoPickup, "CARGO_PICKUP"},
      {kSoundCargoDrop, "CARGO_DROP"},
      {kSoundUnitExplosion, "UNIT_EXPLOSION"},
      {kSoundSentryRaidWarn, "SENTRY_RAID_WARN"},
      {kSoundGenericExplosion, "GENERIC_EXPLOSION"},
      {kSoundSpaceshipExplosion, "SPACESHIP_EXPLOSION"},
      {kSoundSpaceshipWarpin, "SPACESHIP_WARPIN"},
      {kSoundTournamentModeOn, "TOURNAMENT_MODE_ON"},
      {kSoundTournamentModeOff, "TOURNAMENT_MODE_OFF"},
      {kSoundIncoming, "INCOMING"},
      {kSoundTankRam, "TANK_RAM"},
      {kSoundTankTouchdown, "TANK_TOUCHDOWN"},
      {kSoundTankTakeoff, "TANK_TAKEOFF"},
      {kSoundTankPowerdown, "TANK_POWERDOWN"},
      {kSoundTankJump, "TANK_JUMP"},
      {kSoundZoomAmbient, "ZOOM_AMBIENT"},
      {kSoundZoominHead, "ZOOMIN_HEAD"},
      {kSoundZoominTail, "ZOOMIN_TAIL"},
      {kSoundZoomoutHead, "ZOOMOUT_HEAD"},
      {kSoundZoomoutTail, "ZOOMOUT_TAIL"},
      {kSoundMessageHail, "MESSAGE_HAIL"},
      {kSoundHealthWarning, "HEALTH_WARNING"},
      {kSoundOrbitalBombExplosion, "ORBITAL_BOMB_EXPLOSION"},
      {kSoundPulseExplosion, "PULSE_EXPLOSION"},
      {kSoundTankExplosion, "TANK_EXPLOSION"},
      {kSoundPiercerExplosion, "PIERCER_EXPLOSION"},
      {kSoundThumperExplosion, "THUMPER_EXPLOSION"},
      {kSoundPulseShellShot, "PULSE_SHELL_SHOT"},
      {kSoundThumperShot, "THUMPER_SHOT"},
      {kSoundPiercerShot, "PIERCER_SHOT"},
      {kSoundUplinkActivate, "UPLINK_ACTIVATE"},
      {kSoundUplinkDeactivate, "UPLINK_DEACTIVATE"},
      {kSoundNewUnit, "NEW_UNIT"},
      {kSoundScoutPowerdown, "SCOUT_POWERDOWN"},
      {kSoundScoutTakeoff, "SCOUT_TAKEOFF"},
      {kSoundFlareShot, "FLARE_SHOT"},
      {kSoundLastSound, "LAST_SOUND"},
  };
  for (const Case& c : cases) EXPECT_STREQ(SoundName(c.id), c.name) << c.id;
}

}  // namespace
}  // namespace quorvel::client::world
