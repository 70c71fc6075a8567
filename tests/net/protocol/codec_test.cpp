/*
 * Feeds hand-built server messages to Codec::Decode and checks the typed message that comes back,
 * or the exact error text. The opcode in the first byte selects the layout, and the result is a
 * variant inside a Packet. A Codec also remembers things between messages, such as the strategic
 * grid size and the translation table, so the order of messages on one instance matters. Several
 * tests check that a rejected message leaves that memory as it was. Tests of plain layouts reuse
 * one codec, while the error table takes a new one for each case.
 */
#include "net/protocol/codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/protocol/protocol_errors.h"
#include "wire_bytes.h"

namespace quorvel::server::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::DecodeErrorText;
using testing::Wire;
using testing::Xyz;

// Decodes and unpacks in one step. The index pins the place of T in the variant, so reordering the
// alternatives breaks these tests even if the types stay the same. On a wrong type std::get
// throws, after the index check has reported the mismatch. The codec is passed by reference so
// that its state carries over to later calls.
template <typename T>
T DecodeAs(Codec& codec, const Bytes& bytes, std::size_t index) {
  const client::net::Packet packet = codec.Decode(bytes);
  EXPECT_EQ(packet.opcode, bytes[0]);
  EXPECT_EQ(packet.message.index(), index);
  return std::get<T>(packet.message);
}

TEST(CodecDecode, MalformedMessagesAndTheirTexts) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* error;
  };
  // All 65 addresses are really present, so the message can only fail on the limit and not because
  // it is cut short.
  Wire many_addresses(19);
  many_addresses.U8(1).U16(2627).U16(65);
  for (int i = 0; i < 65; ++i) many_addresses.Str("a");
  // Where a count is too large, the body is mostly missing on purpose: the range error has to come
  // before any attempt to read the items. A count within range but with too few bytes gives
  // "packet ended inside a field" instead. PING with 6 bytes has a time and two bytes too few for
  // its optional value, so they are a tail. HIDE count 128 is negative as a signed byte, -128.
  const Case cases[] = {
      {"HUD of one byte", {17}, "packet ended inside a field"},
      {"PING of 6 payload bytes", Wire(12).U32(7).U16(0).bytes, "unexpected packet tail or non-zero padding"},
      {"HELLO with 65 addresses", many_addresses.bytes, "Too many advertised addresses"},
      {"REINCARNATE text cut short", Wire(37).U8(2).U8(0).U8(1).bytes, "invalid protocol string length"},
      {"route mode 4", Wire(3).U32(1).U32(2).U32(0).U32(1).U32(32).U32(4).bytes, "Protocol count out of range"},
      {"group member opcode 87", Wire(3).U32(1).U32(2).U32(1).Str("g").U32(1).U32(87).U32(0).bytes,
       "Protocol count out of range"},
      {"ACK kind 3", Wire(2).U8(3).U32(0).bytes, "Unknown ACK subcommand"},
      {"HIDE count 128", Wire(20).U32(5).U8(128).bytes, "Unsupported negative HIDE count"},
      {"WORLD_STATS 0 columns", Wire(22).Str("m").U8(0).U8(6).Fixed(1).bytes, "Unsupported strategic grid dimensions"},
      {"WORLD_STATS 65 rows", Wire(22).Str("m").U8(6).U8(65).Fixed(1).bytes, "Unsupported strategic grid dimensions"},
      {"STRING_VALUE over 10240", Wire(54).U32(1).U32(10241).bytes, "Protocol count out of range"},
      {"STRING_VALUE shorter than its count", Wire(54).U32(1).U32(3).U8(1).U8(2).bytes, "packet ended inside a field"},
      {"SPACE_MAP over 4096", Wire(44).U32(4097).bytes, "Protocol count out of range"},
      {"RANKING_TABLE over 1999", Wire(80).U32(2000).bytes, "Protocol count out of range"},
      {"MOTD with a trailing byte", Wire(35).Str("hi").U8(0).bytes, "unexpected packet tail or non-zero padding"},
      {"UPDATE_ARRAY statistics before BEHAVIOR", Wire(14).U32(1).U32(0x80000000).U8(0).bytes,
       "Entity statistics arrived before BEHAVIOR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh codec for each case keeps state from leaking between them; the statistics case
    // depends on no BEHAVIOR having been seen yet.
    Codec codec;
    EXPECT_EQ(DecodeErrorText(codec, c.bytes), c.error);
  }
}

