/*
 * Checks the JSON report that BuildSessionReport makes of a client session and that
 * WriteSessionReport stores. The fixture owns the objects the report draws on; a test changes
 * them, and Input() then gathers them into a fresh SessionReportInput. Layout and escaping are
 * checked on the raw text, the rest on the parsed value, where numbers are compared by their
 * written digits. One test feeds server messages through an in-memory link instead of setting
 * session fields, and the last covers CreateParentDirectories by itself.
 */
#include "app/session_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/framing.h"
#include "tests/app/test_helpers.h"
#include "tests/support/in_memory_transport.h"
#include "tests/support/json_checker.h"
#include "tests/support/memory_text_storage.h"
#include "tools/fake_game_server/server_wire.h"

namespace quorvel::client {
namespace {

using osk::testing::JsonValue;
using osk::testing::ParseJson;

// GoogleTest builds a new fixture for each TEST_F, so counters and players set by one test do not
// reach the next.
class SessionReportTest : public ::testing::Test {
 protected:
  // Members are initialised in the order of their declaration, not of this list. The link is
  // declared before the session and the storage before the preferences, and both must stay so,
  // because the later member is constructed from the earlier one.
  SessionReportTest()
      : session("no-data-folder", net::testing::InMemoryTransportFactory(link)),
        preferences(nullptr, "prefs.txt", true, &storage) {}

  // The arguments are positional, so a new field in SessionReportInput can shift the ones after
  // it. Several values are traceable in the report: 345 is elapsed_ms, "teams" is ui_state, -1 is
  // inventory_selection, -3 is weapon_load_mu and "flip" is the presentation under graphics.
  SessionReportInput Input() {
    return SessionReportInput{options, session,  12, 345, scene, packets,  7,           audio, audio_text, effects,
                              "teams", selector, -1, -3,  2,     bindings, preferences, 800,   600,        "flip"};
  }

  // Builds a new report on each call, so it shows the fixture as it is at that moment. A fatal
  // assertion needs a function returning void; this one therefore records a failure together with
  // the whole text and returns an empty value.
  JsonValue Parsed() {
    const std::string text = BuildSessionReport(Input());
    std::string error;
    auto value = ParseJson(text, &error);
    EXPECT_TRUE(value.has_value()) << error << "\n" << text;
    return value.value_or(JsonValue{});
  }

