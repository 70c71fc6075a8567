// The host functions a mod calls through its HostApi. Each entry checks its
// caller, runs a body that may throw, and turns the outcome into a status;
// nothing is thrown back into a mod.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "mods/host/mod_host_api_guard.h"
#include "net/connection_state.h"
#include "net/session/game_session.h"
#include "net/session/network_world.h"

namespace quorvel::client {
namespace host_api {
namespace {

// Limits in bytes without the terminator, enforced by CopyModString: a log text of exactly 4096
// bytes is accepted, one of 4097 is not.
constexpr std::size_t kLogTextLimit = 4096;
constexpr std::size_t kSettingKeyLimit = 64;
constexpr std::size_t kSettingValueLimit = 4096;
constexpr std::size_t kFailReasonLimit = 512;

// Open to ordinary mods as well as the session mod. The caller must set size before the call, and
// the structure is written only when it matches.
std::int32_t GetSessionSnapshot(void* context, ModSessionSnapshot* out) {
  return Guarded(context, [&](ModRecord& record) -> std::int32_t {
    if (out == nullptr || out->size != sizeof(ModSessionSnapshot)) return kModApiInvalidArgument;
    *out = record.host->BuildSnapshot();
    return kModApiDone;
  });
}

std::int32_t FailSession(void* context, std::uint64_t generation, const char* reason) {
  return SessionGuarded(context, generation, kModApiNotPermitted, [&](ModRecord& record) -> std::int32_t {
    // The reason is copied and checked first, so a null or over-long one returns
    // kModApiInvalidArgument and leaves the connection as it was.
    const std::string text = CopyModString(reason, kFailReasonLimit);
    record.host->Log(record.id, kModLogError, text);
    record.host->session.Connection().Fail(text);
    return kModApiDone;
  });
}

std::int32_t SetInputTuning(void* context, std::uint64_t generation, const float* tuning) {
  // Unlike the other session functions, a closed gate here means "not now".
  return SessionGuarded(context, generation, kModApiNotAvailable, [&](ModRecord& record) -> std::int32_t {
    if (tuning == nullptr) return kModApiInvalidArgument;
    // NaN compares false with both bounds and would slip through the range tests below, so
    // finiteness is checked separately.
    for (int i = 0; i < 4; ++i) {
      if (!std::isfinite(tuning[i])) return kModApiInvalidArgument;
    }
    for (int i = 0; i < 3; ++i) {
      if (tuning[i] < 0.1f || tuning[i] > 5.0f) return kModApiInvalidArgument;
    }
    // The fourth value has its own range, 0 to 95, where the first three take 0.1 to 5. The copy
    // comes after the last check, so a refused call leaves the previous tuning whole.
    if (tuning[3] < 0.0f || tuning[3] > 95.0f) return kModApiInvalidArgument;
    std::copy(tuning, tuning + 4, record.host->input_tuning.begin());
    return kModApiDone;
  });
}

// Returns no status, so a refused call is silent. Unlike Guarded it does not test the failed flag,
// which lets a failed mod still log while it is being cleaned up.
void LogEntry(void* context, std::int32_t level, const char* text) {
  ModRecord* record = Caller(context);
  if (record == nullptr || !OnOwnerThread(*record) || text == nullptr) return;
  try {
    const std::string line = CopyModString(text, kLogTextLimit);
    record->host->Log(record->id, level, line);
  } catch (...) {
    // A null or over-long text is ignored; log never fails a mod.
  }
}

std::int32_t ReadSetting(void* context, const char* key, const char* default_value, char* buffer,
                         std::uint32_t capacity) {
  return Guarded(context, [&](ModRecord& record) -> std::int32_t {
    const std::string name = CopyModString(key, kSettingKeyLimit);
    const auto found = record.settings.find(name);
    // The default is read just when the key is absent, so a null default is harmless for a key
    // that is set and an invalid argument for one that is not.
    const std::string value =
        found != record.settings.end() ? found->second : CopyModString(default_value, kSettingValueLimit);
    if (buffer == nullptr || capacity == 0) return kModApiInvalidArgument;
    buffer[0] = '\0';
    // Room for the terminator is required: "fast" needs a capacity of 5, and with 4 the call
    // returns kModApiBufferTooSmall. The buffer then holds an empty string, not a cut-off value.
    if (value.size() >= capacity) return kModApiBufferTooSmall;
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return kModApiDone;
  });
}

std::int32_t GetVehicleState(void* context, ModVehicleState* out) {
  return Guarded(context, [&](ModRecord& record) -> std::int32_t {
    if (WrongSize(out)) return kModApiInvalidArgument;
    const ModHost::Impl& host = *record.host;
    // An own vehicle id of 0 counts as having no vehicle, even when the other two flags are set.
    if (!host.session_active || !host.vehicle_spawned || host.session.own_vehicle_id == 0) return kModApiNotAvailable;
    *out = host.BuildVehicleState(nullptr);
    return kModApiDone;
  });
}

// Can be called twice: with a null array and capacity 0 it reports the number needed, then it
// fills an array of that size. With three entities the first call sets count to 3 and returns
// kModApiBufferTooSmall. The array is never filled in part.
std::int32_t ListEntities(void* context, ModEntity* array, std::uint32_t capacity, std::uint32_t* count) {
  return Guarded(context, [&](ModRecord& record) -> std::int32_t {
    if (count == nullptr || (array == nullptr && capacity > 0)) return kModApiInvalidArgument;
    const auto& entities = record.host->session.entities.Entities();
    *count = static_cast<std::uint32_t>(entities.size());
    if (capacity < entities.size()) return kModApiBufferTooSmall;
    std::size_t at = 0;
    for (const auto& [id, entity] : entities) array[at++] = record.host->BuildEntity(entity);
    return kModApiDone;
  });
}

std::int32_t QueryRay(void* context, const float* from, const float* to, std::int32_t ignore_entity, ModRayHit* out) {
  return Guarded(context, [&](ModRecord& record) -> std::int32_t {
    if (WrongSize(out) || from == nullptr || to == nullptr) return kModApiInvalidArgument;
    for (int i = 0; i < 3; ++i) {
      if (!std::isfinite(from[i]) || !std::isfinite(to[i])) return kModApiInvalidArgument;
    }
    // Tested before the conversion to BodyId, so a negative number never reaches the ray cast.
    if (ignore_entity < 0) return kModApiInvalidArgument;
    NetworkWorld* world = record.host->session.network_world.get();
    if (world == nullptr) return kModApiNotAvailable;
    const physics::SegmentHit hit =
        world->CastSegment({from[0], from[1], from[2]}, {to[0], to[1], to[2]}, BodyId(ignore_entity), 0, std::nullopt);
    // Built in a local and assigned at the end, so the caller's structure is untouched on the
    // error paths. The size is set again because the assignment overwrites it.
    ModRayHit result{};
    result.size = sizeof(ModRayHit);
    result.hit = hit.hit ? 1u : 0u;
    result.hit_id = hit.hit ? static_cast<std::uint32_t>(hit.body_id) : 0u;
    result.point[0] = hit.point.x;
    result.point[1] = hit.point.y;
    result.point[2] = hit.point.z;
    result.normal[0] = hit.normal.x;
    result.normal[1] = hit.normal.y;
    result.normal[2] = hit.normal.z;
    // A miss reads as fraction 1, the far end of the segment, with a hit id of 0. Callers should
    // test hit first, since point and normal are copied either way.
    result.fraction = hit.hit ? hit.fraction : 1.0f;
    *out = result;
    return kModApiDone;
  });
}

}  // namespace
}  // namespace host_api

// Must run before initialize, which receives the address of this table. The table sits inside the
// record and so stays valid as long as the record does.
void ModHost::Impl::FillHostApi(ModRecord& record) {
  using namespace host_api;
  HostApi& api = record.api;
  api = HostApi{};
  api.size = sizeof(HostApi);
  api.api_version = QUORVEL_MOD_API_VERSION;
  api.build = ModSdkBuild();
  // This pointer comes back as the first argument of the host functions and is how they find the
  // calling mod.
  api.context = &record;
  api.log = LogEntry;
  api.read_setting = ReadSetting;
  api.get_session_snapshot = GetSessionSnapshot;
  api.get_vehicle_state = GetVehicleState;
  api.list_entities = ListEntities;
  api.query_ray = QueryRay;
  api.read_link_token = ReadLinkToken;
  api.send_packet = SendPacket;
  api.deliver_packet = DeliverPacket;
  api.get_movement_profile = GetMovementProfile;
  api.set_movement_profile = SetMovementProfile;
  api.commit_readiness = CommitReadiness;
  api.set_owner_policy = SetOwnerPolicy;
  api.open_udp_socket = OpenUdpSocket;
  api.send_datagram = SendDatagram;
  api.receive_datagram = ReceiveDatagram;
  api.draw_text = DrawText;
  api.fill_rect = FillRect;
  api.draw_image = DrawImage;
  api.fail_session = FailSession;
  api.set_input_tuning = SetInputTuning;
}

}  // namespace quorvel::client
