/*
 * Checks how a live session is reduced to the values the HUD shows, and how a selected target is
 * described on top of that. The fixture fills a session through entity batches, cargo and uplink
 * records; Build turns it into a snapshot that the tests compare field by field. Target details
 * are a second step: FillTargetInfo works on an existing snapshot and replaces its target. The
 * session lasts for the whole test, so what an earlier Add or Carry left there still counts in the
 * next Build.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/asset_archive.h"
#include "data/asset_catalog.h"
#include "data/map_loader.h"
#include "net/protocol/codec.h"
#include "net/session/game_session.h"
#include "tests/support/behavior_record.h"
#include "tests/support/unique_temp_path.h"
#include "tools/sample_data/sample_data_set.h"
#include "tools/sample_data/stored_zip_writer.h"
#include "ui/hud/hud_snapshot.h"
#include "ui/ui_data_faults.h"

namespace quorvel::client::ui {
namespace {

// A session filled by hand: entities arrive as one update batch.
class SnapshotSession : public ::testing::Test {
 protected:
  // The local player is number 7 on team 1. With 100 maximum hit points for each type, a health
  // fraction of 0.5 reads as 50 hit points.
  SnapshotSession() : session_("no_data_folder") {
    session_.local_player_id = 7;
    session_.players[7] = Player(7, 1, "Me");
    rules_.power_radius = 200.0f;
    rules_.backup_distance = 100.0f;
    rules_.power_capacity = 1500.0f;
    rules_.max_hit_points.fill(100.0f);
  }

  static PlayerRecord Player(std::uint32_t id, std::uint32_t team, std::string name) {
    PlayerRecord p;
    p.player_id = id;
    p.team = team;
    p.name = std::move(name);
    return p;
  }

  // Filled by position in the tests, so reordering the fields would silently change the cases. A
  // short list such as {10, 0, 1} is an entity at the origin with full health and energy that aims
  // at nothing.
  struct Thing {
    std::int32_t id;
    std::int32_t type;
    std::int32_t team;
    float x = 0.0f;
    float y = 0.0f;
    float health = 1.0f;
    float energy = 1.0f;
    std::uint32_t aims_at = 0;
    bool in_play = true;
  };

  void Add(const std::vector<Thing>& things) {
    net::Update batch;
    batch.sequence = ++sequence_;
    for (const Thing& t : things) {
      net::EntityUpdate& u = batch.updates.emplace_back();
      u.entity_id = static_cast<std::uint32_t>(t.id);
      // The mask is the same whichever fields a test sets, so sending an id again also sends its
      // defaults: {30, 25, 1, 500, 0} puts health and energy back to 1.
      u.component_mask = 1u | 2u | 32u | 128u | 256u;
      u.unit = t.type;
      u.team = t.team;
      u.definition_team = t.team;
      u.identity_flag = t.in_play;
      u.position = server::protocol::Vector3{t.x, t.y, 0.0f};
      u.health = t.health;
      u.energy = t.energy;
      u.component8_value = t.aims_at;
    }
    session_.entities.ApplyBatch(batch, 100);
  }

  // The 0.5 passed here is what the tests read back as thrust.
  HudSnapshot Build(std::uint64_t now = 1000) {
    return BuildHudSnapshotWithRules(session_, &rules_, actions_, 0.5f, now, true, false, nullptr);
  }

  // Replaces what player 7 carries. The item number is a cargo code, not an entity type: code 0
  // comes back as type 25, code 2 as 27 and code 13 as 19. The 900 returns as carried_id.
  void Carry(std::uint32_t cargo) {
    server::protocol::CarryingInfoMessage m;
    m.player_id = 7;
    m.carrying = true;
    m.value = 900;
    m.item = cargo;
    session_.cargo[7] = m;
  }

  GameSession session_;
  HudRules rules_;
  HudActions actions_{};
  std::uint32_t sequence_ = 0;
};

TEST_F(SnapshotSession, OwnVehicleStatisticsAndCounts) {
  session_.own_vehicle_id = 10;
  session_.players[8] = Player(8, 2, "Other");
  session_.players[9] = Player(9, 2, "Third");
  session_.players[7].current_kills = 4;
  // The own vehicle's entity is sent with health 1.0, so its 50 hit points can only come from this
  // value: 0.5 x 100.
  session_.statistics.health = 0.5f;
  session_.statistics.slot4_value = 0.75f;
  session_.game_clock.flag = true;
  session_.game_clock.value_a = 1;
  actions_[5] = 0.25f;
  Add({{10, 0, 1, 30.0f, 40.0f}, {11, 1, 2, 50.0f, 0.0f, 0.5f}, {12, 1, 2, 0, 0, 1, 1, 0, false}});
  const HudSnapshot s = Build();
  EXPECT_EQ(s.own_entity, 10u);
  EXPECT_EQ(s.own_team, 1);
  EXPECT_EQ(s.own_name, "Me");
  EXPECT_EQ(s.own_kills, 4);
  // Indexed by team: nobody on team 0, player 7 on team 1, players 8 and 9 on team 2.
  EXPECT_EQ(s.team_players, (std::array<std::int32_t, 3>{0, 1, 2}));
  EXPECT_FLOAT_EQ(s.own_position[0], 30.0f);
  EXPECT_FLOAT_EQ(s.pulse_charge, 0.75f);
  EXPECT_FLOAT_EQ(s.altitude_control, 0.25f);
  EXPECT_FLOAT_EQ(s.thrust, 0.5f);
  EXPECT_EQ(s.clock_flag, 1);
  EXPECT_EQ(s.push_phase, 1);
  // The entity not in play is left out; hit points follow the own vehicle's session health.
  ASSERT_EQ(s.contacts.size(), 2u);
  EXPECT_EQ(s.contacts[0].hit_points, 50);
  EXPECT_EQ(s.contacts[1].hit_points, 50);
  EXPECT_FALSE(s.bad_connection);
  // Nothing arrives between the two builds; moving the time from 1000 to 2500 is enough to report
  // a bad connection.
  EXPECT_TRUE(Build(2500).bad_connection);
}

TEST(HudRulesTest, RulesComeFromTheirHeaderFieldsNotTheGravity) {
  // Header values 1..18 in wire order, the ninth 32-bit value (the gravity) 160
  // and the twelfth 0.375.
  test_support::BehaviorHeaderBytes header;
  // Each slot holds its index plus one, so a rule read from the wrong slot shows which one it
  // took: power radius 8 is fixed[7] and launcher outer radius 15 is fixed[14].
  for (std::size_t i = 0; i < 18; ++i) header.fixed[i] = test_support::Fixed16(static_cast<double>(i + 1));
  // Slots 6 and 5 leave the counting pattern, so taking the gravity for the minimum pulse charge
  // would give 160 instead of 0.375.
  header.fixed[6] = test_support::Fixed16(0.375);
  header.fixed[5] = test_support::Fixed16(160);
  server::protocol::Codec codec;
  codec.Decode(test_support::HandBuiltBehavior(header));
  ASSERT_TRUE(codec.Behavior().has_value());
  const HudRules rules = HudRulesFromBehavior(*codec.Behavior());
  EXPECT_FLOAT_EQ(rules.min_pulse_charge, 0.375f);
  // The ten values after the twelve 32-bit ones: power radius first, launcher outer radius eighth.
  EXPECT_FLOAT_EQ(rules.power_radius, 8.0f);
  EXPECT_FLOAT_EQ(rules.launcher_outer, 15.0f);
}

TEST_F(SnapshotSession, VisibilityFilterAndMissingRules) {
  Add({{20, 0, 2}, {21, 25, 2}});
  // Set after the entities are in: the filter acts when the snapshot is built and keeps entity 21
  // out of the contacts.
  session_.visible_filter = [](const Entity& e) { return e.unit != 25; };
  const HudSnapshot s = BuildHudSnapshotWithRules(session_, nullptr, actions_, 0.0f, 100, true, false, nullptr);
  ASSERT_EQ(s.contacts.size(), 1u);
  EXPECT_EQ(s.contacts[0].id, 20u);
  // Without rules there is no maximum to scale health by, so hit points become -1, and the minimum
  // pulse charge falls back to 0.25.
  EXPECT_EQ(s.contacts[0].hit_points, -1);
  EXPECT_FLOAT_EQ(s.min_pulse_charge, 0.25f);
}

TEST_F(SnapshotSession, PowerCellDeployAdviceByDistance) {
  session_.own_vehicle_id = 10;
  struct Case {
    float distance;
    std::int32_t level;
    std::size_t lines;
    const char* first;
  };
  // The own vehicle stands at the origin, so the cell's x is the distance. 5 is inside the backup
  // distance of 100; 300 is outside it yet still refused; 420 is accepted and lies beyond two
  // power radii, 2 x 200 = 400.
  const Case cases[] = {
      {5.0f, kDeployIffy, 3, "Cell will deploy as a backup power source only,"},
      {300.0f, kDeployBad, 3, "Cell will not deploy here because it would"},
      {420.0f, kDeployGood, 1, "Cell will deploy as a primary power source."},
  };
  Carry(0);
  for (const Case& c : cases) {
    // The cell keeps id 30, so each round moves it instead of adding a second cell that would sway
    // the advice.
    Add({{10, 0, 1}, {30, 25, 1, c.distance, 0.0f}});
    const HudSnapshot s = Build();
    SCOPED_TRACE(c.distance);
    EXPECT_EQ(s.carried_type, 25);
    EXPECT_EQ(s.carried_name, "Power Cell");
    EXPECT_EQ(s.carried_id, 900u);
    EXPECT_EQ(s.deploy_level, c.level);
    ASSERT_EQ(s.deploy_lines.size(), c.lines);
    EXPECT_EQ(s.deploy_lines[0], c.first);
  }
}

TEST_F(SnapshotSession, ItemDeployAdviceAndLockedCargo) {
  session_.own_vehicle_id = 10;
  Add({{10, 0, 1}, {30, 25, 1, 20.0f, 0.0f}});
  Carry(1);  // a refuelling pad wants 2000 of a cell carrying 1500
  HudSnapshot s = Build();
  EXPECT_EQ(s.deploy_level, kDeployBad);
  EXPECT_EQ(s.deploy_lines, std::vector<std::string>{"Item will not deploy; its power source is already at capacity."});
  // The refusal of the item does not change this: the vehicle itself stands in reach of the cell
  // and counts as powered.
  EXPECT_EQ(s.powered_team, 1u);
  Carry(3);  // a shield wants 500
  EXPECT_EQ(Build().deploy_lines, std::vector<std::string>{"Item will deploy and activate properly."});
  Carry(8);  // a skypump wants nothing
  EXPECT_EQ(Build().deploy_lines, std::vector<std::string>{"Item will deploy properly."});
  Carry(13);
  s = Build();
  EXPECT_EQ(s.carried_name, "ENEMY CARGO (LOCKED)");
  EXPECT_EQ(s.carried_type, 19);
  EXPECT_EQ(s.deploy_level, kDeployBad);
  EXPECT_EQ(s.deploy_lines.size(), 2u);
  // Only the cell is sent again; the own vehicle stays from the first batch. At 500 units the cell
  // is past its radius of 200, so the item and the vehicle both lose their source.
  Add({{30, 25, 1, 500.0f, 0.0f}});
  Carry(1);
  s = Build();
  EXPECT_EQ(s.deploy_lines, std::vector<std::string>{"Item will not deploy; it requires a power source."});
  EXPECT_EQ(s.powered_team, 0u);
}

TEST_F(SnapshotSession, PoweredOnlyByALiveOwnCellInReach) {
  // The power radius is 200: a cell powers the own vehicle while it has energy
  // above 0, belongs to the own team and stands within 200 units.
  struct Case {
    const char* what;
    std::int32_t team;
    float distance;
    float energy;
    std::uint32_t powered;
  };
  // The cases sit close to each limit: 200 is in and 201 is out, so the distance limit is
  // inclusive, while an energy of 1e-6 powers and 0 does not.
  const Case cases[] = {
      {"own cell in reach", 1, 150.0f, 1.0f, 1u}, {"at the edge of its reach", 1, 200.0f, 0.5f, 1u},
      {"the least energy", 1, 150.0f, 1e-6f, 1u}, {"on standby (energy 0)", 1, 150.0f, 0.0f, 0u},
      {"out of reach", 1, 201.0f, 1.0f, 0u},      {"the enemy's cell", 2, 150.0f, 1.0f, 0u},
  };
  session_.own_vehicle_id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Add({{10, 0, 1}, {30, 25, c.team, c.distance, 0.0f, 1.0f, c.energy}});
    EXPECT_EQ(Build().powered_team, c.powered);
  }
}

// Counts travel as 32 bits; the HUD's signed copies hold the largest at 2^31 - 1
// instead of showing them negative.
TEST_F(SnapshotSession, LargestWireCountsAreHeldAtTheTop) {
  session_.own_vehicle_id = 10;
  // A plain conversion to a signed 32-bit value would give -1 here.
  session_.players[7].current_kills = 0xFFFFFFFFu;
  Add({{10, 0, 1}});
  session_.entities.Find(10)->quantities[8] = 0xFFFFFFFFu;
  session_.entities.Find(10)->quantities[5] = 0x7FFFFFFFu;
  // The counter is a running total outside the fixture, so it is read before the single Build and
  // the difference is checked: one for the kills and one for ammo slot 8.
  const std::uint64_t before = BoundedServerValues();
  const HudSnapshot s = Build();
  EXPECT_EQ(s.own_kills, 2147483647);
  EXPECT_EQ(s.ammo[8], 2147483647);
  EXPECT_EQ(s.ammo[5], 2147483647);
  EXPECT_EQ(BoundedServerValues() - before, 2u) << "2^31 - 1 itself is not bounded";
}

TEST_F(SnapshotSession, UplinkActiveOrCarried) {
  session_.own_vehicle_id = 10;
  Add({{10, 0, 1}});
  Carry(2);
  // The fields are owner, vehicle and state. In state 3 the uplink on vehicle 10 is reported as
  // active and leaves the cargo display alone.
  session_.uplinks[2] = {2, 10, 3};
  HudSnapshot s = Build();
  EXPECT_EQ(s.active_uplink, 2u);
  EXPECT_EQ(s.carried_type, 27);  // the cargo stays
  // In state 2 the same uplink counts as carried and takes the place of the cargo of type 27.
  session_.uplinks[2].state = 2;
  s = Build();
  EXPECT_EQ(s.active_uplink, 0u);
  EXPECT_EQ(s.carried_type, 20);
  EXPECT_EQ(s.carried_id, 2u);
  EXPECT_EQ(s.carried_name, "Enemy Uplink");
  // Vehicle 10 now holds both uplinks, and the own team's is the one named.
  session_.uplinks[1] = {1, 10, 2};
  EXPECT_EQ(Build().carried_name, "Uplink");
}

TEST_F(SnapshotSession, GridWithoutMapAndClampedSizes) {
  // Values a grid cannot use are corrected: 0 columns become 1, 200 rows become 64 and a fraction
  // of 0 becomes the whole land. Without a land size no cell can be named, so the reference is
  // empty.
  session_.world_stats.grid_columns = 0;
  session_.world_stats.grid_rows = 200;
  session_.world_stats.value = 0.0f;
  HudSnapshot s = Build();
  EXPECT_EQ(s.grid_columns, 1);
  EXPECT_EQ(s.grid_rows, 64) << "the codec's largest grid";
  EXPECT_FLOAT_EQ(s.grid_fraction, 1.0f);
  EXPECT_EQ(s.land_size, (std::array<float, 2>{0.0f, 0.0f}));
  EXPECT_EQ(s.grid_reference, "");

  // From here on the snapshot is edited by hand. Columns become letters and rows count from 1: x
  // 550 is (550 - 300) / 100 = cell 2, the letter C, and y 650 is cell 3, shown as 4.
  s.land_size = {1200.0f, 1200.0f};
  s.grid_columns = 6;
  s.grid_rows = 6;
  s.grid_fraction = 0.5f;
  // The grid spans 300..900; cells are 100 wide.
  EXPECT_EQ(HudGridReference(s, 550.0f, 650.0f), "C4");
  // Positions off the grid are held to the nearest edge cell. The limit has to come before the
  // conversion to an integer, which 1e30 would overflow.
  EXPECT_EQ(HudGridReference(s, -1e30f, 1e30f), "A6");
  EXPECT_EQ(HudGridReference(s, 300.0f, 300.0f), "A1");

  // The largest grid the codec accepts, 64 x 64: cells of 600 / 64 = 9.375 units,
  // columns past Z named AA, AB, ... up to BL.
  s.grid_columns = 64;
  s.grid_rows = 64;
  // The points lie at cell centres, except the last, which is the outer corner: 600 / 9.375 = 64
  // has to be held at cell 63. As 63 = 2 x 26 + 11, that column is the twelfth of the B group, BL.
  const struct {
    float x;
    float y;
    const char* name;
  } cells[] = {
      {300.0f + 9.375f * 25.5f, 300.0f + 9.375f * 0.5f, "Z1"},
      {300.0f + 9.375f * 26.5f, 300.0f + 9.375f * 26.5f, "AA27"},
      {300.0f + 9.375f * 27.5f, 300.0f + 9.375f * 39.5f, "AB40"},
      {300.0f + 9.375f * 51.5f, 300.0f + 9.375f * 51.5f, "AZ52"},
      {300.0f + 9.375f * 52.5f, 300.0f + 9.375f * 60.5f, "BA61"},
      {900.0f, 900.0f, "BL64"},
  };
  for (const auto& c : cells) EXPECT_EQ(HudGridReference(s, c.x, c.y), c.name) << c.x << "," << c.y;
}

TEST_F(SnapshotSession, MessageColours) {
  struct Case {
    std::uint32_t kind;
    std::int32_t channel;
    std::uint32_t peer;
    const char* text;
    std::int32_t team;
    std::uint8_t colour;
  };
  // Kind 1 is coloured by the words in its text and kind 8 by its channel: channel 4 follows the
  // team passed in, and channel 5 depends on whether the peer is the local player, 7.
  const Case cases[] = {
      {9, 0, 0, "x", 1, 75},
      {1, 0, 0, "kudos to you", 1, 218},
      {1, 0, 0, "kudos from them", 1, 192},
      {1, 0, 0, "endorses someone", 1, 243},
      {1, 0, 0, "A is the highest financial backer", 1, 1},
      {1, 0, 0, "plain", 1, 7},
      {8, 4, 0, "team", 1, 192},
      {8, 4, 0, "team", 2, 139},
      {8, 4, 0, "team", 0, 5},
      {8, 5, 7, "to me", 1, 246},
      {8, 5, 3, "from me", 1, 250},
      {8, 3, 0, "all", 1, 5},
  };
  for (const Case& c : cases) {
    ChatEntry e;
    e.kind = c.kind;
    e.value = c.channel;
    e.value2 = c.peer;
    e.text = c.text;
    const HudMessageLine line = FormatHudMessageLine(e, 7, c.team);
    EXPECT_EQ(line.colour, c.colour) << c.text;
    EXPECT_EQ(line.text, c.text);
  }
  ChatEntry chat;
  chat.kind = kChatPlayer;
  chat.value = 5;
  chat.value2 = 7;
  chat.text = "hi";
  chat.sender_name = "Bo";
  chat.sender_text = "[T]";
  chat.sender_team = 2;
  const HudMessageLine line = FormatHudMessageLine(chat, 7, 1);
  EXPECT_EQ(line.text, "Bo [T]: hi");
  // One colour for each byte of "Bo [T]: hi": three for the name and its space, three for the tag,
  // two for the colon and space, all but the tag in team 2's colour, then two for the text in the
  // colour of a message to player 7.
  EXPECT_EQ(line.per_byte_colours, (std::vector<std::uint8_t>{139, 139, 139, 75, 75, 75, 139, 139, 246, 246}));
}

TEST_F(SnapshotSession, TargetLockCountAndNames) {
  session_.own_vehicle_id = 10;
  session_.players[8] = Player(8, 1, "Ally");
  session_.players[9] = Player(9, 1, "Friend");
  session_.players[5] = Player(5, 2, "Enemy");
  session_.players[5].second_text = "[E]";
  session_.player_vehicles = {{7, 10}, {8, 11}, {9, 12}, {5, 40}};
  Add({{10, 0, 1},
       {11, 0, 1, 0, 0, 1, 1, 40},
       {12, 1, 1, 0, 0, 1, 1, 40},
       {13, 0, 1, 0, 0, 1, 1, 40},
       {40, 0, 2, 30.0f, 40.0f, 0.5f},
       {41, 25, 1, 0, 0, 1, 0.0f}});
  HudSnapshot s = Build();
  // The own vehicle's update aims at nothing; choosing 40 as the target is what adds its lock.
  s.FillTargetInfo(session_, 40, 1000, &rules_, nullptr);
  ASSERT_TRUE(s.target.has_value());
  EXPECT_EQ(s.target->lock_count, 3);  // two allies aiming at it and the own vehicle; 13 has no player
  EXPECT_EQ(s.target->pilot_name, "Enemy");
  EXPECT_EQ(s.target->pilot_tag, "[E]");
  EXPECT_EQ(s.target->kind_name, "Tank");
  // The target is 30 and 40 units away along the two axes, and the root of 900 + 1600 is 50.
  EXPECT_FLOAT_EQ(s.target->distance, 50.0f);
  EXPECT_EQ(s.target->contact.hit_points, 50);
  EXPECT_FLOAT_EQ(s.target->model_radius, 1.0f);

  s.FillTargetInfo(session_, 11, 1000, &rules_, nullptr);
  // Choosing a vehicle of the own team adds no lock, and nobody else aims at 11.
  EXPECT_EQ(s.target->lock_count, 0);
  s.FillTargetInfo(session_, 41, 1000, &rules_, nullptr);
  EXPECT_EQ(s.target->kind_name, "Power Cell (STANDBY)");
  // A rejected target clears the one already in the snapshot, so no old details stay behind.
  session_.targetable_filter = [](const Entity&) { return false; };
  s.FillTargetInfo(session_, 41, 1000, &rules_, nullptr);
  EXPECT_FALSE(s.target.has_value());
  // Removed so that id 999 fails for being unknown and not because of the filter.
  session_.targetable_filter = nullptr;
  s.FillTargetInfo(session_, 999, 1000, &rules_, nullptr);
  EXPECT_FALSE(s.target.has_value());
}

TEST_F(SnapshotSession, TargetUplinkAndCargoTexts) {
  session_.own_vehicle_id = 10;
  session_.player_vehicles = {{7, 10}};
  Add({{10, 0, 1}, {50, 20, 2}, {51, 21, 2}});
  // One record, owner 2 on vehicle 10 in state 4, describes both the uplink entity 50 and the
  // vehicle carrying it, so both targets get the same words.
  session_.uplinks[2] = {2, 10, 4};
  session_.ship_status[51].text = "Hope";
  Carry(4);
  HudSnapshot s = Build();
  s.FillTargetInfo(session_, 50, 1000, &rules_, nullptr);
  EXPECT_EQ(s.target->kind_name, "Enemy Uplink: Stolen");
  EXPECT_FALSE(s.target->show_hit_points);
  s.FillTargetInfo(session_, 10, 1000, &rules_, nullptr);
  EXPECT_EQ(s.target->uplink_text, "Enemy Uplink: Stolen");
  EXPECT_EQ(s.target->uplink_slot, 2u);
  EXPECT_EQ(s.target->cargo_text, "Flak Turret");
  EXPECT_EQ(s.target->pilot_name, "Me");
  s.FillTargetInfo(session_, 51, 1000, &rules_, nullptr);
  EXPECT_EQ(s.target->pilot_name, "\"Hope\"");
}

TEST_F(SnapshotSession, TargetModelRadiusIsCachedPerShapeName) {
  // The sample data with a repair pad model that cannot be read.
  const std::filesystem::path data = test_support::UniqueTempPath("hud_radius_data");
  tools::WriteSampleDataFolder(data);
  {
    tools::StoredZipWriter zip;
    {
      // The inner block ends the archive's life before the same path is written again, so no
      // reader is open on the file being replaced.
      const data::AssetArchive shapes(data / "shapes.zip");
      for (const auto& entry : shapes.Entries()) zip.Add(entry.first, shapes.ReadEntry(entry.first));
    }
    zip.Add("repair_1", {1, 2, 3});
    tools::WriteBinaryFile(data / "shapes.zip", zip.Finish());
  }
  session_.world_assets = std::make_unique<data::WorldAssets>();
  data::LoadWorldAssets(*session_.world_assets, data, tools::kSampleMapName, "tank_1", 1);
  session_.asset_catalog = std::make_unique<data::AssetCatalog>(data);
  session_.own_vehicle_id = 10;
  Add({{10, 0, 1}, {50, 0, 2}, {51, 0, 2}, {52, 27, 2}});
  data::ModelLookup models;
  // The cache works through this lookup and not a copy of it, which is why the failed model shows
  // up in models.Missing() later.
  ModelRadiusCache radii(models);
  HudSnapshot s = Build();
  s.FillTargetInfo(session_, 50, 1000, &rules_, &radii);
  const float tank = s.target->model_radius;
  EXPECT_GT(tank, 1.0f);
  s.FillTargetInfo(session_, 51, 1000, &rules_, &radii);  // the same shape: one entry
  EXPECT_EQ(radii.Size(), 1u);
  // A model that cannot be read gives 1.0, is tried once and never throws.
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_NO_THROW(s.FillTargetInfo(session_, 52, 1000, &rules_, &radii));
    EXPECT_EQ(s.target->model_radius, 1.0f);
  }
  // The failure takes an entry as well: one for the tank's shape and one for the unreadable model.
  EXPECT_EQ(radii.Size(), 2u);
  EXPECT_EQ(models.Missing().size(), 1u) << "remembered by the lookup";
  s.FillTargetInfo(session_, 50, 1000, &rules_, &radii);
  EXPECT_EQ(s.target->model_radius, tank);
  EXPECT_EQ(radii.Size(), 2u);
  // With an error code, a folder that cannot be removed neither throws nor fails the test.
  std::error_code ignored;
  std::filesystem::remove_all(data, ignored);
}

TEST(UplinkStateText, States) {
  struct Case {
    std::uint32_t owner;
    std::uint32_t state;
    const char* text;
  };
  // The viewer is on team 1, so owner 2 gets the "Enemy" prefix. States 2 and 5 share a text, and
  // state 4 is worded by whose uplink it is.
  const Case cases[] = {{1, 1, "Uplink: Under Construction"},
                        {1, 2, "Uplink: Idle"},
                        {1, 5, "Uplink: Idle"},
                        {1, 3, "Uplink: Active"},
                        {1, 4, "Uplink: In Enemy Hands"},
                        {2, 4, "Enemy Uplink: Stolen"},
                        {2, 0, "Enemy Uplink: Illegal State"}};
  for (const Case& c : cases) EXPECT_EQ(UplinkStateText({c.owner, 0, c.state}, 1), c.text);
}

}  // namespace
}  // namespace quorvel::client::ui
