// Every server message through the test-side encoder and back: the decoder
// picks the record of the opcode, and re-encoding the decoded record gives
// the same bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/protocol/codec.h"
#include "tests/support/server_message_encoder.h"

namespace quorvel::server::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;
using client::net::EntityUpdate;
using client::net::Packet;
using client::net::Update;

// The entity batches name weapon table 1, so the tests below feed this record to their codec
// before they encode a batch. Slots 0, 1 and 4 carry different flag patterns, and the other slots
// keep their defaults. The fractions used here, such as 4.5 and -0.25, are exact in binary.
BehaviorMessage SampleBehavior() {
  BehaviorMessage b;
  b.respawn_delay = 4.5f;
  b.targeting_range = 1200.0f;
  auto& table = b.weapon_tables[1];
  table[0] = WeaponSlot{1, {1, 1, 1, 0}, 2.0f, {1, 2, 3, 4, 5}, {0.5f, 0, 0, 0}};
  table[1] = WeaponSlot{1, {1, 0, 1, 1}, 0.0f, {}, {}};
  table[4] = WeaponSlot{1, {0, 0, 1, 0}, 0.0f, {}, {}};
  b.units[3] = UnitEntry{2.0f, -1.0f, 7};
  b.item_lists[2].items.push_back(BehaviorItem{{1, 2, 3, 4, 5, 6}, 9});
  b.tail_c[10] = -0.25f;
  return b;
}

// Serves opcode 14 as it stands and opcode 15 after SamplePackets has changed a few fields. The
// first entity sets many optional fields, the second hardly any, so one batch runs both a long and
// a short entity layout.
Update SampleBatch() {
  Update batch;
  batch.sequence = 123456;
  batch.server_tick = 900;
  batch.last_input_sequence = 31;
  batch.last_input_tick = 899;
  batch.statistics = VehicleStatistics{1, 0b101, 1.0f, 0.5f, 1.0f, 0.0f, true};
  EntityUpdate full;
  full.entity_id = 77;
  full.ack_requested = true;
  // 0x1FF sets bits 0 to 8, nine components in all. The second entity below sets bit 0 alone.
  full.component_mask = 0x1FF;
  full.unit = 19;
  full.team = 1;
  full.definition_team = 2;
  full.unit19_value = 200;
  full.identity_flag = true;
  // These are the two ends of the 8192 to -8192 range, and zero, which has a code of its own.
  // EntityValuesSurvive compares the decoded floats exactly, so a value between two steps of the
  // compression would come back slightly different and fail there.
  full.position = Vector3{8192.0f, 0.0f, -8192.0f};
  full.velocity = Vector3{1000.0f, 0.0f, -1000.0f};
  full.angles = Vector3{6.3f, 0.0f, 0.0f};
  full.spin = Vector3{200.0f, -200.0f, 0.0f};
  // One half survives the 10-bit health rule exactly: code 512 decodes to 1 - 511 / 1022 = 0.5.
  full.health = 0.5f;
  full.energy = 1.0f;
  full.weapon_table = 1;
  full.quantities[1] = 12;
  full.weapon_flag2_slots = 1;
  full.weapon_flag3_mask = 0b110;
  full.table1_slot1_value = 0xFEEDu;
  full.component8_value = 5;
  batch.updates.push_back(full);
  EntityUpdate plain;
  plain.entity_id = 78;
  plain.component_mask = 1;
  plain.unit = 37;
  plain.team = 0;
  plain.definition_team = 0;
  plain.unit37_values = {1, 2};
  batch.updates.push_back(plain);
  return batch;
}

