/*
 * Drives the client's preferences against an in-memory text store, from parsing a file to merging
 * changes back into it. Most tests put bytes into the store, build a client, which loads them
 * while it is constructed, change fields, save, and then check the stored bytes or what a second
 * client reads back. So a test must fill the store before it builds the client. Several clients on
 * one store stand for several running programs sharing a file, which is how merging and locking
 * are tested. The last tests check free functions that need no store: line parsing, world size and
 * camera scaling.
 */
#include "app/client_preferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tests/app/test_helpers.h"
#include "tests/support/memory_text_storage.h"

namespace quorvel::client {
namespace {

using testing::ErrorText;
using testing::FakeVolume;

// The store is keyed by this path, so a test has to use the same one for its bytes, its faults and
// its locks.
const std::filesystem::path kPath = "player/client-preferences.txt";

// Every key with its default value, in ascending key order: what a first save
// writes when there is no file.
const char* const kDefaultFile =
    "anisotropy 0\n"
    "aspect_ratio 0\n"
    "auto_level 1\n"
    "bandwidth 1\n"
    "brightness 0.9\n"
    "display_device \"\"\n"
    "display_mode 0\n"
    "dynamic_lighting 1\n"
    "frame_rate_limit 0\n"
    "fullscreen_height 0\n"
    "fullscreen_width 0\n"
    "graphics_version 1\n"
    "hud 1\n"
    "joystick_enabled 0\n"
    "joystick_invert 0\n"
    "joystick_sensitivity_x 0.7\n"
    "joystick_sensitivity_y 0.7\n"
    "legacy_present 0\n"
    "lobby_bezel_brightness 0.5\n"
    "model_lod 1\n"
    "mouse_control 1\n"
    "mouse_invert 0\n"
    "mouse_x 0.08\n"
    "mouse_y 0.09\n"
    "palette_shading 1\n"
    "radar_ranges 0\n"
    "render_resolution 0\n"
    "sensitivity 1\n"
    "static_lighting 1\n"
    "terrain_seam_blending 1\n"
    "terrain_shading 1\n"
    "texture_filtering 0\n"
    "visibility 1\n"
    "volume 0.84\n"
    "vsync 1\n";

// A final newline gives no extra empty entry, while a blank line inside the text stays as "". The
// line counts and positions checked below depend on both.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One running client: its preferences and the volume they control. `sound` must stay declared
// before `prefs`, because the preferences take its address while they load and it then also
// outlives them. The storage is the caller's and may be shared by several of these.
struct Client {
  Client(MemoryTextStorage& storage, bool vsync_allowed = true) : prefs(&sound, kPath, vsync_allowed, &storage) {}
  FakeVolume sound;
  ClientPreferences prefs;
};

// The getters return double so that switches, whole numbers and fractions fit into one table.
TEST(ClientPreferencesTest, LoadAppliesEachKeyWithItsRule) {
  using Get = std::function<double(const Client&)>;
  // The volume is read from the sound object, not from a preference field, so these cases also
  // show that loading passes the value on.
  const Get volume = [](const Client& c) { return c.sound.volume; };
  const Get sensitivity = [](const Client& c) { return c.prefs.sensitivity; };
  const Get bandwidth = [](const Client& c) { return c.prefs.bandwidth; };
  const Get anisotropy = [](const Client& c) { return c.prefs.anisotropy; };
  const Get frame_rate = [](const Client& c) { return c.prefs.frame_rate_limit; };
  const Get model_lod = [](const Client& c) { return c.prefs.model_lod; };
  const Get resolution = [](const Client& c) { return c.prefs.render_resolution; };
  const Get aspect = [](const Client& c) { return c.prefs.aspect_ratio; };
  const Get width = [](const Client& c) { return c.prefs.display.width; };
  const Get height = [](const Client& c) { return c.prefs.display.height; };
  const Get mode = [](const Client& c) { return c.prefs.display.mode; };
  const Get filtering = [](const Client& c) { return c.prefs.texture_filtering; };
  const Get bezel = [](const Client& c) { return c.prefs.lobby_bezel_brightness; };
  const Get hud = [](const Client& c) { return c.prefs.hud; };
  const Get radar = [](const Client& c) { return c.prefs.radar_ranges; };
  const Get static_lighting = [](const Client& c) { return c.prefs.static_lighting; };
  const Get seams = [](const Client& c) { return c.prefs.terrain_seam_blending; };
  const Get mouse_x = [](const Client& c) { return c.prefs.mouse_x; };
  const Get mouse_y = [](const Client& c) { return c.prefs.mouse_y; };
  const Get brightness = [](const Client& c) { return c.prefs.brightness; };
  const Get visibility = [](const Client& c) { return c.prefs.visibility; };
  const Get joystick_y = [](const Client& c) { return c.prefs.joystick_sensitivity_y; };

  struct Case {
    const char* name;
    const char* file;
    Get field;
    // Held as double, so an expected default such as 0.9f must be written as a float literal to
    // carry the same rounding as the field.
    double expected;
  };
  // Out-of-range values follow one of two rules. Continuous settings and bandwidth are clamped:
  // bandwidth 1e30 ends at 4 although no ordinary integer could hold it. Settings with a fixed
  // choice of values ignore a bad line and keep what they had. To tell "ignored" from "reset to
  // the default", many cases first set another value: "model_lod 0" then "model_lod 1.5" must
  // leave 0, where the default is 1. Width and height count as a pair, so a width of 600 also
  // discards a height of 1080. An older key yields to an accepted newer one in either order, but
  // not to a rejected one.
  const Case cases[] = {
      {"volume above 1 clamps", "volume 2\n", volume, 1.0},
      {"volume below 0 clamps", "volume -1\n", volume, 0.0},
      {"volume in range", "volume 0.5 trailing words\n", volume, 0.5},
      {"sensitivity 0 raised", "sensitivity 0\n", sensitivity, 0.1f},
      {"sensitivity 9 lowered", "sensitivity 9\n", sensitivity, 4.0},
      {"bandwidth 9", "bandwidth 9\n", bandwidth, 4},
      {"bandwidth -3", "bandwidth -3\n", bandwidth, 0},
      {"bandwidth truncated", "bandwidth 2.7\n", bandwidth, 2},
      {"bandwidth huge", "bandwidth 1e30\n", bandwidth, 4},
      {"anisotropy 3 ignored", "anisotropy 3\n", anisotropy, 0},
      {"anisotropy 16", "anisotropy 16\n", anisotropy, 16},
      {"frame rate 75 ignored", "frame_rate_limit 75\n", frame_rate, 0},
      {"frame rate 144", "frame_rate_limit 144\n", frame_rate, 144},
      {"model lod 1.5 ignored", "model_lod 0\nmodel_lod 1.5\n", model_lod, 0},
      {"render resolution 1 stored as 0", "render_resolution 2\nrender_resolution 1\n", resolution, 0},
      {"render resolution 2", "render_resolution 2\n", resolution, 2},
      {"render resolution 3 ignored", "render_resolution 2\nrender_resolution 3\n", resolution, 2},
      {"aspect 2", "aspect_ratio 2\n", aspect, 2},
      {"aspect 3 ignored", "aspect_ratio 1\naspect_ratio 3\n", aspect, 1},
      {"display mode 2", "display_mode 2\n", mode, 2},
      {"display mode 1.5 ignored", "display_mode 1.5\n", mode, 0},
      {"width without height", "fullscreen_width 1920\n", width, 0},
      {"width with height", "fullscreen_height 1080\nfullscreen_width 1920\n", width, 1920},
      {"height with width", "fullscreen_height 1080\nfullscreen_width 1920\n", height, 1080},
      {"width 600 ignored", "fullscreen_width 600\nfullscreen_height 1080\n", width, 0},
      {"and clears the height", "fullscreen_width 600\nfullscreen_height 1080\n", height, 0},
      {"height 20000 ignored", "fullscreen_width 800\nfullscreen_height 20000\n", width, 0},
      {"older smooth_textures alone", "smooth_textures 1\n", filtering, 2},
      {"older before newer", "smooth_textures 1\ntexture_filtering 1\n", filtering, 1},
      {"older after newer ignored", "texture_filtering 1\nsmooth_textures 1\n", filtering, 1},
      {"older 0", "smooth_textures 1\nsmooth_textures 0\n", filtering, 0},
      {"rejected newer key does not hide older", "texture_filtering 9\nsmooth_textures 1\n", filtering, 2},
      {"filtering 1.5 ignored", "texture_filtering 2\ntexture_filtering 1.5\n", filtering, 2},
      {"older bezel 1 is half", "lobby_bezel 1\nlobby_bezel_brightness 7\n", bezel, 0.5},
      {"older bezel 0", "lobby_bezel 0\n", bezel, 0.0},
      {"older bezel 0.5 ignored", "lobby_bezel 0\nlobby_bezel 0.5\n", bezel, 0.0},
      {"older bezel after newer ignored", "lobby_bezel_brightness 0.25\nlobby_bezel 1\n", bezel, 0.25},
      {"older bezel before newer", "lobby_bezel 1\nlobby_bezel_brightness 0.75\n", bezel, 0.75},
      {"bezel 1.5 ignored", "lobby_bezel_brightness 1.5\n", bezel, 0.5},
      {"switch: any non-zero is on", "radar_ranges 0.5\n", radar, 1},
      {"switch: zero is off", "hud 0\n", hud, 0},
      {"graphics flag 0", "static_lighting 0\n", static_lighting, 0},
      {"graphics flag 0.5 ignored", "static_lighting 0.5\n", static_lighting, 1},
      {"graphics flag 2 ignored", "terrain_seam_blending 0\nterrain_seam_blending 2\n", seams, 0},
      {"mouse x clamps to 2", "mouse_x 5\n", mouse_x, 2.0},
      {"brightness clamps to 0", "brightness -1\n", brightness, 0.0},
      {"visibility clamps to 1", "visibility 3\n", visibility, 1.0},
      {"joystick y clamps", "joystick_sensitivity_y 2.5\n", joystick_y, 2.0},
      {"not a number skipped", "mouse_y abc\n", mouse_y, 0.09f},
      {"infinity skipped", "brightness inf\n", brightness, 0.9f},
      {"nan skipped", "visibility nan\n", visibility, 1.0},
      {"key without value skipped", "brightness\n", brightness, 0.9f},
      {"later line wins", "brightness 1.5\nbrightness 0.25\n", brightness, 0.25},
      {"later rejected line keeps earlier", "anisotropy 8\nanisotropy 5\n", anisotropy, 8},
      {"CR LF line ends", "brightness 1.5\r\nhud 0\r\n", brightness, 1.5},
      {"unknown keys ignored", "graphics_version 7\nwhatever 3\n\nbrightness 0.5\n", brightness, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store and client for each case, so no value carries over from the case before.
    MemoryTextStorage storage;
    storage.SetBytes(kPath, c.file);
    Client client(storage);
    // Both sides are narrowed to float, the precision of the fractional literals in the table.
    EXPECT_FLOAT_EQ(static_cast<float>(c.field(client)), static_cast<float>(c.expected));
  }
}

TEST(ClientPreferencesTest, DisplayIdSurvivesSaveAndLoadQuoted) {
  struct Case {
    const char* name;
    std::string id;
  };
  const Case cases[] = {
      {"device name", "\\\\.\\DISPLAY2"},
      {"blank and quote", "My \"big\" screen"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryTextStorage storage;
    {
      Client writer(storage);
      // Saving another id first matters for the empty case: empty is also the default, so without
      // this step the test would pass even if an emptied id were not written.
      writer.prefs.display.displayId = "something else";
      writer.prefs.Save();
      writer.prefs.display.displayId = c.id;
      writer.prefs.Save();
    }
    Client reader(storage);
    EXPECT_EQ(reader.prefs.display.displayId, c.id);
  }
  MemoryTextStorage storage;
  // With the C++ escapes removed, the file holds "\\\\.\\DISPLAY3" in quotes. Each pair of
  // backslashes stands for one, which gives \\.\DISPLAY3.
  storage.SetBytes(kPath, "display_device \"\\\\\\\\.\\\\DISPLAY3\"\n");
  EXPECT_EQ(Client(storage).prefs.display.displayId, "\\\\.\\DISPLAY3");
  // A value without quotes is still accepted, but it ends at the first blank.
  storage.SetBytes(kPath, "display_device plain words\n");
  EXPECT_EQ(Client(storage).prefs.display.displayId, "plain");
}

TEST(ClientPreferencesTest, FirstSaveWithoutFileWritesEveryKeySorted) {
  MemoryTextStorage storage;
  Client client(storage);
  // Loading from a missing file must not create it; that is left to the first save.
  EXPECT_FALSE(storage.Exists(kPath));
  client.prefs.Save();
  // Compared as an optional, so a file that was not written fails the check instead of being
  // dereferenced.
  EXPECT_EQ(storage.Bytes(kPath), std::optional<std::string>(kDefaultFile));
}

TEST(ClientPreferencesTest, SerializeKeepsItsOwnOrderAndFormats) {
  MemoryTextStorage storage;
  Client client(storage);
  client.prefs.brightness = 1.25f;
  // The order is mode, device id, width, height. The backslash in the id must come out doubled.
  client.prefs.display = {2, "id with \\", 1920, 1080};
  const std::vector<std::string> lines = Lines(client.prefs.Serialize());
  // The same 35 keys as in the default file, but in the serializer's own order, which the fixed
  // positions below pin down. Adding a key shifts the positions after it and changes this count.
  ASSERT_EQ(lines.size(), 35u);
  EXPECT_EQ(lines.front(), "volume 0.84");
  EXPECT_EQ(lines[14], "brightness 1.25");
  EXPECT_EQ(lines[26], "graphics_version 1");
  EXPECT_EQ(lines[32], "display_device \"id with \\\\\"");
  EXPECT_EQ(lines.back(), "fullscreen_height 1080");
}

TEST(ClientPreferencesTest, SaveKeepsUnknownAndEmptyLinesInPlace) {
  MemoryTextStorage storage;
  // Visibility appears twice on purpose: a save that replaced just the first copy would leave the
  // old 0.5 on a later line, and the later line wins on load. Of the 35 known keys just brightness
  // keeps its line here, so 34 are appended, the new visibility among them.
  storage.SetBytes(kPath, "# my notes\n\nbrightness 0.5\nfuture_key 3\nvisibility 0.5\nvisibility 0.5\n");
  Client client(storage);
  client.prefs.visibility = 0.25f;
  client.prefs.Save();
  const std::vector<std::string> lines = Lines(*storage.Bytes(kPath));
  // The file's own lines first, minus both copies of the rewritten key; then
  // every other key sorted, since the file lacked them.
  ASSERT_EQ(lines.size(), 4u + 34u);
  EXPECT_EQ(lines[0], "# my notes");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "brightness 0.5");
  EXPECT_EQ(lines[3], "future_key 3");
  // The first four lines are left out of the sort check because they keep the order of the
  // player's file.
  EXPECT_TRUE(std::is_sorted(lines.begin() + 4, lines.end()));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "visibility 0.25"), 1);
  // Brightness was in the file and did not change, so it must not be appended a second time.
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("brightness", 0) == 0; }), 1);

  // A second save changes nothing that was not changed.
  const std::string before = *storage.Bytes(kPath);
  client.prefs.Save();
  EXPECT_EQ(*storage.Bytes(kPath), before);
}

