/*
 * Checks how incoming server packets are cut, rewritten and passed on to the host, and which of
 * them change the mod's own state. The PacketConversionTest cases call the conversion functions
 * directly; the fixture cases push raw bytes through the incoming-packet callback and compare
 * route and bytes of what the fake host received. An accepted packet answers 1 and a failed one 2
 * with a failure text. A failure marks the session, so tests that continue afterwards usually
 * begin a new one first.
 */
#include <gtest/gtest.h>

#include "mods/q3_server_compat/packet_conversion.h"
#include "net/protocol/bit_writer.h"
#include "net/protocol/codec.h"
#include "tests/mods/q3_server_compat/compat_fixture.h"
#include "tests/support/server_message_encoder.h"

namespace quorvel::q3compat::testing {
namespace {

namespace protocol = server::protocol;
using Bytes = std::vector<std::uint8_t>;

// Uses a fresh codec for each message, so nothing learnt from an earlier message can shape the
// bytes.
Bytes Encode(std::uint8_t opcode, protocol::ServerMessage message) {
  client::net::Packet packet;
  packet.opcode = opcode;
  packet.message = std::move(message);
  return protocol::testing::EncodeServerMessage(packet, protocol::Codec());
}

// Builds values that tell where they came from: item i, value v is base + i + v / 4. With base 20,
// item 1 holds 21.0 to 22.25. The ids alternate between 0 and 1.
protocol::BehaviorItemList Jets(std::size_t count, float base) {
  protocol::BehaviorItemList list;
  for (std::size_t i = 0; i < count; ++i) {
    protocol::BehaviorItem item;
    for (int v = 0; v < 6; ++v) item.values[v] = base + static_cast<float>(i) + 0.25f * static_cast<float>(v);
    item.id = static_cast<std::uint32_t>(i % 2);
    list.items.push_back(item);
  }
  return list;
}

// A BEHAVIOR whose vehicle values are small binary fractions, exact in 16.16.
protocol::BehaviorMessage SampleBehavior() {
  protocol::BehaviorMessage b;
  b.value_b = -9.5f;  // the header's ninth value: gravity
  b.entries[0] = {1.0f, 2.0f, 3, 4, {0.75f, 0.125f, 2.5f}, 7, 1200};
  b.entries[1] = {1.5f, 2.5f, 5, 6, {0.5f, 0.0625f, 3.5f}, 8, 800};
  // The bases are 10 apart while a list of four spans only 4.25, so no value occurs in two lists
  // and a mix-up would show.
  for (int k = 0; k < 4; ++k) b.item_lists[k] = Jets(4, 10.0f * static_cast<float>(k));
  // The first block has seven values and the second nine, so the two vehicles cannot be read with
  // the same indices.
  b.tail_a = {1.25f, 1.5f, 0.75f, 60.0f, 0.25f, 300.0f, 80.0f};
  b.tail_b = {2.25f, 2.5f, 1.75f, 1.5f, 90.0f, 0.125f, 400.0f, 3.0f, 70.0f};
  return b;
}

// The profile comes in with the host's defaults and the conversion writes over part of it. The
// presets below tell the two apart: fields the message does not supply must come out unchanged.
TEST(PacketConversionTest, BehaviorBecomesTheMovementProfile) {
  ModMovementProfile profile{};
  profile.tank.speed_height_pickup = 7.5;
  profile.tank.jump_acceleration = 12.0;
  profile.tank.density = 1.5f;
  profile.tank.jump_velocity = 5.0;
  profile.scout.jump_acceleration = 13.0;
  ConvertVehicleBehavior(profile, SampleBehavior(), 25);
  EXPECT_EQ(profile.step_ms, 25u);
  const ModMovementValues& t = profile.tank;
  EXPECT_EQ(t.turn_adjust, 1.25);
  EXPECT_EQ(t.move_adjust, 1.5);
  // The tank's block has no backward value of its own, so it takes the move value 1.5. The scout's
  // block has one, 1.75.
  EXPECT_EQ(t.backward_adjust, 1.5);
  EXPECT_EQ(t.strafe_adjust, 0.75);
  EXPECT_EQ(t.maximum_velocity, 60.0);
  EXPECT_EQ(t.low_fuel_level, 0.25);
  EXPECT_EQ(t.maximum_altitude, 300.0);
  EXPECT_EQ(t.gravity_percent, 80.0);
  EXPECT_EQ(t.speed_height_pickup, 7.5);  // kept
  // One gravity value in the message serves both vehicles.
  EXPECT_EQ(t.gravity, -9.5);
  // The inner triple of an entry is split up: 0.75 becomes the ratio, 0.125 the minimum jet and
  // 2.5 the jet response.
  EXPECT_EQ(t.minimum_jet, 0.125);
  EXPECT_EQ(t.jet_response, 2.5);
  EXPECT_EQ(t.maximum_fuel, 1200.0);
  // Set to 0 although 5.0 was preset, unlike the jump acceleration, which survives.
  EXPECT_EQ(t.jump_velocity, 0.0);
  EXPECT_EQ(t.jump_acceleration, 12.0);  // kept
  EXPECT_EQ(t.density, 1.5f);            // kept
  EXPECT_EQ(profile.ratio_a, 0.75f);
  const ModMovementValues& s = profile.scout;
  EXPECT_EQ(s.turn_adjust, 2.25);
  EXPECT_EQ(s.move_adjust, 2.5);
  EXPECT_EQ(s.backward_adjust, 1.75);
  EXPECT_EQ(s.strafe_adjust, 1.5);
  EXPECT_EQ(s.maximum_velocity, 90.0);
  EXPECT_EQ(s.low_fuel_level, 0.125);
  EXPECT_EQ(s.maximum_altitude, 400.0);
  EXPECT_EQ(s.speed_height_pickup, 3.0);
  EXPECT_EQ(s.gravity_percent, 70.0);
  EXPECT_EQ(s.gravity, -9.5);
  EXPECT_EQ(s.minimum_jet, 0.0625);
  EXPECT_EQ(s.jet_response, 3.5);
  EXPECT_EQ(s.maximum_fuel, 800.0);
  EXPECT_EQ(s.jump_acceleration, 13.0);
  EXPECT_EQ(profile.ratio_b, 0.5f);
  // List 2 has base 20, so item 1 starts at 21.0. The first three values are the position and the
  // last three the direction, whose third is 21 + 5 * 0.25 = 22.25.
  EXPECT_EQ(profile.support_jets[2][1].position[0], 21.0f);
  EXPECT_EQ(profile.support_jets[2][1].direction[2], 21.25f + 1.0f);
  EXPECT_EQ(profile.support_jets[2][1].flag, 1u);
  EXPECT_EQ(profile.support_jets[3][3].position[2], 33.5f);
}

// Starts from a message that converts and spoils one thing at a time, so the error can only come
// from that change.
TEST(PacketConversionTest, BehaviorRefusals) {
  struct Case {
    const char* name;
    void (*change)(protocol::BehaviorMessage&);
    const char* error;
  };
  const Case cases[] = {
      {"five jets in the second list", [](protocol::BehaviorMessage& b) { b.item_lists[1] = Jets(5, 0.0f); },
       "Daze compatibility requires four support jets"},
      {"three jets in the last list", [](protocol::BehaviorMessage& b) { b.item_lists[3] = Jets(3, 0.0f); },
       "Daze compatibility requires four support jets"},
      {"scout maximum velocity 0", [](protocol::BehaviorMessage& b) { b.tail_b[4] = 0.0f; },
       "Unsupported Daze vehicle BEHAVIOR"},
      {"scout maximum velocity 0 and five jets",
       [](protocol::BehaviorMessage& b) {
         // Two faults at once fix the order of the checks: the vehicle values are tested before
         // the jets are counted.
         b.tail_b[4] = 0.0f;
         b.item_lists[1] = Jets(5, 0.0f);
       },
       "Unsupported Daze vehicle BEHAVIOR"},
      {"tank fuel 0", [](protocol::BehaviorMessage& b) { b.entries[0].f = 0; }, "Unsupported Daze vehicle BEHAVIOR"},
      {"tank altitude negative", [](protocol::BehaviorMessage& b) { b.tail_a[5] = -1.0f; },
       "Unsupported Daze vehicle BEHAVIOR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    protocol::BehaviorMessage behavior = SampleBehavior();
    c.change(behavior);
    ModMovementProfile profile{};
    try {
      ConvertVehicleBehavior(profile, behavior, 40);
      // Reached only if nothing was thrown; without it a missing refusal would pass unnoticed.
      ADD_FAILURE() << "converted";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.error);
    }
  }
}

// The registration adds a name to each group and sets route modes to 0, here turning the 3 of the
// first route into 0.
TEST(PacketConversionTest, StreamRegistrationNamesEveryGroupAndClearsModes) {
  protocol::StreamGroupsMessage message;
  message.time = 0x01020304;
  message.value = 5;
  message.groups = {{{7, 8}}, {{9}}};
  message.routes = {{2, 3}, {14, 0}};
  // Worked out by hand: 32-bit fields most significant first; a string is
  // its length + 1 in 16 bits, the bytes and a NUL.
  const Bytes name = {0x00, 0x0c, 'D', 'a', 'z', 'e', ' ', 's', 't', 'r', 'e', 'a', 'm', 0x00};
  // Opcode 3, the time, the value 5 and a count of two groups.
  Bytes expected = {3, 1, 2, 3, 4, 0, 0, 0, 5, 0, 0, 0, 2};
  expected.insert(expected.end(), name.begin(), name.end());
  for (std::uint8_t b : {0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0, 8}) expected.push_back(b);
  expected.insert(expected.end(), name.begin(), name.end());
  // The second group with its one id 9, then two routes as pairs of number and mode: 2 with 0 and
  // 14 with 0.
  for (std::uint8_t b : {0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 14, 0, 0, 0, 0}) {
    expected.push_back(b);
  }
  EXPECT_EQ(EncodeStreamRegistration(message), expected);
  // Reading the bytes back shows that the game's own decoder accepts the layout and drops the
  // added names without disturbing the groups.
  protocol::Codec codec;
  const auto decoded = std::get<protocol::StreamGroupsMessage>(codec.Decode(expected).message);
  EXPECT_EQ(decoded.groups, message.groups);
  EXPECT_EQ(decoded.routes[0].mode, 0);

  // An unsupported route is refused by an exception; its mode is not quietly cleared like the
  // others.
  message.routes = {{4, 1}};
  try {
    EncodeStreamRegistration(message);
    ADD_FAILURE() << "encoded";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Unsupported Daze stream mode");
  }
}

// Begins a session but loads no world, so tests that depend on a loaded world send that event
// themselves.
class PacketNormalizerTest : public CompatFixture {
 protected:
  void SetUp() override {
    CompatFixture::SetUp();
    ASSERT_EQ(Initialize(), 0);
    Event(kModSessionBegins, 1);
  }
  // Packets carry no time of their own, so this sets the moment at which the following ones are
  // judged.
  void At(std::uint64_t tick) { Tick(tick); }
};

// A datagram may hold several packets back to back with no length in front, so the cut depends on
// the first byte and, for an ACK, on its kind. An unknown first byte takes everything that is
// left.
TEST_F(PacketNormalizerTest, DatagramCutting) {
  struct Case {
    const char* name;
    Bytes datagram;
    std::vector<DeliveredPacket> delivered;
    // Null when the whole datagram is accepted.
    const char* error;
  };
  // The wrapped ACK loses its five leading bytes and gets a 2 in front of the rest, so 1, 14,
  // 0x12, 0x34 becomes an ACK of kind 1, delivered on route 4 instead of 2. In the truncated cases
  // the 77 is a complete one-byte packet and is delivered before the error is found.
  const Case cases[] = {
      {"IGNORE then PING_REQUEST", {1, 0, 0, 0, 11, 1, 2, 3, 4}, {{2, {1, 0, 0, 0}}, {2, {11, 1, 2, 3, 4}}}, nullptr},
      {"ACK kind 0 is 6 bytes", {2, 0, 1, 2, 3, 4, 77}, {{2, {2, 0, 1, 2, 3, 4}}, {2, {77}}}, nullptr},
      {"ACK kind 1 is 5 bytes", {2, 1, 1, 2, 3, 4, 0, 0, 0}, {{2, {2, 1, 1, 2, 3}}, {2, {4, 0, 0, 0}}}, nullptr},
      {"ACK kind 2 is 9 bytes", {2, 2, 1, 2, 3, 4, 5, 6, 7}, {{2, {2, 2, 1, 2, 3, 4, 5, 6, 7}}}, nullptr},
      {"wrapped ACK becomes kind 1", {2, 7, 7, 0, 9, 1, 14, 0x12, 0x34}, {{4, {2, 1, 14, 0x12, 0x34}}}, nullptr},
      {"ACK kind 3", {2, 3, 0, 0, 0, 0}, {}, "Unsupported Daze ACK wrapper"},
      {"lone ACK byte at the end", {77, 2}, {{2, {77}}}, "Truncated Daze ACK"},
      {"PING_REQUEST with 3 bytes left", {77, 11, 0, 0}, {{2, {77}}}, "Truncated Daze UDP control"},
      {"stream start of 4", {4, 1, 2, 3, 12, 9, 9, 9, 9}, {{2, {4, 1, 2, 3}}, {2, {12, 9, 9, 9, 9}}}, nullptr},
      {"anything else takes the rest", {1, 0, 0, 0, 99, 1, 2}, {{2, {1, 0, 0, 0}}, {2, {99, 1, 2}}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.delivered.clear();
    host_.failures.clear();
    const std::int32_t result = Incoming(kModRouteDatagram, c.datagram);
    ASSERT_EQ(host_.delivered.size(), c.delivered.size());
    for (std::size_t i = 0; i < c.delivered.size(); ++i) {
      EXPECT_EQ(host_.delivered[i].route, c.delivered[i].route);
      EXPECT_EQ(host_.delivered[i].bytes, c.delivered[i].bytes);
    }
    if (c.error == nullptr) {
      EXPECT_EQ(result, 1);
    } else {
      EXPECT_EQ(result, 2);
      ASSERT_EQ(host_.failures.size(), 1u);
      EXPECT_EQ(host_.failures[0], c.error);
      // The failure would otherwise carry over into the next case.
      Event(kModSessionBegins, 1);
    }
  }
}

// An empty packet is refused before its null pointer is read, and a route the mod does not expect
// is refused whatever it carries. An unknown opcode such as 99 on the TCP route is passed on,
// while 86 ends the session as a sign of the wrong kind of server.
TEST_F(PacketNormalizerTest, RoutesAndEmptyPackets) {
  const std::uint8_t byte = 1;
  EXPECT_EQ(descriptor_.on_incoming_packet(nullptr, 1, nullptr, 0), 2);
  EXPECT_EQ(host_.failures.back(), "Empty Daze game packet");
  Event(kModSessionBegins, 1);
  EXPECT_EQ(descriptor_.on_incoming_packet(nullptr, 3, &byte, 1), 2);
  EXPECT_EQ(host_.failures.back(), "Unexpected game route");
  Event(kModSessionBegins, 1);
  EXPECT_EQ(Incoming(kModRouteTcpMessage, {99, 1, 2, 3}), 1);
  ASSERT_EQ(host_.delivered.size(), 1u);
  EXPECT_EQ(host_.delivered[0].route, 1u);
  EXPECT_EQ(Incoming(kModRouteTcpMessage, {86, 0, 0}), 2);
  EXPECT_EQ(host_.failures.back(), "Q3 provider selected for a native physics server");
}

// Only the accepted answer is changed, and only in the byte after the opcode, from 0 to 11. Any
// text that follows must stay as it was.
TEST_F(PacketNormalizerTest, ReincarnateAcceptedBecomesSpawnAccepted) {
  protocol::ReincarnateMessage accepted;
  accepted.code = 0;
  accepted.text = "go";
  const Bytes bytes = Encode(37, accepted);
  ASSERT_EQ(Incoming(kModRouteTcpMessage, bytes), 1);
  Bytes expected = bytes;
  expected[1] = 11;
  ASSERT_EQ(host_.delivered.size(), 1u);
  EXPECT_EQ(host_.delivered[0].route, 1u);
  EXPECT_EQ(host_.delivered[0].bytes, expected);

  protocol::ReincarnateMessage full;
  full.code = 3;
  const Bytes refused = Encode(37, full);
  Bytes datagram = {1, 0, 0, 0};
  datagram.insert(datagram.end(), refused.begin(), refused.end());
  ASSERT_EQ(Incoming(kModRouteDatagram, datagram), 1);
  // One from the TCP message and two from the datagram: the four-byte control and the refusal,
  // which keeps its bytes but goes out on route 4.
  ASSERT_EQ(host_.delivered.size(), 3u);
  EXPECT_EQ(host_.delivered[2].route, 4u);
  EXPECT_EQ(host_.delivered[2].bytes, refused);
}

// A docked message with support 0 names no support, so it is passed on and stored as -1.
TEST_F(PacketNormalizerTest, DockingIsRewrittenAndTracked) {
  host_.settings["diagnostics"] = "1";
  // Settings are read during initialisation, so the mod is set up again after the change and needs
  // a new session.
  ASSERT_EQ(Initialize(), 0);
  Event(kModSessionBegins, 1);
  ASSERT_EQ(Incoming(kModRouteTcpMessage, Encode(56, protocol::DockingMessage{9, 0, true})), 1);
  // 56; sequence 9; support -1 as all ones; docked 1.
  const Bytes expected = {56, 0, 0, 0, 9, 0xff, 0xff, 0xff, 0xff, 1};
  ASSERT_EQ(host_.delivered.size(), 1u);
  EXPECT_EQ(host_.delivered[0].bytes, expected);
  EXPECT_TRUE(State().docked);
  EXPECT_EQ(State().support_id, -1);
  EXPECT_EQ(State().dock_changes, 1u);
  EXPECT_TRUE(host_.HasLog("Diagnostic docking sequence=9 docked=1 support=-1 relay_sleep=0 wake=0"));
  // Same dock state and support with a newer sequence: not counted as a change. A new support
  // while still docked is counted, as the next message shows.
  ASSERT_EQ(Incoming(kModRouteTcpMessage, Encode(56, protocol::DockingMessage{10, 0, true})), 1);
  EXPECT_EQ(State().dock_changes, 1u);
  ASSERT_EQ(Incoming(kModRouteTcpMessage, Encode(56, protocol::DockingMessage{11, 77, true})), 1);
  EXPECT_EQ(State().support_id, 77);
  EXPECT_EQ(State().dock_changes, 2u);
}

// The message has two uses: its values go into the movement profile, and the packet itself is
// still delivered byte for byte. The codec keeps the behaviour as well.
TEST_F(PacketNormalizerTest, BehaviorConfiguresMovementAndIsDelivered) {
  const Bytes bytes = Encode(36, protocol::Boxed<protocol::BehaviorMessage>(SampleBehavior()));
  ASSERT_EQ(Incoming(kModRouteTcpMessage, bytes), 1);
  ASSERT_TRUE(host_.applied_profile.has_value());
  EXPECT_EQ(host_.applied_profile->step_ms, 40u);
  EXPECT_EQ(host_.applied_profile->tank.maximum_velocity, 60.0);
  EXPECT_EQ(host_.applied_profile->tank.speed_height_pickup, 7.5);  // from the host's defaults
  EXPECT_TRUE(State().movement_configured);
  EXPECT_TRUE(host_.HasLog("Applied server Tank/Scout BEHAVIOR and support geometry"));
  ASSERT_EQ(host_.delivered.size(), 1u);
  EXPECT_EQ(host_.delivered[0].bytes, bytes);
  EXPECT_TRUE(State().codec.Behavior().has_value());

  // A profile the host refuses fails the packet, with the host's code in the text.
  host_.set_profile_result = 1;
  EXPECT_EQ(Incoming(kModRouteTcpMessage, bytes), 2);
  EXPECT_EQ(host_.failures.back(), "Configure Daze movement failed (SDK 1)");
}

TEST_F(PacketNormalizerTest, StreamGroupsAreReRegistered) {
  protocol::StreamGroupsMessage message;
  message.groups = {{{5}}};
  message.routes = {{1, 2}};
  ASSERT_EQ(Incoming(kModRouteTcpMessage, Encode(3, message)), 1);
  ASSERT_EQ(host_.delivered.size(), 1u);
  // The encoder can serve as the expectation here because its layout is checked against bytes
  // worked out by hand above.
  EXPECT_EQ(host_.delivered[0].bytes, EncodeStreamRegistration(message));
  message.routes = {{20, 1}};
  EXPECT_EQ(Incoming(kModRouteTcpMessage, Encode(3, message)), 2);
  EXPECT_EQ(host_.failures.back(), "Unsupported Daze stream mode");
}

// Follows one session through both timers, so each step relies on the ticks before it.
TEST_F(PacketNormalizerTest, ResetNoticeAndWorldStatsTimers) {
  Event(kModWorldLoaded, 1000);
  host_.link_token.reset();
  const Bytes world_stats = {22, 0, 0, 0, 6, 0, 0, 0, 6};
  // WORLD_STATS after the world loaded puts readiness 8000 ms ahead.
  At(1000);
  ASSERT_EQ(Incoming(kModRouteTcpMessage, world_stats), 1);
  EXPECT_EQ(State().readiness_at, 9000u);
  EXPECT_EQ(host_.delivered.back().route, 1u);
  // A second one 7500 ms later clears it.
  At(8500);
  ASSERT_EQ(Incoming(kModRouteTcpMessage, world_stats), 1);
  EXPECT_EQ(State().readiness_at, 0u);
  // A reset notice 1500 ms after WORLD_STATS is ignored; 2500 ms after, it is kept.
  At(10000);
  ASSERT_EQ(Incoming(kModRouteTcpMessage, {63}), 1);
  EXPECT_EQ(State().reset_notice_at, 0u);
  At(11000);
  ASSERT_EQ(Incoming(kModRouteTcpMessage, {63}), 1);
  EXPECT_EQ(State().reset_notice_at, 11000u);
  EXPECT_EQ(host_.delivered.size(), 2u);  // notices are consumed
  // Exactly 2000 ms after the notice nothing has happened yet; the failure comes one millisecond
  // later.
  At(13000);
  EXPECT_TRUE(host_.failures.empty());
  At(13001);
  ASSERT_EQ(host_.failures.size(), 1u);
  EXPECT_EQ(host_.failures[0], "Daze server reset this session without a replacement world (possible kick or ban)");
  // A reset notice is a single byte, so any extra byte makes it invalid.
  EXPECT_EQ(Incoming(kModRouteTcpMessage, {63, 0}), 2);
  EXPECT_EQ(host_.failures.back(), "Invalid Daze reset notification");
}

// Left alone, the notice from 5000 would fail the session after 7000. The WORLD_STATS at 6000
// withdraws it, so 9000 passes without a failure.
TEST_F(PacketNormalizerTest, WorldStatsCancelsAPendingResetNotice) {
  At(5000);
  ASSERT_EQ(Incoming(kModRouteTcpMessage, {63}), 1);
  EXPECT_EQ(State().reset_notice_at, 5000u);
  At(6000);
  ASSERT_EQ(Incoming(kModRouteTcpMessage, {22, 0, 0, 0, 6, 0, 0, 0, 6}), 1);
  At(9000);
  EXPECT_TRUE(host_.failures.empty());
}

TEST_F(PacketNormalizerTest, MalformedMessagesFailTheSession) {
  // Two bytes are too few for a docking message, which takes ten.
  EXPECT_EQ(Incoming(kModRouteTcpMessage, {56, 1}), 2);
  ASSERT_EQ(host_.failures.size(), 1u);
  EXPECT_TRUE(State().failed);
  // A refusal from the host counts as a failure too, here with code 4; code 3 is treated
  // differently below.
  host_.deliver_result = 4;
  Event(kModSessionBegins, 1);
  EXPECT_EQ(Incoming(kModRouteTcpMessage, {99}), 2);
  EXPECT_EQ(host_.failures.back(), "Deliver normalized game packet failed (SDK 4)");
}

// The host answers 3 once the session is over: the server ended it with an
// earlier message. The rest of the packet is dropped, and that is no failure.
TEST_F(PacketNormalizerTest, ADeliveryRefusedForAnEndedSessionEndsThePacketQuietly) {
  host_.deliver_result = 3;
  // The first datagram holds three packets, of 5, 5 and 1 bytes, so a single delivery call shows
  // that the last two were dropped. The session is not restarted between the two datagrams, and
  // the second still reaches the host.
  const Bytes datagrams[] = {{11, 0, 0, 0, 1, 12, 0, 0, 0, 2, 99}, {99, 1, 2}};
  for (const Bytes& datagram : datagrams) {
    host_.deliver_calls = 0;
    EXPECT_EQ(Incoming(kModRouteDatagram, datagram), 1);
    EXPECT_EQ(host_.deliver_calls, 1) << "nothing delivered after the refusal";
  }
  EXPECT_EQ(Incoming(kModRouteTcpMessage, {99}), 1);
  EXPECT_TRUE(host_.failures.empty());
  // Ending quietly also means writing no log line at error level.
  for (const LogLine& line : host_.logs) EXPECT_NE(line.level, kModLogError) << line.text;
  EXPECT_FALSE(State().failed);
}

}  // namespace
}  // namespace quorvel::q3compat::testing