// The order matters, because EveryAlternative runs the whole list through one codec and a later
// record can depend on an earlier one. Each alternative of the message variant needs at least one
// packet here, or the final loop of that test reports its index.
std::vector<Packet> SamplePackets() {
  std::vector<Packet> p;
  p.push_back({19, HelloMessage{1, 2628, 0, "", {"127.0.0.1"}}});
  p.push_back({3, StreamGroupsMessage{1, 2, {StreamGroup{{14, 15}}}, {{14, 1}, {86, 3}}}});
  p.push_back({2, AckMessage{2, 31, 65535, 8}});
  p.push_back({11, PingMessage{5, 6}});
  p.push_back({22, WorldStatsMessage{"Valley", 5, 4, 1.25f}});
  p.push_back({23, PlayerMessage{9, true}});
  AddToRosterMessage roster;
  roster.player_id = 4;
  roster.team = 2;
  roster.kills = 3;
  roster.name = "Pilot";
  p.push_back({26, roster});
  p.push_back({28, UpdateStatsMessage{4, 1, 10, 2, 1, 3.5f, -1.0f, 8}});
  p.push_back({14, SampleBatch()});
  // Opcode 15 shares the Update record with opcode 14. Here it has view_value set and the tick and
  // input fields empty, so both forms of the one alternative are run.
  Update view = SampleBatch();
  view.view_value = 3;
  view.server_tick.reset();
  view.last_input_sequence.reset();
  view.last_input_tick.reset();
  p.push_back({15, view});
  TankMessage tank;
  tank.sequence = 8;
  tank.statistics = VehicleStatistics{1, 1, 0.5f, 0.5f, 0.5f, 1.0f, true};
  tank.entity_id = 77;
  tank.team = 1;
  tank.position = Vector3{10.5f, -3.0f, 2.0f};
  p.push_back({24, tank});
  p.push_back({30, BirthNoticeMessage{4, 5}});
  p.push_back({27, RemoveFromRosterMessage{4}});
  p.push_back({29, DeathNoticeMessage{4}});
  p.push_back({21, DeleteObjectMessage{9, {{77, 1}, {78, 0}}}});
  p.push_back({20, HideObjectMessage{9, {77, 78}}});
  p.push_back({31, CommMessage{5, 4, -1, 0, "hello"}});
  p.push_back({34, LoginStatusMessage{3, true}});
  p.push_back({35, MotdMessage{"Welcome"}});
  p.push_back({37, ReincarnateMessage{2, "Team full"}});
  TeamInfoMessage teams;
  teams.teams[1].value = 2;
  teams.teams[1].texts[0] = "Red";
  p.push_back({40, teams});
  p.push_back({41, CarryingInfoMessage{4, true, 1, 9}});
  p.push_back({56, DockingMessage{100, -1, false}});
  p.push_back({39, ShipStatusMessage{50, -3, "Building"}});
  p.push_back({45, SupplyShipInfoMessage{50, 1, 2, {{{1, 2}, {3, 4}, {5, 6}, {7, 8}}}, 1}});
  p.push_back({42, UplinkInfoMessage{2, 77, 3}});
  p.push_back({47, GameClockMessage{1, true, 2, 3}});
  p.push_back({49, ContinuousSoundMessage{12, true}});
  TransientArrayMessage transients;
  // The three kinds each fill a different combination of the optional fields, so one array covers
  // three object layouts.
  transients.objects.push_back(TransientObject{5, Vector3{8192.0f, 0.0f, -8192.0f}, {}, {}, 7});
  transients.objects.push_back(TransientObject{7, {}, 1234, {}, {}});
  transients.objects.push_back(TransientObject{39, Vector3{0.0f, 8192.0f, 0.0f}, {}, 99, {}});
  p.push_back({13, transients});
  p.push_back({17, HudMessage{"Shields down"}});
  p.push_back({62, LoadStatusMessage{"Loading"}});
  p.push_back({55, VersionErrorMessage{1, 2}});
  p.push_back({65, SessionEndMessage{true, "Round over"}});
  p.push_back({78, BandwidthTierMessage{3, true}});
  // The zero in the middle would show a reader that stops at the first zero byte, since the
  // re-encoded record would then be shorter.
  p.push_back({54, StringValueMessage{7, {1, 0, 255}}});
  // 127 and -128 are the two ends of a signed byte, so a lost sign would change the pair.
  p.push_back({44, SpaceMapUpdateMessage{{{-1, 2}, {127, -128}}}});
  WarpStatusMessage warp;
  // The cell count has to stay in step with the 5 and 4 of the WORLD_STATS packet, which must also
  // stay ahead of this one in the list.
  warp.values = {1, 2, 3};
  for (std::uint32_t i = 0; i < 5 * 4; ++i) warp.cells.push_back(i);  // the grid of the WORLD_STATS above
  p.push_back({48, warp});
  BeaconStatusMessage beacon;
  beacon.kind = 1;
  beacon.id = 3;
  beacon.team = 2;
  beacon.position = Vector3{-5.5f, 0.25f, 100.0f};
  beacon.title = "Rally";
  beacon.author = "Ace";
  p.push_back({60, beacon});
  p.push_back({61, BeaconDeleteMessage{3}});
  p.push_back({36, SampleBehavior()});
  TranslationMessage translation;
  // Start and range travel as text. Neither 0.1 nor 1e-3 is exact in binary, so equal bytes after
  // the second encoding also need the number formatting to be stable.
  translation.table.rows[3] = Translation{12, 0, 12, 0.1, 1e-3};
  p.push_back({50, translation});
  p.push_back({80, RankingTableMessage{{RankingRow{1, 2.5f, "A", "B"}, RankingRow{2, -1.0f, "", ""}}}});
  PhysicsSessionSettings physics;
  physics.vehicle_defaults = client::physics::BuildReferenceVehicleDefaults();
  physics.maximum_visibility = 2000.0f;
  p.push_back({86, physics});
  // Opcode 200 has no case in IndexOf, so this packet covers the raw fallback, alternative 42.
  p.push_back({200, RawMessage{{1, 2, 3}}});
  return p;
}

