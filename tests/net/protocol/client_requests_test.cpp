/*
 * Compares the bytes of each encoded client request with vectors written out by hand, and checks
 * which arguments the encoders refuse. The expected bytes come from plain lists or from the Wire
 * helper, which starts with the opcode and appends big-endian fields. Acceptance limits and error
 * texts are tested apart from the layouts. The opcode and field order are a contract with the
 * receiver, so a change in an encoder has to show up here as a changed vector.
 */
#include "net/protocol/client_requests.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "wire_bytes.h"

namespace quorvel::server::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::Wire;

// Returns "accepted" when nothing is thrown, so one table can hold both sides of a limit.
// Exceptions other than invalid_argument pass through and fail the test.
std::string ArgumentErrorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "accepted";
}

// Layout of an update: opcode 10, an 8-bit number of changes, the 32-bit sequence and a 32-bit
// zero, which makes 1 + 1 + 4 + 4 = 10 bytes.
TEST(EncodeActions, UpdateWithoutChangesIsTenBytes) {
  const Codec codec;
  const ActionArray actions{};
  EXPECT_EQ(EncodeActions(codec, actions, 0x01020304, false, {}),
            (Bytes{10, 0x00, 0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0}));
}

// A dump has no ids or count; the position alone identifies a value. Scalars 1 to 3 and 5 to 7
// take 16 bits each, while action 4 and actions 8 to 21 take one bit each.
TEST(EncodeActions, DumpCarriesEveryActionInOrder) {
  const Codec codec;
  ActionArray actions{};
  actions[0] = 5.0f;  // never sent
  actions[2] = 0.3f;  // row 11 code 32758 = 0x7FF6
  actions[4] = 1.0f;
  // Action 21 is bit 174 after the opcode, counted from 0. That is bit 6 of the last byte, which
  // gives 0x02.
  actions[21] = 1.0f;
  // 64 header bits, scalars 1..3, bit of action 4, scalars 5..7, bits of 8..21,
  // one padding bit: 175 bits in 22 bytes.
  const Bytes expected = Wire(9).U32(7).U32(0).U16(0).U16(0x7FF6).U16(0).U8(0x80).Repeat(6, 0).U8(0x02).bytes;
  EXPECT_EQ(EncodeActions(codec, actions, 7, true, {}), expected);
}

// An update names each action before its value, and the value's width depends on the id: 16 bits
// for a scalar, one bit for a button. The reader must know the id to find the next field.
TEST(EncodeActions, UpdateSendsChangedIdsWithTheirValues) {
  const Codec codec;
  ActionArray actions{};
  actions[2] = 0.3f;
  // NaN is accepted here because a button is only tested for being set; the finite check concerns
  // scalars.
  actions[4] = std::numeric_limits<float>::quiet_NaN();  // a set button
  const std::uint32_t ids[] = {2, 4};
  // uint8 2; sequence; 0; id 2 in 16 bits; code 0x7FF6; id 4; bit 1; 7 padding bits
  const Bytes expected = Wire(10).U8(2).U32(9).U32(0).U16(2).U16(0x7FF6).U16(4).U8(0x80).bytes;
  EXPECT_EQ(EncodeActions(codec, actions, 9, false, ids), expected);
}

TEST(EncodeActions, ArgumentChecks) {
  const Codec codec;
  ActionArray actions{};
  // The ids themselves are valid, so only their number, 22, can be refused. The limit applies to a
  // dump too, although a dump does not send the ids.
  const std::vector<std::uint32_t> too_many(22, 1);
  const std::uint32_t zero[] = {0};
  const std::uint32_t big[] = {22};
  const std::uint32_t scalar[] = {6};
  EXPECT_EQ(ArgumentErrorText([&] { EncodeActions(codec, actions, 1, false, too_many); }), "Too many changed actions");
  EXPECT_EQ(ArgumentErrorText([&] { EncodeActions(codec, actions, 1, true, too_many); }), "Too many changed actions");
  EXPECT_EQ(ArgumentErrorText([&] { EncodeActions(codec, actions, 1, false, zero); }), "Action ID out of range");
  EXPECT_EQ(ArgumentErrorText([&] { EncodeActions(codec, actions, 1, false, big); }), "Action ID out of range");
  // Set only after the count and id checks, so that the bad value cannot hide which of them
  // failed. The dump call below finds it even with an empty list of ids.
  actions[6] = std::numeric_limits<float>::infinity();
  EXPECT_EQ(ArgumentErrorText([&] { EncodeActions(codec, actions, 1, false, scalar); }), "Non-finite action");
  EXPECT_EQ(ArgumentErrorText([&] { EncodeActions(codec, actions, 1, true, {}); }), "Non-finite action");
}

