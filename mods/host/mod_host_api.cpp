// The host functions a mod calls through its HostApi. Each entry checks its
// caller, runs a body that may throw, and turns the outcome into a status;
// nothing is thrown back into a mod.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "mods/host/mod_host_impl.h"
#include "net/connection_state.h"
#include "net/session/game_session.h"

namespace quorvel::client {
namespace {

constexpr std::size_t kLogTextLimit = 4096;
constexpr std::size_t kSettingKeyLimit = 64;
constexpr std::size_t kSettingValueLimit = 4096;
constexpr std::size_t kFailReasonLimit = 512;

ModRecord* Caller(void* context) { return static_cast<ModRecord*>(context); }

bool OnOwnerThread(const ModRecord& record) { return std::this_thread::get_id() == record.host->owner_thread; }

// Checks every function shares, then the body; exceptions become statuses.
template <typename Body>
std::int32_t Guarded(void* context, Body&& body) {
  ModRecord* record = Caller(context);
  if (record == nullptr) return kModApiInvalidArgument;
  if (!OnOwnerThread(*record) || record->failed) return kModApiNotPermitted;
  try {
    return body(*record);
  } catch (const std::invalid_argument&) {
    return kModApiInvalidArgument;
  } catch (const std::exception& error) {
    record->host->Log(record->id, kModLogError, error.what());
    return kModApiFailure;
  } catch (...) {
    return kModApiFailure;
  }
}

// The session gate: only the session mod, in the current session and
// generation, while the connection is live and the host is not shutting down.
bool SessionGateOpen(const ModRecord& record, std::uint64_t generation) {
  const ModHost::Impl& host = *record.host;
  if (!OnOwnerThread(record) || host.shutting_down || !host.session_active || record.failed ||
      host.session_mod != &record || generation != host.generation) {
    return false;
  }
  const auto state = host.session.Connection().State();
  return state != net::kStateDisconnected && state != net::kStateFailed;
}

template <typename Body>
std::int32_t SessionGuarded(void* context, std::uint64_t generation, std::int32_t refused, Body&& body) {
  return Guarded(context, [&](ModRecord& record) -> std::int32_t {
    if (!SessionGateOpen(record, generation)) return refused;
    return body(record);
  });
}

std::int32_t GetSessionSnapshot(void* context, ModSessionSnapshot* out) {
  return Guarded(context, [&](ModRecord& record) -> std::int32_t {
    if (out == nullptr || out->size != sizeof(ModSessionSnapshot)) return kModApiInvalidArgument;
    *out = record.host->BuildSnapshot();
    return kModApiDone;
  });
}

std::int32_t FailSession(void* context, std::uint64_t generation, const char* reason) {
  return SessionGuarded(context, generation, kModApiNotPermitted, [&](ModRecord& record) -> std::int32_t {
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
    for (int i = 0; i < 4; ++i) {
      if (!std::isfinite(tuning[i])) return kModApiInvalidArgument;
    }
    for (int i = 0; i < 3; ++i) {
      if (tuning[i] < 0.1f || tuning[i] > 5.0f) return kModApiInvalidArgument;
    }
    if (tuning[3] < 0.0f || tuning[3] > 95.0f) return kModApiInvalidArgument;
    std::copy(tuning, tuning + 4, record.host->input_tuning.begin());
    return kModApiDone;
  });
}

// Functions this client does not serve yet answer a failure, logged once per
// function and mod so a mod retrying every tick does not flood the log.
std::int32_t Unserved(void* context, unsigned slot, const char* name) {
  return Guarded(context, [slot, name](ModRecord& record) -> std::int32_t {
    if ((record.unserved_logged & (1u << slot)) == 0) {
      record.unserved_logged |= 1u << slot;
      record.host->Log(record.id, kModLogError, std::string("Host function not available in this client: ") + name);
    }
    return kModApiFailure;
  });
}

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
    const std::string value =
        found != record.settings.end() ? found->second : CopyModString(default_value, kSettingValueLimit);
    if (buffer == nullptr || capacity == 0) return kModApiInvalidArgument;
    buffer[0] = '\0';
    if (value.size() >= capacity) return kModApiBufferTooSmall;
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return kModApiDone;
  });
}

#define QUORVEL_UNSERVED(slot, name, ...) \
  [](void* context, __VA_ARGS__) -> std::int32_t { return Unserved(context, slot, name); }

}  // namespace

void ModHost::Impl::FillHostApi(ModRecord& record) {
  HostApi& api = record.api;
  api = HostApi{};
  api.size = sizeof(HostApi);
  api.api_version = QUORVEL_MOD_API_VERSION;
  api.build = ModSdkBuild();
  api.context = &record;
  api.log = LogEntry;
  api.read_setting = ReadSetting;
  api.get_session_snapshot = GetSessionSnapshot;
  api.get_vehicle_state = QUORVEL_UNSERVED(3, "get_vehicle_state", ModVehicleState*);
  api.list_entities = QUORVEL_UNSERVED(4, "list_entities", ModEntity*, std::uint32_t, std::uint32_t*);
  api.query_ray = QUORVEL_UNSERVED(5, "query_ray", const float*, const float*, std::int32_t, ModRayHit*);
  api.read_link_token = QUORVEL_UNSERVED(6, "read_link_token", std::uint64_t, char*, std::uint32_t);
  api.send_packet =
      QUORVEL_UNSERVED(7, "send_packet", std::uint64_t, std::uint32_t, const std::uint8_t*, std::uint32_t);
  api.deliver_packet =
      QUORVEL_UNSERVED(8, "deliver_packet", std::uint64_t, std::uint32_t, const std::uint8_t*, std::uint32_t);
  api.get_movement_profile = QUORVEL_UNSERVED(9, "get_movement_profile", ModMovementProfile*);
  api.set_movement_profile = QUORVEL_UNSERVED(10, "set_movement_profile", std::uint64_t, const ModMovementProfile*);
  api.commit_readiness = QUORVEL_UNSERVED(11, "commit_readiness", std::uint64_t, std::uint32_t, std::int32_t);
  api.set_owner_policy = QUORVEL_UNSERVED(12, "set_owner_policy", const ModOwnerPolicy*);
  api.open_udp_socket = QUORVEL_UNSERVED(13, "open_udp_socket", std::uint64_t, std::uint32_t);
  api.send_datagram = QUORVEL_UNSERVED(14, "send_datagram", std::uint64_t, const std::uint8_t*, std::uint32_t);
  api.receive_datagram =
      QUORVEL_UNSERVED(15, "receive_datagram", std::uint64_t, std::uint8_t*, std::uint32_t, std::uint32_t*);
  api.draw_text =
      QUORVEL_UNSERVED(16, "draw_text", std::int32_t, std::int32_t, std::int32_t, std::uint32_t, const char*);
  api.fill_rect =
      QUORVEL_UNSERVED(17, "fill_rect", std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t);
  api.draw_image = QUORVEL_UNSERVED(18, "draw_image", const char*, std::int32_t, std::int32_t);
  api.fail_session = FailSession;
  api.set_input_tuning = SetInputTuning;
}

}  // namespace quorvel::client
