/*
 * Implements the host's function table for tests: callbacks find their FakeCompatHost through the
 * context pointer, answer from fields that a test has set, and record what the mod asked for.
 * Result fields such as send_result force an error, and a call refused that way is not recorded as
 * done. Sending packets, fetching a snapshot and drawing have no fake behaviour and answer with an
 * error code. The Make functions at the end build snapshots, vehicles and entities that agree on
 * world counter 1, so they can be combined in one test.
 */
#include "tests/mods/q3_server_compat/fake_compat_host.h"

#include <cstring>

namespace quorvel::q3compat::testing {
namespace {

// The context is the this pointer stored by the constructor, so the host must stay at its address
// while the mod uses the table.
FakeCompatHost& Host(void* context) { return *static_cast<FakeCompatHost*>(context); }

// Shared by ReadSetting and ReadLinkToken. The terminator needs room too: 5 characters fit a
// capacity of 6 but not of 5. When the text doesn't fit, the buffer holds an empty string and not
// a cut-off one.
std::int32_t CopyText(const std::string& text, char* buffer, std::uint32_t capacity) {
  if (buffer == nullptr || capacity == 0) return kModApiInvalidArgument;
  buffer[0] = '\0';
  if (text.size() >= capacity) return kModApiBufferTooSmall;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return kModApiDone;
}

void Log(void* context, std::int32_t level, const char* text) { Host(context).logs.push_back({level, text}); }

std::int32_t ReadSetting(void* context, const char* key, const char* default_value, char* buffer,
                         std::uint32_t capacity) {
  const auto& settings = Host(context).settings;
  const auto found = settings.find(key);
  // A key set to an empty string counts as found, so the default is not used; the empty relay_port
  // case depends on that.
  return CopyText(found != settings.end() ? found->second : std::string(default_value), buffer, capacity);
}

// Tests hand snapshots straight to the mod's callbacks, so this route offers none.
std::int32_t GetSnapshot(void*, ModSessionSnapshot*) { return kModApiFailure; }

std::int32_t GetVehicle(void* context, ModVehicleState* out) {
  // The caller must fill in size before the call; any other value is refused and leaves the output
  // alone.
  if (out == nullptr || out->size != sizeof(ModVehicleState)) return kModApiInvalidArgument;
  if (!Host(context).vehicle) return kModApiNotAvailable;
  *out = *Host(context).vehicle;
  return kModApiDone;
}

// The count is written before the capacity check, so a caller can ask for it with a null array and
// capacity 0: with 3 entities it gets count 3 and kModApiBufferTooSmall, with none it gets 0 and
// success.
std::int32_t ListEntities(void* context, ModEntity* array, std::uint32_t capacity, std::uint32_t* count) {
  const auto& entities = Host(context).entities;
  if (count == nullptr || (array == nullptr && capacity > 0)) return kModApiInvalidArgument;
  *count = static_cast<std::uint32_t>(entities.size());
  if (capacity < entities.size()) return kModApiBufferTooSmall;
  // An empty list may come with a null array, which memcpy must not be given.
  if (!entities.empty()) std::memcpy(array, entities.data(), entities.size() * sizeof(ModEntity));
  return kModApiDone;
}

std::int32_t QueryRay(void* context, const float from[3], const float to[3], std::int32_t ignore, ModRayHit* out) {
  FakeCompatHost& host = Host(context);
  // Counted before the arguments are checked, so refused queries count too.
  ++host.ray_queries;
  if (out == nullptr || out->size != sizeof(ModRayHit)) return kModApiInvalidArgument;
  // The answer when the test sets no ray function: fraction 1 and, apart from size, zero
  // elsewhere.
  ModRayHit hit{};
  hit.size = sizeof(ModRayHit);
  hit.fraction = 1.0f;
  // Replaces the whole struct, size included, so a test's function has to set size itself.
  if (host.ray) hit = host.ray(from, to, ignore);
  *out = hit;
  return kModApiDone;
}

std::int32_t ReadLinkToken(void* context, std::uint64_t, char* buffer, std::uint32_t capacity) {
  FakeCompatHost& host = Host(context);
  // Counts attempts, including those made while no token is available, so a test can see how often
  // the mod retries.
  ++host.link_token_reads;
  if (!host.link_token) return kModApiNotAvailable;
  return CopyText(*host.link_token, buffer, capacity);
}

std::int32_t SendPacket(void*, std::uint64_t, std::uint32_t, const std::uint8_t*, std::uint32_t) {
  return kModApiFailure;
}

std::int32_t DeliverPacket(void* context, std::uint64_t, std::uint32_t route, const std::uint8_t* data,
                           std::uint32_t size) {
  FakeCompatHost& host = Host(context);
  // Counts every attempt, while delivered grows only on success; with a forced error the two
  // differ.
  ++host.deliver_calls;
  if (host.deliver_result != 0) return host.deliver_result;
  // Copies the bytes, since the caller's buffer need not outlive the call.
  host.delivered.push_back({route, std::vector<std::uint8_t>(data, data + size)});
  return kModApiDone;
}

std::int32_t GetProfile(void* context, ModMovementProfile* out) {
  if (out == nullptr || out->size != sizeof(ModMovementProfile)) return kModApiInvalidArgument;
  *out = Host(context).profile;
  return kModApiDone;
}

std::int32_t SetProfile(void* context, std::uint64_t, const ModMovementProfile* profile) {
  FakeCompatHost& host = Host(context);
  // A forced error leaves applied_profile as it was.
  if (host.set_profile_result != 0) return host.set_profile_result;
  host.applied_profile = *profile;
  return kModApiDone;
}

std::int32_t CommitReadiness(void* context, std::uint64_t, std::uint32_t ready, std::int32_t want_updates) {
  // Only a ready value of 1 is accepted and recorded; withdrawing readiness is refused.
  if (ready != 1) return kModApiInvalidArgument;
  Host(context).readiness_commits.push_back(want_updates);
  return kModApiDone;
}

std::int32_t SetOwnerPolicy(void* context, const ModOwnerPolicy* policy) {
  FakeCompatHost& host = Host(context);
  // Checked ahead of the forced result, so a malformed policy gives an invalid argument even when
  // a test has set another error.
  if (policy == nullptr || policy->size != sizeof(ModOwnerPolicy)) return kModApiInvalidArgument;
  if (host.owner_policy_result != 0) return host.owner_policy_result;
  host.policies.push_back(*policy);
  return kModApiDone;
}

std::int32_t OpenUdpSocket(void* context, std::uint64_t, std::uint32_t port) {
  FakeCompatHost& host = Host(context);
  if (host.open_socket_result != 0) return host.open_socket_result;
  // Holds only the ports that opened; an attempt refused by open_socket_result leaves no trace.
  host.opened_ports.push_back(port);
  return kModApiDone;
}

std::int32_t SendDatagram(void* context, std::uint64_t, const std::uint8_t* data, std::uint32_t size) {
  FakeCompatHost& host = Host(context);
  // A datagram has 1 to 1400 bytes; the receive side asks for a buffer of at least the same 1400.
  if (data == nullptr || size == 0 || size > 1400) return kModApiInvalidArgument;
  if (host.send_result != 0) return host.send_result;
  std::vector<std::uint8_t> bytes(data, data + size);
  host.sent.push_back(bytes);
  // Called after recording, so the hook sees its own datagram in sent and can queue a reply in
  // inbound. It gets the local copy, which stays valid even if the hook changes sent.
  if (host.on_send) host.on_send(bytes);
  return kModApiDone;
}

std::int32_t ReceiveDatagram(void* context, std::uint64_t, std::uint8_t* buffer, std::uint32_t capacity,
                             std::uint32_t* received) {
  FakeCompatHost& host = Host(context);
  if (buffer == nullptr || received == nullptr || capacity < 1400 || capacity > 65535) return kModApiInvalidArgument;
  *received = 0;
  // An empty queue is reported as not available with a received count of 0, which tells a draining
  // loop to stop.
  if (host.inbound.empty()) return kModApiNotAvailable;
  std::vector<std::uint8_t> bytes = std::move(host.inbound.front());
  // Removed before the size check, so a datagram that doesn't fit is lost and can't block the
  // queue: 1500 bytes against a capacity of 1400 gives a failure, and the next call moves on to
  // the following one.
  host.inbound.pop_front();
  if (bytes.size() > capacity) return kModApiFailure;
  std::memcpy(buffer, bytes.data(), bytes.size());
  *received = static_cast<std::uint32_t>(bytes.size());
  return kModApiDone;
}

std::int32_t DrawText(void*, std::int32_t, std::int32_t, std::int32_t, std::uint32_t, const char*) {
  return kModApiNotPermitted;
}
std::int32_t FillRect(void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t) {
  return kModApiNotPermitted;
}
std::int32_t DrawImage(void*, const char*, std::int32_t, std::int32_t) { return kModApiNotPermitted; }

std::int32_t FailSession(void* context, std::uint64_t, const char* reason) {
  // Only notes the reason; the fake ends nothing by itself, so a test sends the session events it
  // wants.
  Host(context).failures.emplace_back(reason);
  return kModApiDone;
}

std::int32_t SetInputTuning(void* context, std::uint64_t, const float tuning[4]) {
  // Copies the four values, as the array belongs to the caller.
  Host(context).input_tunings.push_back({tuning[0], tuning[1], tuning[2], tuning[3]});
  return kModApiDone;
}

}  // namespace

FakeCompatHost::FakeCompatHost() {
  api_.size = sizeof(HostApi);
  api_.api_version = QUORVEL_MOD_API_VERSION;
  api_.build = "";
  api_.context = this;
  api_.log = Log;
  api_.read_setting = ReadSetting;
  api_.get_session_snapshot = GetSnapshot;
  api_.get_vehicle_state = GetVehicle;
  api_.list_entities = ListEntities;
  api_.query_ray = QueryRay;
  api_.read_link_token = ReadLinkToken;
  api_.send_packet = SendPacket;
  api_.deliver_packet = DeliverPacket;
  api_.get_movement_profile = GetProfile;
  api_.set_movement_profile = SetProfile;
  api_.commit_readiness = CommitReadiness;
  api_.set_owner_policy = SetOwnerPolicy;
  api_.open_udp_socket = OpenUdpSocket;
  api_.send_datagram = SendDatagram;
  api_.receive_datagram = ReceiveDatagram;
  api_.draw_text = DrawText;
  api_.fill_rect = FillRect;
  api_.draw_image = DrawImage;
  api_.fail_session = FailSession;
  api_.set_input_tuning = SetInputTuning;
  // GetProfile copies this struct out whole, so its size must be valid here.
  profile.size = sizeof(ModMovementProfile);
  profile.step_ms = 40;
  // The tank and scout values differ, so a mix-up of the two shows. All of them are exact in
  // binary floating point and can be compared for equality.
  profile.tank.speed_height_pickup = 7.5;
  profile.tank.jump_acceleration = 12.0;
  profile.tank.density = 1.5f;
  profile.scout.jump_acceleration = 13.0;
  profile.scout.density = 0.5f;
}

// Matches a whole line and ignores its level; CountLogs is the one that takes a prefix.
bool FakeCompatHost::HasLog(std::string_view text) const {
  for (const LogLine& line : logs) {
    if (line.text == text) return true;
  }
  return false;
}

std::size_t FakeCompatHost::CountLogs(std::string_view prefix) const {
  std::size_t count = 0;
  for (const LogLine& line : logs) {
    if (line.text.starts_with(prefix)) ++count;
  }
  return count;
}

std::vector<std::vector<std::uint8_t>> FakeCompatHost::SentOfType(std::uint8_t type) const {
  std::vector<std::vector<std::uint8_t>> out;
  for (const auto& bytes : sent) {
    // The type is the seventh byte, so shorter datagrams are skipped before it is read. Matches
    // keep their sending order.
    if (bytes.size() > 6 && bytes[6] == type) out.push_back(bytes);
  }
  return out;
}

ModSessionSnapshot MakeSnapshot(std::uint64_t tick, std::uint32_t connection_state, std::uint64_t generation) {
  ModSessionSnapshot snapshot{};
  snapshot.size = sizeof(ModSessionSnapshot);
  snapshot.connection_state = connection_state;
  snapshot.generation = generation;
  snapshot.tick = tick;
  // These counters equal those of MakeVehicle, so a snapshot and a vehicle built with defaults
  // belong to the same world and spawn.
  snapshot.world_counter = 1;
  snapshot.vehicle_counter = 1;
  snapshot.player_id = 7;
  snapshot.entity_id = 42;
  snapshot.team = 1;
  snapshot.server_port = 2627;
  std::strcpy(snapshot.server_host, "127.0.0.1");
  std::strcpy(snapshot.server_address, "127.0.0.1");
  std::strcpy(snapshot.map_name, "sample_map");
  return snapshot;
}

ModVehicleState MakeVehicle(std::int32_t entity_id) {
  ModVehicleState vehicle{};
  vehicle.size = sizeof(ModVehicleState);
  vehicle.world_counter = 1;
  vehicle.vehicle_counter = 1;
  vehicle.entity_id = entity_id;
  vehicle.entity_type = 0;
  vehicle.team = 1;
  // Fixed at 1, unlike the snapshot's generation, which is a parameter; a test that uses another
  // one has to change the vehicle as well.
  vehicle.generation = 1;
  vehicle.forward[0] = 1.0f;
  vehicle.health = 1.0f;
  vehicle.fuel = 1.0f;
  vehicle.body_radius = 2.0f;
  vehicle.dock_id = -1;
  return vehicle;
}

ModEntity MakeEntity(std::int32_t id, std::int32_t type, std::int32_t team, float x, float y, float z) {
  ModEntity entity{};
  // ListEntities copies entities byte for byte, so size has to be right from the start.
  entity.size = sizeof(ModEntity);
  entity.world_counter = 1;
  entity.entity_id = id;
  entity.entity_type = type;
  entity.team = team;
  entity.components = 0x3;
  entity.position[0] = x;
  entity.position[1] = y;
  entity.position[2] = z;
  entity.health = 1.0f;
  return entity;
}

}  // namespace quorvel::q3compat::testing