// A save must write this client's own changes over the file as it is now, not its whole state.
// Otherwise the last save by `a`, whose memory still holds the default visibility of 1, would undo
// the 0.25 that `b` has stored.
TEST(ClientPreferencesTest, TwoClientsKeepEachOthersChanges) {
  MemoryTextStorage storage;
  // The temporary client leaves a complete file, so both clients start from the same 35 lines.
  Client(storage).prefs.Save();
  Client a(storage);
  Client b(storage);
  a.prefs.brightness = 1.5f;
  a.prefs.Save();
  b.prefs.visibility = 0.25f;
  b.prefs.Save();
  a.prefs.mouse_x = 1.0f;
  a.prefs.Save();
  const std::vector<std::string> lines = Lines(*storage.Bytes(kPath));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "brightness 1.5"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "visibility 0.25"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "mouse_x 1"), 1);
  // Still 35 after three more saves: changed keys replaced their old lines rather than adding to
  // them.
  EXPECT_EQ(lines.size(), 35u);
  Client c(storage);
  EXPECT_EQ(c.prefs.brightness, 1.5f);
  EXPECT_EQ(c.prefs.visibility, 0.25f);
  EXPECT_EQ(c.prefs.mouse_x, 1.0f);
}

TEST(ClientPreferencesTest, SaveWhileAnotherClientSavesIsRefusedAndRetried) {
  MemoryTextStorage storage;
  Client(storage).prefs.Save();
  Client a(storage);
  Client b(storage);
  a.prefs.brightness = 1.5f;
  b.prefs.visibility = 0.25f;
  std::string refused;
  // B's save runs while A's save holds the lock.
  storage.Update(kPath, [&](const std::string& current) {
    // The error is caught inside the callback, so it does not escape through the update that holds
    // the lock. Its text is kept for the check after the lock is gone.
    refused = ErrorText([&] { b.prefs.Save(); });
    // Handing back the text unchanged means that the outer update alters nothing, so what is read
    // at the end comes from the two saves below.
    return current;
  });
  EXPECT_EQ(refused, kLockHeldElsewhereText);
  a.prefs.Save();
  // The refused change must still be pending in `b`. This save also has to keep the brightness
  // that `a` wrote just before it.
  b.prefs.Save();
  Client c(storage);
  EXPECT_EQ(c.prefs.brightness, 1.5f);
  EXPECT_EQ(c.prefs.visibility, 0.25f);
}

