/*
 * Sets up the shared state from the host's table and settings, follows the session's events, and
 * wraps the common host calls. Configure must succeed first, since ReadVehicle and SendPolicy call
 * through host without checking it. OnSessionEvent then copies the snapshot and clears either the
 * whole session or just what belongs to the vehicle; ResetSession ends with ResetVehicleState, so
 * the smaller reset is part of the larger. Failed host calls become exceptions, while
 * ReportFailure logs a failure and asks the host to end the session without throwing.
 */
#include "mods/q3_server_compat/compat_state.h"

#include <cctype>
#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace quorvel::q3compat {
namespace {

constexpr std::uint32_t kHostApiSize = 192;
constexpr std::size_t kSettingCapacity = 128;

// Whether the table the host gave is long enough to hold the slot ending at end.
bool HostHasSlot(const HostApi* host, std::size_t end) { return host != nullptr && host->size >= end; }

void TerminateText(char* text, std::size_t size) { text[size - 1] = '\0'; }

}  // namespace

// The code is printed unsigned, so -1 reads as 4294967295.
void ThrowIfSdkFailed(std::int32_t code, const char* operation) {
  if (code == 0) return;
  throw std::runtime_error(std::string(operation) + " failed (SDK " + std::to_string(static_cast<std::uint32_t>(code)) +
                           ")");
}

CompatModState::CompatModState() { snapshot.size = sizeof(ModSessionSnapshot); }

CompatModState::~CompatModState() {
  WipeSecret(link_key);
  WipeSecret(session_key);
  WipeSecret(nonce);
  WipeSecret(pending_hello.data(), pending_hello.size());
}

// Does nothing when there is no host or its table ends before the slot. That keeps it usable even
// after Configure has rejected the table, as host is assigned before the checks.
void CompatModState::Log(std::int32_t level, const std::string& text) const {
  if (HostHasSlot(host, offsetof(HostApi, log) + sizeof(host->log)) && host->log != nullptr) {
    host->log(host->context, level, text.c_str());
  }
}

// The flag is set first, so it holds even if reporting breaks off; the catch is needed because an
// exception leaving a noexcept function ends the process. With generation 0 only the log line is
// written.
void CompatModState::ReportFailure(const std::string& text) noexcept {
  failed = true;
  try {
    Log(kModLogError, text);
    if (snapshot.generation != 0 && HostHasSlot(host, offsetof(HostApi, fail_session) + sizeof(host->fail_session)) &&
        host->fail_session != nullptr) {
      host->fail_session(host->context, snapshot.generation, text.c_str());
    }
  } catch (...) {
  }
}

void CompatModState::Configure(const HostApi* api) {
  host = api;
  if (api == nullptr || api->api_version != QUORVEL_MOD_API_VERSION || api->size != kHostApiSize) {
    throw std::runtime_error("Incompatible Q3 SDK");
  }
  if (ReadSetting("profile", kSupportedProfile) != kSupportedProfile) {
    throw std::runtime_error("Supported profile is voze-vuvedi-v2");
  }
  relay_port = ReadIntSetting(*this, "relay_port", "38010", 1, 65535);
  send_hz = ReadIntSetting(*this, "send_hz", "60", 10, 120);
  step_ms = ReadIntSetting(*this, "step_ms", "40", 5, 50);
  bind_retry_ms = ReadIntSetting(*this, "bind_retry_ms", "500", 100, 2000);
  timeout_ms = ReadIntSetting(*this, "timeout_ms", "5000", 1000, 30000);
  client_fingerprint = HashClientExecutable();
  diagnostics = ReadIntSetting(*this, "diagnostics", "0", 0, 1) != 0;
  Log(kModLogInfo, "Q3ServerCompat initialized; voze-vuvedi-v2, relay port " + std::to_string(relay_port) +
                       ", optional UI capabilities disabled");
}

std::string CompatModState::ReadSetting(const char* key, const char* default_value) {
  char buffer[kSettingCapacity] = {};
  ThrowIfSdkFailed(host->read_setting(host->context, key, default_value, buffer, kSettingCapacity), "Read setting");
  TerminateText(buffer, sizeof buffer);
  return std::string(buffer);
}

std::uint32_t ParseIntSetting(const std::string& text, const char* key, std::uint32_t min, std::uint32_t max) {
  std::size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  const std::size_t digits_at = at;
  std::uint64_t value = 0;
  bool overflow = false;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
    // Pinned just above the limit so that a long run of digits cannot wrap 64 bits: the next digit
    // gives at most 42949672969, which is pinned again.
    if (value > 0xFFFFFFFFull) {
      overflow = true;
      value = 0xFFFFFFFFull + 1;
    }
    ++at;
  }
  if (at == digits_at) throw std::invalid_argument("invalid stoul argument");
  if (overflow) throw std::out_of_range("stoul argument out of range");
  std::uint32_t result = static_cast<std::uint32_t>(value);
  // A minus sign wraps within 32 bits: "-1" becomes 4294967295 and fails the maximum, while
  // "-4294967236" becomes 60 and passes for send_hz.
  if (negative) result = static_cast<std::uint32_t>(0u - result);
  if (at != text.size() || result < min || result > max)
    throw std::runtime_error(std::string("Invalid setting: ") + key);
  return result;
}