// Opcodes without a typed layout end up as RawMessage, alternative 42. The opcode is removed, but
// trailing zeros stay, since the padding rule cannot apply to a body of unknown structure.
TEST(CodecDecode, RawMessagesKeepEveryByte) {
  Codec codec;
  EXPECT_TRUE(DecodeAs<RawMessage>(codec, {77}, 42).bytes.empty());
  EXPECT_EQ(DecodeAs<RawMessage>(codec, {200, 1, 2, 0, 0}, 42).bytes, (Bytes{1, 2, 0, 0}));
  EXPECT_EQ(DecodeAs<RawMessage>(codec, {63, 9}, 42).bytes, (Bytes{9}));
  // An empty buffer has no opcode to select a layout, so it is an error and not an empty raw
  // message.
  EXPECT_THROW(codec.Decode(Bytes{}), DecodeError);
}

// Some messages may end before their last field, which then keeps its empty or zero value. Opcodes
// 11 and 12 both decode to PingMessage.
TEST(CodecDecode, OptionalTrailingFields) {
  Codec codec;
  const PingMessage short_ping = DecodeAs<PingMessage>(codec, Wire(11).U32(0x01020304).bytes, 3);
  EXPECT_EQ(short_ping.time, 0x01020304u);
  EXPECT_EQ(short_ping.value, 0u);
  const PingMessage ping = DecodeAs<PingMessage>(codec, Wire(12).U32(5).U32(6).bytes, 3);
  EXPECT_EQ(ping.time, 5u);
  EXPECT_EQ(ping.value, 6u);

  // A missing text and a text sent as a lone terminator give the same result, so a caller cannot
  // tell them apart.
  EXPECT_EQ(DecodeAs<ReincarnateMessage>(codec, {37, 11}, 18).text, "");
  EXPECT_EQ(DecodeAs<ReincarnateMessage>(codec, {37, 11, 0x00, 0x01, 0x00}, 18).text, "");
  const ReincarnateMessage with_text = DecodeAs<ReincarnateMessage>(codec, Wire(37).U8(2).Str("full").bytes, 18);
  EXPECT_EQ(with_text.code, 2u);
  EXPECT_EQ(with_text.text, "full");

  EXPECT_EQ(DecodeAs<SessionEndMessage>(codec, {65, 0}, 31), (SessionEndMessage{false, ""}));
  EXPECT_EQ(DecodeAs<SessionEndMessage>(codec, Wire(65).U8(2).Str("bye").bytes, 31), (SessionEndMessage{true, "bye"}));
}

// The byte after the opcode selects the layout: 0 has a 32-bit value, 1 a port and a list of
// addresses, 2 a token and 3 nothing more. In the other direction EncodeDatagramHello uses kind 1
// for a token, so the two sides must not share one table of kinds.
TEST(CodecDecode, HelloKinds) {
  Codec codec;
  const HelloMessage confirm = DecodeAs<HelloMessage>(codec, {19, 3}, 0);
  EXPECT_EQ(confirm.kind, 3u);
  const HelloMessage advert =
      DecodeAs<HelloMessage>(codec, Wire(19).U8(1).U16(2628).U16(2).Str("10.0.0.1").Str("127.0.0.1").bytes, 0);
  EXPECT_EQ(advert.udp_port, 2628u);
  EXPECT_EQ(advert.addresses, (std::vector<std::string>{"10.0.0.1", "127.0.0.1"}));
  EXPECT_EQ(DecodeAs<HelloMessage>(codec, Wire(19).U8(2).Str("token").bytes, 0).link_token, "token");
  EXPECT_EQ(DecodeAs<HelloMessage>(codec, Wire(19).U8(0).U32(20105).bytes, 0).value, 20105u);
}

TEST(CodecDecode, GridSizeComesFromAcceptedWorldStats) {
  Codec codec;
  // Before any WORLD_STATS the grid is 6 x 6.
  const WarpStatusMessage first =
      DecodeAs<WarpStatusMessage>(codec, Wire(48).U32(1).U32(2).U32(3).Repeat(36, 7).bytes, 35);
  EXPECT_EQ(first.cells.size(), 36u);

  // The first byte after the name is the number of columns, the second the number of rows.
  const WorldStatsMessage stats =
      DecodeAs<WorldStatsMessage>(codec, Wire(22).Str("Frontier").U8(3).U8(2).Fixed(0.5).bytes, 4);
  EXPECT_EQ(stats.map_name, "Frontier");
  EXPECT_EQ(stats.value, 0.5f);
  // Rejected sizes leave 3 columns x 2 rows in force.
  EXPECT_THROW(codec.Decode(Wire(22).Str("x").U8(0).U8(2).Fixed(0).bytes), DecodeError);
  EXPECT_THROW(codec.Decode(Wire(22).Str("x").U8(3).U8(65).Fixed(0).bytes), DecodeError);
  EXPECT_EQ(codec.GridColumns(), 3u);
  EXPECT_EQ(codec.GridRows(), 2u);

  // Sent row by row: row 0 = 10 11 12, row 1 = 20 21 22; kept column-major.
  const WarpStatusMessage warp = DecodeAs<WarpStatusMessage>(
      codec, Wire(48).U32(1).U32(2).U32(3).U8(10).U8(11).U8(12).U8(20).U8(21).U8(22).bytes, 35);
  EXPECT_EQ(warp.cells, (std::vector<std::uint32_t>{10, 20, 11, 21, 12, 22}));
  EXPECT_EQ(warp.values, (std::array<std::uint32_t, 3>{1, 2, 3}));
}

