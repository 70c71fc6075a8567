/*
 * Checks the mod at its edges: the version and size handshake, the parsing and ranges of settings,
 * repeated initialisation, shutdown, and the state changes caused by session events. The query
 * tests use a bare descriptor without a host; the others run on CompatFixture, whose fake host
 * supplies settings and records logs, failures and policies. The mod's state is global and reached
 * through CompatState(), so tests set fields there directly and then watch what an event does to
 * them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "mods/host/sdk_build.h"
#include "tests/mods/q3_server_compat/compat_fixture.h"

namespace quorvel::q3compat::testing {
namespace {

TEST(CompatQueryTest, RefusesWrongVersionNullOrSizeAndLeavesTheDescriptor) {
  EXPECT_EQ(QuorvelModQuery(2, nullptr), 1);
  for (const auto& [version, size] : {std::pair{1, 152u}, std::pair{2, 144u}, std::pair{3, 152u}}) {
    // Puts both values in one number: version 2 with size 144 shows as 2144.
    SCOPED_TRACE(version * 1000 + size);
    ModDescriptor descriptor;
    std::memset(&descriptor, 0xab, sizeof descriptor);
    descriptor.size = size;
    // Taken after size is set, so the comparison covers every field, and a single write by a
    // refused query shows up against the 0xab fill.
    ModDescriptor before = descriptor;
    EXPECT_EQ(QuorvelModQuery(version, &descriptor), 1);
    EXPECT_EQ(std::memcmp(&before, &descriptor, sizeof descriptor), 0);
  }
}

TEST(CompatQueryTest, FillsTheSessionProviderDescriptor) {
  ModDescriptor descriptor;
  // With this fill, the checks for zero and null below pass only if the query really writes flags,
  // padding, user_data and on_draw.
  std::memset(&descriptor, 0xab, sizeof descriptor);
  descriptor.size = sizeof(ModDescriptor);
  ASSERT_EQ(QuorvelModQuery(2, &descriptor), 0);
  EXPECT_EQ(descriptor.api_version, 2u);
  EXPECT_STREQ(descriptor.id, "q3.server_compat");
  EXPECT_STREQ(descriptor.version, "0.1.0");
  EXPECT_STREQ(descriptor.build, QUORVEL_SDK_BUILD);
  // The comparison above uses the same macro on both sides, so this pins the length of the macro's
  // own text.
  EXPECT_EQ(std::strlen(descriptor.build), 97u);
  EXPECT_EQ(descriptor.flags, 1u);
  EXPECT_EQ(descriptor.padding, 0u);
  EXPECT_EQ(descriptor.user_data, nullptr);
  EXPECT_EQ(descriptor.on_draw, nullptr);
  EXPECT_NE(descriptor.initialize, nullptr);
  EXPECT_NE(descriptor.filter_visible, nullptr);
  EXPECT_NE(descriptor.on_outgoing_request, nullptr);
}

// Runs without initialize. The answers are 0 to pass, 1 for consumed and 2 to reject: a first byte
// of 38 is consumed at 6 bytes and rejected at 5 or 7. The other array differs only in its first
// byte and passes, as do a zero size and null data, where there is no byte to look at.
TEST(CompatQueryTest, OrderedRetargetIsConsumedOnlyAtItsSize) {
  ModDescriptor descriptor{};
  descriptor.size = sizeof(ModDescriptor);
  ASSERT_EQ(QuorvelModQuery(2, &descriptor), 0);
  const std::uint8_t retarget[7] = {38, 0, 0, 0, 0, 5, 0};
  const std::uint8_t other[6] = {37, 0, 0, 0, 0, 5};
  EXPECT_EQ(descriptor.on_outgoing_request(nullptr, retarget, 6), 1);
  EXPECT_EQ(descriptor.on_outgoing_request(nullptr, retarget, 5), 2);
  EXPECT_EQ(descriptor.on_outgoing_request(nullptr, retarget, 7), 2);
  EXPECT_EQ(descriptor.on_outgoing_request(nullptr, other, 6), 0);
  EXPECT_EQ(descriptor.on_outgoing_request(nullptr, retarget, 0), 0);
  EXPECT_EQ(descriptor.on_outgoing_request(nullptr, nullptr, 6), 0);
}

using CompatSettingsTest = CompatFixture;

// The host has no settings here, so ReadSetting returns the default that the mod passes with each
// key, and the numbers below are the mod's own.
TEST_F(CompatSettingsTest, DefaultsConfigureAndLogOnce) {
  ASSERT_EQ(Initialize(), 0);
  EXPECT_TRUE(
      host_.HasLog("Q3ServerCompat initialized; voze-vuvedi-v2, relay port 38010, optional UI "
                   "capabilities disabled"));
  const CompatModState& state = State();
  EXPECT_EQ(state.relay_port, 38010u);
  EXPECT_EQ(state.send_hz, 60u);
  EXPECT_EQ(state.step_ms, 40u);
  EXPECT_EQ(state.bind_retry_ms, 500u);
  EXPECT_EQ(state.timeout_ms, 5000u);
  EXPECT_FALSE(state.diagnostics);
  EXPECT_FALSE(state.failed);
  // Only asks that the fingerprint was filled in; no particular digest is pinned.
  EXPECT_NE(state.client_fingerprint, Sha256Digest{});
}

TEST_F(CompatSettingsTest, HostTableOfAnotherSizeIsRefused) {
  host_.Table().size = 184;
  EXPECT_EQ(Initialize(), 4);
  // Exactly one line means that the refusal comes before the usual startup message. The state
  // exists even so, with failed set.
  ASSERT_EQ(host_.logs.size(), 1u);
  EXPECT_EQ(host_.logs[0].level, kModLogError);
  EXPECT_EQ(host_.logs[0].text, "Incompatible Q3 SDK");
  EXPECT_TRUE(State().failed);
}

// Without a table there is nothing to log through, so the result and the failed flag are all there
// is to check.
TEST_F(CompatSettingsTest, NullHostTableIsRefused) {
  EXPECT_EQ(descriptor_.initialize(nullptr, nullptr), 4);
  EXPECT_TRUE(State().failed);
}

// Numbers parse as with std::stoul: leading blanks and a plus sign are accepted, and text without
// digits gives a stoul message. The mod itself refuses trailing characters and values out of
// range. "-1" parses by wrapping to a huge number, so it fails the range check and not the
// parsing. Where both sides of a limit are listed, they pin it exactly: send_hz accepts 10 and 120
// but refuses 9 and 121.
TEST_F(CompatSettingsTest, SettingsTable) {
  struct Case {
    const char* name;
    const char* key;
    const char* value;
    const char* error;  // null: accepted
  };
  // Too long for the mod's buffer, so ReadSetting answers kModApiBufferTooSmall, the source of the
  // SDK code in the expected text. The table keeps a pointer into this string, so it must outlive
  // the loop.
  const std::string long_value(200, '1');
  const Case cases[] = {
      {"other profile", "profile", "voze-vuvedi-v1", "Supported profile is voze-vuvedi-v2"},
      {"profile with a trailing blank", "profile", "voze-vuvedi-v2 ", "Supported profile is voze-vuvedi-v2"},
      {"relay_port 0", "relay_port", "0", "Invalid setting: relay_port"},
      {"relay_port 65536", "relay_port", "65536", "Invalid setting: relay_port"},
      {"relay_port 65535", "relay_port", "65535", nullptr},
      {"relay_port 38010x", "relay_port", "38010x", "Invalid setting: relay_port"},
      {"relay_port leading blank", "relay_port", " 38010", nullptr},
      {"relay_port trailing blank", "relay_port", "38010 ", "Invalid setting: relay_port"},
      {"relay_port without digits", "relay_port", "port", "invalid stoul argument"},
      {"relay_port empty", "relay_port", "", "invalid stoul argument"},
      {"relay_port beyond 32 bits", "relay_port", "4294967296", "stoul argument out of range"},
      {"relay_port negative wraps", "relay_port", "-1", "Invalid setting: relay_port"},
      {"relay_port plus sign", "relay_port", "+38010", nullptr},
      {"send_hz 10", "send_hz", "10", nullptr},
      {"send_hz 120", "send_hz", "120", nullptr},
      {"send_hz 9", "send_hz", "9", "Invalid setting: send_hz"},
      {"send_hz 121", "send_hz", "121", "Invalid setting: send_hz"},
      {"step_ms 4", "step_ms", "4", "Invalid setting: step_ms"},
      {"step_ms 50", "step_ms", "50", nullptr},
      {"bind_retry_ms 2001", "bind_retry_ms", "2001", "Invalid setting: bind_retry_ms"},
      {"timeout_ms 999", "timeout_ms", "999", "Invalid setting: timeout_ms"},
      {"timeout_ms 30000", "timeout_ms", "30000", nullptr},
      {"diagnostics 2", "diagnostics", "2", "Invalid setting: diagnostics"},
      {"diagnostics 1", "diagnostics", "1", nullptr},
      {"a value too long for the buffer", "relay_port", long_value.c_str(), "Read setting failed (SDK 5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host for each case keeps one case's setting and logs out of the next.
    FakeCompatHost host;
    host.settings[c.key] = c.value;
    ModDescriptor descriptor{};
    descriptor.size = sizeof(ModDescriptor);
    ASSERT_EQ(QuorvelModQuery(2, &descriptor), 0);
    const std::int32_t result = descriptor.initialize(nullptr, host.Api());
    if (c.error == nullptr) {
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(host.failures.empty());
    } else {
      EXPECT_EQ(result, 4);
      // Guards the back() calls below, which need at least one line.
      ASSERT_FALSE(host.logs.empty());
      EXPECT_EQ(host.logs.back().text, c.error);
      EXPECT_EQ(host.logs.back().level, kModLogError);
    }
    // Done while this case's host is still alive, since the mod's state points at its table.
    descriptor.shutdown(nullptr);
  }
}

TEST_F(CompatSettingsTest, LeadingBlankPortIsRead) {
  // Differs from the default 38010, so a setting that was accepted but ignored would fail here;
  // the table above checks acceptance only.
  host_.settings["relay_port"] = " 38011";
  host_.settings["diagnostics"] = "1";
  ASSERT_EQ(Initialize(), 0);
  EXPECT_EQ(State().relay_port, 38011u);
  EXPECT_TRUE(State().diagnostics);
}

TEST_F(CompatSettingsTest, InitialisingTwiceKeepsOnlyTheSecondSettings) {
  host_.settings["send_hz"] = "30";
  host_.settings["timeout_ms"] = "2000";
  ASSERT_EQ(Initialize(), 0);
  CompatModState* first = CompatState();
  // A marker in the running state: it must be gone after the second initialize.
  first->sent = 99;
  FakeCompatHost second;
  second.settings["send_hz"] = "90";
  ASSERT_EQ(descriptor_.initialize(nullptr, second.Api()), 0);
  EXPECT_EQ(State().send_hz, 90u);
  // The second host sets only send_hz, so the timeout must return to the default 5000 and not keep
  // the first host's 2000.
  EXPECT_EQ(State().timeout_ms, 5000u);
  EXPECT_EQ(State().sent, 0u);
  EXPECT_EQ(State().host, second.Api());
}

TEST_F(CompatSettingsTest, ShutdownClearsTheGlobalState) {
  ASSERT_EQ(Initialize(), 0);
  descriptor_.shutdown(nullptr);
  EXPECT_EQ(CompatState(), nullptr);
  const ModSessionSnapshot snapshot = MakeSnapshot(10);
  descriptor_.on_tick(nullptr, &snapshot);  // nothing left to run on
  const std::uint8_t byte = 1;
  // Without state a packet is rejected, not passed on.
  EXPECT_EQ(descriptor_.on_incoming_packet(nullptr, 1, &byte, 1), 2);
}

TEST_F(CompatSettingsTest, SessionEventsResetTheRelayAndLog) {
  ASSERT_EQ(Initialize(), 0);
  Event(kModSessionBegins, 1);
  EXPECT_TRUE(host_.HasLog("Session begin: waiting for authenticated HELLO key"));
  // Dirties the state by hand so that the checks after the session end can tell a reset from a
  // field that was never touched.
  State().failed = true;
  State().sent = 12;
  State().rebinds = 3;
  State().link_key.fill(7);
  State().session_key.fill(8);
  State().pending_hello.assign(92, 9);
  Event(kModSessionEnds, 50);
  // The line reports the 12 and 3 set above, so the counters must be read before anything clears
  // them.
  EXPECT_TRUE(host_.HasLog("Session end: 12 relay states, 3 rebinds"));
  EXPECT_FALSE(State().failed);
  EXPECT_EQ(State().link_key, RelayKey{});
  EXPECT_EQ(State().session_key, RelayKey{});
  EXPECT_TRUE(State().pending_hello.empty());
  Event(kModWorldLoaded, 60);
  // The map name comes from the snapshot that MakeSnapshot builds.
  EXPECT_TRUE(host_.HasLog("World loaded: sample_map"));
  EXPECT_TRUE(State().world_loaded);
  Event(kModWorldDropped, 70);
  EXPECT_FALSE(State().world_loaded);
}

TEST_F(CompatSettingsTest, SpawnUnlocksTheBodyOnceLinked) {
  ASSERT_EQ(Initialize(), 0);
  Event(kModSessionBegins, 1);
  host_.vehicle = MakeVehicle(42);
  Event(kModVehicleSpawned, 100);
  // The first spawn is logged, but no policy is sent while link_started is false.
  EXPECT_TRUE(host_.policies.empty());  // not linked yet
  EXPECT_TRUE(host_.HasLog("Owned vehicle 42 spawned"));
  State().link_started = true;
  Event(kModVehicleSpawned, 200);
  ASSERT_EQ(host_.policies.size(), 1u);
  // One mask bit alone, together with sleeping 0: the policy wakes the body and selects nothing
  // else, such as a position.
  EXPECT_EQ(host_.policies[0].mask, 0x40u);
  EXPECT_EQ(host_.policies[0].sleeping, 0u);
  EXPECT_EQ(host_.policies[0].entity_id, 42);
  // Holds the tick of the spawn event's snapshot.
  EXPECT_EQ(State().spawned_at, 200u);
  // The fake now refuses the policy without recording it; the mod must turn that code into a
  // session failure whose text ends in the same number.
  host_.owner_policy_result = 3;
  Event(kModVehicleSpawned, 300);
  ASSERT_EQ(host_.failures.size(), 1u);
  EXPECT_EQ(host_.failures[0], "Apply Daze owner policy failed (SDK 3)");
}

}  // namespace
}  // namespace quorvel::q3compat::testing