// Whatever step fails, three things must hold: the file keeps its old bytes, the changed field
// stays in memory, and the next save writes it.
TEST(ClientPreferencesTest, FailedSaveLeavesFileAndRetryStillWritesTheChange) {
  struct Case {
    const char* name;
    MemoryTextStorage::Fault fault;
    // Set when the test itself holds the lock, as another program would. No write fault is needed
    // then, because the save has to stop at the lock.
    bool hold_lock;
    const char* error;
  };
  const Case cases[] = {
      {"write fails", MemoryTextStorage::Fault::kWrite, false, kCannotSaveText},
      {"rename fails", MemoryTextStorage::Fault::kRename, false, kCannotReplaceText},
      {"lock held elsewhere", MemoryTextStorage::Fault::kNone, true, kLockHeldElsewhereText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryTextStorage storage;
    Client(storage).prefs.Save();
    const std::string before = *storage.Bytes(kPath);
    Client client(storage);
    // This text must not move forward on a failed save: the change is not in the file yet and has
    // to count as unsaved when the save is tried again.
    const std::string last_saved = client.prefs.LastSavedText();
    client.prefs.brightness = 1.5f;
    storage.FailNextWrite(c.fault);
    if (c.hold_lock) storage.HoldLock(kPath);
    EXPECT_EQ(ErrorText([&] { client.prefs.Save(); }), c.error);
    EXPECT_EQ(*storage.Bytes(kPath), before);
    EXPECT_EQ(client.prefs.LastSavedText(), last_saved);
    EXPECT_EQ(client.prefs.brightness, 1.5f);
    // Expected to equal `hold_lock`: after a write or rename fault the save has let go of its
    // lock, but a lock held by someone else must still be there.
    EXPECT_EQ(storage.IsLocked(kPath), c.hold_lock) << "a failed save releases its own lock";
    // Needed for the third case, where the retry would otherwise be refused again.
    storage.ReleaseLock(kPath);
    client.prefs.Save();
    EXPECT_EQ(Client(storage).prefs.brightness, 1.5f);
  }
}

TEST(ClientPreferencesTest, SaveNeverRewritesAFileItCouldNotRead) {
  MemoryTextStorage storage;
  storage.SetBytes(kPath, "brightness 0.5\nfrom_another_client 7\n");
  Client client(storage);
  client.prefs.visibility = 0.25f;
  // Set after the client is built, because the load in its constructor would otherwise use up the
  // fault. The read that fails is the one the save makes to merge with the current file.
  storage.FailNextRead();
  EXPECT_EQ(ErrorText([&] { client.prefs.Save(); }), kCannotReadText);
  EXPECT_EQ(storage.Bytes(kPath), std::optional<std::string>("brightness 0.5\nfrom_another_client 7\n"));
  client.prefs.Save();
  // Once the file can be read again, the save keeps the line this client does not know.
  EXPECT_NE(storage.Bytes(kPath)->find("from_another_client 7\n"), std::string::npos);
}

// Preferences can be built without a store; it is the save that throws.
TEST(ClientPreferencesTest, SaveWithoutStorageFailsCleanly) {
  FakeVolume sound;
  ClientPreferences prefs(&sound, kPath, true, nullptr);
  EXPECT_THROW(prefs.Save(), std::logic_error);
}

// Vsync not allowed and a display mode from the command line hold for the
// run; the file keeps the player's values until the player changes them.
TEST(ClientPreferencesTest, OneRunValuesAreSavedAsThePlayersOwn) {
  MemoryTextStorage storage;
  storage.SetBytes(kPath, "vsync 1\ndisplay_mode 1\n");
  Client client(storage, /*vsync_allowed=*/false);
  // From here the run uses mode 2 while the file says 1, and vsync is off while the file says 1.
  // Neither difference may reach the file by itself.
  client.prefs.OverrideDisplayMode(2);
  EXPECT_FALSE(client.prefs.vsync);
  EXPECT_EQ(client.prefs.display.mode, 2);
  EXPECT_EQ(client.prefs.Snapshot().display.mode, 2) << "the menu shows the run's values";
  // Applying an unchanged snapshot, as when a menu is closed without edits, must not turn the
  // run's values into the player's choice.
  client.prefs.Apply(client.prefs.Snapshot());
  client.prefs.Save();
  // The file's two lines stay; the keys it lacked follow, sorted.
  std::string others = kDefaultFile;
  // The counts are the lengths of the two lines with their newlines, 15 and 8 characters. The file
  // already holds both keys, so they are not among those appended.
  others.erase(others.find("display_mode 0\n"), 15);
  others.erase(others.find("vsync 1\n"), 8);
  EXPECT_EQ(*storage.Bytes(kPath), "vsync 1\ndisplay_mode 1\n" + others);

  ClientSettings changed = client.prefs.Snapshot();
  // Vsync goes on and off again, ending at the value the run already had. The change in between is
  // what makes it the player's own, so 0 replaces the 1 in the file. The display mode was not
  // touched and stays 1.
  changed.vsync = true;
  client.prefs.Apply(changed);
  changed.vsync = false;
  client.prefs.Apply(changed);
  client.prefs.Save();
  // A rewritten key loses its old line and is added after the lines that stay, so vsync moves from
  // the top to the end.
  EXPECT_EQ(*storage.Bytes(kPath), "display_mode 1\n" + others + "vsync 0\n") << "the player's own choice is saved";
}

TEST(ClientPreferencesTest, SnapshotAndApplyMoveSettingsAndVolume) {
  MemoryTextStorage storage;
  storage.SetBytes(kPath, "volume 0.5\nhud 0\nsensitivity 2\n");
  Client client(storage);
  ClientSettings settings = client.prefs.Snapshot();
  EXPECT_EQ(settings.game_volume, 0.5f);
  EXPECT_EQ(settings.speaker_setup, 2);
  // Above the range on purpose: applying settings has to clamp the volume to 1, as loading does.
  settings.game_volume = 3.0f;
  settings.brightness = 1.75f;
  settings.display = {1, "x", 0, 0};
  // Changed after the snapshot was taken. If the snapshot carried this switch, applying it would
  // put back the 0 from the file.
  client.prefs.hud = true;
  client.prefs.Apply(settings);
  EXPECT_EQ(client.sound.volume, 1.0f);
  EXPECT_EQ(client.prefs.brightness, 1.75f);
  EXPECT_EQ(client.prefs.display.mode, 1);
  EXPECT_TRUE(client.prefs.hud) << "not part of the options copy";
  EXPECT_EQ(client.prefs.sensitivity, 2.0f);
  EXPECT_FALSE(storage.Exists(WithSuffix(kPath, ".lock"))) << "Apply saves nothing";
}

TEST(ClientPreferencesTest, ReadKeyValueTextMapsFirstTokenToWholeLine) {
  // Blanks before the key are skipped when it is looked up but kept in the stored line, and a tab
  // ends a key as a space does. Blank lines give no entry, case matters, and of two lines with the
  // same key the later one stays.
  const auto map = ReadKeyValueText("a 1\n  b\t2 3\n\n   \nA 4\na 5\n");
  const std::map<std::string, std::string> expected = {{"a", "a 5"}, {"b", "  b\t2 3"}, {"A", "A 4"}};
  EXPECT_EQ(map, expected);
}

TEST(ClientPreferencesTest, WorldSizeForAspect) {
  struct Case {
    int render_resolution, aspect;
    WorldSize expected;
  };
  // Resolution 0 keeps the given 1920 by 1080. Resolution 2 fixes the height at 480 and takes the
  // width from the aspect: 640, 854 or 768. For aspect 1 the exact width at 16:9 is 853.33, which
  // becomes 854 and not the nearest whole number. An unknown aspect such as 7 falls back to 640.
  const Case cases[] = {
      {0, 1, {1920, 1080}}, {2, 0, {640, 480}}, {2, 1, {854, 480}}, {2, 2, {768, 480}}, {2, 7, {640, 480}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.render_resolution << "/" << c.aspect);
    EXPECT_EQ(WorldSizeForAspect(1920, 1080, c.render_resolution, c.aspect), c.expected);
  }
}

TEST(ClientPreferencesTest, ScaleCameraToViewport) {
  Camera camera;
  // 80 to the right of the middle of a picture 640 wide, so the test can tell a scaled offset from
  // a centre that is simply reset.
  camera.centre_x = 400;
  camera.near_plane = 0.5f;
  const Camera scaled = ScaleCameraToViewport(camera, 1920, 1080);
  EXPECT_DOUBLE_EQ(scaled.focal, 1080.0);
  EXPECT_DOUBLE_EQ(scaled.centre_y, 540.0);
  // The scale comes from the height, 1080 / 480 = 2.25, and the offset is measured from the new
  // middle: 80 * 2.25 + 960 = 1140. Scaling by width would use 3 and give 1200.
  EXPECT_DOUBLE_EQ(scaled.centre_x, 80.0 * 2.25 + 960.0);
  // The near plane is a distance in the world, not a pixel measure, so it does not scale.
  EXPECT_EQ(scaled.near_plane, 0.5f);
}

}  // namespace
}  // namespace quorvel::client
