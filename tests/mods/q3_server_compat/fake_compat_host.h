#pragma once

// A HostApi table backed by scripted answers and call records, so the mod's
// callbacks run in-process without a client.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mods/host/mod_api.h"

namespace quorvel::q3compat::testing {

struct DeliveredPacket {
  std::uint32_t route = 0;
  std::vector<std::uint8_t> bytes;
};

struct LogLine {
  std::int32_t level = 0;
  std::string text;
};

class FakeCompatHost {
 public:
  FakeCompatHost();
  FakeCompatHost(const FakeCompatHost&) = delete;
  FakeCompatHost& operator=(const FakeCompatHost&) = delete;

  const HostApi* Api() const { return &api_; }
  HostApi& Table() { return api_; }

  bool HasLog(std::string_view text) const;
  std::size_t CountLogs(std::string_view prefix) const;
  /// Datagrams the mod sent of one relay type (byte 6).
  std::vector<std::vector<std::uint8_t>> SentOfType(std::uint8_t type) const;

  // Scripted answers.
  std::map<std::string, std::string> settings;
  std::optional<std::string> link_token;  ///< none answers 2
  std::int32_t open_socket_result = 0;
  std::int32_t send_result = 0;
  std::deque<std::vector<std::uint8_t>> inbound;  ///< what receive_datagram hands out
  std::optional<ModVehicleState> vehicle;         ///< none answers 2
  std::vector<ModEntity> entities;
  std::function<ModRayHit(const float* from, const float* to, std::int32_t ignore)> ray;
  ModMovementProfile profile{};
  std::int32_t set_profile_result = 0;
  std::int32_t deliver_result = 0;
  std::int32_t owner_policy_result = 0;
  /// Called for every datagram the mod sends (a scripted relay answers here).
  std::function<void(const std::vector<std::uint8_t>&)> on_send;

  // Call records.
  std::vector<LogLine> logs;
  std::vector<std::vector<std::uint8_t>> sent;
  std::vector<DeliveredPacket> delivered;
  int deliver_calls = 0;  ///< also those answered with deliver_result
  std::vector<ModOwnerPolicy> policies;
  std::vector<std::array<float, 4>> input_tunings;
  std::vector<std::int32_t> readiness_commits;
  std::vector<std::string> failures;
  std::optional<ModMovementProfile> applied_profile;
  std::vector<std::uint32_t> opened_ports;
  int link_token_reads = 0;
  int ray_queries = 0;

 private:
  HostApi api_{};
};

/// A snapshot of a live session at tick in connection state.
ModSessionSnapshot MakeSnapshot(std::uint64_t tick, std::uint32_t connection_state = 7, std::uint64_t generation = 1);
/// A Tank of team 1 at the origin, facing +x, with full health and fuel.
ModVehicleState MakeVehicle(std::int32_t entity_id = 42);
ModEntity MakeEntity(std::int32_t id, std::int32_t type, std::int32_t team, float x, float y, float z);

}  // namespace quorvel::q3compat::testing
