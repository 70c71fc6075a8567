/*
 * Checks the message that carries physics settings for tank, scout and support jets, by encoding a
 * settings record with the test encoder and reading it back. SmallSettings fixes the length of
 * every text and curve, which turns byte offsets into constants that tests can check or overwrite.
 * The decoder is reached either through Codec, which wraps the record in a packet, or directly
 * through ReadPhysicsSession, whose errors are compared as text. The format has two versions, and
 * the second adds four bytes for the maximum visibility.
 */
#include "net/protocol/physics_session.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "net/protocol/codec.h"
#include "net/protocol/protocol_errors.h"
#include "tests/support/server_message_encoder.h"

namespace quorvel::server::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;
using client::physics::Curve;
using client::physics::MovementTuning;

// Every curve with two samples, empty texts: sizes that can be counted by hand.
PhysicsSessionSettings SmallSettings() {
  // The defaults are valid as they stand, so only the parts of variable length are replaced.
  PhysicsSessionSettings s;
  // The default version text is not empty and would move all offsets after it.
  s.vehicle_defaults.physics_version = "";
  s.vehicle_defaults.configuration = "";
  for (MovementTuning* m : {&s.vehicle_defaults.tank, &s.vehicle_defaults.scout}) {
    auto& j = m->jet_tables;
    for (auto* t : {&j.fast_react, &j.slow_react}) {
      // Two samples make the shortest curve the reader takes; Boundaries shows that one is
      // refused.
      t->raw = t->cor = t->err = t->prm = Curve{0.0f, 1.0f};
    }
    for (Curve* c : {&j.jet_speed, &j.jet_height, &j.jet_height_consider, &j.jet_abate, &j.speed_roll}) {
      *c = Curve{0.0f, 1.0f};
    }
  }
  return s;
}

// Curve = 2 + 4n bytes (10 here); feedback table = 5 * 4 + 1 + 4 curves = 61;
// tuning = 17 * 8 + 6 * 4 + 2 * 61 + 5 * 10 + 10 * 4 + 1 = 373;
// message = 1 + 4 + 4 + 3 + 3 + 2 * 373 + 16 * 25 + 8 = 1169 (+ 4 for "WPC2").
constexpr std::size_t kSmallV1Size = 1169;
// The tank's 373 bytes start after a 15-byte header, and its flag is the last of them: 15 + 373 -
// 1 = 387. This holds only for the lengths set by SmallSettings.
constexpr std::size_t kTankDegenOffset = 1 + 4 + 4 + 3 + 3 + 373 - 1;
// The jets start after both tunings, at 15 + 746 = 761. A jet takes 25 bytes with its flag last,
// so the first flag is at 785.
constexpr std::size_t kFirstJetFlagOffset = 1 + 4 + 4 + 3 + 3 + 2 * 373 + 24;

// Reduces the outcome to one string, so that a table can list success and failure in the same
// column. Only DecodeError is caught; another exception fails the test.
std::string ErrorText(const Bytes& bytes) {
  try {
    ReadPhysicsSession(bytes);
  } catch (const DecodeError& e) {
    return e.what();
  }
  return "accepted";
}

TEST(PhysicsSession, LayoutSizeAndHeader) {
  const Bytes v1 = testing::EncodePhysicsSession(SmallSettings(), kPhysicsSessionV1);
  // Stops the test on a wrong size, since the indexing below relies on the counted layout.
  ASSERT_EQ(v1.size(), kSmallV1Size);
  // The opcode is followed by the four version characters and the tick length of 40 ms, high byte
  // first.
  EXPECT_EQ((Bytes{v1.begin(), v1.begin() + 9}), (Bytes{86, 'W', 'P', 'C', '1', 0, 0, 0, 40}));
  EXPECT_EQ(v1[kTankDegenOffset], 1);  // degen_on_slope defaults to true
  EXPECT_EQ(testing::EncodePhysicsSession(SmallSettings(), kPhysicsSessionV2).size(), kSmallV1Size + 4);
}

