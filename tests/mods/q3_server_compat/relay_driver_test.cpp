/*
 * Runs the relay driver against a fake host and a scripted relay and checks how a session is
 * bound, kept alive, tuned, rebound, failed and ended. Time is the number given to Tick, so
 * deadlines are tested to the millisecond. A datagram the driver sends goes through on_send to the
 * ScriptedRelay, whose answers land in host_.inbound for the driver to read; tests also push
 * hand-made RelayBytes messages there. Results are read back from State(), the host's recorded
 * calls and its logs. The relay must be connected and the token set before a Tick can bind.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/mods/q3_server_compat/compat_fixture.h"
#include "tools/fake_relay/relay_script.h"

namespace quorvel::q3compat::testing {
namespace {

using fake_relay::RelayBytes;
using fake_relay::ScriptedRelay;

// 64 hex digits, in both cases, for a 32-byte key. The log check below searches for the first
// eight digits, so changing them here means changing them there.
const std::string kToken = "00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff";

class RelayDriverTest : public CompatFixture {
 protected:
  // The session begins at tick 1, before the token is set, so a test that calls neither Connect
  // nor Bind sees a running session with nothing to bind with. A failed ASSERT here makes gtest
  // skip the test body.
  void SetUp() override {
    CompatFixture::SetUp();
    ASSERT_EQ(Initialize(), 0);
    Event(kModSessionBegins, 1);
  }

  // The scripted relay answers every datagram the mod sends, as a relay on
  // the other end of the host's socket would.
  void Connect(ScriptedRelay& relay) {
    // The callback keeps a reference to the relay, so the relay must outlive each send. Answers
    // are queued during the send itself, which lets the tick that sends a HELLO also read its
    // Bound.
    host_.on_send = [this, &relay](const std::vector<std::uint8_t>& bytes) {
      for (auto& answer : relay.Receive(bytes)) host_.inbound.push_back(std::move(answer));
    };
    host_.link_token = kToken;
  }

  // Leaves the driver bound with the Bound's acknowledgement at the first tick, 100 by default;
  // the deadlines in the tests below count from there. A failed ASSERT_TRUE returns from Bind
  // alone, and the calling test runs on.
  void Bind(ScriptedRelay& relay, std::uint64_t tick = 100) {
    Connect(relay);
    Tick(tick);  // token, socket, HELLO, and the relay's answers queued
    Tick(tick + 1);
    ASSERT_TRUE(State().bound);
  }

  // Searches for the text anywhere in a line, so a key printed in the middle of a message is found
  // too.
  bool AnyLogContains(const std::string& text) const {
    for (const LogLine& line : host_.logs) {
      if (line.text.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(RelayDriverTest, WithoutTheLinkTokenTheDriverStaysIdle) {
  for (std::uint64_t tick = 10; tick <= 100000; tick += 1000) Tick(tick);
  // The loop makes 100 ticks, 10 to 99010. More than 90 reads means the driver keeps asking for
  // the token instead of giving up after the first miss, so a token that arrives late is still
  // picked up.
  EXPECT_GT(host_.link_token_reads, 90);
  EXPECT_TRUE(host_.opened_ports.empty());
  EXPECT_TRUE(host_.sent.empty());
  EXPECT_TRUE(host_.failures.empty());
  EXPECT_FALSE(State().link_started);
}

TEST_F(RelayDriverTest, BindsWithTheTokenAndAppliesJumpTuning) {
  ScriptedRelay relay;
  Connect(relay);
  Tick(100);
  // Comparing the whole list also proves that one socket was opened and no second one.
  ASSERT_EQ(host_.opened_ports, std::vector<std::uint32_t>{38010});
  EXPECT_TRUE(host_.HasLog("Binding relay at 127.0.0.1:38010"));
  ASSERT_EQ(relay.hellos, 1);
  const RelayKey expected_link = DecodeLinkToken(kToken);
  // The ASSERT on hellos must come first: it ends the test before this dereference if no HELLO
  // reached the relay.
  EXPECT_EQ(*relay.link_key, expected_link);
  EXPECT_TRUE(host_.HasLog("Relay bound; server tick rate 20"));
  EXPECT_TRUE(host_.HasLog("Applied server jump impulse=120.000000 acceleration=30.000000"));
  EXPECT_TRUE(State().bound);
  EXPECT_TRUE(State().jump_settings_received);
  EXPECT_EQ(State().relay_id, relay.RelayId());
  EXPECT_EQ(State().jump_tuning[2], 120.0f);
  // With the Bound taken in, no HELLO is in flight any more.
  EXPECT_TRUE(State().pending_hello.empty());
  ASSERT_FALSE(host_.input_tunings.empty());
  EXPECT_EQ(host_.input_tunings.back(), (std::array<float, 4>{1.0f, 1.0f, 1.0f, 0.0f}));
  // A keepalive went out at once and the relay verified its tag.
  EXPECT_EQ(relay.keepalives, 1);
  // The first keepalive went out at 100 and the next is due 1000 ms later: at 1099 only 999 ms
  // have passed, at 1100 exactly 1000.
  Tick(1099);
  EXPECT_EQ(relay.keepalives, 1);
  Tick(1100);
  EXPECT_EQ(relay.keepalives, 2);
  EXPECT_EQ(relay.bad_tags, 0);
  // Neither the token nor a key reaches the log.
  EXPECT_FALSE(AnyLogContains("00112233"));
  EXPECT_FALSE(AnyLogContains("a0a1"));
}

TEST_F(RelayDriverTest, BindTimesOutAfterThreeTimeoutsWithHellosMeanwhile) {
  fake_relay::RelayScriptOptions options;
  options.answer_hello = false;
  ScriptedRelay relay(options);
  Connect(relay);
  for (std::uint64_t tick = 100; tick <= 15100; tick += 100) Tick(tick);
  EXPECT_TRUE(host_.failures.empty());
  EXPECT_EQ(relay.hellos, 31);  // every 500 ms from 100 to 15100
  // The limit counts from the first HELLO at 100 and is strict: 15100 is 15000 ms later and still
  // passes, 15101 is past it and fails the session.
  Tick(15101);
  ASSERT_EQ(host_.failures.size(), 1u);
  EXPECT_EQ(host_.failures[0], "Daze relay bind timed out; check relay port and authenticated game session");
  const int hellos = relay.hellos;
  // The last HELLO went out at 15100, so at 16000 the 500 ms interval is long over; only the
  // failed state can keep the driver quiet.
  Tick(16000);
  EXPECT_EQ(relay.hellos, hellos);  // a failed session stays quiet
  // Session begin clears the failure and the relay starts again.
  Event(kModSessionBegins, 20000);
  Tick(20001);
  EXPECT_EQ(relay.hellos, hellos + 1);
}

// The second Bound is well formed, with a nonzero relay id and a tick rate of 60 inside the
// accepted 1 to 120, so the parser lets it through and it counts as a reply. The id, key and rate
// of 20 from the first one must stay.
TEST_F(RelayDriverTest, SecondBoundIsCountedButChangesNothing) {
  ScriptedRelay relay;
  Bind(relay);
  const std::uint64_t replies = State().replies;
  RelayKey other{};
  other.fill(0x77);
  host_.inbound.push_back(RelayBytes::Bound(0x9999, other, 60));
  Tick(200);
  EXPECT_EQ(State().replies, replies + 1);
  EXPECT_EQ(State().relay_id, relay.RelayId());
  EXPECT_EQ(State().session_key, relay.SessionKey());
  EXPECT_EQ(State().server_tick_rate, 20u);
}

TEST_F(RelayDriverTest, BoundWithoutAHelloInFlightIsRefused) {
  ScriptedRelay relay;
  Connect(relay);
  // This result means try again later: the HELLO is not in flight, yet the session does not fail,
  // unlike with the send result 1 in HostRefusalsBecomeFailures. The Bound queued next is right in
  // id and key, so the missing HELLO is the reason for its refusal.
  host_.send_result = kModApiNotAvailable;  // the HELLO would block
  host_.inbound.push_back(RelayBytes::Bound(relay.RelayId(), relay.SessionKey(), 20));
  Tick(100);
  EXPECT_FALSE(State().bound);
  EXPECT_EQ(State().rejected, 1u);
  EXPECT_EQ(host_.CountLogs("Relay Bound without a HELLO in flight ignored"), 1u);
  host_.send_result = 0;
  // The HELLO goes out on this tick, 100 ms after the blocked one, without waiting out the 500 ms
  // between HELLOs.
  Tick(200);
  EXPECT_TRUE(State().bound);
}

// A Tuning message counts as a sign of life but leaves the input tuning alone; a JumpTuning with
// the same nine floats applies the first four as input tuning and the other five as jump tuning.
TEST_F(RelayDriverTest, TuningRefreshesAcknowledgementButNotInput) {
  ScriptedRelay relay;
  Bind(relay);
  const std::size_t tunings = host_.input_tunings.size();
  State().sample_sequence = 5;
  const std::array<float, 9> values = {2.0f, 2.0f, 2.0f, 5.0f, 90.0f, 90.0f, 150.0f, 40.0f, 4.0f};
  host_.inbound.push_back(RelayBytes::Tuning(relay.RelayId(), values, relay.SessionKey()));
  Tick(3000);
  EXPECT_EQ(State().last_ack_at, 3000u);
  EXPECT_EQ(State().input_tuning, kDefaultInputTuning);
  EXPECT_EQ(host_.input_tunings.size(), tunings);
  host_.inbound.push_back(RelayBytes::JumpTuning(relay.RelayId(), values, relay.SessionKey()));
  Tick(3100);
  EXPECT_EQ(State().input_tuning, (std::array<float, 4>{2.0f, 2.0f, 2.0f, 5.0f}));
  EXPECT_EQ(State().jump_tuning, (std::array<float, 5>{90.0f, 90.0f, 150.0f, 40.0f, 4.0f}));
  ASSERT_EQ(host_.input_tunings.size(), tunings + 1);
  // The same values again: the host is given the input tuning once more, although nothing changed.
  host_.inbound.push_back(RelayBytes::JumpTuning(relay.RelayId(), values, relay.SessionKey()));
  Tick(3200);
  EXPECT_EQ(host_.input_tunings.size(), tunings + 2);
  // One line comes from the values received in Bind and one from tick 3100; the repeat at 3200
  // adds none.
  EXPECT_EQ(host_.CountLogs("Applied server jump impulse="), 2u);  // logged only when changed
  // A tuning of another relay id is refused.
  const std::uint64_t rejected = State().rejected;
  // The tag is made with the right session key, so the relay id alone causes the refusal.
  host_.inbound.push_back(RelayBytes::JumpTuning(relay.RelayId() + 1, values, relay.SessionKey()));
  Tick(3300);
  EXPECT_EQ(State().rejected, rejected + 1);
}

TEST_F(RelayDriverTest, AckMustReferToASentSample) {
  ScriptedRelay relay;
  Bind(relay);
  // The number the next sample will take. With 10 here, sample 9 is the last one sent: an Ack for
  // 10 is refused and leaves last_ack_at alone, an Ack for 9 is accepted.
  State().sample_sequence = 10;
  const std::uint64_t rejected = State().rejected;
  host_.inbound.push_back(RelayBytes::Ack(relay.RelayId(), 10));
  Tick(2000);
  EXPECT_EQ(State().rejected, rejected + 1);
  EXPECT_EQ(State().last_ack_at, 100u);  // from the Bound
  host_.inbound.push_back(RelayBytes::Ack(relay.RelayId(), 9));
  Tick(2100);
  EXPECT_EQ(State().rejected, rejected + 1);
  EXPECT_EQ(State().last_ack_at, 2100u);
  host_.inbound.push_back(RelayBytes::Ack(relay.RelayId() + 1, 9));
  Tick(2200);
  EXPECT_EQ(State().rejected, rejected + 2);
}

TEST_F(RelayDriverTest, RebindEndsTheReceiveLoop) {
  ScriptedRelay relay;
  Bind(relay);
  State().sample_sequence = 4;
  host_.inbound.push_back(RelayBytes::Rebind(relay.RelayId(), 3));
  // Queued behind the Rebind to show that the driver stops reading there, since the key the bytes
  // behind it belong to has just been dropped.
  host_.inbound.push_back(RelayBytes::Ack(relay.RelayId(), 3));
  Tick(500);
  EXPECT_EQ(State().rebinds, 1u);
  EXPECT_TRUE(host_.HasLog("Server requested relay rebind"));
  for (const LogLine& line : host_.logs) {
    if (line.text == "Server requested relay rebind") {
      EXPECT_EQ(line.level, kModLogWarning);
    }
  }
  // The count also shows that no HELLO went out in this tick, because the relay would have added
  // its answers to the queue.
  EXPECT_EQ(host_.inbound.size(), 1u);  // the Ack waits for the next tick
  EXPECT_EQ(State().session_key, RelayKey{});
  const int hellos = relay.hellos;
  Tick(600);  // new HELLO, new Bound
  EXPECT_EQ(relay.hellos, hellos + 1);
  Tick(601);
  EXPECT_TRUE(State().bound);
}

TEST_F(RelayDriverTest, AcknowledgementTimeoutNeedsAnOwnVehicle) {
  ScriptedRelay relay;
  Bind(relay);
  // The last acknowledgement came at 100, so it is 5001 ms old here and the wait is over, yet
  // without a vehicle nothing happens. As soon as the host has one, the next tick rebinds.
  Tick(5101);
  Tick(5102);
  EXPECT_EQ(State().rebinds, 0u);
  host_.vehicle = MakeVehicle(42);
  Tick(5103);
  EXPECT_EQ(State().rebinds, 1u);
  EXPECT_TRUE(host_.HasLog("Relay acknowledgement timeout; rebinding"));
  EXPECT_FALSE(State().bound);
}

TEST_F(RelayDriverTest, MissingJumpTuningFailsTheSession) {
  fake_relay::RelayScriptOptions options;
  options.send_jump_tuning = false;
  ScriptedRelay relay(options);
  Bind(relay);
  // Exactly 5000 ms after the Bound at 100, which is still in time; one millisecond later the
  // session fails.
  Tick(5100);
  EXPECT_TRUE(host_.failures.empty());
  Tick(5101);
  ASSERT_EQ(host_.failures.size(), 1u);
  EXPECT_EQ(host_.failures[0], "Server did not provide authenticated jump settings; server tuning support is required");
}

// Takes away one obstacle at a time, so each empty check is explained by the condition still
// unmet. The order matters: after a commit nothing more is committed for that world.
TEST_F(RelayDriverTest, ReadinessIsCommittedOncePerWorldWhenEverythingArrived) {
  ScriptedRelay relay;
  Bind(relay);
  Event(kModWorldLoaded, 200);
  Tick(300);
  EXPECT_TRUE(host_.readiness_commits.empty());  // movement not configured yet
  State().movement_configured = true;
  // Movement is configured now, so the 6 given as second argument is what holds the commit back.
  Tick(400, 6);
  EXPECT_TRUE(host_.readiness_commits.empty());  // not loading the world
  State().readiness_at = 1000;
  Tick(500);
  EXPECT_TRUE(host_.readiness_commits.empty());  // WORLD_STATS timer still running
  // The timer's end is inclusive: a tick at exactly readiness_at commits.
  Tick(1000);
  ASSERT_EQ(host_.readiness_commits, std::vector<std::int32_t>{101});
  EXPECT_TRUE(host_.HasLog("Daze session bootstrap ready"));
  Tick(1100);
  EXPECT_EQ(host_.readiness_commits.size(), 1u);
  // Loading a world arms the commit again. The test sets neither movement_configured nor
  // readiness_at anew, so both still hold from the first world.
  Event(kModWorldLoaded, 1200);
  Tick(1300);
  EXPECT_EQ(host_.readiness_commits.size(), 2u);
}

TEST_F(RelayDriverTest, SummaryAtMostEveryFiveSeconds) {
  ScriptedRelay relay;
  Bind(relay, 100);
  // Stops at 14900 because a third summary would be due at 15000.
  for (std::uint64_t tick = 200; tick <= 14900; tick += 100) Tick(tick);
  EXPECT_EQ(host_.CountLogs("Relay sent="), 2u);  // at 5000 and 10000
  // The two replies are the Bound and the jump tuning. The keepalives sent every second are not
  // counted as sent.
  EXPECT_TRUE(host_.HasLog("Relay sent=0 replies=2 rejected=0 rebinds=0"));
}

TEST_F(RelayDriverTest, SamplesFlowAtSendRateAndSleepHoldsTheBody) {
  ScriptedRelay relay;
  Bind(relay);
  host_.vehicle = MakeVehicle(42);
  Event(kModVehicleSpawned, 150);
  for (std::uint64_t tick = 200; tick < 1200; ++tick) {
    Tick(tick, 8);
    PostTick(tick, 8);
  }
  // Due every 1000 / 60 ms from the last one sent, on 1 ms ticks: every 17 ms.
  EXPECT_EQ(relay.samples, 59);
  EXPECT_EQ(relay.bad_tags, 0);
  EXPECT_EQ(State().sent, 59u);
  EXPECT_EQ(relay.sample_log.front().sequence, 1u);
  EXPECT_EQ(relay.sample_log.back().sequence, 59u);
  EXPECT_EQ(relay.sample_log.front().flags, 0x80000000u);
  // The second sample, sent at 217, carries the time since the bind at 100.
  EXPECT_EQ(relay.sample_log[1].elapsed_ms, 217u - 100u);
  // The Ack for the sample of 1186 is read by the following tick.
  EXPECT_EQ(State().last_ack_at, 1187u);
  // Emptied so that policies[0] below is one set after the sleep message.
  host_.policies.clear();
  host_.inbound.push_back(relay.SleepState(42, 1, true));
  Tick(1200, 8);
  EXPECT_TRUE(State().relay_sleeping);
  PostTick(1200, 8);
  ASSERT_FALSE(host_.policies.empty());
  EXPECT_EQ(host_.policies[0].mask, 0x4au);
  EXPECT_EQ(host_.policies[0].sleeping, 1u);
  // An older sleep message is ignored.
  host_.inbound.push_back(RelayBytes::Sleep(relay.RelayId(), relay.last_sequence - 5, 42, 1, false));
  Tick(1205, 8);
  EXPECT_TRUE(State().relay_sleeping);
}

TEST_F(RelayDriverTest, SessionEndWipesTheSecrets) {
  ScriptedRelay relay;
  Bind(relay);
  // Without these two checks the comparisons after the session end would also pass if no key had
  // ever been set.
  EXPECT_NE(State().session_key, RelayKey{});
  EXPECT_NE(State().link_key, RelayKey{});
  Event(kModSessionEnds, 300);
  EXPECT_EQ(State().session_key, RelayKey{});
  EXPECT_EQ(State().link_key, RelayKey{});
  EXPECT_EQ(State().nonce, RelayNonce{});
  EXPECT_TRUE(State().pending_hello.empty());
  EXPECT_TRUE(host_.HasLog("Session end: 0 relay states, 0 rebinds"));
}

// The number in the failure text is the result code the host returned, such as 4 from the socket
// call.
TEST_F(RelayDriverTest, HostRefusalsBecomeFailures) {
  struct Case {
    const char* name;
    void (*arrange)(FakeCompatHost&);
    const char* failure;
  };
  const Case cases[] = {
      {"bad token", [](FakeCompatHost& h) { h.link_token = "xyz"; }, "Daze relay requires a 64-digit HELLO key"},
      {"socket refused", [](FakeCompatHost& h) { h.open_socket_result = 4; }, "Open Daze relay failed (SDK 4)"},
      {"send refused", [](FakeCompatHost& h) { h.send_result = 1; }, "Send relay datagram failed (SDK 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Event(kModSessionBegins, 1);
    host_.failures.clear();
    host_.link_token = kToken;
    host_.open_socket_result = 0;
    host_.send_result = 0;
    // Must follow the resets above, which would otherwise undo the one setting this case spoils.
    // Clearing the failures keeps the count of one valid for each case.
    c.arrange(host_);
    Tick(100);
    ASSERT_EQ(host_.failures.size(), 1u);
    EXPECT_EQ(host_.failures[0], c.failure);
  }
}

}  // namespace
}  // namespace quorvel::q3compat::testing