std::uint32_t ReadIntSetting(CompatModState& state, const char* key, const char* default_value, std::uint32_t min,
                             std::uint32_t max) {
  return ParseIntSetting(state.ReadSetting(key, default_value), key, min, max);
}

// Having no vehicle is not an error: the result is then blank, and callers test entity_id for
// zero. That also goes for the reads repeated after a policy was sent.
ModVehicleState CompatModState::ReadVehicle() {
  ModVehicleState vehicle{};
  vehicle.size = sizeof(ModVehicleState);
  const std::int32_t result = host->get_vehicle_state(host->context, &vehicle);
  if (result == kModApiNotAvailable) return ModVehicleState{};
  ThrowIfSdkFailed(result, "Read vehicle");
  return vehicle;
}

void CompatModState::CopySnapshot(const ModSessionSnapshot& from) {
  if (from.size != sizeof(ModSessionSnapshot)) throw std::runtime_error("Incompatible Q3 SDK");
  snapshot = from;
  // Terminated in the copy, since an array the host filled to its end would have no terminator
  // when map_name is logged as a C string.
  TerminateText(snapshot.server_host, sizeof snapshot.server_host);
  TerminateText(snapshot.server_address, sizeof snapshot.server_address);
  TerminateText(snapshot.map_name, sizeof snapshot.map_name);
}

void CompatModState::OnSessionEvent(std::uint32_t event, const ModSessionSnapshot& from) {
  CopySnapshot(from);
  switch (event) {
    case kModSessionBegins:
      ResetSession();
      owner_motion = forced_poses = dock_changes = sleep_changes = lock_changes = 0;
      last_owner_diag_at = 0;
      Log(kModLogInfo, "Session begin: waiting for authenticated HELLO key");
      break;
    case kModSessionEnds:
      // Logged before ResetSession, which zeroes both counts.
      Log(kModLogInfo,
          "Session end: " + std::to_string(sent) + " relay states, " + std::to_string(rebinds) + " rebinds");
      ResetSession();
      break;
    case kModWorldDropped:
      world_loaded = false;
      readiness_committed = false;
      ResetVehicleState();
      break;
    case kModWorldLoaded:
      world_loaded = true;
      readiness_committed = false;
      ResetVehicleState();
      Log(kModLogInfo, std::string("World loaded: ") + snapshot.map_name);
      break;
    case kModVehicleSpawned: {
      ResetVehicleState();
      // spawned_at starts the one-second wait before OnPostTick may settle the vehicle on a pad.
      last_ack_at = spawned_at = snapshot.tick;
      next_sample_at = 0.0;
      // ResetVehicleState has just cleared hold_active, so HoldOrRelease would see nothing to
      // release; the wake-up is sent here in case the body still sleeps.
      if (link_started) {
        const ModVehicleState vehicle = ReadVehicle();
        if (vehicle.entity_id != 0) {
          ModOwnerPolicy policy = OwnerPolicyFromVehicle(vehicle);
          policy.mask = kModPolicySleep;
          policy.sleeping = 0;
          SendPolicy(policy);
        }
      }
      Log(kModLogInfo, "Owned vehicle " + std::to_string(snapshot.entity_id) + " spawned");
      break;
    }
    case kModVehicleLost:
      ResetVehicleState();
      break;
    default:
      break;
  }
}

void CompatModState::ResetSession() {
  jump_settings_received = false;
  input_tuning = kDefaultInputTuning;
  jump_tuning = kDefaultJumpTuning;
  next_keepalive_at = 0;
  WipeSecret(link_key);
  WipeSecret(session_key);
  WipeSecret(nonce);
  // clear() only drops the size and may leave the bytes in the buffer, so they are wiped first.
  WipeSecret(pending_hello.data(), pending_hello.size());
  pending_hello.clear();
  relay_id = 0;
  socket_open = link_started = bound = movement_configured = world_loaded = readiness_committed = failed = false;
  // Must come before ResetVehicleState, which copies it into sleep_sequence_floor.
  sample_sequence = 1;
  next_sample_at = 0.0;
  readiness_at = reset_notice_at = last_world_stats_at = last_summary_at = last_ack_at = last_hello_at =
      bind_started_at = 0;
  sent = replies = rebinds = rejected = 0;
  stray_bound_logged = false;
  codec = server::protocol::Codec();
  ResetVehicleState();
}

// Runs on spawn, loss and world changes as well as on a session reset, so it leaves the link, the
// keys and sample_sequence alone. The emptied entity list gives SettleOnPad and the Darklight
// check nothing to find until OnPostTick refills it.
void CompatModState::ResetVehicleState() {
  support_id = -1;
  jump_state = JumpState{};
  jump_until = jump_applied_at = 0;
  lock_active = false;
  hold_active = docked = have_sleep_generation = have_sleep_sequence = false;
  adopted_pad_id = 0;
  relay_sleeping = false;
  sleep_sequence_floor = sample_sequence;
  entity_snapshot.clear();
}

void CompatModState::SendPolicy(const ModOwnerPolicy& policy) {
  ThrowIfSdkFailed(host->set_owner_policy(host->context, &policy), "Apply Daze owner policy");
}

}  // namespace quorvel::q3compat