// Changes values in several nested records and goes through Codec, so the message's place in the
// packet variant is checked as well.
TEST(PhysicsSession, DecodesEveryFieldIntoTheRecords) {
  PhysicsSessionSettings s = SmallSettings();
  s.step_ms = 25;
  s.vehicle_defaults.physics_version = "0.7.0-dev";
  s.vehicle_defaults.configuration = "cfg";
  s.vehicle_defaults.scout.gravity = 0.0;
  s.vehicle_defaults.scout.fuel_regeneration = 123.25;
  // Parentheses give 128 samples of 0.5, the longest curve allowed; braces would give a curve of
  // two samples.
  s.vehicle_defaults.tank.jet_tables.slow_react.prm = Curve(128, 0.5f);
  // As a float this is -999999995904, just inside the limit of 1e12 on the magnitude.
  s.vehicle_defaults.tank.jet_tables.slope_react = -1e12f;
  s.support_jets[3][2].direction = {0.0f, 1.0f, 0.0f};
  s.support_jets[3][2].reserved = 1.0f;
  s.factor_b = 0.25f;
  s.maximum_visibility = 1000000.0f;
  Codec codec;
  // No version is passed, and the visibility comes back below, which a version 1 message would
  // leave at 0.
  const client::net::Packet packet = codec.Decode(testing::EncodePhysicsSession(s));
  EXPECT_EQ(packet.opcode, 86);
  ASSERT_EQ(packet.message.index(), 41u);
  // Refers into the packet, which must stay alive while d is used.
  const auto& d = *std::get<Boxed<PhysicsSessionSettings>>(packet.message);
  EXPECT_EQ(d.step_ms, 25u);
  EXPECT_EQ(d.vehicle_defaults.physics_version, "0.7.0-dev");
  EXPECT_EQ(d.vehicle_defaults.configuration, "cfg");
  EXPECT_EQ(d.vehicle_defaults.scout.gravity, 0.0);
  EXPECT_EQ(d.vehicle_defaults.scout.fuel_regeneration, 123.25);
  EXPECT_EQ(d.vehicle_defaults.tank.jet_tables.slow_react.prm, Curve(128, 0.5f));
  EXPECT_EQ(d.vehicle_defaults.tank.jet_tables.slope_react, -1e12f);
  EXPECT_EQ(d.support_jets[3][2].direction.y, 1.0f);
  EXPECT_EQ(d.support_jets[3][2].reserved, 1.0f);
  // This jet was not changed, so its default direction has to come through beside the altered jet.
  EXPECT_EQ(d.support_jets[0][0].direction.z, -1.0f);
  EXPECT_EQ(d.factor_b, 0.25f);
  EXPECT_EQ(d.maximum_visibility, 1000000.0f);

  const PhysicsSessionSettings defaults;
  EXPECT_EQ(defaults.step_ms, 40u);
  EXPECT_EQ(defaults.factor_a, 0.8f);
  EXPECT_EQ(defaults.support_jets[2][3].direction.z, -1.0f);
  EXPECT_EQ(defaults.vehicle_defaults.physics_version, "0.7.0-dev");
}