// Ids are split into groups of at most seven because each group has a 3-bit count. A byte after
// the opcode gives the number of groups.
TEST(EncodeReceipts, GroupsOfSeven) {
  std::vector<std::uint32_t> ids{1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes eight = EncodeReceipts(0xAABBCCDD, ids);
  // 8 + (32 + 3 + 7 * 32) + (32 + 3 + 32) = 334 bits: 42 bytes after the opcode.
  ASSERT_EQ(eight.size(), 43u);
  // The last byte joins the count 7, bits 111, with the five zero bits that begin the id 1, giving
  // 0xE0.
  EXPECT_EQ((Bytes{eight.begin(), eight.begin() + 7}), (Bytes{16, 2, 0xAA, 0xBB, 0xCC, 0xDD, 0xE0}));
  ids.assign(255, 9);
  // 255 ids need 36 full groups and one of three, hence 37. With 256 the encoder throws, as it
  // does for an empty list.
  EXPECT_EQ(EncodeReceipts(1, ids)[1], 37);
  ids.assign(256, 9);
  EXPECT_EQ(ArgumentErrorText([&] { EncodeReceipts(1, ids); }), "Invalid receipt count");
  EXPECT_EQ(ArgumentErrorText([&] { EncodeReceipts(1, {}); }), "Invalid receipt count");
}

TEST(ClientRequests, ByteVectors) {
  struct Case {
    const char* name;
    std::function<Bytes()> encode;
    Bytes bytes;
  };
  MapMarker marker;
  marker.kind = 3;
  marker.id = 0x11;
  marker.position = {1.5f, -1.0f, 32767.0f};
  marker.title = "A";
  marker.comment = "";
  marker.author = "not sent";
  // Several vectors show values the encoder changes. Targets 0 and -4 both go out as -1, login
  // kind 1 sends an empty string in place of the password, and drop request 0x101 goes out as 1.
  // The marker's author is left out, and a removal keeps only the id and zeroes or empties the
  // rest. Spawn and team requests share opcode 37 and differ in the byte that follows it.
  const Case cases[] = {
      {"retarget none", [] { return EncodeRetarget(0); }, {38, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"retarget negative", [] { return EncodeRetarget(-4); }, {38, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"retarget 17", [] { return EncodeRetarget(17); }, {38, 0, 0, 0, 0, 17}},
      {"chat", [] { return EncodeChat("hi", 4, 2); }, {32, 0, 4, 0, 2, 0, 3, 'h', 'i', 0}},
      {"login guest", [] { return EncodeLogin(1, "a", "secret"); }, {33, 1, 0, 2, 'a', 0, 0, 1, 0}},
      {"login", [] { return EncodeLogin(2, "a", "b"); }, {33, 2, 0, 2, 'a', 0, 0, 2, 'b', 0}},
      {"spawn", [] { return EncodeSpawnRequest(5, 1); }, Wire(37).U8(0).U32(5).U32(1).U32(0).U32(0).bytes},
      {"team", [] { return EncodeTeamRequest(2); }, Wire(37).U8(1).U32(2).U32(0).bytes},
      {"drop", [] { return EncodeDropRequest(0x101); }, Wire(43).U32(1).bytes},
      {"weapon demand", [] { return EncodeWeaponDemand(12, -9999); }, {46, 0, 0, 0, 0, 12, 0xFF, 0xFF, 0xD8, 0xF1}},
      {"beacon request", [&] { return EncodeBeaconRequest(marker); },
       Wire(58).U32(3).U32(0x00018000).U32(0xFFFF0000).U32(0x7FFF0000).Str("A").Str("").bytes},
      {"beacon update", [&] { return EncodeBeaconModify(marker, false); },
       Wire(59).U32(0x11).U8(1).U32(0x00018000).U32(0xFFFF0000).U32(0x7FFF0000).Str("A").Str("").bytes},
      {"beacon removal", [&] { return EncodeBeaconModify(marker, true); },
       Wire(59).U32(0x11).U8(0).U32(0).U32(0).U32(0).Str("").Str("").bytes},
      {"bandwidth tier", [] { return EncodeBandwidthTier(4); }, Wire(78).U32(4).bytes},
      {"hello", [] { return EncodeHello(); }, {19, 0, 0, 0, 0x4E, 0x89}},
      {"client option", [] { return EncodeClientOption("portable_physics_v2", "", 1); },
       Wire(84).Str("portable_physics_v2").Str("").U32(1).bytes},
      {"datagram hello", [] { return EncodeDatagramHello("tok"); }, Wire(19).U8(1).Str("tok").bytes},
      {"stream groups ack", [] { return EncodeStreamGroupsAck(1500); }, Wire(2).U8(0).U32(1500).bytes},
      {"record ack", [] { return EncodeRecordAck(31, 0xFFFE); }, {2, 1, 31, 0xFF, 0xFE}},
      {"ping", [] { return EncodePing(12, 77); }, Wire(12).U32(77).U32(0).bytes},
      {"world ready", [] { return EncodeWorldReady(); }, Wire(51).U32(1).bytes},
      {"want updates", [] { return EncodeWantUpdates(1); }, Wire(57).U32(1).bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.encode(), c.bytes);
  }
}

// The request announces one group holding ten opcodes, then a route for each of them in the same
// order, all with mode 3. Adding an ordered opcode therefore changes two lists and both counts.
TEST(ClientRequests, StreamRequestListsTheOrderedOpcodes) {
  Wire expected(3);
  expected.U32(123).U32(0).U32(1).Str("Player requests").U32(10);
  const std::uint8_t opcodes[] = {32, 37, 38, 43, 46, 51, 59, 66, 71, 73};
  for (const std::uint8_t op : opcodes) expected.U32(op);
  expected.U32(10);
  for (const std::uint8_t op : opcodes) expected.U32(op).U32(3);
  EXPECT_EQ(EncodeStreamRequest(123), expected.bytes);
  // A second call must give the same bytes, so building the request may not leave anything behind
  // in shared state.
  EXPECT_EQ(EncodeStreamRequest(123), expected.bytes);
  EXPECT_EQ(OrderedRequestOpcodes(), (std::vector<std::uint8_t>{32, 37, 38, 43, 46, 51, 59, 66, 71, 73}));
}

TEST(ClientRequests, ArgumentChecks) {
  // Starts from a default MapMarker, which passes all checks as the accepted cases show, so the
  // field changed by the lambda alone decides the result.
  auto with = [](const std::function<void(MapMarker&)>& change) {
    MapMarker m;
    change(m);
    return m;
  };
  struct Case {
    const char* name;
    std::function<void()> encode;
    const char* result;
  };
  // Limits are tested on both sides where possible: 240 and 241 characters of chat, weapon slots
  // 12 and 13, titles of 128 and 129. Recipient 65536 no longer fits its 16-bit field. Weapon
  // demand -9999 is a special accepted value, while 2 is refused. Marker positions stop short of
  // what 16.16 could hold: 32767 passes and -32767.5 does not.
  const Case cases[] = {
      {"chat of 240", [] { EncodeChat(std::string(240, 'x'), 0, 0); }, "accepted"},
      {"chat of 241", [] { EncodeChat(std::string(241, 'x'), 0, 0); }, "Invalid chat destination or message length"},
      {"empty chat", [] { EncodeChat("", 0, 0); }, "Invalid chat destination or message length"},
      {"destination 7", [] { EncodeChat("x", 7, 0); }, "Invalid chat destination or message length"},
      {"recipient 65536", [] { EncodeChat("x", 0, 65536); }, "Invalid chat destination or message length"},
      {"tab", [] { EncodeChat("a\tb", 0, 0); }, "Chat must be printable ASCII"},
      {"delete char", [] { EncodeChat("\x7F", 0, 0); }, "Chat must be printable ASCII"},
      {"high byte", [] { EncodeChat("\xC3\xA9", 0, 0); }, "Chat must be printable ASCII"},
      {"login kind 0", [] { EncodeLogin(0, "a", "b"); }, "Unsupported login request"},
      {"login kind 4", [] { EncodeLogin(4, "a", "b"); }, "Unsupported login request"},
      {"team 3", [] { EncodeTeamRequest(3); }, "Team must be 0, 1 or 2"},
      {"weapon 12 -9999", [] { EncodeWeaponDemand(12, -9999); }, "accepted"},
      {"weapon slot 13", [] { EncodeWeaponDemand(13, 1); }, "Invalid weapon demand"},
      {"weapon demand 2", [] { EncodeWeaponDemand(0, 2); }, "Invalid weapon demand"},
      {"tier 5", [] { EncodeBandwidthTier(5); }, "Bandwidth tier must be from 0 to 4"},
      {"marker kind 2", [&] { EncodeBeaconRequest(with([](MapMarker& m) { m.kind = 2; })); },
       "Invalid player marker kind"},
      {"marker kind -1", [&] { EncodeBeaconRequest(with([](MapMarker& m) { m.kind = -1; })); },
       "Invalid player marker kind"},
      {"marker at 32767", [&] { EncodeBeaconRequest(with([](MapMarker& m) { m.position.x = 32767.0f; })); },
       "accepted"},
      {"marker at -32767.5", [&] { EncodeBeaconRequest(with([](MapMarker& m) { m.position.y = -32767.5f; })); },
       "Marker position is outside the world coordinate range"},
      {"marker at NaN",
       [&] { EncodeBeaconRequest(with([](MapMarker& m) { m.position.z = std::numeric_limits<float>::quiet_NaN(); })); },
       "Marker position is outside the world coordinate range"},
      {"title of 128", [&] { EncodeBeaconRequest(with([](MapMarker& m) { m.title.assign(128, 't'); })); }, "accepted"},
      {"title of 129 checked first",
       [&] {
         // Both the title and the position are wrong; the expected text shows that the length
         // check runs first.
         EncodeBeaconRequest(with([](MapMarker& m) {
           m.title.assign(129, 't');
           m.position.x = 1e9f;
         }));
       },
       "Marker text is too long"},
      {"comment of 513", [&] { EncodeBeaconModify(with([](MapMarker& m) { m.comment.assign(513, 'c'); }), false); },
       "Marker text is too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ArgumentErrorText(c.encode), c.result);
  }
}

}  // namespace
}  // namespace quorvel::server::protocol
