#pragma once

// The mod's one process-wide state: settings, the relay link, the packet
// normaliser's decoder, and the owner policies' input state. Every callback
// of the library works on it (compat_entry.cpp); it lives from initialise to
// shutdown.

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "mods/host/mod_api.h"
#include "mods/q3_server_compat/owner_policy.h"
#include "mods/q3_server_compat/relay_protocol.h"
#include "net/protocol/codec.h"

namespace quorvel::q3compat {

// Number and flag forms of the diagnostic lines.
inline std::string Fixed6(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}
inline const char* Bit(bool flag) { return flag ? "1" : "0"; }

inline constexpr char kSupportedProfile[] = "voze-vuvedi-v2";
inline constexpr std::uint32_t kEntitySnapshotLimit = 32768;

/// A nonzero host result throws std::runtime_error "<operation> failed (SDK <code>)".
void ThrowIfSdkFailed(std::int32_t code, const char* operation);

struct CompatModState {
  CompatModState();
  ~CompatModState();
  CompatModState(const CompatModState&) = delete;
  CompatModState& operator=(const CompatModState&) = delete;

  const HostApi* host = nullptr;
  ModSessionSnapshot snapshot{};
  server::protocol::Codec codec;
  Sha256Digest client_fingerprint{};
  RelayKey link_key{};
  RelayKey session_key{};
  RelayNonce nonce{};
  std::vector<std::uint8_t> pending_hello;
  bool socket_open = false;
  bool link_started = false;
  bool bound = false;
  bool movement_configured = false;
  bool world_loaded = false;
  bool readiness_committed = false;
  bool failed = false;
  bool relay_sleeping = false;
  bool hold_active = false;
  bool docked = false;
  bool have_sleep_generation = false;
  bool have_sleep_sequence = false;
  std::int32_t adopted_pad_id = 0;
  std::int32_t support_id = -1;
  std::uint64_t relay_id = 0;
  std::uint64_t bind_started_at = 0;
  std::uint64_t last_hello_at = 0;
  std::uint64_t last_ack_at = 0;
  std::uint64_t bound_at = 0;
  std::uint64_t last_summary_at = 0;
  std::uint64_t last_world_stats_at = 0;
  std::uint64_t reset_notice_at = 0;
  std::uint64_t readiness_at = 0;
  std::uint64_t spawned_at = 0;
  std::uint32_t sample_sequence = 1;
  std::uint32_t sleep_sequence_floor = 1;
  std::uint32_t last_sleep_sequence = 0;
  std::uint32_t last_sleep_generation = 0;
  std::uint64_t sent = 0;
  std::uint64_t replies = 0;
  std::uint64_t rebinds = 0;
  std::uint64_t rejected = 0;
  bool diagnostics = false;
  bool lock_active = false;
  std::uint64_t owner_motion = 0;
  std::uint64_t forced_poses = 0;
  std::uint64_t dock_changes = 0;
  std::uint64_t sleep_changes = 0;
  std::uint64_t lock_changes = 0;
  std::uint64_t last_owner_diag_at = 0;
  double next_sample_at = 0.0;
  std::uint32_t relay_port = 38010;
  std::uint32_t send_hz = 60;
  std::uint32_t step_ms = 40;
  std::uint32_t bind_retry_ms = 500;
  std::uint32_t timeout_ms = 5000;
  std::array<float, 4> input_tuning = kDefaultInputTuning;
  std::array<float, 5> jump_tuning = kDefaultJumpTuning;
  bool jump_settings_received = false;
  std::uint64_t next_keepalive_at = 0;
  std::uint64_t jump_until = 0;
  std::uint64_t jump_applied_at = 0;
  std::uint32_t server_tick_rate = 20;
  JumpState jump_state;
  std::vector<ModEntity> entity_snapshot;
  /// A Bound that arrived with no HELLO of the current bind sent (counted in rejected).
  bool stray_bound_logged = false;
  /// The host refused a delivery of the packet being normalised as not permitted:
  /// its session is over, and the rest of the packet is dropped.
  bool session_not_current = false;

  // Entry, settings and session events (compat_state.cpp).
  void Configure(const HostApi* api);
  std::string ReadSetting(const char* key, const char* default_value);
  void ReportFailure(const std::string& text) noexcept;
  ModVehicleState ReadVehicle();
  void OnSessionEvent(std::uint32_t event, const ModSessionSnapshot& from);
  void ResetSession();
  void ResetVehicleState();
  void CopySnapshot(const ModSessionSnapshot& from);
  void Log(std::int32_t level, const std::string& text) const;

  // Relay driver (relay_driver.cpp).
  void RunRelay(const ModSessionSnapshot& from);
  void ResetRelay(std::uint64_t tick);
  bool SendDatagram(const std::vector<std::uint8_t>& bytes);
  void SendVehicleSample(const ModVehicleState& vehicle);

  // Packet normalisation (packet_normalizer.cpp).
  void NormalizeIncoming(std::uint32_t route, const std::uint8_t* data, std::uint32_t size);
  void NormalizeGameMessage(std::uint32_t route, std::span<const std::uint8_t> bytes);
  void DeliverPacket(std::uint32_t route, std::span<const std::uint8_t> bytes);

  // Owner and docking policies (compat_policies.cpp).
  void ApplyInputPolicy(const ModSessionSnapshot& from, float* actions);
  void OnPostTick(const ModSessionSnapshot& from);
  void OnOwnerUpdate(const ModOwnerUpdate& update);
  bool FilterEntity(const ModEntity& entity, int index);
  void SendPolicy(const ModOwnerPolicy& policy);

 private:
  void ApplyBehavior(std::span<const std::uint8_t> bytes);
  void ApplyDocking(std::uint32_t out_route, std::span<const std::uint8_t> bytes);
  bool StartLink();
  void ReceiveRelayDatagrams(const ModVehicleState& vehicle);
  void WatchRelay(const ModVehicleState& vehicle);
  void LogRelaySummary();
  void HandleRelayMessage(const RelayMessage& message, const ModVehicleState& vehicle, bool& stop);
  void SettleOnPad(ModVehicleState& vehicle);
  bool HoldOrRelease(ModVehicleState& vehicle);
  void ContinueJump(ModVehicleState& vehicle, bool held);
  void RefreshEntitySnapshot();
};

/// Reads a base-10 unsigned setting like the C library's stoul on a 32-bit
/// unsigned long; "Invalid setting: <key>" for trailing text or outside min..max.
std::uint32_t ReadIntSetting(CompatModState& state, const char* key, const char* default_value, std::uint32_t min,
                             std::uint32_t max);
/// The conversion of a settings text alone (the part ReadIntSetting adds to the read).
std::uint32_t ParseIntSetting(const std::string& text, const char* key, std::uint32_t min, std::uint32_t max);

}  // namespace quorvel::q3compat