// Pins the accepted limits and the error text for each kind of fault. Where a limit is inclusive,
// the cases show the last value taken and one beyond it, such as steps of 550 and 551.
TEST(PhysicsSession, Boundaries) {
  struct Case {
    const char* name;
    // Runs before encoding, for values that the settings record can hold.
    std::function<void(PhysicsSessionSettings&)> change;
    std::uint32_t version;
    // Runs on the finished bytes, for faults that settings cannot express, such as a flag byte of
    // 2 or a missing last byte.
    std::function<void(Bytes&)> patch;
    const char* result;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const auto none = [](Bytes&) {};
  const auto keep = [](PhysicsSessionSettings&) {};
  // Finite scalars above 1e12 get the same error as infinity and NaN. Zero is fine for gravity but
  // not for maximum_fuel, max_xy_speed or a feedback scale. A visibility of 0 is accepted although
  // 99.5 is refused, so 0 is an exception below the minimum of 100.
  const Case cases[] = {
      {"defaults", keep, kPhysicsSessionV2, none, "accepted"},
      {"step 0", [](auto& s) { s.step_ms = 0; }, kPhysicsSessionV1, none, "Invalid physics tick duration"},
      {"step 550", [](auto& s) { s.step_ms = 550; }, kPhysicsSessionV1, none, "accepted"},
      {"step 551", [](auto& s) { s.step_ms = 551; }, kPhysicsSessionV1, none, "Invalid physics tick duration"},
      {"curve of 1", [](auto& s) { s.vehicle_defaults.scout.jet_tables.speed_roll = Curve{1.0f}; }, kPhysicsSessionV1,
       none, "Invalid physics curve length"},
      {"curve of 128", [](auto& s) { s.vehicle_defaults.scout.jet_tables.speed_roll = Curve(128, 1.0f); },
       kPhysicsSessionV1, none, "accepted"},
      {"curve of 129", [](auto& s) { s.vehicle_defaults.tank.jet_tables.fast_react.raw = Curve(129, 1.0f); },
       kPhysicsSessionV1, none, "Invalid physics curve length"},
      {"boolean 2", keep, kPhysicsSessionV1, [](Bytes& b) { b[kTankDegenOffset] = 2; }, "Invalid physics boolean"},
      {"jet flag 2", keep, kPhysicsSessionV1, [](Bytes& b) { b[kFirstJetFlagOffset] = 2; }, "Invalid physics boolean"},
      {"f32 infinity", [inf](auto& s) { s.factor_a = inf; }, kPhysicsSessionV1, none, "Invalid physics scalar"},
      {"f32 2e12", [](auto& s) { s.factor_a = 2e12f; }, kPhysicsSessionV1, none, "Invalid physics scalar"},
      {"f32 NaN", [](auto& s) { s.support_jets[1][1].position.x = std::numeric_limits<float>::quiet_NaN(); },
       kPhysicsSessionV1, none, "Invalid physics scalar"},
      {"f64 infinity", [](auto& s) { s.vehicle_defaults.tank.jump_velocity = std::numeric_limits<double>::infinity(); },
       kPhysicsSessionV1, none, "Invalid physics scalar"},
      {"f64 above 1e12", [](auto& s) { s.vehicle_defaults.tank.turn_adjust = 1.0000001e12; }, kPhysicsSessionV1, none,
       "Invalid physics scalar"},
      {"gravity 0", [](auto& s) { s.vehicle_defaults.tank.gravity = 0.0; }, kPhysicsSessionV1, none, "accepted"},
      {"maximum_fuel 0", [](auto& s) { s.vehicle_defaults.tank.maximum_fuel = 0.0; }, kPhysicsSessionV1, none,
       "Invalid vehicle physics limits"},
      {"max_xy_speed 0", [](auto& s) { s.vehicle_defaults.scout.jet_tables.max_xy_speed = 0.0f; }, kPhysicsSessionV1,
       none, "Invalid vehicle physics limits"},
      {"feedback scale 0", [](auto& s) { s.vehicle_defaults.tank.jet_tables.slow_react.abs_max_prime = 0.0f; },
       kPhysicsSessionV1, none, "Invalid physics feedback scale"},
      {"v1 ignores visibility", [](auto& s) { s.maximum_visibility = 5.0f; }, kPhysicsSessionV1, none, "accepted"},
      {"visibility 0", [](auto& s) { s.maximum_visibility = 0.0f; }, kPhysicsSessionV2, none, "accepted"},
      {"visibility 100", [](auto& s) { s.maximum_visibility = 100.0f; }, kPhysicsSessionV2, none, "accepted"},
      {"visibility 99.5", [](auto& s) { s.maximum_visibility = 99.5f; }, kPhysicsSessionV2, none,
       "Invalid maximum visibility"},
      {"visibility 1000001", [](auto& s) { s.maximum_visibility = 1000001.0f; }, kPhysicsSessionV2, none,
       "Invalid maximum visibility"},
      {"unknown version", keep, 0x57504333, none, "Invalid physics session version"},
      {"wrong opcode", keep, kPhysicsSessionV1, [](Bytes& b) { b[0] = 85; }, "Invalid physics session opcode"},
      {"extra zero byte", keep, kPhysicsSessionV1, [](Bytes& b) { b.push_back(0); },
       "unexpected packet tail or non-zero padding"},
      {"cut short", keep, kPhysicsSessionV2, [](Bytes& b) { b.pop_back(); }, "packet ended inside a field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh settings for each case keep one change from reaching the next.
    PhysicsSessionSettings s = SmallSettings();
    c.change(s);
    Bytes bytes = testing::EncodePhysicsSession(s, c.version);
    // Has to come after encoding, and the fixed offsets hold only if change left the lengths
    // before them alone.
    c.patch(bytes);
    EXPECT_EQ(ErrorText(bytes), c.result);
  }
}

TEST(PhysicsSession, V1LeavesVisibilityUnset) {
  PhysicsSessionSettings s = SmallSettings();
  // A visibility that version 2 would accept, so the 0 read back shows that version 1 does not
  // carry the field.
  s.maximum_visibility = 500.0f;
  const PhysicsSessionSettings d = ReadPhysicsSession(testing::EncodePhysicsSession(s, kPhysicsSessionV1));
  EXPECT_EQ(d.maximum_visibility, 0.0f);
}

}  // namespace
}  // namespace quorvel::server::protocol