// Gives the position in the message variant that the decoder must choose for an opcode. The table
// is written out by hand, so it does not depend on the decoder it checks. Inserting or reordering
// alternatives shifts the numbers here and the size of the seen list in EveryAlternative.
std::size_t IndexOf(std::uint8_t opcode) {
  switch (opcode) {
    case 19:
      return 0;
    case 3:
      return 1;
    case 2:
      return 2;
    case 11:
    case 12:
      return 3;
    case 22:
      return 4;
    case 23:
      return 5;
    case 26:
      return 6;
    case 28:
      return 7;
    case 14:
    case 15:
      return 8;
    case 24:
      return 9;
    case 30:
      return 10;
    case 27:
      return 11;
    case 29:
      return 12;
    case 21:
      return 13;
    case 20:
      return 14;
    case 31:
      return 15;
    case 34:
      return 16;
    case 35:
      return 17;
    case 37:
      return 18;
    case 40:
      return 19;
    case 41:
      return 20;
    case 56:
      return 21;
    case 39:
      return 22;
    case 45:
      return 23;
    case 42:
      return 24;
    case 47:
      return 25;
    case 49:
      return 26;
    case 13:
      return 27;
    case 17:
      return 28;
    case 62:
      return 29;
    case 55:
      return 30;
    case 65:
      return 31;
    case 78:
      return 32;
    case 54:
      return 33;
    case 44:
      return 34;
    case 48:
      return 35;
    case 60:
      return 36;
    case 61:
      return 37;
    case 36:
      return 38;
    case 50:
      return 39;
    case 80:
      return 40;
    case 86:
      return 41;
    // Opcodes without a record of their own belong to RawMessage, the highest index used here.
    default:
      return 42;
  }
}