// Builds the 28 rows of a TRANSLATION message, each with a prefix, a zero, a maximum and two
// numbers sent as text. The chosen row gets prefix 5, which the decoder refuses; -1 matches no row
// and gives a valid message.
Wire TranslationMessageBytes(int failing_row) {
  Wire w(50);
  for (int row = 0; row < 28; ++row) {
    w.U32(row == failing_row ? 5 : 3).U32(0).U32(10).Str("100").Str("50");
  }
  return w;
}

TEST(CodecDecode, TranslationReplacesTheTableOnlyWhenAccepted) {
  Codec codec;
  const TranslationTable defaults;
  // The bad row is the last one, so 27 good rows have been read by then. Had they been written
  // straight into the codec's table, the comparison with the defaults would fail.
  EXPECT_THROW(codec.Decode(TranslationMessageBytes(27).bytes), DecodeError);
  EXPECT_EQ(codec.Table(), defaults);

  // Here every row is good and only the extra byte at the end is wrong, so the table may not be
  // replaced until the end check has passed.
  Wire padded = TranslationMessageBytes(-1);
  padded.U8(0);
  EXPECT_THROW(codec.Decode(padded.bytes), DecodeError);
  EXPECT_EQ(codec.Table(), defaults);

  // Copied out in the same expression, because the Boxed returned by DecodeAs is a temporary.
  const TranslationMessage message = *DecodeAs<Boxed<TranslationMessage>>(codec, TranslationMessageBytes(-1).bytes, 39);
  // prefix 3, maximum 10: base max(10 - 7, 1) = 3
  const Translation expected{3, 10, 3, 100.0, 50.0};
  for (const Translation& row : message.table.rows) EXPECT_EQ(row, expected);
  EXPECT_EQ(codec.Table(), message.table);
}

