/*
 * Checks the relay's byte format in both directions, and the hashes, token decoding and sequence
 * order it rests on. Datagrams the client builds are compared as hex with fixed bytes, or at
 * chosen offsets. Datagrams from the relay are made by RelayBytes, in part damaged or given values
 * at and past a limit, and go through ParseRelayMessage, which needs the session key for tuning
 * messages but not for the others tested. The tests keep no state between them and share only the
 * small helpers at the top.
 */
#include "mods/q3_server_compat/relay_protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "mods/q3_server_compat/relay_crypto.h"
#include "tests/mods/q3_server_compat/fake_compat_host.h"
#include "tools/fake_relay/relay_wire.h"

namespace quorvel::q3compat {
namespace {

using fake_relay::RelayBytes;

// Gives two lower-case digits a byte, high half first, so the expected strings must be lower case
// as well.
std::string Hex(std::span<const std::uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Takes a string_view, so a literal's closing zero byte does not become part of the data.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The bytes 00 to 1f all differ, so a key copied with a shift or in another order gives another
// tag.
RelayKey CountingKey() {
  RelayKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  return key;
}

// Published HMAC-SHA256 test vectors (RFC 4231, cases 1-4, 6 and 7); under
// Windows this exercises CNG, natively the portable hash.
TEST(RelayCryptoTest, HmacSha256MatchesPublishedVectors) {
  // The key lengths matter: SHA-256 works on blocks of 64 bytes, and the 131-byte keys of cases 6
  // and 7 are longer than one, so HMAC must hash them first, while the short keys are padded.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> key;
    std::vector<std::uint8_t> data;
    const char* digest;
  };
  std::vector<std::uint8_t> key4;
  for (int i = 1; i <= 25; ++i) key4.push_back(static_cast<std::uint8_t>(i));
  const std::vector<Case> cases = {
      {"case 1", std::vector<std::uint8_t>(20, 0x0b), Bytes("Hi There"),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"case 2", Bytes("Jefe"), Bytes("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"case 3", std::vector<std::uint8_t>(20, 0xaa), std::vector<std::uint8_t>(50, 0xdd),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"case 4", key4, std::vector<std::uint8_t>(50, 0xcd),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {"case 6", std::vector<std::uint8_t>(131, 0xaa), Bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"case 7", std::vector<std::uint8_t>(131, 0xaa),
       Bytes("This is a test using a larger than block-size key and a larger than block-size data. The key needs "
             "to be hashed before being used by the HMAC algorithm."),
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Hex(ComputeHmacSha256(c.key, c.data)), c.digest);
  }
}

TEST(RelayCryptoTest, Sha256MatchesPublishedVectors) {
  EXPECT_EQ(Hex(ComputeSha256({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Hex(ComputeSha256(Bytes("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A million bytes are exactly 15625 blocks of 64, so the padding needs a block of its own, and
  // the length of 8000000 bits does not fit in two bytes.
  const std::vector<std::uint8_t> million(1000000, 'a');
  EXPECT_EQ(Hex(ComputeSha256(million)), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(RelayCryptoTest, NoncesDifferAndFingerprintIsStable) {
  EXPECT_NE(RandomNonce(), RandomNonce());
  // Two calls must agree, so nothing that varies between calls may enter the fingerprint. The next
  // check catches a digest that was returned without being filled in.
  EXPECT_EQ(HashClientExecutable(), HashClientExecutable());
  EXPECT_NE(HashClientExecutable(), Sha256Digest{});
}

// Golden bytes worked out with a separate script (little-endian fields,
// HMAC-SHA256 under the key 00 01 .. 1f).
TEST(RelayProtocolTest, KeepaliveAndSampleMatchGoldenBytes) {
  // The 32 bytes are the 8-byte header, with version 2 at byte 4 and type 9 at byte 6, then the
  // relay id with its lowest byte first, then a 16-byte tag.
  EXPECT_EQ(Hex(BuildRelayKeepalive(0x0102030405060708ull, CountingKey())),
            "51324d52020009000807060504030201d88e2edc76cb2d10ec4f5d37976e5cc8");
  ModVehicleState vehicle = testing::MakeVehicle();
  const float position[3] = {1.5f, -2.0f, 3.25f};
  const float velocity[3] = {0.5f, 0.0f, -1.0f};
  const float euler[3] = {0.0f, 0.25f, 3.0f};
  std::memcpy(vehicle.position, position, sizeof position);
  std::memcpy(vehicle.velocity, velocity, sizeof velocity);
  std::memcpy(vehicle.euler, euler, sizeof euler);
  // The layout is header, relay id, sequence, elapsed time, four vectors of three floats, flags,
  // four zero bytes and the tag: 8 + 8 + 4 + 4 + 48 + 4 + 4 + 16 = 96. The time 1234 is 0x4d2 and
  // appears as d2040000. The forward vector is left as MakeVehicle sets it, so a change to that
  // helper breaks these bytes.
  EXPECT_EQ(Hex(BuildRelayVehicleSample(vehicle, 0x0102030405060708ull, 5, 1234, 0x80000007u, CountingKey())),
            "51324d5202000300080706050403020105000000d20400000000c03f000000c0000050400000003f00000000000080bf0000"
            "00000000803e000040400000803f00000000000000000700008000000000"
            "73fad4fc33b382758e2fea665bf2cb54");
}

// Each part is filled with its own byte, so looking at its first and last position proves both its
// place and its length: nonce 8 to 23, link key 24 to 55, fingerprint 56 to 87. With four bytes of
// marker that makes 92, and no tag follows.
TEST(RelayProtocolTest, HelloCarriesNonceKeyFingerprintAndMarker) {
  RelayNonce nonce{};
  nonce.fill(0x11);
  RelayKey link{};
  link.fill(0x22);
  Sha256Digest fingerprint{};
  fingerprint.fill(0x33);
  const std::vector<std::uint8_t> hello = BuildRelayHello(nonce, link, fingerprint);
  ASSERT_EQ(hello.size(), 92u);
  EXPECT_EQ(Hex(std::span(hello).first(8)), "51324d5202000100");
  EXPECT_EQ(hello[8], 0x11);
  EXPECT_EQ(hello[23], 0x11);
  EXPECT_EQ(hello[24], 0x22);
  EXPECT_EQ(hello[55], 0x22);
  EXPECT_EQ(hello[56], 0x33);
  EXPECT_EQ(hello[87], 0x33);
  EXPECT_EQ(Hex(std::span(hello).subspan(88)), "65000000");
}

// The bounds are inclusive and hold for either sign. The values just past them are exact as
// floats, which lie 1/128 apart near 100000 and 1/16 apart near 1000000, so they do not round back
// onto the bound.
TEST(RelayProtocolTest, SampleVectorsAreBounded) {
  struct Case {
    const char* name;
    int field;  // 0 position, 1 velocity, 2 euler, 3 forward
    float value;
    bool accepted;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"velocity at its bound", 1, 100000.0f, true},
      {"velocity past its bound", 1, 100000.5f, false},
      {"negative velocity bound", 1, -100000.0f, true},
      {"forward 1.01", 3, 1.01f, true},
      {"forward 1.02", 3, 1.02f, false},
      {"position 1e6", 0, 1000000.0f, true},
      {"position past 1e6", 0, 1000001.0f, false},
      {"euler NaN", 2, nan, false},
      {"position infinite", 0, inf, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModVehicleState vehicle = testing::MakeVehicle();
    float* fields[4] = {vehicle.position, vehicle.velocity, vehicle.euler, vehicle.forward};
    // Changes only the middle component. MakeVehicle's forward is (1, 0, 0), so the accepted case
    // holds (1, 1.01, 0), about 1.42 long: each component is checked, not the vector's length.
    fields[c.field][1] = c.value;
    if (c.accepted) {
      EXPECT_EQ(BuildRelayVehicleSample(vehicle, 1, 1, 0, 0x80000000u, CountingKey()).size(), 96u);
    } else {
      try {
        BuildRelayVehicleSample(vehicle, 1, 1, 0, 0x80000000u, CountingKey());
        // Reached only if the builder did not throw. An exception of another kind is not caught
        // here and fails the test too.
        ADD_FAILURE() << "accepted";
      } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Invalid local vehicle relay sample");
      }
    }
  }
}

// Each invalid case differs from a valid message in one respect, so its refusal points at one
// check. A new case should keep to that, or it may pass for the wrong reason.
TEST(RelayProtocolTest, ParsesEveryRelayAnswer) {
  const RelayKey key = CountingKey();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool with_key;
    bool valid;
  };
  auto bound = [](std::int32_t tick_rate, std::uint64_t relay_id = 9) {
    RelayKey session{};
    session.fill(0x5a);
    return RelayBytes::Bound(relay_id, session, tick_rate);
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::array<float, 9> good = {1.0f, 1.5f, 2.0f, 10.0f, 80.0f, 85.0f, 100.0f, 5.0f, 3.0f};
  // The value is changed before the message is built and tagged, so a refusal comes from the
  // value's range and not from a wrong tag.
  auto tuning_with = [&](std::size_t index, float value, std::uint64_t relay_id = 9) {
    std::array<float, 9> values = good;
    values[index] = value;
    return RelayBytes::Tuning(relay_id, values, key);
  };
  auto jump_with = [&](std::size_t index, float value) {
    std::array<float, 9> values = good;
    values[index] = value;
    return RelayBytes::JumpTuning(9, values, key);
  };
  std::vector<std::uint8_t> last_byte_tag = RelayBytes::Tuning(9, good, key);
  // Flips a single bit in the last byte, which catches a comparison that stops before the end of
  // the tag.
  last_byte_tag.back() ^= 1;
  std::vector<std::uint8_t> wrong_magic = RelayBytes::Ack(9, 1);
  wrong_magic[0] = 'X';
  std::vector<std::uint8_t> version3 = RelayBytes::Ack(9, 1);
  version3[4] = 3;
  std::vector<std::uint8_t> reserved = RelayBytes::Ack(9, 1);
  reserved[7] = 1;
  std::vector<std::uint8_t> ack24 = RelayBytes::Ack(9, 1);
  // An Ack is 20 bytes (header 8, relay id 8, sequence 4) or 32 in its long form; a length between
  // the two is refused, not read as a short Ack with extra bytes.
  ack24.resize(24);
  std::vector<std::uint8_t> seven = RelayBytes::Ack(9, 1);
  seven.resize(7);
  std::vector<std::uint8_t> hello_back(92, 0);
  // Borrows a correct header so that only the type is wrong. Byte 6 must be set afterwards, since
  // the copy covers it. The size of 92 is that of a real HELLO, so the length gives no reason to
  // refuse it.
  std::memcpy(hello_back.data(), RelayBytes::Ack(9, 1).data(), 8);
  hello_back[6] = 1;
  const Case cases[] = {
      {"7 bytes", seven, false, false},
      {"wrong magic", wrong_magic, false, false},
      {"version 3", version3, false, false},
      {"nonzero byte 7", reserved, false, false},
      {"client's own Hello type", hello_back, false, false},
      {"ack of 20 bytes", RelayBytes::Ack(9, 1), false, true},
      {"ack of 24 bytes", ack24, false, false},
      {"ack of 32 bytes", RelayBytes::LongAck(9, 1, 0.5f, 2.0f, 1), false, true},
      {"ack of 32 bytes, first float 1.5", RelayBytes::LongAck(9, 1, 1.5f, 2.0f, 1), false, false},
      {"ack of 32 bytes, second float negative", RelayBytes::LongAck(9, 1, 0.5f, -1.0f, 1), false, false},
      {"ack of 32 bytes, NaN", RelayBytes::LongAck(9, 1, nan, 0.0f, 1), false, false},
      {"ack with relay id 0", RelayBytes::Ack(0, 1), false, false},
      {"rebind", RelayBytes::Rebind(9, 3), false, true},
      {"sleep state", RelayBytes::Sleep(9, 2, 42, 1, true), false, true},
      {"bound, tick rate 0", bound(0), false, false},
      {"bound, tick rate 1", bound(1), false, true},
      {"bound, tick rate 120", bound(120), false, true},
      {"bound, tick rate 121", bound(121), false, false},
      {"bound, relay id 0", bound(20, 0), false, false},
      {"tuning", RelayBytes::Tuning(9, good, key), true, true},
      {"tuning without a session key", RelayBytes::Tuning(9, good, key), false, false},
      {"tuning, tag differs in its last byte", last_byte_tag, true, false},
      {"tuning, relay id 0", tuning_with(0, 1.0f, 0), true, false},
      {"tuning, float 4 of 95", tuning_with(3, 95.0f), true, true},
      {"tuning, float 4 of 95.5", tuning_with(3, 95.5f), true, false},
      {"tuning, NaN", tuning_with(6, nan), true, false},
      {"tuning, float 1 below 0.1", tuning_with(0, 0.05f), true, false},
      {"jump tuning, ninth 100", jump_with(8, 100.0f), true, true},
      {"jump tuning, ninth 100.1", jump_with(8, 100.1f), true, false},
      {"jump tuning, ninth negative", jump_with(8, -1.0f), true, false},
      {"jump tuning, ninth NaN", jump_with(8, nan), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null key stands for a client that is not bound yet: the very tuning bytes that are valid
    // with the key are then refused.
    const RelayMessage message = ParseRelayMessage(c.bytes.data(), c.bytes.size(), c.with_key ? &key : nullptr);
    EXPECT_EQ(message.valid, c.valid);
  }
}

TEST(RelayProtocolTest, ParsedFieldsLandWhereTheFormatSays) {
  const RelayKey key = CountingKey();
  RelayKey session{};
  session.fill(0x5a);
  // The eight bytes of the id all differ, so a wrong byte order cannot go unnoticed.
  const std::vector<std::uint8_t> bound = RelayBytes::Bound(0x1122334455667788ull, session, 30);
  RelayMessage m = ParseRelayMessage(bound.data(), bound.size(), nullptr);
  ASSERT_TRUE(m.valid);
  EXPECT_EQ(m.type, 2);
  EXPECT_EQ(m.relay_id, 0x1122334455667788ull);
  EXPECT_EQ(m.session_key, session);
  EXPECT_EQ(m.tick_rate, 30);

  const std::vector<std::uint8_t> sleep = RelayBytes::Sleep(9, 77, 42, 5, true);
  m = ParseRelayMessage(sleep.data(), sleep.size(), nullptr);
  ASSERT_TRUE(m.valid);
  // For a sleep message a is the sequence, b the vehicle and c the counter after it; three
  // different values show up a swap.
  EXPECT_EQ(m.a, 77u);
  EXPECT_EQ(m.b, 42u);
  EXPECT_EQ(m.c, 5u);
  EXPECT_TRUE(m.flag);
  // A message that carries no tuning still holds the defaults, not zeros.
  EXPECT_EQ(m.input_tuning, kDefaultInputTuning);

  const std::vector<std::uint8_t> tuning =
      RelayBytes::Tuning(9, {0.5f, 0.6f, 0.7f, 1.0f, 90.0f, 95.0f, 200.0f, 40.0f, 99.0f}, key);
  m = ParseRelayMessage(tuning.data(), tuning.size(), &key);
  ASSERT_TRUE(m.valid);
  EXPECT_EQ(m.input_tuning, (std::array<float, 4>{0.5f, 0.6f, 0.7f, 1.0f}));
  // A plain Tuning does not use its ninth float: 99 was sent and 3 comes out. A JumpTuning keeps
  // it, as the 7.5 below shows.
  EXPECT_EQ(m.jump_tuning, (std::array<float, 5>{90.0f, 95.0f, 200.0f, 40.0f, 3.0f}));
  const std::vector<std::uint8_t> jump =
      RelayBytes::JumpTuning(9, {0.5f, 0.6f, 0.7f, 1.0f, 90.0f, 95.0f, 200.0f, 40.0f, 7.5f}, key);
  m = ParseRelayMessage(jump.data(), jump.size(), &key);
  ASSERT_TRUE(m.valid);
  EXPECT_EQ(m.jump_tuning[4], 7.5f);
}

// The length is checked before the digits, and each of the two has its own error text.
TEST(RelayProtocolTest, LinkTokenDecoding) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  const std::string lower(64, 'a');
  std::string with_g = lower;
  // Index 17 is the second digit of byte 8, so the check must cover both halves of a byte and
  // reach beyond the first few.
  with_g[17] = 'g';
  const Case cases[] = {
      {"63 digits", std::string(63, '0'), "Daze relay requires a 64-digit HELLO key"},
      {"65 digits", std::string(65, '0'), "Daze relay requires a 64-digit HELLO key"},
      {"one g", with_g, "Invalid HELLO key encoding"},
      {"64 digits", lower, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null error marks text that must decode.
    if (c.error == nullptr) {
      EXPECT_NO_THROW(DecodeLinkToken(c.text));
      continue;
    }
    try {
      DecodeLinkToken(c.text);
      ADD_FAILURE() << "decoded";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.error);
    }
  }
  std::string mixed = "00FFa0Bc";
  // Fills up to 64 digits with zeros, so the four bytes checked below are followed by 28 zero
  // bytes.
  mixed.resize(64, '0');
  const RelayKey key = DecodeLinkToken(mixed);
  EXPECT_EQ(key[0], 0x00);
  EXPECT_EQ(key[1], 0xff);
  EXPECT_EQ(key[2], 0xa0);
  EXPECT_EQ(key[3], 0xbc);
  std::string upper = mixed;
  // toupper is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char first.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(DecodeLinkToken(upper), key);
}

// A sequence is newer if it lies 1 to 0x7FFFFFFF steps ahead, counted modulo 2^32. So 0 follows
// 0xFFFFFFFF by one step, while 0x80000000 is exactly half way round from 0 and does not count as
// newer.
TEST(RelayProtocolTest, SequenceOrderWrapsAround) {
  EXPECT_TRUE(IsSequenceNewer(2, 1));
  EXPECT_FALSE(IsSequenceNewer(1, 1));
  EXPECT_FALSE(IsSequenceNewer(1, 2));
  EXPECT_TRUE(IsSequenceNewer(0, 0xFFFFFFFFu));
  EXPECT_TRUE(IsSequenceNewer(0x7FFFFFFFu, 0));
  EXPECT_FALSE(IsSequenceNewer(0x80000000u, 0));
}

// Without a key the tag is the first 16 of the digest's 32 bytes: the expected text is the first
// half of the "abc" digest in Sha256MatchesPublishedVectors.
TEST(RelayProtocolTest, TagWithoutKeyIsPlainSha256) {
  const std::vector<std::uint8_t> data = Bytes("abc");
  const RelayTagBytes tag = RelayTag(nullptr, data.data(), data.size());
  EXPECT_EQ(Hex(tag), "ba7816bf8f01cfea414140de5dae2223");
}

}  // namespace
}  // namespace quorvel::q3compat