// Encodes each sample, decodes it, checks the chosen alternative and encodes the result again.
// Comparing bytes avoids a field-by-field comparison for every record, but it can't show a value
// that both directions lose, which is why EntityValuesSurvive compares values.
TEST(ServerMessageRoundTrip, EveryAlternative) {
  Codec codec;
  codec.Decode(testing::EncodeServerMessage({36, SampleBehavior()}, codec));
  // One flag for each index from 0 to 42. The list is indexed by the decoded alternative, so it
  // must grow with the variant.
  std::vector<bool> seen(43, false);
  for (const Packet& packet : SamplePackets()) {
    SCOPED_TRACE(static_cast<int>(packet.opcode));
    const Bytes bytes = testing::EncodeServerMessage(packet, codec);
    // Decode can change the codec's state. The copy keeps the state in which the first bytes were
    // made, so the second encoding starts from the same rules.
    Codec before = codec;
    const Packet decoded = codec.Decode(bytes);
    EXPECT_EQ(decoded.opcode, packet.opcode);
    // The first index check tests the decoder against the table, the second against the sample, so
    // a sample filed under the wrong opcode fails too.
    EXPECT_EQ(decoded.message.index(), IndexOf(packet.opcode));
    EXPECT_EQ(decoded.message.index(), packet.message.index());
    seen[decoded.message.index()] = true;
    EXPECT_EQ(testing::EncodeServerMessage(decoded, before), bytes);
  }
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "alternative " << i;
}

// A server's texts arrive byte for byte, up to the 4096 bytes a reader takes.
TEST(ServerMessageRoundTrip, TextsGoByteForByte) {
  // The values 0 to 255 repeat sixteen times, so the last byte is 0xFF and the text is exactly at
  // the limit without ending in zero.
  std::string every_byte(4096, '\0');
  for (std::size_t i = 0; i < every_byte.size(); ++i) every_byte[i] = static_cast<char>(i);
  // The second text is 4094 bytes plus a zero, 4095 in all: a final zero is accepted there but not
  // at 4096. The third mixes valid UTF-8 with bytes that are not, so a character set conversion on
  // the way would show.
  const std::string texts[] = {every_byte, every_byte.substr(1, 4094) + '\0', "Caf\xC3\xA9 \x80\xFF", ""};
  Codec codec;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    const Packet decoded = codec.Decode(testing::EncodeServerMessage({17, HudMessage{text}}, codec));
    EXPECT_EQ(std::get<HudMessage>(decoded.message).text, text);
  }
  // Longer, or 4096 bytes ending in a zero byte, no reader takes.
  for (const std::string& text : {every_byte + 'x', every_byte.substr(1) + '\0'}) {
    // The two texts are 4097 bytes, and 4095 plus a zero, which makes 4096. The encoder itself
    // refuses them, so nothing reaches Decode.
    EXPECT_THROW(testing::EncodeServerMessage({17, HudMessage{text}}, codec), std::invalid_argument);
  }
}

TEST(ServerMessageRoundTrip, EntityValuesSurvive) {
  Codec codec;
  // The batch refers to weapon table 1, so the codec must know the table before the batch is
  // encoded.
  codec.Decode(testing::EncodeServerMessage({36, SampleBehavior()}, codec));
  const Update sent = SampleBatch();
  const Update got = std::get<Update>(codec.Decode(testing::EncodeServerMessage({14, sent}, codec)).message);
  // Fatal on purpose: the lines below index both updates.
  ASSERT_EQ(got.updates.size(), 2u);
  EXPECT_EQ(got.statistics, sent.statistics);
  EXPECT_EQ(got.server_tick, 900u);
  EXPECT_EQ(got.last_input_sequence, 31u);
  EXPECT_EQ(got.last_input_tick, 899u);
  const EntityUpdate& u = got.updates[0];
  EXPECT_EQ(u.unit19_value, 200);
  EXPECT_EQ(u.position->x, 8192.0f);
  EXPECT_EQ(u.position->z, -8192.0f);
  EXPECT_EQ(u.velocity->z, -1000.0f);
  EXPECT_EQ(u.spin->y, -200.0f);
  EXPECT_EQ(u.health, 0.5f);
  EXPECT_EQ(u.quantities[1], 12u);
  EXPECT_EQ(u.weapon_flag3_mask, 0b110u);
  EXPECT_EQ(u.table1_slot1_value, 0xFEEDu);
  EXPECT_EQ(got.updates[1].unit37_values, (std::array<std::uint32_t, 2>{1, 2}));
}

}  // namespace
}  // namespace quorvel::server::protocol
