// The relay link of one session: waits for the server's link token, opens
// the relay socket, binds with HELLOs, applies the relay's answers, keeps the
// link alive, watches its time-outs and releases the client's readiness.

#include <array>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "mods/q3_server_compat/compat_state.h"

namespace quorvel::q3compat {
namespace {

constexpr std::size_t kLinkTokenCapacity = 128;
constexpr std::uint32_t kReceiveCapacity = 1400;
// Bounds the work of one tick; datagrams beyond this are left for a later one.
constexpr int kDatagramsPerTick = 64;
constexpr std::uint64_t kKeepaliveMs = 1000;
constexpr std::uint64_t kResetNoticeGraceMs = 2000;
constexpr std::uint64_t kSummaryMs = 5000;
constexpr std::int32_t kWantUpdates = 101;
constexpr std::uint32_t kStateLoadingWorld = 7;
constexpr std::uint32_t kStateReady = 8;

}  // namespace

// False means that the host cannot send just now. Callers then leave their clocks and counters
// alone, so the same datagram is tried again on a later tick; any other failure throws.
bool CompatModState::SendDatagram(const std::vector<std::uint8_t>& bytes) {
  const std::int32_t result =
      host->send_datagram(host->context, snapshot.generation, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  if (result == kModApiNotAvailable) return false;
  ThrowIfSdkFailed(result, "Send relay datagram");
  return true;
}

// Begins a new bind, for the first link as well as for each rebind. The open socket and link_key
// are kept; tuning, session key, relay id and sleep tracking start over.
void CompatModState::ResetRelay(std::uint64_t tick) {
  jump_settings_received = false;
  input_tuning = kDefaultInputTuning;
  jump_tuning = kDefaultJumpTuning;
  next_keepalive_at = jump_until = jump_applied_at = 0;
  ThrowIfSdkFailed(host->set_input_tuning(host->context, snapshot.generation, input_tuning.data()),
                   "Reset server input");
  bound = false;
  WipeSecret(session_key);
  relay_id = 0;
  // The nonce must be drawn before the HELLO is built from it. Retries within one bind send these
  // same bytes again.
  nonce = RandomNonce();
  WipeSecret(pending_hello.data(), pending_hello.size());
  pending_hello = BuildRelayHello(nonce, link_key, client_fingerprint);
  // sample_sequence is the number of the next sample, so sleep states that answer samples sent
  // before this reset fall below the floor and are dropped.
  sleep_sequence_floor = sample_sequence;
  bind_started_at = tick;
  // Zero does two jobs: RunRelay sends the HELLO without waiting for the retry interval, and until
  // then HandleRelayMessage refuses a Bound.
  last_hello_at = 0;
  relay_sleeping = false;
  have_sleep_generation = have_sleep_sequence = false;
}

void CompatModState::RunRelay(const ModSessionSnapshot& from) {
  CopySnapshot(from);
  // After a failure only the snapshot is kept current; the link is no longer driven.
  if (failed) return;
  const std::uint64_t tick = snapshot.tick;
  if (reset_notice_at != 0 && Since(tick, reset_notice_at) > kResetNoticeGraceMs) {
    throw std::runtime_error("Daze server reset this session without a replacement world (possible kick or ban)");
  }
  if (!StartLink()) return;
  if (!bound && (last_hello_at == 0 || Since(tick, last_hello_at) >= bind_retry_ms)) {
    // The retry clock moves only when the datagram went out, so an unavailable socket does not
    // cost a whole interval.
    if (SendDatagram(pending_hello)) last_hello_at = tick;
  }
  const ModVehicleState vehicle = ReadVehicle();
  ReceiveRelayDatagrams(vehicle);
  // Runs after receiving, so that an acknowledgement already waiting counts before the time-outs
  // are judged.
  WatchRelay(vehicle);
  // Readiness is released once, and only when the link, the tuning, the movement profile and the
  // world are all in place. A readiness_at of 0 does not hold it back.
  if (bound && jump_settings_received && movement_configured && world_loaded && !readiness_committed &&
      tick >= readiness_at && snapshot.connection_state == kStateLoadingWorld) {
    ThrowIfSdkFailed(host->commit_readiness(host->context, snapshot.generation, 1, kWantUpdates),
                     "Release Daze readiness");
    readiness_committed = true;
    Log(kModLogInfo, "Daze session bootstrap ready");
  }
  if (Since(tick, last_summary_at) >= kSummaryMs) LogRelaySummary();
}

// The link token, then the socket; false while either is not there yet.
bool CompatModState::StartLink() {
  // Token and socket are separate steps: if the socket is not available yet, the next tick goes
  // straight to it and does not read the token again.
  if (!link_started) {
    std::array<char, kLinkTokenCapacity> token{};
    const std::int32_t result =
        host->read_link_token(host->context, snapshot.generation, token.data(), kLinkTokenCapacity);
    if (result == kModApiNotAvailable) return false;
    try {
      ThrowIfSdkFailed(result, "Read HELLO key");
      // Ends the text within the buffer even if the host filled all 128 characters, so strlen
      // stays in bounds.
      token.back() = '\0';
      link_key = DecodeLinkToken(std::string_view(token.data(), std::strlen(token.data())));
    } catch (...) {
      // The token is secret, so it is wiped on failure as well as on the normal path.
      WipeSecret(token.data(), token.size());
      throw;
    }
    WipeSecret(token.data(), token.size());
    link_started = true;
    // Needs link_key, from which the HELLO is built. The bind clock starts here, so time spent
    // waiting for the socket counts towards the bind time-out.
    ResetRelay(snapshot.tick);
  }
  if (!socket_open) {
    const std::int32_t result = host->open_udp_socket(host->context, snapshot.generation, relay_port);
    if (result == kModApiNotAvailable) return false;
    ThrowIfSdkFailed(result, "Open Daze relay");
    socket_open = true;
    Log(kModLogInfo, std::string("Binding relay at ") + snapshot.server_address + ":" + std::to_string(relay_port));
  }
  return true;
}

void CompatModState::ReceiveRelayDatagrams(const ModVehicleState& vehicle) {
  std::array<std::uint8_t, kReceiveCapacity> buffer{};
  for (int i = 0; i < kDatagramsPerTick; ++i) {
    std::uint32_t received = 0;
    const std::int32_t result =
        host->receive_datagram(host->context, snapshot.generation, buffer.data(), kReceiveCapacity, &received);
    if (result == kModApiNotAvailable) break;
    ThrowIfSdkFailed(result, "Receive Daze relay");
    RelayMessage message;
    // A datagram reported longer than the buffer is not parsed. Before the bind there is no
    // session key to check against, so the parser is given null.
    if (received <= kReceiveCapacity)
      message = ParseRelayMessage(buffer.data(), received, bound ? &session_key : nullptr);
    bool stop = false;
    if (!message.valid) {
      ++rejected;
    } else {
      ++replies;
      HandleRelayMessage(message, vehicle, stop);
    }
    // A Bound carries the session key in the message too; by now HandleRelayMessage has copied it
    // if it was accepted.
    WipeSecret(message.session_key);
    // After a requested rebind the session key is gone, so the datagrams still queued are not read
    // in this pass.
    if (stop) break;
  }
  // A Bound leaves its session key in the buffer.
  WipeSecret(buffer.data(), buffer.size());
}

// Keepalives and the three time-outs of the link.
void CompatModState::WatchRelay(const ModVehicleState& vehicle) {
  const std::uint64_t tick = snapshot.tick;
  if (!bound) {
    // With timeout_ms at 5000 the bind fails once more than 15000 ms have passed. The 3ull makes
    // the product 64 bits wide, so it cannot wrap.
    if (Since(tick, bind_started_at) > 3ull * timeout_ms) {
      throw std::runtime_error("Daze relay bind timed out; check relay port and authenticated game session");
    }
    return;
  }
  // ResetRelay leaves this at 0, so the first keepalive goes out on the tick of the bind.
  if (tick >= next_keepalive_at) {
    const std::vector<std::uint8_t> keepalive = BuildRelayKeepalive(relay_id, session_key);
    const std::int32_t result = host->send_datagram(host->context, snapshot.generation, keepalive.data(),
                                                    static_cast<std::uint32_t>(keepalive.size()));
    if (result != kModApiNotAvailable) {
      ThrowIfSdkFailed(result, "Send relay datagram");
      next_keepalive_at = tick + kKeepaliveMs;
    }
  }
  // Missing jump settings end the session with an error, while missing acknowledgements below lead
  // to a new bind.
  if (!jump_settings_received && Since(tick, bound_at) > timeout_ms) {
    throw std::runtime_error("Server did not provide authenticated jump settings; server tuning support is required");
  }
  // Judged only while there is a vehicle, as acknowledgements refer to vehicle samples.
  if (vehicle.entity_id != 0 && Since(tick, last_ack_at) > timeout_ms) {
    ++rebinds;
    Log(kModLogWarning, "Relay acknowledgement timeout; rebinding");
    ResetRelay(tick);
  }
}

void CompatModState::LogRelaySummary() {
  last_summary_at = snapshot.tick;
  Log(kModLogInfo, "Relay sent=" + std::to_string(sent) + " replies=" + std::to_string(replies) +
                       " rejected=" + std::to_string(rejected) + " rebinds=" + std::to_string(rebinds));
  if (diagnostics) {
    Log(kModLogInfo,
        "Diagnostic totals owner_motion=" + std::to_string(owner_motion) +
            " forced_poses=" + std::to_string(forced_poses) + " dock_changes=" + std::to_string(dock_changes) +
            " sleep_changes=" + std::to_string(sleep_changes) + " lock_changes=" + std::to_string(lock_changes));
  }
}

void CompatModState::HandleRelayMessage(const RelayMessage& message, const ModVehicleState& vehicle, bool& stop) {
  const std::uint64_t tick = snapshot.tick;
  switch (message.type) {
    case kRelayBound:
      // A repeated HELLO can be answered twice; the second Bound must not replace the key and id
      // in use.
      if (bound) return;
      // Only the bind in progress may be answered: a Bound before this
      // bind's first HELLO went out belongs to an earlier one.
      if (pending_hello.empty() || last_hello_at == 0) {
        // ReceiveRelayDatagrams has already counted this message as a reply, so the count is moved
        // to the rejected ones.
        --replies;
        ++rejected;
        if (!stray_bound_logged) {
          stray_bound_logged = true;
          Log(kModLogWarning, "Relay Bound without a HELLO in flight ignored");
        }
        return;
      }
      relay_id = message.relay_id;
      session_key = message.session_key;
      server_tick_rate = static_cast<std::uint32_t>(message.tick_rate);
      // Both time-outs in WatchRelay start from the bind, before any acknowledgement has come.
      last_ack_at = bound_at = tick;
      bound = true;
      // Wiped before clear, which would only set the size to 0 and leave the bytes in memory.
      WipeSecret(pending_hello.data(), pending_hello.size());
      pending_hello.clear();
      Log(kModLogInfo, "Relay bound; server tick rate " + std::to_string(message.tick_rate));
      return;
    case kRelayJumpTuning: {
      if (!bound || message.relay_id != relay_id) {
        ++rejected;
        return;
      }
      // Compared with the old tuning before it is replaced, so a repeat of the same two values is
      // not logged again.
      if (!jump_settings_received || message.jump_tuning[2] != jump_tuning[2] ||
          message.jump_tuning[3] != jump_tuning[3]) {
        Log(kModLogInfo, "Applied server jump impulse=" + Fixed6(message.jump_tuning[2]) +
                             " acceleration=" + Fixed6(message.jump_tuning[3]));
      }
      input_tuning = message.input_tuning;
      jump_tuning = message.jump_tuning;
      jump_settings_received = true;
      ThrowIfSdkFailed(host->set_input_tuning(host->context, snapshot.generation, input_tuning.data()),
                       "Configure server input");
      return;
    }
    default:
      break;
  }
  // The remaining types must name a sample already sent. With sample_sequence at 50, a message
  // naming 49 passes and one naming 50 is rejected, since that sample has not gone out.
  if (!bound || message.relay_id != relay_id || !IsSequenceNewer(sample_sequence, message.a)) {
    ++rejected;
    return;
  }
  if (message.type == kRelayRebind) {
    ++rebinds;
    Log(kModLogWarning, "Server requested relay rebind");
    ResetRelay(tick);
    // Stops the receive loop, because the state it was reading for has just been reset.
    stop = true;
    return;
  }
  // Any message that got this far counts as an acknowledgement, even if its sleep state is
  // discarded below.
  last_ack_at = tick;
  if (message.type != kRelaySleepState || vehicle.entity_id == 0 ||
      static_cast<std::uint32_t>(vehicle.entity_id) != message.b) {
    return;
  }
  if (IsSequenceNewer(sleep_sequence_floor, message.a)) return;
  // Late sleep states must not undo newer ones. After generation 4 with sequence 20, generation 3
  // is dropped here, and generation 5 with sequence 20 falls to the next test; generation 5 with
  // sequence 21 is taken.
  if (have_sleep_generation && message.c != last_sleep_generation &&
      !IsSequenceNewer(message.c, last_sleep_generation)) {
    return;
  }
  if (have_sleep_sequence && !IsSequenceNewer(message.a, last_sleep_sequence)) return;
  if (message.flag != relay_sleeping) {
    ++sleep_changes;
    if (diagnostics) {
      Log(kModLogInfo, "Diagnostic relay_sleep sequence=" + std::to_string(message.a) +
                           " generation=" + std::to_string(message.c) + " sleeping=" + Bit(message.flag) +
                           " docked=" + Bit(docked) + " wake=" + Bit(jump_state.wake));
    }
  }
  last_sleep_generation = message.c;
  last_sleep_sequence = message.a;
  have_sleep_generation = have_sleep_sequence = true;
  relay_sleeping = message.flag;
}

void CompatModState::SendVehicleSample(const ModVehicleState& vehicle) {
  const std::uint64_t tick = snapshot.tick;
  // The negated health test also holds back a sample when health is NaN.
  if (!bound || snapshot.connection_state != kStateReady || static_cast<double>(tick) < next_sample_at ||
      !(vehicle.health > 0.0f)) {
    return;
  }
  const std::vector<std::uint8_t> sample =
      BuildRelayVehicleSample(vehicle, relay_id, sample_sequence, static_cast<std::uint32_t>(Since(tick, bound_at)),
                              jump_state.SampleFlags(tick, vehicle.target_id), session_key);
  // A sample that could not be sent leaves its number unused, so the next attempt takes it and the
  // sequence has no gap.
  if (!SendDatagram(sample)) return;
  ++sample_sequence;
  ++sent;
  // Kept as a double so that the interval is not rounded: at 30 per second a sample at tick 1000
  // sets 1033.33, and the next goes out at 1034 at the earliest.
  next_sample_at = static_cast<double>(tick) + 1000.0 / send_hz;
}

}  // namespace quorvel::q3compat