  GameOptions options;
  // Shared with the session's transport factory, so a test can put bytes into the stream that the
  // session reads.
  std::shared_ptr<net::testing::InMemoryLink> link = std::make_shared<net::testing::InMemoryLink>();
  GameSession session;
  MemoryTextStorage storage;
  ClientPreferences preferences;
  world::SceneDrawStats scene;
  PacketCounts packets;
  world::AudioStats audio;
  std::string audio_text = "silent";
  EffectsReportCounters effects;
  TargetSelector selector;
  ControlBindings bindings;
};

// The parser's member order is kept, which lets a comparison of lists catch a key that moved as
// well as one that is absent.
std::vector<std::string> Keys(const JsonValue& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.members) keys.push_back(key);
  return keys;
}

// The session is never connected here, so this fixes what a report holds with default state: the
// full set of keys in order, with zeros and empty lists in place of data.
TEST_F(SessionReportTest, BeforeAnyServerEveryKeyIsThere) {
  const std::string text = BuildSessionReport(Input());
  EXPECT_EQ(text.substr(0, 8), "{\n\"map\":") << "the first line is the brace alone";
  // The closing bracket belongs to notices, the last member, which is a list even with nothing in
  // it.
  EXPECT_EQ(text.substr(text.size() - 4), "]\n}\n");
  // A second report from unchanged inputs; the text above serves only the checks on its first and
  // last characters.
  const JsonValue report = Parsed();
  const std::vector<std::string> expected = {"map",
                                             "state",
                                             "error",
                                             "ui_state",
                                             "team",
                                             "camera_mode",
                                             "zoom_level",
                                             "zoom_magnification",
                                             "target",
                                             "target_query",
                                             "renderer",
                                             "frames",
                                             "elapsed_ms",
                                             "player",
                                             "owner",
                                             "spawns",
                                             "deaths",
                                             "connections",
                                             "worlds",
                                             "definitions",
                                             "entity_updates",
                                             "stale_fields",
                                             "unknown_deltas",
                                             "hides",
                                             "deletes",
                                             "malformed_datagrams",
                                             "rtt_ms",
                                             "gpu_textures",
                                             "udp_key_attempts",
                                             "udp_destination",
                                             "received_datagrams",
                                             "rendered_triangles",
                                             "health",
                                             "energy",
                                             "audio_voices_played",
                                             "audio_active",
                                             "audio_world_active",
                                             "audio_samples",
                                             "audio_error",
                                             "audio_limited",
                                             "audio_distance_rejected",
                                             "audio_stolen",
                                             "audio_culled",
                                             "effect_events",
                                             "explosions",
                                             "weapon_fires",
                                             "effect_quads",
                                             "warp_clouds",
                                             "warp_pushes",
                                             "docked",
                                             "dock_target",
                                             "bandwidth_tier",
                                             "bandwidth_pending",
                                             "inventory_selection",
                                             "weapon_load_mu",
                                             "failed_requests",
                                             "held_motions",
                                             "held_poses",
                                             "simulation_cuts",
                                             "prediction_lag_ms",
                                             "coalesced_worlds",
                                             "skipped_tints",
                                             "skipped_trails",
                                             "unusable_rig_cameras",
                                             "unusable_model_cameras",
                                             "own_batches",
                                             "refused_players",
                                             "refused_markers",
                                             "refused_cargo",
                                             "refused_ships",
                                             "refused_vehicles",
                                             "refused_world_data",
                                             "dropped_snapshots",
                                             "dropped_entities",
                                             "dropped_removals",
                                             "datagrams_sent",
                                             "messages_handled",
                                             "bytes_received",
                                             "bytes_sent",
                                             "ordered_pending",
                                             "deferred_polls",
                                             "icmp_reports",
                                             "icmp_report_stops",
                                             "audio_decoded_values",
                                             "audio_restarted",
                                             "audio_failed_samples",
                                             "audio_failed_plays",
                                             "skipped_explosions",
                                             "skipped_effect_sounds",
                                             "skipped_warp_pushes",
                                             "graphics",
                                             "packets",
                                             "entities",
                                             "players",
                                             "cargo",
                                             "markers",
                                             "uplinks",
                                             "ships",
                                             "notices"};
  EXPECT_EQ(Keys(report), expected) << "no prediction key without a prediction world";
  EXPECT_EQ(report.Find("owner")->text, "0");
  // Comparing the digits tells the sign apart: -1 passed through an unsigned 32-bit type would be
  // written as 4294967295.
  EXPECT_EQ(report.Find("inventory_selection")->text, "-1") << "signed, not 4294967295";
  EXPECT_EQ(report.Find("weapon_load_mu")->text, "-3");
  EXPECT_EQ(report.Find("failed_requests")->text, "0") << "a clean run";
  for (const char* mended : {"held_motions", "held_poses", "simulation_cuts", "prediction_lag_ms", "coalesced_worlds",
                             "skipped_tints", "skipped_trails", "unusable_rig_cameras", "unusable_model_cameras"}) {
    EXPECT_EQ(report.Find(mended)->text, "0") << mended << ": a clean run mended nothing";
  }
  EXPECT_EQ(report.Find("ui_state")->text, "teams");
  EXPECT_EQ(report.Find("elapsed_ms")->text, "345");
  EXPECT_TRUE(report.Find("entities")->items.empty());
  // Fatal, because the next line indexes the second item. Two uplinks are listed even before a
  // server has sent anything, the second of them for team 2.
  ASSERT_EQ(report.Find("uplinks")->items.size(), 2u);
  EXPECT_EQ(report.Find("uplinks")->items[1].Find("team")->text, "2");
  // This refers into report, which has to outlive it.
  const JsonValue& graphics = *report.Find("graphics");
  // The nested object has a fixed key order too, so a new graphics setting needs its place in this
  // list.
  EXPECT_EQ(Keys(graphics),
            (std::vector<std::string>{
                "filter", "static_lighting", "palette_shading", "model_lod", "dynamic_lighting", "terrain_shading",
                "legacy_present_requested", "presentation", "terrain_anisotropy_requested", "aspect_ratio",
                "lobby_bezel_brightness", "terrain_seam_blending", "world_width", "world_height", "vsync",
                "frame_rate_limit", "maximum_visibility", "visibility_fraction", "terrain_chunks"}));
  EXPECT_EQ(graphics.Find("presentation")->text, "flip");
}

// What the run mended of the server's values tells a mended run from a clean one.
TEST_F(SessionReportTest, WhatTheRunMendedIsCounted) {
  // The values set in this test all differ, so two counters swapped in the report cannot pass
  // unnoticed. The report key is not always the field name: skipped_sounds appears as
  // skipped_effect_sounds.
  effects.skipped_tints = 2;
  effects.skipped_trails = 3;
  effects.skipped_explosions = 8;
  effects.skipped_sounds = 9;
  effects.skipped_warp_pushes = 10;
  session.counters.held_poses = 4;
  session.counters.simulation_cuts = 7;
  session.counters.prediction_lag_ms = 460;
  session.counters.coalesced_worlds = 11;
  // The two camera counts are fields of the input itself and not of a fixture object. Input()
  // leaves them at their defaults, so they are set on this copy.
  SessionReportInput input = Input();
  input.unusable_rig_cameras = 5;
  input.unusable_model_cameras = 6;
  std::string error;
  const auto report = ParseJson(BuildSessionReport(input), &error);
  ASSERT_TRUE(report.has_value()) << error;
  EXPECT_EQ(report->Find("skipped_tints")->text, "2");
  EXPECT_EQ(report->Find("skipped_trails")->text, "3");
  EXPECT_EQ(report->Find("skipped_explosions")->text, "8");
  EXPECT_EQ(report->Find("skipped_effect_sounds")->text, "9");
  EXPECT_EQ(report->Find("skipped_warp_pushes")->text, "10");
  EXPECT_EQ(report->Find("held_poses")->text, "4");
  EXPECT_EQ(report->Find("simulation_cuts")->text, "7");
  EXPECT_EQ(report->Find("prediction_lag_ms")->text, "460");
  EXPECT_EQ(report->Find("coalesced_worlds")->text, "11");
  EXPECT_EQ(report->Find("unusable_rig_cameras")->text, "5");
  EXPECT_EQ(report->Find("unusable_model_cameras")->text, "6");
  // The one counter of this group that is checked without having been set: it must stay 0 while
  // its neighbours rise.
  EXPECT_EQ(report->Find("held_motions")->text, "0");
}

// Fills the session by hand with one example of each awkward case, then checks the raw text for
// order and escapes and the parsed value for the lists.
TEST_F(SessionReportTest, ListsAndQuoting) {
  // Given out of order on purpose. Numeric order is 9, 21, 100, whereas sorting the keys as
  // strings would give 100, 21, 9.
  packets = {{100, 1}, {9, 4}, {21, 2}};
  session.map_name = "Tab\there";
  session.text_log = {"first", "second \xC3\xA9"};
  session.players[4].name = "Zed";
  session.players[4].team = 2;
  session.players[7].name = "Amy";
  // The roster runs against the numbers of the players, so Amy (7) must be listed before Zed (4).
  // The report follows roster_order, not the keys of players.
  session.roster_order = {7, 4};
  // Player 4 gets no entry here, and the report then gives -1 as the entity.
  session.player_vehicles[7] = 1007;
  // All 32 bits set read as -1 when signed. The report shows this field under the key "status".
  session.supply_ships[3].value = 0xFFFFFFFFu;
  session.supply_ships[3].mode = 2;
  // Only the second job is set, so the 9 has to turn up at index 1 of jobs, as the first number of
  // that entry.
  session.supply_ships[3].jobs[1].job = 9;
  net::EntityUpdate u;
  u.entity_id = 50;
  u.component_mask = 1u | 2u;
  u.unit = 27;
  u.team = 1;
  u.definition_team = 1;
  // These three fractions are exact in binary, so -3.25 is written in just those digits. A value
  // such as 0.1f would come out longer.
  u.position = Vector3{1.5f, 2.0f, -3.25f};
  net::Update batch;
  batch.sequence = 10;
  batch.updates = {u};
  // The entity gets into the session through a batch, as an update with a sequence number, and not
  // by writing to the entity list.
  session.entities.ApplyBatch(batch, 1);

  const std::string text = BuildSessionReport(Input());
  EXPECT_NE(text.find("\"map\":\"Tab\\u0009here\""), std::string::npos) << "a tab as four hex digits";
  EXPECT_NE(text.find(",\n\"packets\":{\"9\":4,\"21\":2,\"100\":1},\n\"entities\":["), std::string::npos)
      << "packet keys are strings in numeric order";
  const JsonValue report = Parsed();
  const JsonValue& players = *report.Find("players");
  // Fatal, since the checks below index both players.
  ASSERT_EQ(players.items.size(), 2u);
  EXPECT_EQ(players.items[0].Find("name")->text, "Amy");
  EXPECT_TRUE(players.items[0].Find("active")->boolean);
  EXPECT_EQ(players.items[0].Find("entity")->text, "1007");
  EXPECT_EQ(players.items[1].Find("entity")->text, "-1");
  EXPECT_EQ(players.items[1].Find("team")->text, "2");
  const JsonValue& entity = report.Find("entities")->items.at(0);
  EXPECT_EQ(entity.Find("id")->text, "50");
  EXPECT_EQ(entity.Find("position")->items.at(2).text, "-3.25");
  // The update sets no quantities, yet the entity is reported with a list of fixed length.
  EXPECT_EQ(entity.Find("quantities")->items.size(), 13u);
  const JsonValue& ship = report.Find("ships")->items.at(0);
  EXPECT_EQ(ship.Find("status")->text, "-1") << "signed";
  EXPECT_EQ(ship.Find("mode")->text, "2");
  EXPECT_EQ(ship.Find("jobs")->items.at(1).items.at(0).text, "9");
  EXPECT_EQ(report.Find("notices")->items.at(1).text, "second \xC3\xA9");

  // Changed after the first reports were made: the next call to Parsed() must pick up the new
  // counts.
  session.counters.refused_markers = 5;
  session.counters.refused_world_data = 2;
  const JsonValue counted = Parsed();
  EXPECT_EQ(counted.Find("refused_markers")->text, "5");
  EXPECT_EQ(counted.Find("refused_world_data")->text, "2");

  // No player 99 exists. A roster entry must name a player the session knows; otherwise the report
  // throws and does not skip the entry. This stays last, because any later report in this test
  // would throw as well.
  session.roster_order.push_back(99);
  EXPECT_THROW(BuildSessionReport(Input()), std::out_of_range);
}

TEST_F(SessionReportTest, ErrorIsTheServersOwnText) {
  // The times passed to Connect and Tick rise: 1, 2, 3. The first Tick runs before the server's
  // messages are queued.
  session.Connect(net::ServerConnectionSettings{}, 1);
  session.Tick(2);
  // One read: a map the data folder lacks, then the server's end.
  for (const auto& message : {tools::fake_server::WorldStats("nosuchmap", 6, 6),
                              tools::fake_server::SessionEnd("Server shutting down for maintenance")}) {
    // Each message gets its own TCP frame, and the frames are appended back to back. With no Tick
    // between them, both are waiting when Tick(3) runs. That is the case under test: the trouble
    // with the map comes first, and the server's closing text must still be the one reported.
    const std::vector<std::uint8_t> frame = net::FrameTcpPayload(message);
    link->to_client_stream.insert(link->to_client_stream.end(), frame.begin(), frame.end());
  }
  session.Tick(3);
  const JsonValue report = Parsed();
  EXPECT_EQ(report.Find("error")->text, "Server shutting down for maintenance");
  EXPECT_EQ(report.Find("state")->text, "Connection failed");
  // The same text also ends the notices, so it appears in the report twice.
  EXPECT_EQ(report.Find("notices")->items.back().text, "Server shutting down for maintenance");
}

TEST_F(SessionReportTest, WritesOnlyWithAPath) {
  testing::TempFolder folder;
  WriteSessionReport(Input());  // no report path: nothing happens
  // Neither "deep" nor "er" exists yet, so the write has to make both before it can open the file.
  const std::filesystem::path path = folder.path() / "deep" / "er" / "report.json";
  options.report_file = path;
  WriteSessionReport(Input());
  std::string error;
  EXPECT_TRUE(ParseJson(testing::ReadBytes(path), &error).has_value()) << error;
  // The path given as second argument wins over options.report_file, which still names a file that
  // can be written; without that precedence nothing would be thrown. EXPECT_THROW also accepts
  // types derived from std::runtime_error.
  EXPECT_THROW(WriteSessionReport(Input(), folder.path()), std::runtime_error) << "a folder cannot be written";
}

TEST(CreateParentDirectoriesTest, BareNameAndNestedFolders) {
  testing::TempFolder folder;
  // A bare file name has an empty parent path, so there is no folder to make and the call must
  // simply return.
  CreateParentDirectories("bare-name.json");
  // The last component counts as the file name: "a" and "b" become folders, and file.txt is not
  // treated as one.
  CreateParentDirectories(folder.path() / "a" / "b" / "file.txt");
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "a" / "b"));
  // An ordinary file now stands where a folder would be needed. The failure must reach the caller
  // as a filesystem_error and not be swallowed.
  folder.Write("blocker", "x");
  EXPECT_THROW(CreateParentDirectories(folder.path() / "blocker" / "c" / "file.txt"),
               std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace quorvel::client