TEST(CodecDecode, SignedAndWidenedFields) {
  // Narrow fields are sign-extended: 0xFFFB in 16 bits becomes -5 and 0x8000 becomes -32768, while
  // the 32-bit fields between them stay positive.
  Codec codec;
  const CommMessage comm =
      DecodeAs<CommMessage>(codec, Wire(31).U16(0xFFFB).U32(9).U16(0x8000).U32(4).Str("gg").bytes, 15);
  EXPECT_EQ(comm, (CommMessage{-5, 9, -32768, 4, "gg"}));

  const DockingMessage docking = DecodeAs<DockingMessage>(codec, Wire(56).U32(100).U32(0xFFFFFFFF).U8(1).bytes, 21);
  EXPECT_EQ(docking, (DockingMessage{100, -1, true}));

  // The count is the number of pairs, so a count of 2 is followed by four signed bytes.
  const SpaceMapUpdateMessage map =
      DecodeAs<SpaceMapUpdateMessage>(codec, Wire(44).U32(2).U8(0xFF).U8(1).U8(0x80).U8(0x7F).bytes, 34);
  ASSERT_EQ(map.pairs.size(), 2u);
  EXPECT_EQ(map.pairs[0], (std::pair<std::int8_t, std::int8_t>{-1, 1}));
  EXPECT_EQ(map.pairs[1], (std::pair<std::int8_t, std::int8_t>{-128, 127}));

  // On the wire the flag comes before the code, the reverse of the order in LoginStatusMessage.
  const LoginStatusMessage login = DecodeAs<LoginStatusMessage>(codec, {34, 0x02, 0x07}, 16);
  EXPECT_EQ(login, (LoginStatusMessage{7, true}));  // any non-zero bool8 is true

  const AddToRosterMessage roster = DecodeAs<AddToRosterMessage>(
      codec, Wire(26).U32(12).U32(3).U16(2).U16(0xFFFF).Str("Ace").Str("Sq").U16(7).U16(4).Fixed(9).U32(55).bytes, 6);
  // The 0xFFFF after the team and the fixed-point 9 before the last id have no counterpart here.
  // They still have to be read, or the fields behind them would shift.
  AddToRosterMessage expected_roster;
  expected_roster.player_id = 12;
  expected_roster.value = 3;
  expected_roster.team = 2;
  expected_roster.kills = 7;
  expected_roster.deaths = 4;
  expected_roster.ranking_id = 55;
  expected_roster.name = "Ace";
  expected_roster.second_text = "Sq";
  EXPECT_EQ(roster, expected_roster);

  // Nearly all fields have different values, so swapping two of them would be noticed. The
  // coordinates are exact in 16.16, which allows a comparison without tolerance.
  const BeaconStatusMessage beacon = DecodeAs<BeaconStatusMessage>(codec,
                                                                   Wire(60)
                                                                       .U32(3)
                                                                       .U32(17)
                                                                       .U32(5)
                                                                       .Fixed(-1.5)
                                                                       .Fixed(2)
                                                                       .Fixed(0.25)
                                                                       .Str("T")
                                                                       .Str("C")
                                                                       .Str("A")
                                                                       .U32(6)
                                                                       .U32(7)
                                                                       .U8(2)
                                                                       .bytes,
                                                                   36);
  EXPECT_EQ(beacon.kind, 3);
  EXPECT_EQ(beacon.id, 17);
  EXPECT_EQ(beacon.value_a, 5);
  EXPECT_EQ(beacon.value_b, 6);
  EXPECT_EQ(beacon.value_c, 7);
  EXPECT_EQ(beacon.team, 2);
  EXPECT_EQ(Xyz(beacon.position), (Xyz({-1.5f, 2.0f, 0.25f})));
  EXPECT_EQ(beacon.title + beacon.comment + beacon.author, "TCA");

  // One row holds a 32-bit id, a 16.16 value and two strings, after a count of rows.
  const RankingTableMessage ranking =
      DecodeAs<RankingTableMessage>(codec, Wire(80).U32(1).U32(4).Fixed(-2.5).Str("n").Str("l").bytes, 40);
  ASSERT_EQ(ranking.rows.size(), 1u);
  EXPECT_EQ(ranking.rows[0], (RankingRow{4, -2.5f, "n", "l"}));
}

// Group members and routes are separate lists, each with its own count. Opcode 14 has two
// identical routes and both survive, so the decoder neither merges nor sorts them. Opcode 86 and
// mode 3 are the highest values accepted; the error table shows 87 and 4 failing.
TEST(CodecDecode, StreamGroupsKeepRoutesInOrder) {
  Codec codec;
  const StreamGroupsMessage m = DecodeAs<StreamGroupsMessage>(codec,
                                                              Wire(3)
                                                                  .U32(1000)
                                                                  .U32(2)
                                                                  .U32(1)
                                                                  .Str("Server")
                                                                  .U32(2)
                                                                  .U32(14)
                                                                  .U32(86)
                                                                  .U32(3)
                                                                  .U32(14)
                                                                  .U32(1)
                                                                  .U32(86)
                                                                  .U32(3)
                                                                  .U32(14)
                                                                  .U32(1)
                                                                  .bytes,
                                                              1);
  EXPECT_EQ(m.time, 1000u);
  ASSERT_EQ(m.groups.size(), 1u);
  EXPECT_EQ(m.groups[0].opcodes, (std::vector<std::uint8_t>{14, 86}));
  EXPECT_EQ(m.routes, (std::vector<StreamRoute>{{14, 1}, {86, 3}, {14, 1}}));
}

// The kind decides which members are filled, and the others stay 0. Kind 0 has only the 32-bit
// value, kind 1 an opcode and a 16-bit sequence, and kind 2 has all three with the 32-bit value
// first on the wire but last in the struct. Kind 1 matches the layout that EncodeRecordAck writes.
TEST(CodecDecode, AckKinds) {
  Codec codec;
  EXPECT_EQ(DecodeAs<AckMessage>(codec, Wire(2).U8(0).U32(99).bytes, 2), (AckMessage{0, 0, 0, 99}));
  EXPECT_EQ(DecodeAs<AckMessage>(codec, Wire(2).U8(1).U8(31).U16(65534).bytes, 2), (AckMessage{1, 31, 65534, 0}));
  EXPECT_EQ(DecodeAs<AckMessage>(codec, Wire(2).U8(2).U32(8).U8(3).U16(2).bytes, 2), (AckMessage{2, 3, 2, 8}));
}

}  // namespace
}  // namespace quorvel::server::protocol
